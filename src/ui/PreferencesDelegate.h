#pragma once

// What the Preferences window asks of the application: rebuild the menu.
// The rebuild ends by handing the new menu order back through
// VMPreferences::updateWithMachines().
class PreferencesDelegate
{
public:
    virtual ~PreferencesDelegate() = default;
    virtual void update() = 0;
};
