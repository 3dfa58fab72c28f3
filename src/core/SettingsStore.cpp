/*
 * Keeps the settings in a map in memory and merges them with the stored copy at each save. Setters
 * change m_values under m_mutex, note what they changed and queue one save; the queued call,
 * sync() and the destructor all end in saveLocked(). That takes the backend's lock, reads the
 * stored copy, lays the noted changes over it and writes the result. Problems are only recorded
 * while m_mutex is held, and deliverProblems() hands them out after it is released.
 */
#include "SettingsStore.h"

#include "JsonSettingsFile.h"
#include "NativeSettingsBackend.h"
#include "SettingsKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutexLocker>
#include <QObject>
#include <QSettings>
#include <QStandardPaths>

namespace {
// A value of another type counts as an empty map, so a malformed entry in either copy cannot stop
// a merge.
QVariantMap mapOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}
} // namespace

SettingsStore::SettingsStore(std::unique_ptr<SettingsBackend> backend)
    : m_backend(std::move(backend))
    , m_saver(std::make_unique<QObject>())
{
    // No lock is needed here, as no other thread can know the store yet. A problem is only
    // recorded, because no handler is set; setProblemHandler() delivers it later.
    SettingsBackend::Loaded loaded = m_backend->load();
    m_values = loaded.values;
    m_storedUnusable = loaded.problem.has_value();
    if (loaded.problem)
        addProblem(*loaded.problem);
}

SettingsStore::~SettingsStore()
{
    // A deferred save still queued is dropped: the last one is made here.
    std::unique_ptr<QObject> saver;
    {
        QMutexLocker lock(&m_mutex);
        // With m_saver gone, saveSoon() queues nothing more. Destroying the object then makes Qt
        // discard calls already queued to it.
        saver = std::move(m_saver);
    }
    saver.reset();
    QMutexLocker lock(&m_mutex);
    saveLocked();
}

void SettingsStore::addProblem(const SettingsProblem &problem)
{
    // Only append here: m_delivered counts from the front of this list, so removing or reordering
    // entries would make deliverProblems() skip or repeat some.
    m_problems.append(problem);
    qWarning("Settings file %s: %s%s%s", qPrintable(problem.fileName), qPrintable(problem.reason),
        problem.keptAs.isEmpty() ? "" : ", moved to ", qPrintable(problem.keptAs));
}

// The caller holds m_mutex. Only the key is noted, not whether it was set or removed;
// takeInStored() tells that from whether m_values still has it.
void SettingsStore::changed(const QString &key)
{
    m_changed.insert(key);
    saveSoon();
}

// The caller holds m_mutex. Without an application object there is no event loop to run a queued
// save, so the change waits for sync() or the destructor.
void SettingsStore::saveSoon()
{
    // Many changes in one pass of the event loop make one save.
    if (m_saveScheduled || !m_saver || !QCoreApplication::instance())
        return;
    m_saveScheduled = true;
    QMetaObject::invokeMethod(
        m_saver.get(),
        [this] {
            {
                QMutexLocker lock(&m_mutex);
                // Cleared under the same lock as the save: a change made before it is part of this
                // save, and a change made after it queues a new one.
                m_saveScheduled = false;
                saveLocked();
            }
            // This must follow the release of m_mutex, since deliverProblems() takes
            // m_handlerMutex first and then m_mutex, which is not recursive.
            deliverProblems();
        },
        Qt::QueuedConnection);
}

// The caller holds m_mutex. True means that no change is left unsaved, which includes the case
// where there was none.
bool SettingsStore::saveLocked()
{
    if (m_changed.isEmpty() && m_changedOptions.isEmpty()) {
        // Nothing of ours to write: only take in what another writer stored.
        if (m_backend->changedSinceLastAccess())
            takeInStored();
        return true;
    }
    // Another writer's read, merge and write cannot fall between ours.
    const bool locked = m_backend->lockForWrite();
    // The merge replaces m_values before the write, so what is saved is also what readers of this
    // store see from then on, including values taken from another writer.
    takeInStored();
    QString error;
    const bool saved = m_backend->save(m_values, error);
    if (locked)
        m_backend->unlock();
    if (!saved) {
        // The values stay in memory and the changes pending: a later save
        // may succeed. The user hears of it once per run.
        if (!m_saveFailureReported) {
            m_saveFailureReported = true;
            SettingsProblem problem;
            problem.kind = SettingsProblem::Kind::NotSaved;
            problem.fileName = m_backend->fileName();
            problem.reason = error;
            addProblem(problem);
        }
        return false;
    }
    // The notes are cleared only after a successful write. After a failed one they stay, and the
    // next save lays the same changes over a newly read copy.
    m_changed.clear();
    m_changedOptions.clear();
    // The file now holds what was just written, so the next takeInStored() reads it without
    // waiting for its stamp to change.
    m_storedUnusable = false;
    return true;
}

