#pragma once

#include "RemoteHost.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"

#include <QLatin1StringView>
#include <QMetaType>
#include <QString>

// One general option of the settings store: its key, its type and its
// default. Every reader goes through it, so that an absent value and one of
// the wrong type read the same everywhere (booleans and numbers read as
// each other, as the store's own rules say).
template <typename T> struct Option
{
    QLatin1StringView key;
    T defaultValue;

    T read(const SettingsStore &store) const
    {
        const QVariant stored = store.value(key);
        if constexpr (std::is_same_v<T, bool>) {
            return isNumber(stored) ? SettingsStore::readBool(stored) : defaultValue;
        } else if constexpr (std::is_same_v<T, int>) {
            return isNumber(stored) ? SettingsStore::readInt(stored) : defaultValue;
        } else if constexpr (std::is_same_v<T, RemoteHosts>) {
            return stored.typeId() == QMetaType::QVariantList ? RemoteHostList::fromVariant(stored)
                                                              : defaultValue;
        } else {
            return stored.typeId() == QMetaType::QString ? stored.toString() : defaultValue;
        }
    }

    void write(SettingsStore &store, const T &value) const
    {
        if constexpr (std::is_same_v<T, RemoteHosts>)
            store.setValue(key,
                RemoteHostList::toVariant(value) + RemoteHostList::unreadEntries(store.value(key)));
        else
            store.setValue(key, value);
    }

private:
    static bool isNumber(const QVariant &value)
    {
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return true;
        default:
            return false;
        }
    }
};

// The general options, with their defaults.
namespace Options {
// The menu marks running machines unless switched off.
inline const Option<bool> ShowRunningMachines { SettingsKeys::ShowRunningMachines, true };
// Choosing a running machine switches to it unless the stop dialog is on.
inline const Option<bool> ShowStopDialog { SettingsKeys::ShowStopDialog, false };
inline const Option<int> LastTab { SettingsKeys::LastTab, 0 };
// Remembered only where no login helper answers (Mac OS X before 10.5).
inline const Option<bool> StartAtLogin { SettingsKeys::StartAtLogin, false };
// The folder VirtualBox is installed in; null: the system's default.
inline const Option<QString> AppLocation { SettingsKeys::AppLocation, QString() };
// Other computers whose machines the menu reaches through ssh, in menu order.
inline const Option<RemoteHosts> Hosts { SettingsKeys::Hosts, RemoteHosts() };
} // namespace Options
