// VBoxManage stand-in for Ostrel's tests: reads VirtualBox's settings files,
// keeps machine state in a folder and answers as VirtualBox 7 does.
#include "CallLog.h"
#include "LocaleOutput.h"
#include "SimCommands.h"
#include "SimConfig.h"
#include "SimState.h"
#include "VBoxSettings.h"
#include "WindowLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QThread>
#include <cstdio>

namespace {
// What /usr/bin/VBoxManage (a shell wrapper) prints when vboxdrv is missing.
const char *const wrapperWarning
    = "WARNING: The vboxdrv kernel module is not loaded. Either there is no module\n"
      "         available for the current kernel (6.1.0-13-amd64) or it failed to\n"
      "         load. Please recompile the kernel module and install it by\n"
      "\n"
      "           sudo /sbin/vboxconfig\n"
      "\n"
      "         You will not be able to start VMs until this problem is fixed.\n";

void write(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    // Flushed at once, so that the wrapper's warning reaches the caller before a configured delay
    // starts.
    std::fflush(stream);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString stateDir = SimState::defaultDir();
    // Created first, since the log, the configuration and the state below are all given this
    // folder.
    QDir().mkpath(stateDir);
    CallLog::append(stateDir, arguments);
    const SimConfig config = SimConfig::load(stateDir);
    if (config.wrapperWarning)
        write(stdout, wrapperWarning);

    // Slept before the lock is taken, so a slow call does not hold up others running beside it; 0
    // skips the sleep.
    if (const int delay = SimCommands::delayMs(config, arguments))
        QThread::msleep(static_cast<unsigned long>(delay));

    SimState state(stateDir);
    QLockFile lock(state.lockPath());
    // Load, run and save happen under one lock, or two calls at once could overwrite each other's
    // state. After 10 seconds of waiting the call gives up with exit code 1 and changes nothing.
    if (!lock.tryLock(10000)) {
        write(stderr, "VBoxManage: error: The simulator's state folder stays locked\n");
        return 1;
    }
    state.load();
    WindowLauncher windows(stateDir);
    SimCommands commands(
        config, state, VBoxSettings::machines(VBoxSettings::homeFolder()), windows);
    SimCommands::Reply reply = commands.run(arguments);
    // Saved whatever the exit code, and before the unlock, so the next call loads what this one
    // left.
    state.save();
    // Released before the reply is written: a caller slow to read its pipe then blocks only this
    // process.
    lock.unlock();

    const bool utf8 = LocaleOutput::localeIsUtf8();
    write(stdout, LocaleOutput::forLocale(reply.out, utf8));
    write(stderr, LocaleOutput::forLocale(reply.err, utf8));
    return reply.exitCode;
}
