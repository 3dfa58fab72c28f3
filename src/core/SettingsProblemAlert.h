#pragma once

#include "SettingsProblem.h"
#include "UserPrompts.h"

#include <QObject>

class SettingsStore;

// Tells the user about the settings store's problems, one alert each, from
// the event loop of the thread that made this object: a problem met during
// a save never waits for the user's answer.
class SettingsProblemAlert : public QObject
{
    Q_OBJECT
public:
    SettingsProblemAlert(SettingsStore &store, UserPrompts &prompts, QObject *parent = nullptr);
    ~SettingsProblemAlert() override;

    // The alert for one problem, as plain text.
    static UserPrompts::Alert alert(const SettingsProblem &problem);

private:
    SettingsStore &m_store;
    UserPrompts &m_prompts;
};
