#pragma once

#include <QString>
#include <optional>

// How the core talks to the user. Every call brings the application to the
// front first and returns once the user has answered. Implementations must
// accept calls from any thread (a worker waits for the main thread's answer).
class UserPrompts
{
public:
    struct Alert
    {
        QString message;
        QString informative;
        QString defaultButton;
        QString alternateButton; // empty: no alternate button
        QString details; // empty: no details
    };
    enum class Answer { Default, Alternate };

    virtual ~UserPrompts() = default;
    virtual Answer showAlert(const Alert &alert) = 0;
    // The folder VirtualBox is installed in; nullopt when the user cancels.
    virtual std::optional<QString> chooseApplicationFolder() = 0;
};