// The caller holds m_mutex. On return m_values is either the merged copy or, when the stored one
// is unusable, what it was before.
void SettingsStore::takeInStored()
{
    // Read again even when the stamp looks the same: it can after a quick
    // rewrite (a reused inode, a coarse clock). An unusable file already
    // told about is not read again until it changes.
    if (m_storedUnusable && !m_backend->changedSinceLastAccess())
        return;
    SettingsBackend::Loaded stored = m_backend->load();
    m_storedUnusable = stored.problem.has_value();
    if (stored.problem) {
        // This flag selects the alert text saying that the current settings are kept, not replaced
        // by defaults.
        stored.problem->whileRunning = true;
        addProblem(*stored.problem);
        // What it holds cannot be used: everything known here is saved.
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
            m_changed.insert(it.key());
        return;
    }
    // Its values, with this store's own changes on top: whole keys, and
    // single options of single machines.
    for (const QString &key : std::as_const(m_changed)) {
        // A noted key that is absent from m_values was removed here. It must be removed from the
        // stored copy as well, or the merge would bring it back.
        if (m_values.contains(key))
            stored.values.insert(key, m_values.value(key));
        else
            stored.values.remove(key);
    }
    const QString optionsKey(SettingsKeys::MachineOptions);
    // If the whole dictionary was replaced here, the loop above has already put it in place. It
    // includes the single options, because setMachineOption() writes them to m_values too.
    if (!m_changed.contains(optionsKey) && !m_changedOptions.isEmpty()) {
        const QVariantMap ours = mapOf(m_values.value(optionsKey));
        QVariantMap theirs = mapOf(stored.values.value(optionsKey));
        // Example: the file has VMHeadless for machine A and an entry for B, and this store set
        // VMRemoteDesktop for A. A ends up with both options, and B keeps its entry.
        for (auto it = m_changedOptions.cbegin(); it != m_changedOptions.cend(); ++it) {
            const QVariantMap ourEntry = mapOf(ours.value(it.key()));
            QVariantMap entry = mapOf(theirs.value(it.key()));
            for (const QString &option : it.value())
                entry.insert(option, ourEntry.value(option));
            theirs.insert(it.key(), entry);
        }
        stored.values.insert(optionsKey, theirs);
    }
    // Keys that another writer removed, and that were not changed here, disappear from memory at
    // this point.
    m_values = stored.values;
}

QList<SettingsProblem> SettingsStore::problems() const
{
    QMutexLocker lock(&m_mutex);
    return m_problems;
}

void SettingsStore::setProblemHandler(ProblemHandler handler)
{
    {
        // deliverProblems() holds this mutex while it calls the handler. A handler must therefore
        // not call setProblemHandler() or sync() itself: both lock the mutex again, and it is not
        // recursive.
        QMutexLocker lock(&m_handlerMutex);
        m_handler = std::move(handler);
    }
    deliverProblems();
}

void SettingsStore::deliverProblems()
{
    QMutexLocker handlerLock(&m_handlerMutex);
    // m_delivered stays as it is without a handler, so the problems wait for the next one.
    if (!m_handler)
        return;
    QList<SettingsProblem> fresh;
    {
        QMutexLocker lock(&m_mutex);
        // With three problems and m_delivered at 2, this copies just the third and moves the count
        // to 3. The copy lets m_mutex go before the calls, so a handler can read values from the
        // store.
        fresh = m_problems.mid(m_delivered);
        m_delivered = m_problems.size();
    }
    for (const SettingsProblem &problem : std::as_const(fresh))
        m_handler(problem);
}

QString SettingsStore::defaultJsonPath()
{
    // GenericConfigLocation honours XDG_CONFIG_HOME and falls back to ~/.config.
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/ostrel/ostrel.json");
}

std::unique_ptr<SettingsStore> SettingsStore::openDefault()
{
    return openJsonFile(defaultJsonPath());
}

std::unique_ptr<SettingsStore> SettingsStore::openJsonFile(const QString &path)
{
    return std::make_unique<SettingsStore>(std::make_unique<JsonSettingsFile>(path));
}

bool SettingsStore::contains(QAnyStringView key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key.toString());
}

QVariant SettingsStore::value(QAnyStringView key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key.toString());
}

void SettingsStore::setValue(QAnyStringView key, const QVariant &value)
{
    const QString name = key.toString();
    // The value and its note are set under one lock. A save in between would see no note and could
    // replace the new value with the stored one.
    QMutexLocker lock(&m_mutex);
    m_values.insert(name, value);
    changed(name);
}

void SettingsStore::remove(QAnyStringView key)
{
    const QString name = key.toString();
    QMutexLocker lock(&m_mutex);
    m_values.remove(name);
    changed(name);
}

