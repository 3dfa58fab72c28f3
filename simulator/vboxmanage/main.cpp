// VBoxManage stand-in for Ostrel's tests: reads VirtualBox's settings files,
// keeps machine state in a folder and answers as VirtualBox 7 does.
#include "CallLog.h"
#include "LocaleOutput.h"
#include "SimCommands.h"
#include "SimConfig.h"
#include "SimState.h"
#include "VBoxErrors.h"
#include "VBoxSettings.h"
#include "WindowLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>
#include <cstdio>

namespace {
// What Debian's /usr/bin/VBoxManage (a shell script) prints on standard
// output before every command when /dev/vboxdrv is missing; the headers'
// name is the third dash-separated field of `uname -r`.
QByteArray wrapperWarning()
{
    const QByteArray release = QSysInfo::kernelVersion().toUtf8();
    // cut prints a line without the delimiter whole.
    const QByteArray flavour = release.contains('-') ? release.split('-').value(2) : release;
    return "WARNING: The character device /dev/vboxdrv does not exist.\n"
           "\t Please install the virtualbox-dkms package and the appropriate\n"
           "\t headers, most likely linux-headers-"
        + flavour
        + ".\n"
          "\n"
          "\t You will not be able to start VMs until this problem is fixed.\n";
}

void write(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

int main(int argc, char **argv)
{
    // VBoxManage says nothing of its own about the locale; newer Qt warns on
    // standard error under LC_ALL=C.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString stateDir = SimState::defaultDir();
    QDir().mkpath(stateDir);
    CallLog::append(stateDir, arguments);
    const SimConfig config = SimConfig::load(stateDir);
    if (config.wrapperWarning)
        write(stdout, wrapperWarning());

    if (const int delay = SimCommands::delayMs(config, arguments))
        QThread::msleep(static_cast<unsigned long>(delay));
    const QString command = arguments.value(0);
    if (!config.neverAnswer.isEmpty()
        && (config.neverAnswer == command || config.neverAnswer == QLatin1String("any"))) {
        for (;;)
            QThread::sleep(60);
    }
    if (config.floodBytes > 0 && config.flood == command) {
        const QByteArray block(64 * 1024, 'x');
        FILE *stream = config.floodStream == QLatin1String("stderr") ? stderr : stdout;
        for (qint64 left = config.floodBytes; left > 0; left -= block.size())
            std::fwrite(block.constData(), 1, size_t(std::min<qint64>(left, block.size())), stream);
        std::fflush(stream);
    }

    // VirtualBox's service cannot start on a broken VirtualBox.xml: every
    // command but --version fails.
    const QString home = VBoxSettings::homeFolder();
    const QString settingsError = VBoxSettings::settingsFileError(home);
    if (!settingsError.isEmpty() && arguments.value(0) != QLatin1String("--version")) {
        write(stderr,
            VBoxErrors::corruptSettings(settingsError, home + QStringLiteral("/VirtualBox.xml")));
        return 1;
    }

    SimState state(stateDir);
    QLockFile lock(state.lockPath());
    if (!lock.tryLock(10000)) {
        write(stderr, "VBoxManage: error: The simulator's state folder stays locked\n");
        return 1;
    }
    state.load();
    WindowLauncher windows(stateDir);
    SimCommands commands(config, state, VBoxSettings::machines(home), windows);
    SimCommands::Reply reply = commands.run(arguments);
    state.save();
    lock.unlock();

    const bool utf8 = LocaleOutput::localeIsUtf8();
    write(stdout, LocaleOutput::forLocale(reply.out, utf8));
    write(stderr, LocaleOutput::forLocale(reply.err, utf8));
    return reply.exitCode;
}
