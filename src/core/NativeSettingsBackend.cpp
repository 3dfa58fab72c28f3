/*
 * Copies a QSettings store to and from a plain value map. load() syncs before reading every key;
 * save() removes and sets single keys until the store matches the map, then syncs.
 */
#include "NativeSettingsBackend.h"

#include <QCoreApplication>

NativeSettingsBackend::NativeSettingsBackend(std::unique_ptr<QSettings> settings)
    : m_settings(std::move(settings))
{
}

SettingsBackend::Loaded NativeSettingsBackend::load()
{
    Loaded loaded;
    m_settings->sync();
    const QStringList keys = m_settings->allKeys();
    for (const QString &key : keys)
        loaded.values.insert(key, m_settings->value(key));
    // A format error is reported beside the values that could be read, not instead of them.
    if (m_settings->status() == QSettings::FormatError) {
        SettingsProblem problem;
        problem.fileName = m_settings->fileName();
        problem.reason = QCoreApplication::translate("NativeSettingsBackend", "it is not valid");
        loaded.problem = problem;
    }
    return loaded;
}

bool NativeSettingsBackend::save(const QVariantMap &values, QString &error)
{
    // Only what differs is handed on: the platform merges per key.
    const QStringList keys = m_settings->allKeys();
    for (const QString &key : keys) {
        // A key absent from values counts as deleted, so the caller must pass the full map.
        if (!values.contains(key))
            m_settings->remove(key);
    }
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!m_settings->contains(it.key()) || m_settings->value(it.key()) != it.value())
            m_settings->setValue(it.key(), it.value());
    }
    m_settings->sync();
    // sync() returns nothing; a failed write shows only in the status.
    if (m_settings->status() != QSettings::NoError) {
        error = QCoreApplication::translate("NativeSettingsBackend", "it could not be written");
        return false;
    }
    return true;
}
