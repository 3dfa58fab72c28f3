#include "VBoxManageRunner.h"

#include "DisplayText.h"
#include "MachineNames.h"
#include "Options.h"
#include "SettingsStore.h"
#include "ToolOutput.h"

#include <QDir>
#include <QMutexLocker>
#include <optional>

namespace {

QString shownPath(const QString &path)
{
    return DisplayText::shown(path, DisplayText::Use::Path);
}

// Workers take turns; the main thread never waits for a worker, which may
// itself be waiting for the main thread's answer. A worker stops waiting
// for its turn once the application is leaving.
class PromptTurn
{
public:
    PromptTurn(QRecursiveMutex &lock, const MainThreadHandover &handover)
    {
        if (MainThreadHandover::isMainThread())
            return;
        while (!lock.tryLock(50)) {
            if (handover.isAbandoned())
                return;
        }
        m_lock = &lock;
    }
    ~PromptTurn()
    {
        if (m_lock)
            m_lock->unlock();
    }
    PromptTurn(const PromptTurn &) = delete;
    PromptTurn &operator=(const PromptTurn &) = delete;

private:
    QRecursiveMutex *m_lock = nullptr;
};

} // namespace

VBoxManageRunner::VBoxManageRunner(
    SettingsStore &settings, UserPrompts &prompts, ProcessLauncher &launcher, Config config)
    : m_settings(settings)
    , m_prompts(prompts)
    , m_launcher(launcher)
    , m_config(std::move(config))
{
}

ToolOutput VBoxManageRunner::run(const QStringList &arguments)
{
    return runManagerWithOptions(arguments);
}

ToolRunner::Outcome VBoxManageRunner::runForOutcome(const QStringList &arguments)
{
    int repeatsLeft = m_config.pausedRepeats;
    return runWithin(arguments, repeatsLeft);
}

ToolOutput VBoxManageRunner::runManagerWithOptions(const QStringList &arguments)
{
    int repeatsLeft = m_config.pausedRepeats;
    return runWithin(arguments, repeatsLeft).output;
}

ProcessLauncher::Limits VBoxManageRunner::limitsFor(const QStringList &arguments)
{
    ProcessLauncher::Limits limits;
    const QString command = arguments.value(0);
    const QString action = arguments.value(2);
    if (command == QLatin1String("startvm")) {
        // Returns once the machine's process runs: tens of seconds on a
        // loaded host.
        limits.timeLimitMs = 3 * 60 * 1000;
    } else if (command == QLatin1String("controlvm") && action == QLatin1String("savestate")) {
        // Writes the machine's whole memory to disk.
        limits.timeLimitMs = 10 * 60 * 1000;
    } else if (command == QLatin1String("controlvm") && action == QLatin1String("poweroff")) {
        limits.timeLimitMs = 2 * 60 * 1000;
    } else {
        // Lists, machine details, a power-button press: seconds even while
        // VirtualBox's service starts; a minute means it hangs.
        limits.timeLimitMs = 60 * 1000;
    }
    // The machine lists of hundreds of machines stay far below a few MB;
    // commands print a line or two.
    limits.outputCap = command == QLatin1String("list") || command == QLatin1String("showvminfo")
        ? 4 * 1024 * 1024
        : 1024 * 1024;
    return limits;
}

QString VBoxManageRunner::applicationFolder() const
{
    const QString stored = Options::AppLocation.read(m_settings);
    return stored.isNull() ? m_config.defaultApplicationFolder : stored;
}

QString VBoxManageRunner::toolInFolder(const QString &folder) const
{
    QString path = folder;
    for (const QString &component : m_config.toolInFolder)
        path += QLatin1Char('/') + component;
    return QDir::cleanPath(path);
}

