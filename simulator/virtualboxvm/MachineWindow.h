#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>

// The stand-in machine window: titled as VirtualBox titles it, and gone as
// soon as its machine is no longer on in the simulator's state folder.
class MachineWindow : public QWidget
{
    Q_OBJECT
public:
    MachineWindow(const QString &name, const QString &uuid, const QString &stateDir);

private:
    void pollState();

    QString m_name;
    QString m_uuid;
    QString m_stateDir;
    QLabel *m_label;
    QTimer m_poll;
};
