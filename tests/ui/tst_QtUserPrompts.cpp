/*
 * Checks what QtUserPrompts shows and answers while its modal alerts block the caller. Each test
 * queues a zero timer and then calls showAlert(); the timer fires inside the alert's own event
 * loop, where it inspects the QMessageBox and closes it. The queueing therefore has to come before
 * the call. Choosing the leave button changes the state of the whole application, which is why
 * that test is declared last: Qt Test runs slots in order of declaration.
 */
#include "QtUserPrompts.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

// The leave button of an alert ends the application, and nothing more is
// asked or said on the way out.
class tst_QtUserPrompts : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void outsideTextStaysPlain_data();
    void outsideTextStaysPlain();
    // Last: once the application was told to exit, no event loop runs again.
    void leaveEndsTheApplicationQuietly();

private:
    // Clicks the button with this text once the alert shows; records what it offered.
    void clickWhenShown(const QString &button);

    // Texts of the visible buttons of the last alert, filled by clickWhenShown() and read after
    // showAlert() returns.
    QStringList m_offered;
};

void tst_QtUserPrompts::clickWhenShown(const QString &button)
{
    // Emptied at once rather than in the timer, so an alert that never appears leaves an empty
    // list and not the one of the previous row.
    m_offered.clear();
    QTimer::singleShot(0, this, [this, button] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QAbstractButton *candidate : box->buttons()) {
            // A button that is in the box but hidden is not offered to the user and is not
            // counted.
            if (!candidate->isHidden())
                m_offered << candidate->text();
        }
        // This is a marker from the data rows, not a button text: the key goes to the box itself,
        // and the box decides what Escape means.
        if (button == QLatin1String("<Escape>")) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        // buttons() returns its list by value, so the loop stays valid while click() closes the
        // box.
        for (QAbstractButton *candidate : box->buttons()) {
            if (candidate->text() == button)
                candidate->click();
        }
    });
}

void tst_QtUserPrompts::answers_data()
{
    // An empty text means that the alert has no leave button.
    QTest::addColumn<QString>("leaveButton");
    QTest::addColumn<bool>("escapeDismisses");
    QTest::addColumn<QString>("click"); // <Escape>: the key
    // The answer travels as an int, which Qt Test can store and print without the enum being
    // registered as a metatype.
    QTest::addColumn<int>("answer");
    QTest::newRow("default") << QString() << false << "Locate" << int(UserPrompts::Answer::Default);
    QTest::newRow("alternate") << QString() << false << "Cancel"
                               << int(UserPrompts::Answer::Alternate);
    // Without escapeDismisses, Escape counts as the alternate button. The later row with
    // escapeDismisses set presses the same key and expects Dismissed.
    QTest::newRow("escape presses the alternate")
        << QString() << false << "<Escape>" << int(UserPrompts::Answer::Alternate);
    QTest::newRow("default, leave offered")
        << "Quit Ostrel" << false << "Locate" << int(UserPrompts::Answer::Default);
    // The alternate does something of its own: Escape only closes.
    QTest::newRow("escape dismisses")
        << "Quit Ostrel" << true << "<Escape>" << int(UserPrompts::Answer::Dismissed);
    QTest::newRow("alternate where escape dismisses")
        << "Quit Ostrel" << true << "Cancel" << int(UserPrompts::Answer::Alternate);
}

void tst_QtUserPrompts::answers()
{
    QFETCH(QString, leaveButton);
    QFETCH(bool, escapeDismisses);
    QFETCH(QString, click);
    QFETCH(int, answer);
    QtUserPrompts prompts;
    // Has to precede showAlert(), which returns only once the alert is answered.
    clickWhenShown(click);
    UserPrompts::Alert alert { "Failed to find the VirtualBox application", "Please locate",
        "Locate", "Cancel", QString() };
    alert.escapeDismisses = escapeDismisses;
    QCOMPARE(int(prompts.showAlert(alert, leaveButton)), answer);
    // With "Quit Ostrel" as leave button three texts are expected, with an empty one just "Locate"
    // and "Cancel".
    QStringList expected { "Locate", "Cancel" };
    if (!leaveButton.isEmpty())
        expected << leaveButton;
    // Both lists are sorted, so the order in which the box holds its buttons does not matter.
    m_offered.sort();
    expected.sort();
    QCOMPARE(m_offered, expected);
    // Offering the leave button must not count as leaving; none of these rows presses it.
    QVERIFY(!prompts.hasLeft());
}

