/*
 * Reads and changes the start-at-login setting by one of two routes chosen by the system version.
 * The newer route runs the helper program and judges it by its exit status; the older one hands a
 * generated AppleScript to a callback and uses the settings store as its memory. Seams supplies
 * the launcher, store and callbacks, and those left unset are skipped or replaced by a fallback.
 */
#include "StartAtLogin.h"

#include "Options.h"
#include "OsVersion.h"
#include "ProcessLauncher.h"
#include "SettingsStore.h"

#include <QFileInfo>
#include <QProcessEnvironment>

namespace {
// The text of an AppleScript string literal that holds exactly text.
QString appleScriptString(QString text)
{
    // Backslashes go first; in the other order the one added before a quote would itself be
    // doubled, and the quote would end the literal early. The text a"b becomes "a\"b".
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'"', QStringLiteral("\\\""));
    return u'"' + text + u'"';
}
} // namespace

StartAtLogin::StartAtLogin(QString applicationPath, Seams seams)
    : m_applicationPath(std::move(applicationPath))
    , m_seams(std::move(seams))
{
}

bool StartAtLogin::shouldStartOstrelAtLogin() const
{
    if (m_seams.osVersion <= OsVersion::LastBefore10_5)
        return m_seams.settings && Options::StartAtLogin.read(*m_seams.settings);
    // Here 1 means yes, unlike the set commands, where 0 means success. A helper that could not
    // run gives -1 and so reads as off.
    return runHelper(QStringLiteral("checklogin"), m_applicationPath) == 1;
}

bool StartAtLogin::setStartAtLogin(const QString &path, bool enabled)
{
    if (m_seams.osVersion >= OsVersion::First10_5)
        return runHelper(enabled ? QStringLiteral("setlogin") : QStringLiteral("unsetlogin"), path)
            == 0;
    // System Events is told to delete by item name, not by path, so the removal script needs the
    // displayed name.
    const QString name = m_seams.displayName ? m_seams.displayName(path) : displayNameOf(path);
    if (m_seams.runScript)
        m_seams.runScript(enabled ? addScript(path) : removeScript(name));
    // Remembered whether or not the script succeeded.
    if (m_seams.settings)
        Options::StartAtLogin.write(*m_seams.settings, enabled);
    return true;
}

bool StartAtLogin::enabledFromCheckState(int state)
{
    return state == 1;
}

QString StartAtLogin::addScript(const QString &path)
{
    return QStringLiteral("tell application \"System Events\"\n"
                          "make new login item at end of login items with properties "
                          "{path:%1, hidden:false}\n"
                          "end tell")
        .arg(appleScriptString(path));
}

QString StartAtLogin::removeScript(const QString &displayName)
{
    return QStringLiteral("tell application \"System Events\"\n"
                          "delete login item %1\n"
                          "end tell")
        .arg(appleScriptString(displayName));
}

QString StartAtLogin::displayNameOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    // The four characters of ".app" are cut: "/Applications/Ostrel.app" gives "Ostrel".
    return name.endsWith(QStringLiteral(".app")) ? name.chopped(4) : name;
}

// The helper's exit status; -1 when it could not be run or crashed.
int StartAtLogin::runHelper(const QString &command, const QString &path) const
{
    if (!m_seams.launcher || m_seams.helperPath.isEmpty())
        return -1;
    // The helper reads and writes one small file.
    ProcessLauncher::Limits limits;
    limits.timeLimitMs = 10 * 1000;
    limits.outputCap = 64 * 1024;
    const ProcessLauncher::Result result = m_seams.launcher->run(
        m_seams.helperPath, { command, path }, QProcessEnvironment::systemEnvironment(), limits);
    // The exit status is used only after a normal end, so these cases share -1, which matches
    // neither 0 nor 1.
    if (!result.started || result.crashed || result.timedOut)
        return -1;
    return result.exitCode;
}
