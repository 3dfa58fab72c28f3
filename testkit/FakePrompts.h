#pragma once

#include "core/UserPrompts.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>
#include <QThread>
#include <functional>
#include <optional>
#include <utility>

// Answers for the user: records every alert, answers from a script (the
// default button once it runs out) and picks folders from a list.
class FakePrompts : public UserPrompts
{
public:
    FakePrompts() = default;
    // Also writes "alert:<message>" into a log shared with other fakes.
    explicit FakePrompts(QStringList *log)
        : m_log(log)
    {
    }

    Answer showAlert(const Alert &alert) override
    {
        // As on the desktop: once the user chose to leave, nothing more is seen.
        if (left) {
            unseenAlerts << alert;
            return Answer::Leave;
        }
        alerts << alert;
        leaveButtons << QString();
        onMainThread << (QThread::currentThread() == QCoreApplication::instance()->thread());
        if (m_log)
            *m_log << QStringLiteral("alert:") + alert.message;
        // What the user's desktop may deliver while the alert is up.
        if (whileShown)
            std::exchange(whileShown, nullptr)();
        const Answer answer = answers.isEmpty() ? Answer::Default : answers.takeFirst();
        left = answer == Answer::Leave;
        return answer;
    }
    Answer showAlert(const Alert &alert, const QString &leaveButton) override
    {
        const bool seen = !left;
        const Answer answer = showAlert(alert);
        if (seen)
            leaveButtons.last() = leaveButton;
        return answer;
    }
    // The folders the user picks, one per chooser; cancelled when none is left.
    std::optional<QString> chooseApplicationFolder() override
    {
        if (left)
            return std::nullopt;
        ++chooseCalls;
        return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen.takeFirst());
    }

    QStringList messages() const
    {
        QStringList result;
        for (const Alert &alert : alerts)
            result << alert.message;
        return result;
    }

    QList<Alert> alerts;
    bool left = false; // answered Leave
    QList<Alert> unseenAlerts; // asked for after that
    QStringList leaveButtons; // one per alert; empty: none offered
    QList<bool> onMainThread; // per alert
    QList<Answer> answers;
    QStringList chosen;
    int chooseCalls = 0;
    std::function<void()> whileShown;

private:
    QStringList *m_log = nullptr;
};
