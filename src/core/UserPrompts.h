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
        // Escape or closing the window answers Dismissed instead of
        // pressing the alternate button (which then does something of its own).
        bool escapeDismisses = false;
    };
    // Leave: the user chose to end the application; later alerts stay unseen.
    // Dismissed: closed without a button, where the alert allows it.
    enum class Answer { Default, Alternate, Leave, Dismissed };

    virtual ~UserPrompts() = default;
    virtual Answer showAlert(const Alert &alert) = 0;
    // The same with one more button, which ends the application (Leave).
    virtual Answer showAlert(const Alert &alert, const QString &leaveButton)
    {
        Q_UNUSED(leaveButton);
        return showAlert(alert);
    }
    // The folder VirtualBox is installed in; nullopt when the user cancels.
    virtual std::optional<QString> chooseApplicationFolder() = 0;
};
