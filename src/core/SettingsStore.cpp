#include "SettingsStore.h"

#include "JsonSettingsFormat.h"
#include "SettingsKeys.h"

#include <QDir>
#include <QMutexLocker>
#include <QStandardPaths>

SettingsStore::SettingsStore(std::unique_ptr<QSettings> settings)
    : m_settings(std::move(settings))
{
}

SettingsStore::~SettingsStore()
{
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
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
#ifdef Q_OS_MACOS
    return std::make_unique<SettingsStore>(std::make_unique<QSettings>());
#else
    return openJsonFile(defaultJsonPath());
#endif
}

std::unique_ptr<SettingsStore> SettingsStore::openJsonFile(const QString &path)
{
    return std::make_unique<SettingsStore>(
        std::make_unique<QSettings>(path, JsonSettingsFormat::format()));
}

bool SettingsStore::contains(QAnyStringView key) const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->contains(key.toString());
}

QVariant SettingsStore::value(QAnyStringView key) const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->value(key.toString());
}

void SettingsStore::setValue(QAnyStringView key, const QVariant &value)
{
    QMutexLocker lock(&m_mutex);
    m_settings->setValue(key.toString(), value);
}

void SettingsStore::remove(QAnyStringView key)
{
    QMutexLocker lock(&m_mutex);
    m_settings->remove(key.toString());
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
    QMutexLocker lock(&m_mutex);
    if (m_settings->contains(key) && m_settings->value(key) == fresh)
        return;
    m_settings->setValue(key, fresh);
}

QVariantMap SettingsStore::allMachineOptions() const
{
    const QVariant stored = value(SettingsKeys::MachineOptions);
    return stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
}

void SettingsStore::setAllMachineOptions(const QVariantMap &options)
{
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
    QMutexLocker lock(&m_mutex);
    const QVariant storedAll = m_settings->value(QString(SettingsKeys::MachineOptions));
    QVariantMap all
        = storedAll.typeId() == QMetaType::QVariantMap ? storedAll.toMap() : QVariantMap();
    const QVariant storedEntry = all.value(uuid);
    QVariantMap entry
        = storedEntry.typeId() == QMetaType::QVariantMap ? storedEntry.toMap() : QVariantMap();
    entry.insert(key.toString(), value);
    all.insert(uuid, entry);
    m_settings->setValue(QString(SettingsKeys::MachineOptions), all);
}

bool SettingsStore::sync()
{
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
    return m_settings->status() != QSettings::AccessError;
}

QString SettingsStore::fileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->fileName();
}
