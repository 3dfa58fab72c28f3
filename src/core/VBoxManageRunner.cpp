#include "VBoxManageRunner.h"

#include "SettingsKeys.h"
#include "SettingsStore.h"
#include "StrictUtf8.h"

#include <QDir>

VBoxManageRunner::VBoxManageRunner(
    SettingsStore &settings, UserPrompts &prompts, ProcessLauncher &launcher)
    : VBoxManageRunner(settings, prompts, launcher, Config())
{
}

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

ToolOutput VBoxManageRunner::runManagerWithOptions(const QStringList &arguments)
{
    int repeatsLeft = m_config.pausedRepeats;
    return runWithin(arguments, repeatsLeft);
}

QString VBoxManageRunner::applicationFolder() const
{
    const QString stored = m_settings.stringValue(SettingsKeys::AppLocation);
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
    if (m_config.fileExists(m_config.fixedToolPath))
        return m_config.fixedToolPath;

    // A stored folder without the tool is not a reason to try the default:
    // the user chose it, so the user is asked again.
    QString candidate = toolInFolder(applicationFolder());
    if (!m_config.fileExists(candidate)) {
        QString informative = tr("Please locate the VirtualBox application")
            + QStringLiteral("\n\n")
            + tr("Looked for %1 and %2.").arg(m_config.fixedToolPath, candidate);
        // Only a folder that holds the tool is stored; a wrong one is asked again.
        while (true) {
            const UserPrompts::Answer answer
                = m_prompts.showAlert({ tr("Failed to find the VirtualBox application"),
                                          informative + QLatin1Char('\n') + m_config.installHint,
                                          tr("Locate"), tr("Cancel"), QString() },
                    tr("Quit Ostrel"));
            if (answer == UserPrompts::Answer::Leave)
                return QString();
            if (answer != UserPrompts::Answer::Default)
                break;
            const std::optional<QString> chosen = m_prompts.chooseApplicationFolder();
            if (!chosen)
                break;
            if (m_config.fileExists(toolInFolder(*chosen))) {
                m_settings.setString(SettingsKeys::AppLocation, *chosen);
                m_settings.sync();
                candidate = toolInFolder(*chosen);
                break;
            }
            informative
                = tr("There is no %1 in %2. Please locate the folder VirtualBox is installed in.")
                      .arg(m_config.toolInFolder.join(QLatin1Char('/')), *chosen);
        }
    }
    if (!m_config.fileExists(candidate)) {
        alertMissingTools();
        return QString();
    }
    return candidate;
}

ToolOutput VBoxManageRunner::runWithin(const QStringList &arguments, int &repeatsLeft)
{
    const QString tool = locateTool();
    if (tool.isEmpty())
        return QString(QLatin1StringView(""));

    QProcessEnvironment environment = m_config.baseEnvironment;
    environment.insert(QStringLiteral("LC_ALL"), m_config.lcAll);
    const ProcessLauncher::Result result = m_launcher.run(tool, arguments, environment);
    if (!result.started) {
        // Something is there, but it is no program we can start.
        alertMissingTools();
        return QString(QLatin1StringView(""));
    }
    const ToolOutput output = StrictUtf8::decode(result.standardOutput);

    // Old versions print "ERROR:" on standard output; current ones write to
    // standard error and exit non-zero.
    const bool failed = (output && output->contains(QLatin1StringView("ERROR:")))
        || result.exitCode != 0 || result.crashed;
    if (failed && arguments.contains(QLatin1StringView("startvm")))
        alertFailedStart(QString::fromUtf8(result.standardError).trimmed());

    if (output && output->contains(QLatin1StringView("Already paused")) && arguments.size() >= 2
        && repeatsLeft > 0) {
        --repeatsLeft;
        runWithin({ QStringLiteral("controlvm"), arguments.at(1), QStringLiteral("resume") },
            repeatsLeft);
        runWithin(arguments, repeatsLeft);
    }
    return output;
}

void VBoxManageRunner::alertMissingTools()
{
    m_prompts.showAlert({ tr("Missing command line tools"),
        tr("VirtualBox command line utilities must be installed") + QStringLiteral("\n\n")
            + m_config.installHint,
        tr("OK"), QString(), QString() });
}

void VBoxManageRunner::alertFailedStart(const QString &details)
{
    m_prompts.showAlert({ tr("Failed to launch virtual machine"),
        tr("Try opening it in the main VirtualBox application"), tr("OK"), QString(), details });
}
