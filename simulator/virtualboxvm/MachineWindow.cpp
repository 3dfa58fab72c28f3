/*
 * Shows a machine's name in a small window and follows its power through the state folder: a 500
 * ms timer rereads the state, keeps the title on Running or Paused, and quits the application once
 * the machine is off.
 */
#include "MachineWindow.h"

#include "SimState.h"

#include <QApplication>
#include <QVBoxLayout>

MachineWindow::MachineWindow(const QString &name, const QString &uuid, const QString &stateDir)
    : m_name(name)
    , m_uuid(uuid)
    , m_stateDir(stateDir)
    , m_label(new QLabel(name, this))
{
    m_label->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    resize(320, 200);
    setWindowTitle(QStringLiteral("%1 [Running] - Oracle VirtualBox").arg(name));

    connect(&m_poll, &QTimer::timeout, this, &MachineWindow::pollState);
    m_poll.start(500);
}

void MachineWindow::pollState()
{
    // Loaded anew on each tick, because other processes change the state.
    SimState state(m_stateDir);
    state.load();
    const SimState::Power power = state.machine(m_uuid).power;
    if (power == SimState::Power::Off) {
        QApplication::quit();
        return;
    }
    const QString stateName
        = power == SimState::Power::Paused ? QStringLiteral("Paused") : QStringLiteral("Running");
    setWindowTitle(QStringLiteral("%1 [%2] - Oracle VirtualBox").arg(m_name, stateName));
}
