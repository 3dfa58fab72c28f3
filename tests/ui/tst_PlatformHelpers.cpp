/*
 * Checks two platform helpers: activating a window by process id must report failure when DISPLAY
 * is unset, and the alternate click must be recognised by its modifier key. That key and its
 * displayed name depend on the build platform, Alt and "Option-click" on macOS, Shift and
 * "Shift-click" elsewhere, so key and name have to change together.
 */
#include "platform/AlternateClick.h"
#include "platform/WindowActivator.h"

#include <QtTest>

class tst_PlatformHelpers : public QObject
{
    Q_OBJECT

private slots:
    void withoutX11NothingIsActivated_data();
    void withoutX11NothingIsActivated();
    void alternateClick_data();
    void alternateClick();
    void alternateClickName();
};

void tst_PlatformHelpers::withoutX11NothingIsActivated_data()
{
    QTest::addColumn<qint64>("pid");
    // A real process id, so here the missing display has to be the reason for the refusal.
    QTest::newRow("this process") << QCoreApplication::applicationPid();
    QTest::newRow("zero") << qint64(0);
    QTest::newRow("negative") << qint64(-1);
    // 4294967295 + 1 = 4294967296, which would become 0 if cut to 32 bits. The qint64 operand
    // keeps the sum itself from wrapping.
    QTest::newRow("too large") << qint64(1) + std::numeric_limits<quint32>::max();
}

void tst_PlatformHelpers::withoutX11NothingIsActivated()
{
    QFETCH(qint64, pid);
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    const bool activated = WindowActivator::activateWindowOfPid(pid);
    // Restored before the check, because a failing QVERIFY returns at once and would leave DISPLAY
    // unset for the tests that follow.
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    QVERIFY(!activated);
}

void tst_PlatformHelpers::alternateClick_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("held");

#ifdef Q_OS_MACOS
    const Qt::KeyboardModifier alternate = Qt::AltModifier, other = Qt::ShiftModifier;
#else
    const Qt::KeyboardModifier alternate = Qt::ShiftModifier, other = Qt::AltModifier;
#endif
    QTest::newRow("none") << Qt::KeyboardModifiers() << false;
    QTest::newRow("alternate") << Qt::KeyboardModifiers(alternate) << true;
    // Further modifiers must not hide the alternate one: the test is for its bit, not for
    // equality.
    QTest::newRow("alternate with Control") << (alternate | Qt::ControlModifier) << true;
    QTest::newRow("the other one") << Qt::KeyboardModifiers(other) << false;
    QTest::newRow("Control") << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
}

void tst_PlatformHelpers::alternateClick()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, held);
    QCOMPARE(AlternateClick::isHeld(modifiers), held);
}

void tst_PlatformHelpers::alternateClickName()
{
#ifdef Q_OS_MACOS
    QCOMPARE(AlternateClick::name(), QStringLiteral("Option-click"));
#else
    QCOMPARE(AlternateClick::name(), QStringLiteral("Shift-click"));
#endif
    // The offscreen platform knows no live keyboard state.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QVERIFY(!AlternateClick::isHeld());
}

QTEST_MAIN(tst_PlatformHelpers)
#include "tst_PlatformHelpers.moc"
