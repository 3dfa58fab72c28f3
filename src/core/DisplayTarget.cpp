/*
 * Works out from the arguments and the environment which display systems Qt may try, and words the
 * message for when none opens. A command line option goes before its environment variable. The
 * platform text then narrows the X11 and Wayland flags, and the message names only the variables
 * those flags leave in play. Nothing is opened here.
 */
#include "DisplayTarget.h"

#include <QCoreApplication>

namespace {
// The value of Qt's option `name` (one or two dashes, " value" or "=value");
// the last one given wins, as in Qt. Nothing after "--" counts.
QString optionValue(const QStringList &arguments, const QString &name)
{
    QString value;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // Starts at 1 because the program's name comes first. Taking a value with ++i steps over
        // it, so a value that itself looks like an option is not read as one. An option that ends
        // the list without a value is ignored.
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        const QString bare = argument.startsWith(QLatin1String("--")) ? argument.mid(2)
            : argument.startsWith(QLatin1Char('-'))                   ? argument.mid(1)
                                                                      : QString();
        if (bare == name && i + 1 < arguments.size())
            value = arguments.at(++i);
        else if (bare.startsWith(name + QLatin1Char('=')))
            value = bare.mid(name.size() + 1);
    }
    return value;
}

QString describe(const QString &variable, const QString &value)
{
    // An unset variable and one set to nothing read the same. Both arguments go in with one arg()
    // call, so a "%2" inside a variable's value is not replaced.
    return value.isEmpty()
        ? QCoreApplication::translate("DisplayTarget", "%1 is not set").arg(variable)
        : QCoreApplication::translate("DisplayTarget", "%1=%2 could not be opened")
              .arg(variable, value);
}
} // namespace

DisplayTarget::Wanted DisplayTarget::read(
    const QStringList &arguments, const QProcessEnvironment &environment)
{
    Wanted wanted;
    wanted.platform = optionValue(arguments, QStringLiteral("platform"));
    if (wanted.platform.isEmpty())
        wanted.platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    wanted.x11Display = optionValue(arguments, QStringLiteral("display"));
    if (wanted.x11Display.isEmpty())
        wanted.x11Display = environment.value(QStringLiteral("DISPLAY"));
    wanted.waylandDisplay = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    // With no platform named, the defaults stand: both display systems are possible and a display
    // is needed.
    if (wanted.platform.isEmpty())
        return wanted;

    // Qt tries each platform of a ";" list in turn; one that needs no
    // display means Qt starts whatever the displays say.
    wanted.x11 = false;
    wanted.wayland = false;
    // For "wayland-egl;offscreen", wayland becomes true and needsDisplay false, as the second
    // entry can start without a display.
    for (const QString &entry : wanted.platform.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Drops the parameters after a colon, so that "xcb:name=value" still counts as xcb.
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name == QLatin1String("xcb"))
            wanted.x11 = true;
        else if (name.startsWith(QLatin1String("wayland")))
            wanted.wayland = true;
        else
            wanted.needsDisplay = false;
    }
    // Reached with needsDisplay still true only when the list had no entries, as with ";".
    if (!wanted.x11 && !wanted.wayland)
        wanted.needsDisplay = false;
    return wanted;
}

QString DisplayTarget::noDisplayMessage(const Wanted &wanted)
{
    QStringList looked;
    if (wanted.x11)
        looked << describe(QStringLiteral("DISPLAY"), wanted.x11Display);
    if (wanted.wayland)
        looked << describe(QStringLiteral("WAYLAND_DISPLAY"), wanted.waylandDisplay);
    if (!wanted.platform.isEmpty())
        looked
            << QCoreApplication::translate("DisplayTarget", "Qt platform %1").arg(wanted.platform);
    return QCoreApplication::translate("DisplayTarget",
               "ostrel: no display to show the tray icon on (%1). Run Ostrel as the desktop's "
               "user, from within the desktop session.")
               .arg(looked.join(QStringLiteral("; ")))
        + QLatin1Char('\n');
}
