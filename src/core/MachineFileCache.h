#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <mutex>
#include <optional>

// What one settings file parsed to, kept while the file stays the same: same
// modification and change times (to the nanosecond), size, inode and device.
// VirtualBox replaces its files by renaming, which always gives a new inode;
// the change time also follows a change of mode or owner, which can make an
// unreadable file readable. A file whose identity cannot be read is never
// taken from the cache.
template <typename Value> class MachineFileCache
{
public:
    struct Identity
    {
        qint64 mtimeSeconds = 0;
        qint64 mtimeNanoseconds = 0;
        qint64 ctimeSeconds = 0;
        qint64 ctimeNanoseconds = 0;
        qint64 size = -1;
        quint64 inode = 0;
        quint64 device = 0;
        friend bool operator==(const Identity &a, const Identity &b)
        {
            return a.mtimeSeconds == b.mtimeSeconds && a.mtimeNanoseconds == b.mtimeNanoseconds
                && a.ctimeSeconds == b.ctimeSeconds && a.ctimeNanoseconds == b.ctimeNanoseconds
                && a.size == b.size && a.inode == b.inode && a.device == b.device;
        }
    };

    // The cached value when the file is unchanged since it was stored.
    std::optional<Value> find(const QString &path, const std::optional<Identity> &identity)
    {
        if (!identity)
            return std::nullopt;
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_entries.constFind(path);
        if (it == m_entries.constEnd() || !(it->identity == *identity))
            return std::nullopt;
        ++m_hits;
        return it->value;
    }

    bool contains(const QString &path) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.contains(path);
    }

    void store(const QString &path, const std::optional<Identity> &identity, const Value &value)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (identity)
            m_entries.insert(path, Entry { *identity, value });
        else
            m_entries.remove(path);
    }

    // Forgets every file but these: unregistered machines leave no trace.
    void keepOnly(const QSet<QString> &paths)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (paths.contains(it.key()))
                ++it;
            else
                it = m_entries.erase(it);
        }
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }

    qsizetype size() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }

    // Files answered without a find, by what the cache kept otherwise.
    void addHits(qint64 count)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_hits += count;
    }

    // How many files the cache has answered.
    qint64 hits() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_hits;
    }

private:
    struct Entry
    {
        Identity identity;
        Value value;
    };
    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
    qint64 m_hits = 0;
};
