/*
 * Checks what is worked out about displays from the command line and the environment, and the
 * message built from it. read() covers the choice of X11, Wayland or neither, the display names,
 * and which source wins. message() passes the result of DisplayTarget::read() on to
 * noDisplayMessage(), so it depends on both. The environments are built from the rows alone, which
 * keeps the DISPLAY of the test machine out of the results.
 */
#include "core/DisplayTarget.h"

#include <QtTest>

// Which display Ostrel must be able to open before Qt tries, and what it
// says when it cannot.
class tst_DisplayTarget : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void message_data();
    void message();
};

namespace {
// Starts from an empty environment and adds one variable for each "NAME=value" text.
QProcessEnvironment environmentOf(const QStringList &assignments)
{
    QProcessEnvironment environment;
    // Splits at the first equals sign only: "QT_QPA_PLATFORM=vnc:size=800x600" gives the value
    // "vnc:size=800x600", with its own equals sign kept.
    for (const QString &assignment : assignments)
        environment.insert(
            assignment.section(QLatin1Char('='), 0, 0), assignment.section(QLatin1Char('='), 1));
    return environment;
}
} // namespace

void tst_DisplayTarget::read_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("needsDisplay");
    QTest::addColumn<bool>("x11");
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<QString>("x11Display");
    QTest::addColumn<QString>("waylandDisplay");

    // With no platform named, both kinds of display remain possible, so both flags are true
    // although neither has a name.
    QTest::newRow("nothing set") << QStringList() << QStringList() << true << true << true
                                 << QString() << QString();
    QTest::newRow("both set, Qt chooses")
        << QStringList() << QStringList { "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0" } << true
        << true << true << ":0"
        << "wayland-0";
    // The flags follow the platform and the names follow the environment: wayland is false, yet
    // its display name is still reported.
    QTest::newRow("QT_QPA_PLATFORM=xcb")
        << QStringList() << QStringList { "QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=wayland-0" }
        << true << true << false << QString() << "wayland-0";
    // The variant "wayland-egl" counts as Wayland.
    QTest::newRow("QT_QPA_PLATFORM=wayland-egl")
        << QStringList() << QStringList { "QT_QPA_PLATFORM=wayland-egl", "DISPLAY=:0" } << true
        << false << true << ":0" << QString();
    QTest::newRow("a list of platforms")
        << QStringList() << QStringList { "QT_QPA_PLATFORM=wayland;xcb" } << true << true << true
        << QString() << QString();
    QTest::newRow("offscreen opens no display")
        << QStringList() << QStringList { "QT_QPA_PLATFORM=offscreen" } << false << false << false
        << QString() << QString();
    // X11 may be tried first, but offscreen can take over without a display, so none is needed.
    // One such entry in the list is enough.
    QTest::newRow("a fallback without a display")
        << QStringList() << QStringList { "QT_QPA_PLATFORM=xcb;offscreen" } << false << true
        << false << QString() << QString();
    // The platform's name ends at the colon; what follows are its options.
    QTest::newRow("vnc with its options")
        << QStringList() << QStringList { "QT_QPA_PLATFORM=vnc:size=800x600" } << false << false
        << false << QString() << QString();
    QTest::newRow("-platform wins over QT_QPA_PLATFORM")
        << QStringList { "-platform", "offscreen" } << QStringList { "QT_QPA_PLATFORM=xcb" }
        << false << false << false << QString() << QString();
    // Together with the row before, this shows the option winning both ways: it can drop the need
    // for a display or bring it back.
    QTest::newRow("--platform=xcb")
        << QStringList { "--platform=xcb" } << QStringList { "QT_QPA_PLATFORM=offscreen" } << true
        << true << false << QString() << QString();
    // The value of -display replaces the name from DISPLAY and leaves the choice of platform open.
    QTest::newRow("-display wins over DISPLAY")
        << QStringList { "-display", ":5" } << QStringList { "DISPLAY=:0" } << true << true << true
        << ":5" << QString();
    // Behind "--" the words -platform offscreen have no effect, so the result is the same as with
    // nothing set.
    QTest::newRow("after --, nothing is an option")
        << QStringList { "--", "-platform", "offscreen" } << QStringList() << true << true << true
        << QString() << QString();
}

void tst_DisplayTarget::read()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(bool, needsDisplay);
    QFETCH(bool, x11);
    QFETCH(bool, wayland);
    QFETCH(QString, x11Display);
    QFETCH(QString, waylandDisplay);

    const DisplayTarget::Wanted wanted = DisplayTarget::read(
        QStringList { QStringLiteral("ostrel") } + arguments, environmentOf(environment));
    QCOMPARE(wanted.needsDisplay, needsDisplay);
    // When no display is needed the other fields are not compared, so the values given for them in
    // such rows have no effect on the test.
    if (!needsDisplay)
        return;
    QCOMPARE(wanted.x11, x11);
    QCOMPARE(wanted.wayland, wayland);
    QCOMPARE(wanted.x11Display, x11Display);
    QCOMPARE(wanted.waylandDisplay, waylandDisplay);
}

void tst_DisplayTarget::message_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<QStringList>("doesNotSay");

    // No platform was chosen by the user, so the message must not bring one up.
    QTest::newRow("nothing set") << QStringList()
                                 << QStringList { "DISPLAY is not set",
                                        "WAYLAND_DISPLAY is not set", "desktop's user" }
                                 << QStringList { "platform" };
    // Nothing is opened in this test. The message takes a named display as one that failed, and an
    // empty name as one that is not set.
    QTest::newRow("a display that did not open")
        << QStringList { "DISPLAY=:0" }
        << QStringList { "DISPLAY=:0 could not be opened", "WAYLAND_DISPLAY is not set" }
        << QStringList();
    // WAYLAND_DISPLAY is set here, but xcb cannot use it, so mentioning it would mislead. The
    // message names the platform instead, as the reason why only X11 counts.
    QTest::newRow("X11 only") << QStringList { "QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=w-1" }
                              << QStringList { "DISPLAY is not set", "Qt platform xcb" }
                              << QStringList { "WAYLAND_DISPLAY" };
}

void tst_DisplayTarget::message()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, says);
    QFETCH(QStringList, doesNotSay);

    const QString message = DisplayTarget::noDisplayMessage(
        DisplayTarget::read(QStringList { QStringLiteral("ostrel") }, environmentOf(environment)));
    // One line on standard error, the program's name first.
    QVERIFY(message.startsWith(QLatin1String("ostrel: ")));
    // One newline in the whole text, and the next check puts it at the end; together they rule out
    // a message of several lines.
    QCOMPARE(message.count(QLatin1Char('\n')), 1);
    QVERIFY(message.endsWith(QLatin1Char('\n')));
    // Prints the whole message on failure, since the missing fragment alone would not show what
    // was said.
    for (const QString &text : says)
        QVERIFY2(message.contains(text), qPrintable(message));
    for (const QString &text : doesNotSay)
        QVERIFY2(!message.contains(text), qPrintable(message));
}

QTEST_GUILESS_MAIN(tst_DisplayTarget)
#include "tst_DisplayTarget.moc"