bool SettingsStore::readBool(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        // Any number but zero is true, so 2 and 0.5 both are. A string is not converted: "true"
        // reads as false.
        return value.toDouble() != 0.0;
    default:
        return false;
    }
}

int SettingsStore::readInt(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double: {
        const double number = value.toDouble();
        // The range is checked on the double, because casting a number too large for int is
        // undefined. 3000000000 gives 0, not the nearest int, and 2.9 is cut to 2.
        if (number > std::numeric_limits<int>::max() || number < std::numeric_limits<int>::min())
            return 0;
        return static_cast<int>(number);
    }
    default:
        return 0;
    }
}

bool SettingsStore::boolValue(QAnyStringView key) const
{
    return readBool(value(key));
}
int SettingsStore::intValue(QAnyStringView key) const
{
    return readInt(value(key));
}

QString SettingsStore::stringValue(QAnyStringView key) const
{
    const QVariant stored = value(key);
    return stored.typeId() == QMetaType::QString ? stored.toString() : QString();
}

void SettingsStore::setBool(QAnyStringView key, bool value)
{
    setValue(key, QVariant(value));
}
void SettingsStore::setInt(QAnyStringView key, int value)
{
    setValue(key, QVariant(value));
}
void SettingsStore::setString(QAnyStringView key, const QString &value)
{
    setValue(key, QVariant(value));
}

MachineRecords SettingsStore::machineOrder() const
{
    return recordsFromVariant(value(SettingsKeys::Machines));
}

void SettingsStore::setMachineOrder(const MachineRecords &order)
{
    // Every menu rebuild stores the order: an unchanged one is not written
    // again, as each write rewrites and syncs the whole file.
    const QVariant fresh(recordsToVariant(order));
    const QString key(SettingsKeys::Machines);
    // The comparison and the insert share one lock. setValue() cannot be used under it, as it
    // would lock m_mutex a second time.
    QMutexLocker lock(&m_mutex);
    if (m_values.contains(key) && m_values.value(key) == fresh)
        return;
    m_values.insert(key, fresh);
    changed(key);
}

QVariantMap SettingsStore::allMachineOptions() const
{
    const QVariant stored = value(SettingsKeys::MachineOptions);
    return stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
}

void SettingsStore::setAllMachineOptions(const QVariantMap &options)
{
    // This notes the whole key as changed, so the next save overwrites the options other writers
    // stored for any machine. For one option use setMachineOption().
    setValue(SettingsKeys::MachineOptions, options);
}

QVariantMap SettingsStore::machineOptions(const QString &uuid) const
{
    const QVariant entry = allMachineOptions().value(uuid);
    return entry.typeId() == QMetaType::QVariantMap ? entry.toMap() : QVariantMap();
}

bool SettingsStore::machineBool(const QString &uuid, QAnyStringView key) const
{
    return readBool(machineOptions(uuid).value(key.toString()));
}

int SettingsStore::machineInt(const QString &uuid, QAnyStringView key) const
{
    return readInt(machineOptions(uuid).value(key.toString()));
}

QString SettingsStore::machineString(const QString &uuid, QAnyStringView key) const
{
    const QVariant stored = machineOptions(uuid).value(key.toString());
    return stored.typeId() == QMetaType::QString ? stored.toString() : QString();
}

void SettingsStore::setMachineOption(const QString &uuid, QAnyStringView key, const QVariant &value)
{
    // Held from the read to the write back, so two threads setting different options of one
    // machine both keep their change.
    QMutexLocker lock(&m_mutex);
    const QString optionsKey(SettingsKeys::MachineOptions);
    const QVariant storedAll = m_values.value(optionsKey);
    QVariantMap all
        = storedAll.typeId() == QMetaType::QVariantMap ? storedAll.toMap() : QVariantMap();
    const QVariant storedEntry = all.value(uuid);
    QVariantMap entry
        = storedEntry.typeId() == QMetaType::QVariantMap ? storedEntry.toMap() : QVariantMap();
    const QString option = key.toString();
    entry.insert(option, value);
    all.insert(uuid, entry);
    m_values.insert(optionsKey, all);
    // Only this option is this store's change: another writer's options of
    // other machines, or other options of this one, are kept.
    m_changedOptions[uuid].insert(option);
    // Not changed(), which would note the whole dictionary and make the save overwrite other
    // writers' entries.
    saveSoon();
}

bool SettingsStore::sync()
{
    bool saved = false;
    {
        QMutexLocker lock(&m_mutex);
        saved = saveLocked();
    }
    // A problem met by this save reaches the handler on the calling thread, before sync() returns.
    deliverProblems();
    return saved;
}

QString SettingsStore::fileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_backend->fileName();
}
