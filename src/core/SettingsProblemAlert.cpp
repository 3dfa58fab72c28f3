/*
 * Turns the problems a settings store reports into alerts. The store calls the handler on
 * whichever thread met the problem; the text is built there, and only the showing is queued to
 * this object's thread. The store and the prompts are held by reference, so both must outlive this
 * object.
 */
#include "SettingsProblemAlert.h"

#include "DisplayText.h"
#include "SettingsStore.h"

SettingsProblemAlert::SettingsProblemAlert(
    SettingsStore &store, UserPrompts &prompts, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_prompts(prompts)
{
    // Problems met before this point, such as one from the first load, reach the handler during
    // this call. Their alerts are queued too, so none opens inside the constructor.
    m_store.setProblemHandler([this](const SettingsProblem &problem) {
        // The lambda carries the finished alert by value, since the problem reference may be gone
        // when it runs. Qt drops the queued call if this object is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, shown = alert(problem)] { m_prompts.showAlert(shown); },
            Qt::QueuedConnection);
    });
}

SettingsProblemAlert::~SettingsProblemAlert()
{
    // This waits for a handler call running in another thread, so none can still use this object
    // afterwards.
    m_store.setProblemHandler({});
}

UserPrompts::Alert SettingsProblemAlert::alert(const SettingsProblem &problem)
{
    UserPrompts::Alert alert;
    alert.defaultButton = tr("OK");
    // Paths and the system's reasons, as they may be shown.
    const auto shown
        = [](const QString &text) { return DisplayText::shown(text, DisplayText::Use::Path); };
    const QString fileName = shown(problem.fileName);
    const QString reason = shown(problem.reason);
    const QString keptAs = shown(problem.keptAs);
    const QString keepError = shown(problem.keepError);
    if (problem.kind == SettingsProblem::Kind::NotSaved) {
        alert.message = tr("Ostrel could not save its settings");
        // Both texts go into one arg() call: a "%2" inside a path is then not taken for a
        // placeholder.
        alert.informative
            = tr("%1 could not be written: %2.\n\nChanges made now last only until Ostrel quits.")
                  .arg(fileName, reason);
        return alert;
    }
    alert.message = tr("Ostrel could not read its settings");
    if (problem.whileRunning && !problem.keptAs.isEmpty()) {
        alert.informative = tr("%1 was changed by another program and could not be used: %2.\n\n"
                               "It was moved to %3, and Ostrel saves the settings it is using.")
                                .arg(fileName, reason, keptAs);
    } else if (problem.whileRunning) {
        alert.informative
            = tr("%1 was changed by another program and could not be used: %2.\n\nIt could "
                 "not be moved aside (%3), so Ostrel leaves it as it is and keeps the settings "
                 "it is using until it quits.")
                  .arg(fileName, reason, keepError);
    } else if (!problem.keptAs.isEmpty()) {
        alert.informative = tr("%1 could not be used: %2.\n\nIt was moved to %3, and Ostrel "
                               "starts with default settings.")
                                .arg(fileName, reason, keptAs);
    } else {
        alert.informative = tr("%1 could not be used: %2.\n\nIt could not be moved aside (%3), "
                               "so Ostrel leaves it as it is and runs with default settings.")
                                .arg(fileName, reason, keepError);
    }
    return alert;
}
