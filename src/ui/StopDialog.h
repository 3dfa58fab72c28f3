#pragma once

#include "ToolRunner.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>
#include <thread>

class LocalMachineSource;
class MachineSource;
class QButtonGroup;
class SettingsStore;
class UserPrompts;
namespace Ui {
class StopDialog;
}

// The modal dialog that asks how a running machine is to stop, stores the
// choice, runs the stop command on a worker thread while it shows progress,
// and closes itself when the tool has exited.
class StopDialog : public QDialog
{
    Q_OBJECT

public:
    StopDialog(SettingsStore &store, ToolRunner &runner, QWidget *parent = nullptr);
    // Where a refused stop is told; without prompts it is not told.
    void setPrompts(UserPrompts *prompts) { m_prompts = prompts; }
    // Ends a running stop command (abandoning the runner) and waits for its
    // worker: the worker never outlives the dialog.
    ~StopDialog() override;

    // Opens the dialog for a machine and returns when its modal run ends.
    // While the dialog is already up it only comes to the front. A paused
    // machine is told as paused; registryName names it when the store
    // knows no name. The machine is one of source's (its tool and where its
    // options live); without one, of the runner the dialog was made with.
    void runFor(const QString &uuid, bool paused = false, const QString &registryName = QString(),
        MachineSource *source = nullptr);
    bool isStopping() const { return m_stopping; }
    QString currentVM() const { return m_currentVM; }
    MachineSource *currentSource() const { return m_source; }

    // Body of the stop worker: runs the command, then hands the completion
    // steps to the main thread, with whether the tool refused it.
    void shutdown(const QStringList &arguments);

public slots:
    void shutOK();
    void shutCancel();
    // Escape and the close button: Cancel while waiting, refused while stopping.
    void reject() override;

signals:
    // The stop command of the machine starts running, and has ended (refused
    // or not; the dialog is closed by then).
    void stopStarted(const QString &uuid);
    void stopFinished(const QString &uuid);
    // The last step of a completed stop: the application should hide. Not
    // sent when the tool refused the stop (a missing tool is no refusal).
    void applicationHideRequested();
    // The power button was pressed; resumed: the machine was paused, and
    // was resumed to receive it.
    void shutdownSignalSent(const QString &uuid, bool resumed);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void finishStop(const ToolRunner::Outcome &outcome);
    void showProgress(const QString &text);
    void hideProgress();
    void setControlsEnabled(bool enabled);
    void showPausedNote();

    std::unique_ptr<Ui::StopDialog> m_ui;
    QButtonGroup *m_rows;
    QString optionsKey() const;

    SettingsStore &m_store;
    std::unique_ptr<LocalMachineSource> m_ownSource;
    MachineSource *m_source;
    UserPrompts *m_prompts = nullptr;
    QString m_currentVM;
    QString m_registryName;
    bool m_paused = false;
    int m_stoppingRow = 0;
    bool m_stopping = false;
    bool m_inModalRun = false;
    std::thread m_worker;
};
