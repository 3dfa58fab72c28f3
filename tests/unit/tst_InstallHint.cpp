/*
 * Checks the installation advice picked from the contents of an os-release file, and the note on a
 * missing file that may carry such advice. Contents and paths are given as plain values, so the
 * outcome does not depend on the system the test runs on.
 */
#include "core/InstallHint.h"

#include <QtTest>

// The one line that tells how VirtualBox is installed follows the system's
// family as /etc/os-release names it.
class tst_InstallHint : public QObject
{
    Q_OBJECT

private slots:
    void family_data();
    void family();
    void missingFileNote();
};

void tst_InstallHint::family_data()
{
    QTest::addColumn<QByteArray>("osRelease");
    QTest::addColumn<QString>("expectedStart");
    const QString debian = QStringLiteral("On Debian and Ubuntu");
    const QString fedora = QStringLiteral("On Fedora");
    const QString other = QStringLiteral("Install VirtualBox from your system's packages");
    QTest::newRow("Debian 12") << QByteArray("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                             "NAME=\"Debian GNU/Linux\"\nID=debian\n")
                               << debian;
    QTest::newRow("Ubuntu") << QByteArray("ID=ubuntu\nID_LIKE=debian\n") << debian;
    // The value may be quoted and hold several names separated by blanks, so the quotes must not
    // stick to a name.
    QTest::newRow("Mint, quoted family")
        << QByteArray("ID=linuxmint\nID_LIKE=\"ubuntu debian\"\n") << debian;
    QTest::newRow("Rocky") << QByteArray("ID=\"rocky\"\nID_LIKE=\"rhel centos fedora\"\n")
                           << fedora;
    QTest::newRow("openSUSE") << QByteArray(
        "ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n")
                              << QStringLiteral("On openSUSE");
    QTest::newRow("Manjaro") << QByteArray("ID=manjaro\nID_LIKE=arch\n")
                             << QStringLiteral("On Arch Linux");
    // The name alone does not make a family: "debian" in NAME is not ID.
    QTest::newRow("family only in the name")
        << QByteArray("NAME=\"Not debian\"\nID=gentoo\n") << other;
    // Empty contents lead to the general advice, not to an empty text.
    QTest::newRow("no file") << QByteArray() << other;
}

void tst_InstallHint::family()
{
    QFETCH(QByteArray, osRelease);
    QFETCH(QString, expectedStart);
    const QString hint = InstallHint::forOsRelease(osRelease);
    // Only the start is compared, so the rest of the advice can change, as long as it stays on one
    // line.
    QVERIFY2(hint.startsWith(expectedStart), qPrintable(hint));
    QVERIFY(!hint.contains(QLatin1Char('\n')));
}

void tst_InstallHint::missingFileNote()
{
    const QString path = QStringLiteral("/home/alice/.config/VirtualBox/VirtualBox.xml");
    const QString hint = QStringLiteral("Install VirtualBox the usual way.");
    // With true, the note also gives the advice to start it once and ends with the hint on a line
    // of its own.
    const QString global = InstallHint::missingFileNote(path, true, hint);
    QVERIFY(global.contains(QStringLiteral("Ostrel looked for %1.").arg(path)));
    QVERIFY(global.contains(QLatin1String("start it once")));
    QVERIFY(global.endsWith(QLatin1Char('\n') + hint));
    // A missing machine file says where, but not how to install VirtualBox.
    const QString machine
        = InstallHint::missingFileNote(QStringLiteral("/vms/a/a.vbox"), false, hint);
    // The exact comparison shows that the hint was left out although it was passed in. The two
    // line breaks leave a blank line when the note follows other text.
    QCOMPARE(machine, QStringLiteral("\n\nOstrel looked for /vms/a/a.vbox."));
}

QTEST_GUILESS_MAIN(tst_InstallHint)
#include "tst_InstallHint.moc"
