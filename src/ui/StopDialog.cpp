#include "StopDialog.h"

#include "DisplayText.h"
#include "LocalMachineSource.h"
#include "MachineCommands.h"
#include "MachineNames.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"
#include "ToolRunner.h"
#include "UserPrompts.h"
#include "WindowStacking.h"

#include "ui_StopDialog.h"
#include <algorithm>

#include <QButtonGroup>
#include <QCloseEvent>
#include <QScopedValueRollback>

StopDialog::StopDialog(SettingsStore &store, ToolRunner &runner, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::StopDialog>())
    , m_rows(new QButtonGroup(this))
    , m_store(store)
    , m_ownSource(std::make_unique<LocalMachineSource>(runner))
    , m_source(m_ownSource.get())
{
    m_ui->setupUi(this);
    m_rows->setExclusive(true);
    m_rows->addButton(m_ui->saveStateRadio, 0);
    m_rows->addButton(m_ui->acpiRadio, 1);
    m_rows->addButton(m_ui->powerOffRadio, 2);
    // The progress shows left of the buttons, in their row: hidden, it
    // keeps its place there, so the dialog keeps its size and has no empty
    // band of its own above the buttons.
    for (QWidget *progress : { static_cast<QWidget *>(m_ui->progressIndicator),
             static_cast<QWidget *>(m_ui->progressText) }) {
        QSizePolicy policy = progress->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        progress->setSizePolicy(policy);
    }
    // Room for the longest progress text from the start, so the dialog
    // does not widen when one shows.
    int widest = 0;
    for (int row = 0; row < 3; ++row) {
        m_ui->progressText->setText(ShutdownOption::progressText(row));
        widest = std::max(widest, m_ui->progressText->sizeHint().width());
    }
    m_ui->progressText->clear();
    m_ui->progressText->setMinimumWidth(widest);
    connect(m_rows, &QButtonGroup::idToggled, this, [this] { showPausedNote(); });
    connect(m_ui->shutOKButton, &QPushButton::clicked, this, &StopDialog::shutOK);
    connect(m_ui->shutCancelButton, &QPushButton::clicked, this, &StopDialog::shutCancel);
    hideProgress();
}

StopDialog::~StopDialog()
{
    // A worker still running may wait for the main thread (an alert's
    // turn): it is told to give up before it is joined here.
    if (m_stopping)
        m_source->runner().abandon();
    if (m_worker.joinable())
        m_worker.join();
}

QString StopDialog::optionsKey() const
{
    return m_source->optionsKey(m_currentVM);
}

void StopDialog::runFor(
    const QString &uuid, bool paused, const QString &registryName, MachineSource *source)
{
    if (m_inModalRun) {
        // A second machine chosen while the dialog is up: the dialog is
        // about the first one until its run ends.
        raise();
        activateWindow();
        return;
    }
    const QScopedValueRollback<bool> inModalRun(m_inModalRun, true);
    m_currentVM = uuid;
    m_source = source ? source : m_ownSource.get();
    m_registryName = registryName;
    m_paused = paused;
    const QString name = MachineNames::displayName(m_store, optionsKey(), registryName);
    m_ui->taskText->setText(paused ? tr("'%1' is currently paused").arg(name)
                                   : tr("'%1' is currently running").arg(name));
    m_rows->button(ShutdownOption::presetRow(m_store, optionsKey()))->setChecked(true);
    showPausedNote();
    hideProgress();
    setControlsEnabled(true);
    WindowStacking::keepAbovePanels(this);
    show();
    raise();
    activateWindow();
    exec();
}

void StopDialog::shutOK()
{
    const int row = m_rows->checkedId();
    if (m_stopping || m_currentVM.isEmpty() || !ShutdownOption::isValidRow(row))
        return;
    // Stored before the command runs, and kept whatever its outcome.
    m_store.setMachineOption(optionsKey(), SettingsKeys::ShutdownOption, row);
    const QStringList arguments = ShutdownOption::stopArguments(m_currentVM, row);
    showProgress(ShutdownOption::progressText(row));
    setControlsEnabled(false);
    m_stopping = true;
    m_stoppingRow = row;
    if (m_worker.joinable())
        m_worker.join(); // the previous worker has already handed over
    m_worker = std::thread([this, arguments] { shutdown(arguments); });
    emit stopStarted(m_currentVM);
}

void StopDialog::shutdown(const QStringList &arguments)
{
    const ToolRunner::Outcome outcome = m_source->runner().runForOutcome(arguments);
    QMetaObject::invokeMethod(
        this, [this, outcome] { finishStop(outcome); }, Qt::QueuedConnection);
}

void StopDialog::finishStop(const ToolRunner::Outcome &outcome)
{
    const bool failed = outcome.failed;
    if (m_worker.joinable())
        m_worker.join(); // returns at once: the worker's last step was the hand-over
    hideProgress();
    setControlsEnabled(true);
    m_stopping = false;
    const QString uuid = m_currentVM;
    // A missing tool was told by the runner already: one alert is enough.
    if (failed && !outcome.abandoned && !outcome.toolMissing && m_prompts) {
        const QString name = MachineNames::displayName(m_store, optionsKey(), m_registryName);
        UserPrompts::Alert alert;
        alert.message = ShutdownOption::failureMessage(m_stoppingRow, name);
        alert.informative = outcome.timedOut
            ? tr("VirtualBox did not finish the command in time; Ostrel ended it.")
            : tr("VirtualBox refused the command.");
        alert.defaultButton = tr("OK");
        alert.details = DisplayText::shown(outcome.standardError, DisplayText::Use::Output);
        m_prompts->showAlert(alert);
    }
    // A refused stop ends as Cancel does: the machine still runs, so the
    // application stays in sight.
    shutCancel();
    if (!failed || outcome.toolMissing)
        emit applicationHideRequested();
    if (!failed && m_stoppingRow == ShutdownOption::AcpiRow)
        emit shutdownSignalSent(uuid, m_paused);
    emit stopFinished(uuid);
}

void StopDialog::shutCancel()
{
    if (m_stopping)
        return;
    QDialog::done(QDialog::Rejected);
}

void StopDialog::reject()
{
    shutCancel();
}

void StopDialog::closeEvent(QCloseEvent *event)
{
    if (m_stopping) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void StopDialog::showProgress(const QString &text)
{
    m_ui->progressIndicator->setRange(0, 0); // busy: animates while shown
    m_ui->progressIndicator->show();
    m_ui->progressText->setText(text);
    m_ui->progressText->show();
}

void StopDialog::hideProgress()
{
    m_ui->progressIndicator->setRange(0, 1); // determinate: the animation stops
    m_ui->progressIndicator->hide();
    m_ui->progressText->hide();
}

void StopDialog::showPausedNote()
{
    // Told before OK: the press resumes a paused machine, and a guest that
    // ignores it is left running.
    m_ui->pausedNote->setVisible(m_paused && m_rows->checkedId() == ShutdownOption::AcpiRow);
}

void StopDialog::setControlsEnabled(bool enabled)
{
    m_ui->shutOKButton->setEnabled(enabled);
    m_ui->shutCancelButton->setEnabled(enabled);
    m_ui->radioMatrix->setEnabled(enabled);
}
