#pragma once

#include "SettingsBackend.h"

#include <QSettings>
#include <memory>

// The platform's own settings through QSettings (the user defaults on
// macOS), which keeps, merges and writes them itself.
class NativeSettingsBackend : public SettingsBackend
{
public:
    explicit NativeSettingsBackend(std::unique_ptr<QSettings> settings);

    Loaded load() override;
    bool changedSinceLastAccess() override { return false; }
    bool save(const QVariantMap &values, QString &error) override;
    QString fileName() const override { return m_settings->fileName(); }

private:
    std::unique_ptr<QSettings> m_settings;
};