void tst_QtUserPrompts::leaveEndsTheApplicationQuietly()
{
    QtUserPrompts prompts;
    clickWhenShown(QStringLiteral("Quit Ostrel"));
    const UserPrompts::Alert alert { "Failed to find the VirtualBox application", "Please locate",
        "Locate", "Cancel", QString() };
    QCOMPARE(prompts.showAlert(alert, QStringLiteral("Quit Ostrel")), UserPrompts::Answer::Leave);
    QVERIFY(prompts.hasLeft());

    // Later alerts and the folder chooser stay unseen.
    bool shown = false;
    // A probe for any modal window: had one of the next two prompts run an event loop, this would
    // fire in it, note the window and close it so that the test goes on.
    QTimer::singleShot(0, this, [&shown] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            shown = true;
            modal->close();
        }
    });
    const UserPrompts::Alert later { "Failed to open VirtualBox settings file", "Unable to find",
        "OK", QString(), QString() };
    // This alert has no leave button, yet the answer is Leave, because hasLeft() is already true.
    QCOMPARE(prompts.showAlert(later), UserPrompts::Answer::Leave);
    QCOMPARE(prompts.chooseApplicationFolder(), std::optional<QString>());

    // The application's event loop ends, with status 0, once it runs.
    QEventLoop loop;
    // A fallback with a code of its own: 7 would mean that nothing ended the loop within 5
    // seconds, so it cannot be mistaken for the expected 0.
    QTimer::singleShot(5000, &loop, [&loop] { loop.exit(7); });
    QCOMPARE(loop.exec(), 0);
    // Read after the loop has ended, since the queued probe cannot run without an event loop.
    QVERIFY(!shown);
}

void tst_QtUserPrompts::outsideTextStaysPlain_data()
{
    QTest::addColumn<QString>("text");
    // Each row would look different if taken as markup: the heading would lose its tags, the
    // entity would shrink to "Tom & Jerry".
    QTest::newRow("heading") << "<h1 style='color:red'>Big</h1>";
    QTest::newRow("link") << "<a href=\"file:///etc/passwd\">click</a>";
    QTest::newRow("entity") << "Tom &amp; Jerry";
    QTest::newRow("image") << "<img src=\"/usr/share/pixmaps/debian-logo.png\">";
}

void tst_QtUserPrompts::outsideTextStaysPlain()
{
    // Machine names, paths and tool output reach every part of an alert.
    QFETCH(QString, text);
    QtUserPrompts prompts;
    QStringList shown;
    QList<Qt::TextFormat> formats;
    bool linksOpen = true;
    QString details;
    // Capturing the locals by reference works because showAlert() blocks, so they are alive when
    // the timer fires.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // These are the object names that QMessageBox gives its main and its informative label. A
        // label not found adds nothing, and the comparison of the lists fails.
        for (const char *name : { "qt_msgbox_label", "qt_msgbox_informativelabel" }) {
            auto *label = box->findChild<QLabel *>(QString::fromLatin1(name));
            if (!label)
                continue;
            shown << label->text();
            // text() returns the string as it was set, whatever the format, so the format has to
            // be checked separately.
            formats << label->textFormat();
            linksOpen = linksOpen && label->openExternalLinks();
        }
        if (auto *edit = box->findChild<QTextEdit *>())
            details = edit->toPlainText();
        // The answer is ignored here; the click only lets showAlert() return.
        box->buttons().constFirst()->click();
    });
    const UserPrompts::Alert alert { "Machine " + text, "File " + text, "OK", QString(),
        "Output " + text };
    prompts.showAlert(alert);
    QCOMPARE(shown, QStringList({ "Machine " + text, "File " + text }));
    QCOMPARE(formats, QList<Qt::TextFormat>({ Qt::PlainText, Qt::PlainText }));
    QVERIFY(!linksOpen);
    QCOMPARE(details, "Output " + text);
}

QTEST_MAIN(tst_QtUserPrompts)
#include "tst_QtUserPrompts.moc"