QString VBoxManageRunner::locateTool()
{
    if (m_config.fileExists(m_config.fixedToolPath)) {
        m_goingWithout = false;
        return m_config.fixedToolPath;
    }

    const PromptTurn turn(m_promptLock, m_handover);
    // A stored folder without the tool is not a reason to try the default:
    // the user chose it, so the user is asked again.
    QString candidate = toolInFolder(applicationFolder());
    if (m_config.fileExists(candidate)) {
        m_goingWithout = false;
        return candidate;
    }
    // Said once: the menu shows it from now on.
    if (m_goingWithout)
        return QString();
    QString informative = tr("Please locate the VirtualBox application") + QStringLiteral("\n\n")
        + tr("Looked for %1 and %2.").arg(shownPath(m_config.fixedToolPath), shownPath(candidate));
    // Only a folder that holds the tool is stored; a wrong one is asked again,
    // and so is a chooser cancelled.
    while (true) {
        UserPrompts::Alert alert { tr("Failed to find the VirtualBox application"),
            informative + QLatin1Char('\n') + m_config.installHint, tr("Locate\u2026"),
            m_config.downloadPage.isEmpty() ? QString() : tr("Open the download page"), QString() };
        alert.escapeDismisses = true;
        const UserPrompts::Answer answer = showAlert(alert, tr("Quit Ostrel"));
        if (answer == UserPrompts::Answer::Leave)
            return QString();
        if (answer == UserPrompts::Answer::Alternate && m_config.openUrl)
            m_config.openUrl(m_config.downloadPage);
        if (answer != UserPrompts::Answer::Default) {
            // Going on without VirtualBox: the tray stays, its menu says so.
            m_goingWithout = true;
            return QString();
        }
        const std::optional<QString> chosen = chooseApplicationFolder();
        if (!chosen)
            continue;
        if (m_config.fileExists(toolInFolder(*chosen))) {
            Options::AppLocation.write(m_settings, *chosen);
            m_settings.sync();
            return toolInFolder(*chosen);
        }
        informative
            = tr("There is no %1 in %2. Please locate the folder VirtualBox is installed in.")
                  .arg(m_config.toolInFolder.join(QLatin1Char('/')), shownPath(*chosen));
    }
}

bool VBoxManageRunner::locateOnRequest()
{
    const PromptTurn turn(m_promptLock, m_handover);
    const std::optional<QString> chosen = chooseApplicationFolder();
    if (!chosen)
        return false;
    if (!m_config.fileExists(toolInFolder(*chosen))) {
        showAlert({ tr("Failed to find the VirtualBox application"),
            tr("There is no %1 in %2. Please locate the folder VirtualBox is installed in.")
                    .arg(m_config.toolInFolder.join(QLatin1Char('/')), shownPath(*chosen))
                + QLatin1Char('\n') + m_config.installHint,
            tr("OK"), QString(), QString() });
        return false;
    }
    Options::AppLocation.write(m_settings, *chosen);
    m_settings.sync();
    m_goingWithout = false;
    return true;
}

ToolWrapper::Program VBoxManageRunner::programFor(const QString &tool)
{
    if (!m_config.programFor) {
        ToolWrapper::Program program;
        program.path = tool;
        return program;
    }
    // The files it reads do not change while VirtualBox stays installed.
    const QMutexLocker locker(&m_programLock);
    auto found = m_programs.constFind(tool);
    if (found == m_programs.constEnd())
        found = m_programs.insert(tool, m_config.programFor(tool));
    return *found;
}

