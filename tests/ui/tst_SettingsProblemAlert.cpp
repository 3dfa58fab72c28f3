/*
 * Opens a settings store on a malformed file and lets the problem alerts raise real message boxes.
 * A repeating timer plays the user: it fires inside a box's own modal event loop, records what the
 * box shows and clicks its first button. The checks then read the recorded list, whose length
 * tells how many alerts came up.
 */
#include "QtUserPrompts.h"
#include "VBoxFixture.h"
#include "core/SettingsKeys.h"
#include "core/SettingsProblemAlert.h"
#include "core/SettingsStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The settings store's problems as the user sees them: real alerts, one per
// problem, with the paths shown as written.
class tst_SettingsProblemAlert : public QObject
{
    Q_OBJECT

private slots:
    void eachProblemIsShownOnceAsPlainText();

private:
    struct Shown
    {
        QString message;
        QString informative;
        Qt::TextFormat format = Qt::AutoText;
    };
};

void tst_SettingsProblemAlert::eachProblemIsShownOnceAsPlainText()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Markup in a folder name must reach the user as written.
    const QString folder = dir.filePath(QStringLiteral("<b>bold</b> & <a href=\"x\">link</a>"));
    const QString path = folder + QStringLiteral("/ostrel.json");
    // The comma before the closing brace makes this invalid JSON, the first problem to report.
    VBoxFixture::writeFile(path, "{\"VMLastTab\": 1,}");

    QList<Shown> shown;
    QTimer answerer;
    answerer.setInterval(10);
    connect(&answerer, &QTimer::timeout, this, [&shown] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // QMessageBox has no getter for this label's text format, so the label is looked up by its
        // Qt object name.
        auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        shown.append({ box->text(), informative ? informative->text() : QString(),
            informative ? informative->textFormat() : Qt::AutoText });
        // The click ends the box's loop, so the next tick does not record it twice.
        box->buttons().constFirst()->click();
    });
    answerer.start();

    auto store = SettingsStore::openJsonFile(path);
    QtUserPrompts prompts;
    SettingsProblemAlert alerts(*store, prompts);
    QTRY_COMPARE(shown.size(), 1);
    QVERIFY(shown.at(0).informative.contains(path));
    QVERIFY(shown.at(0).informative.contains(path + QStringLiteral(".broken-1")));
    QCOMPARE(shown.at(0).format, Qt::PlainText);

    // A folder turned into a file: every save fails, the user hears it once.
    QVERIFY(QDir().rename(folder, folder + QStringLiteral(" away")));
    VBoxFixture::writeFile(folder, "not a folder");
    store->setInt(SettingsKeys::LastTab, 2);
    QTRY_COMPARE(shown.size(), 2);
    QVERIFY(shown.at(1).message != shown.at(0).message);
    QVERIFY(shown.at(1).informative.contains(path));
    store->setInt(SettingsKeys::LastTab, 3);
    QVERIFY(!store->sync());
    // Ten timer ticks, in which a wrongly repeated alert would be recorded.
    QTest::qWait(100);
    QCOMPARE(shown.size(), 2);
    // The failed saves must not lose the value held in memory.
    QCOMPARE(store->intValue(SettingsKeys::LastTab), 3);
}

QTEST_MAIN(tst_SettingsProblemAlert)
#include "tst_SettingsProblemAlert.moc"
