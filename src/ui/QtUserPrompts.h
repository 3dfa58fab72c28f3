#pragma once

#include "UserPrompts.h"

#include <QObject>

class QMessageBox;

// Alerts and the folder chooser as Qt dialogs. Calls from a worker thread
// are handed to the main thread, and the worker waits for the answer.
class QtUserPrompts : public QObject, public UserPrompts
{
    Q_OBJECT
public:
    explicit QtUserPrompts(QObject *parent = nullptr);

    Answer showAlert(const Alert &alert) override;
    Answer showAlert(const Alert &alert, const QString &leaveButton) override;
    std::optional<QString> chooseApplicationFolder() override;

    // The user answered an alert with its leave button: the application
    // ends once its event loop runs, and no further alert is shown.
    bool hasLeft() const { return m_leaving; }

    // Once the informative text is set.
    static void showInformativeAsPlainText(QMessageBox &box);
    // An alert's text as shown: lines kept, every other control a mark.
    static QString shownAlertText(const QString &text);

private:
    void leaveApplication();

    template <typename Result, typename Function> Result onMainThread(Function function);

    // Written and read on the main thread only.
    bool m_leaving = false;
};