ToolRunner::Outcome VBoxManageRunner::runWithin(const QStringList &arguments, int &repeatsLeft)
{
    Outcome outcome;
    if (m_handover.isAbandoned()) {
        outcome.failed = true;
        outcome.abandoned = true;
        return outcome;
    }
    const QString tool = locateTool();
    if (m_handover.isAbandoned()) {
        outcome.failed = true;
        outcome.abandoned = true;
        return outcome;
    }
    if (tool.isEmpty()) {
        outcome.output = QString(QLatin1StringView(""));
        outcome.failed = true;
        outcome.toolMissing = true;
        outcome.standardError = tr("VirtualBox command line utilities must be installed");
        return outcome;
    }

    const ToolWrapper::Program program = programFor(tool);
    QProcessEnvironment environment = m_config.baseEnvironment;
    for (const auto &[name, value] : program.environment)
        environment.insert(name, value);
    environment.insert(QStringLiteral("LC_ALL"), m_config.lcAll);
    const ProcessLauncher::Limits limits = limitsFor(arguments);
    const ProcessLauncher::Result result
        = m_launcher.run(program.path, arguments, environment, limits);
    if (result.abandoned) {
        outcome.failed = true;
        outcome.abandoned = true;
        return outcome;
    }
    if (!result.started && program.bypassesWrapper) {
        // The binary cannot be started after all: the wrapper from now on.
        {
            const QMutexLocker locker(&m_programLock);
            ToolWrapper::Program script;
            script.path = tool;
            m_programs.insert(tool, script);
        }
        return runWithin(arguments, repeatsLeft);
    }
    if (!result.started) {
        // Something is there, but it is no program we can start.
        alertMissingTools();
        outcome.output = QString(QLatin1StringView(""));
        outcome.failed = true;
        outcome.toolMissing = true;
        outcome.standardError = tr("VirtualBox command line utilities must be installed");
        return outcome;
    }
    // Cut short by the time limit or the size cap: what came is not the answer.
    const bool cutShort = result.timedOut || result.outputCapped;
    outcome.output = cutShort ? ToolOutput() : StrictUtf8::decode(result.standardOutput);
    outcome.standardError = QString::fromUtf8(result.standardError).trimmed();
    outcome.timedOut = result.timedOut;
    QString why;
    if (result.timedOut)
        why = tr("VBoxManage %1 did not finish within %2 seconds and was ended.")
                  .arg(arguments.value(0))
                  .arg(limits.timeLimitMs / 1000);
    else if (result.outputCapped)
        why = tr("VBoxManage %1 printed more than %2 MB and was ended.")
                  .arg(arguments.value(0))
                  .arg(limits.outputCap / (1024 * 1024));
    if (!why.isEmpty())
        outcome.standardError = (outcome.standardError + QLatin1Char('\n') + why).trimmed();

    // Old versions print "ERROR:" on standard output; current ones write to
    // standard error and exit non-zero.
    outcome.failed = (outcome.output && outcome.output->contains(QLatin1StringView("ERROR:")))
        || result.exitCode != 0 || result.crashed || cutShort;
    if (outcome.failed && arguments.contains(QLatin1StringView("startvm")))
        alertFailedStart(arguments, outcome.standardError);

    // VirtualBox 7 refuses a power-button press to a paused machine with
    // "Invalid machine state: Paused" on standard error.
    const bool paused
        = (outcome.output && outcome.output->contains(QLatin1StringView("Already paused")))
        || (arguments.value(0) == QLatin1StringView("controlvm")
            && outcome.standardError.contains(QLatin1StringView("Invalid machine state: Paused")));
    if (paused && arguments.size() >= 2 && repeatsLeft > 0) {
        --repeatsLeft;
        runWithin({ QStringLiteral("controlvm"), arguments.at(1), QStringLiteral("resume") },
            repeatsLeft);
        const Outcome repeated = runWithin(arguments, repeatsLeft);
        // The first output is the result; whether the stop took is the repeat's.
        outcome.failed = repeated.failed;
        outcome.standardError = repeated.standardError;
    }
    return outcome;
}

UserPrompts::Answer VBoxManageRunner::showAlert(
    const UserPrompts::Alert &alert, const QString &leaveButton)
{
    const PromptTurn turn(m_promptLock, m_handover);
    // Copies: the main thread may still show the alert after a worker that
    // was told to leave has gone.
    return m_handover
        .call<UserPrompts::Answer>([this, alert, leaveButton] {
            return leaveButton.isEmpty() ? m_prompts.showAlert(alert)
                                         : m_prompts.showAlert(alert, leaveButton);
        })
        .value_or(UserPrompts::Answer::Leave);
}

std::optional<QString> VBoxManageRunner::chooseApplicationFolder()
{
    return m_handover
        .call<std::optional<QString>>([this] { return m_prompts.chooseApplicationFolder(); })
        .value_or(std::nullopt);
}

void VBoxManageRunner::abandon()
{
    m_handover.abandon();
}

void VBoxManageRunner::alertMissingTools()
{
    showAlert({ tr("Missing command line tools"),
        tr("VirtualBox command line utilities must be installed") + QStringLiteral("\n\n")
            + m_config.installHint,
        tr("OK"), QString(), QString() });
}

void VBoxManageRunner::alertFailedStart(const QStringList &arguments, const QString &details)
{
    // The machine's UUID is the last argument; the alert names the machine,
    // since several may start at launch.
    const QString uuid = arguments.value(arguments.size() - 1);
    const QString name = MachineNames::displayName(m_settings, uuid);
    showAlert({ tr("Failed to launch the virtual machine '%1'").arg(name),
        tr("Try opening it in the main VirtualBox application"), tr("OK"), QString(),
        DisplayText::shown(details, DisplayText::Use::Output) });
}
