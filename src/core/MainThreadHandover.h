#pragma once

#include <QList>
#include <QMutex>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Hands work from a worker thread to the main thread and waits for its
// result, unless the application is leaving: abandon() releases every
// worker that waits, so the main thread may join workers without either
// waiting for the other. Work not started by then never runs; work already
// running (an alert the user still sees) finishes on its own.
class MainThreadHandover
{
public:
    MainThreadHandover() = default;
    MainThreadHandover(const MainThreadHandover &) = delete;
    MainThreadHandover &operator=(const MainThreadHandover &) = delete;

    // The work's result; nullopt once abandoned. On the main thread the work
    // runs at once (or not at all once abandoned).
    template <typename Result> std::optional<Result> call(std::function<Result()> work)
    {
        if (isAbandoned())
            return std::nullopt;
        if (isMainThread())
            return work();
        auto result = std::make_shared<std::optional<Result>>();
        if (!waitFor([work = std::move(work), result] { *result = work(); }))
            return std::nullopt;
        return *result;
    }

    void abandon();
    bool isAbandoned() const { return m_abandoned; }
    static bool isMainThread();

private:
    struct Pending;
    // True once the work ran; false when abandoned first.
    bool waitFor(std::function<void()> work);

    std::atomic<bool> m_abandoned { false };
    QMutex m_mutex;
    QList<std::shared_ptr<Pending>> m_pending;
};
