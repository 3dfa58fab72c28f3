#pragma once

#include "core/UserPrompts.h"

#include <QObject>

// Alerts and the folder chooser as Qt dialogs. Calls from a worker thread
// are handed to the main thread, and the worker waits for the answer.
class QtUserPrompts : public QObject, public UserPrompts
{
    Q_OBJECT
public:
    explicit QtUserPrompts(QObject *parent = nullptr);

    Answer showAlert(const Alert &alert) override;
    std::optional<QString> chooseApplicationFolder() override;

private:
    template <typename Result, typename Function> Result onMainThread(Function function);
};
