/*
 * Checks the version text and the HTML built around it, first as strings and then as rendered in
 * the Preferences window. Expected values come from the OSTREL_ build macros, so the tests follow
 * whatever version and revision they are built with. The table test feeds in different credits and
 * looks at both ends of the result, which shows where the version paragraph was inserted.
 */
#include "AboutText.h"
#include "OstrelVersion.h"
#include "VBoxFixture.h"
#include "VMPreferences.h"
#include "VMWindow.h"
#include "core/SettingsStore.h"

#include <QTextBrowser>
#include <QtTest>

// The About tab says which Ostrel this is, under which licence, and where
// it lives.
class tst_AboutText : public QObject
{
    Q_OBJECT

private slots:
    void version();
    void insertedIntoTheCredits_data();
    void insertedIntoTheCredits();
    void shownInPreferences();
};

void tst_AboutText::version()
{
    const QString version = AboutText::version();
    QVERIFY(version.startsWith(QStringLiteral(OSTREL_VERSION)));
    // Built from a clone: the revision follows; otherwise nothing does.
    const QString revision = QStringLiteral(OSTREL_GIT_REVISION);
    // With version 1.2 and revision 3fa9c1 the text is "1.2 (git 3fa9c1)"; with an empty revision
    // it is just "1.2".
    if (revision.isEmpty())
        QCOMPARE(version, QStringLiteral(OSTREL_VERSION));
    else
        QCOMPARE(version, QStringLiteral("%1 (git %2)").arg(OSTREL_VERSION, revision));
    // The star lets an empty revision pass. Otherwise only lower-case hex digits do, so a suffix
    // such as "-dirty" would fail.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]*$")).match(revision).hasMatch());
}

void tst_AboutText::insertedIntoTheCredits_data()
{
    QTest::addColumn<QString>("credits");
    QTest::addColumn<QString>("expectedStart");
    QTest::addColumn<QString>("expectedEnd");
    // The upper-case closing tag shows that the insertion point is found whatever its case, and
    // that the tag keeps its spelling.
    QTest::newRow("a whole page") << "<html><body><h3>Ostrel</h3></BODY></html>"
                                  << "<html><body><h3>Ostrel</h3><p>Version "
                                  << "</a></p></BODY></html>";
    QTest::newRow("a fragment") << "<p>Thanks</p>"
                                << "<p>Thanks</p><p>Version "
                                << "</a></p>";
    QTest::newRow("no credits") << ""
                                << "<p>Version "
                                << "</a></p>";
}

void tst_AboutText::insertedIntoTheCredits()
{
    QFETCH(QString, credits);
    QFETCH(QString, expectedStart);
    QFETCH(QString, expectedEnd);
    const QString html = AboutText::html(credits);
    // Only the two ends are compared, because the version between them changes with the build.
    QVERIFY2(html.startsWith(expectedStart), qPrintable(html));
    QVERIFY2(html.endsWith(expectedEnd), qPrintable(html));
    QVERIFY(html.contains(QLatin1String("MIT")));
    QVERIFY(html.contains(QStringLiteral("<a href=\"%1\">").arg(OSTREL_HOMEPAGE_URL)));
}

void tst_AboutText::shownInPreferences()
{
    VBoxFixture fixture;
    auto store = SettingsStore::openJsonFile(fixture.ostrelSettingsPath());
    VMPreferences preferences(*store);
    auto *about = preferences.prefWindow()->findChild<QTextBrowser *>(QStringLiteral("aboutField"));
    QVERIFY(about);
    // Plain text drops link targets, so the homepage address is found below only if it is also the
    // visible text of the link.
    const QString text = about->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("Version ") + AboutText::version()), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("MIT licence")));
    QVERIFY(text.contains(QStringLiteral(OSTREL_HOMEPAGE_URL)));
    // The credits are still there, above.
    QVERIFY(text.indexOf(QLatin1String("pugixml")) < text.indexOf(QLatin1String("Version")));
}

QTEST_MAIN(tst_AboutText)
#include "tst_AboutText.moc"
