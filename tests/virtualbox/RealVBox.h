#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QProcess;
class X11Session;

// The real VirtualBox of the integration lab, run as the test's user with
// the test's VirtualBox home. VirtualBox's service (VBoxSVC) serves one home
// per user at a time, so tests wait for it to end before they change home.
class RealVBox
{
public:
    struct Result
    {
        QByteArray out;
        QByteArray err;
        int exitCode = -1;
        bool finished = false;
        qint64 ms = 0;
    };
    struct Machine
    {
        QString name;
        QString uuid;
    };

    static constexpr int timeoutMs = 60000;
    static QString wrapper(); // /usr/bin/VBoxManage, Debian's shell script
    static QString binary(); // the program the wrapper runs
    static QString windowProgram(); // VirtualBoxVM
    static bool installed();

    // home: HOME for the tool; vboxHome: VBOX_USER_HOME.
    RealVBox(const QString &home, const QString &vboxHome);

    QProcessEnvironment environment(const QString &lcAll = QStringLiteral("C.UTF-8")) const;
    Result run(const QStringList &args, const QString &tool = binary(),
        const QString &lcAll = QStringLiteral("C.UTF-8")) const;

    // createvm --register plus what lets the machine run without the kernel
    // driver (software emulation, a small memory, no devices worth booting).
    // Empty on failure, with the tool's text in *error.
    QString createMachine(
        const QString &name, const QStringList &extraArgs = {}, QString *error = nullptr) const;
    QString machineFile(const QString &uuid) const; // from showvminfo --machinereadable
    QList<Machine> listed(const QString &what) const; // "vms" or "runningvms"
    bool isRunning(const QString &uuid) const;
    // VirtualBox's own word for the machine's state: "running", "paused",
    // "saved", "poweroff", ... (showvminfo's VMState); empty on failure.
    QString state(const QString &uuid) const;

    // Starts the machine's window as VirtualBox does, plus --driverless, as a
    // client of the session; waits until the tool lists it as running.
    QProcess *startDriverless(X11Session &session, const Machine &machine) const;
    // Powers the machine off if it runs, discards a saved state.
    void reset(const Machine &machine) const;
    // VirtualBox's notices (here: "failed to boot", the machines have no
    // disk) are modal dialogs that keep the machine window from being
    // activated, and keyboard capture would take every key: both off, as for
    // a user who ticked "Do not show this dialog again".
    bool quietWindows() const;
    // A start that fails without the driver leaves VirtualBoxVM processes
    // of the machine behind; ends them.
    static void endStrayWindowProcesses(const QString &uuid);
    struct WindowProcess
    {
        int pid = 0;
        bool driverless = false; // started by a test, not by VirtualBox
    };
    static QList<WindowProcess> windowProcesses(const QString &uuid);

    // Until no VBoxSVC of this user runs.
    static bool waitServiceGone(int limitMs = timeoutMs);
    static QList<Machine> parseList(const QByteArray &output);

private:
    QString m_home;
    QString m_vboxHome;
};
