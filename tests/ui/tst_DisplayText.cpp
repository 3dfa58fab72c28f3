/*
 * Checks how names, paths and tool output are made fit to show, first as plain strings and then in
 * the widgets that show them. The rows from hostileNames() serve the string test and three widget
 * tests, so a name must read the same in a table cell, a dialog and an alert. Modal windows block
 * the test function, so their checks sit in callbacks that whenModal() runs from a timer armed
 * before the window opens. The last test prints what a very long name costs in time and memory.
 */
#include "ControllerHarness.h"
#include "VBoxFixture.h"
#include "core/DisplayText.h"
#include "core/MachineCommands.h"
#include "core/MachineNames.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "core/ToolRunner.h"
#include "ui/MachineTableModel.h"
#include "ui/QtUserPrompts.h"
#include "ui/StopDialog.h"
#include "ui/VMMenuItem.h"
#include "ui/VMPreferences.h"
#include "ui/VMWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTextDocument>
#include <QtTest>
#include <functional>

namespace {
const QString uuid = VBoxFixture::uuidFor(1);
// Milliseconds. It limits both the modal poll and the QTRY waits, and is used up only when
// something fails to appear.
constexpr int timeout = 10000;

// A stop that VirtualBox refuses at once, with the name in its output.
class RefusingRunner : public ToolRunner
{
public:
    explicit RefusingRunner(QString output)
        : m_output(std::move(output))
    {
    }
    // Returns empty output without an error; the refusal comes through runForOutcome() alone.
    ToolOutput run(const QStringList &) override { return QString(); }
    Outcome runForOutcome(const QStringList &) override
    {
        Outcome outcome;
        outcome.failed = true;
        outcome.standardError = m_output;
        return outcome;
    }

private:
    QString m_output;
};

// The resident memory of this process in kB, as the kernel counts it.
qint64 residentKB()
{
    // Without a readable /proc the result is -1, which callers must not take for a size.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Read in one go, since files in /proc report size 0 and a loop on atEnd() could stop before
    // the first line.
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The prefix is six characters long. "VmRSS:   51234 kB" is cut and trimmed to "51234 kB",
        // whose first field gives 51234.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The widest a window may be: no name makes one wider than the screen.
int screenWidth()
{
    return QGuiApplication::primaryScreen()->availableGeometry().width();
}

// Calls inspect once the modal window wanted is up, then closes it with close.
void whenModal(const std::function<bool(QWidget *)> &wanted,
    const std::function<void(QWidget *)> &inspect, const std::function<void(QWidget *)> &close,
    bool *seen)
{
    // On the heap, because whenModal() returns before the window is up; the timer lives until its
    // own slot deletes it.
    auto *poll = new QTimer;
    poll->setInterval(10);
    QElapsedTimer clock;
    clock.start();
    // Captured by value: the three functions are usually temporaries of the caller, gone by the
    // first tick. The variable behind seen is not copied and must outlive the poll.
    QObject::connect(poll, &QTimer::timeout, [=]() mutable {
        QWidget *modal = QApplication::activeModalWidget();
        // Another modal window counts as none. A poll for a message box thus keeps waiting while
        // the stop dialog is still the active one.
        if (modal && !wanted(modal))
            modal = nullptr;
        if (!modal && clock.elapsed() < timeout)
            return;
        // Stopped before the callbacks run, so that an event loop entered by inspect or close
        // cannot fire this slot a second time.
        poll->stop();
        poll->deleteLater();
        // Timed out: seen stays false, and the caller's check of it reports the failure.
        if (!modal)
            return;
        *seen = true;
        // A failed QVERIFY or QCOMPARE in inspect returns from that callback only, so close still
        // runs and the modal window does not hang the test.
        inspect(modal);
        close(modal);
    });
    poll->start();
}

// Its text as the user reads it.
QString plainTip(const QVariant &tip)
{
    // Parsing the tip as HTML undoes its escaping: "&lt;b&gt;" comes back as "<b>". A name put in
    // unescaped would lose its tags here and no longer equal the expected text.
    QTextDocument document;
    document.setHtml(tip.toString());
    return document.toPlainText();
}
} // namespace

class tst_DisplayText : public QObject
{
    Q_OBJECT

private slots:
    void shown_data();
    void shown();
    void uses_data();
    void uses();
    // QtTest finds a test's rows by the _data suffix, so these one-line slots give the widget
    // tests the shared names.
    void preferencesTable_data() { hostileNames(); }
    void preferencesTable();
    void stopDialog_data() { hostileNames(); }
    void stopDialog();
    void alert_data() { hostileNames(); }
    void alert();
    void longNameCost();

private:
    // Names a user, a script or another program may give a machine, and
    // how they show.
    void hostileNames();
};

// The limit of 80 characters applies after marks are put in. In the row with an override after
// 10,000 characters, 40 are kept in front, then come the ellipsis, 24 more, 8 for "[U+202E]" and 7
// for "gpj.exe": 40 + 1 + 24 + 8 + 7 = 80.
void tst_DisplayText::hostileNames()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    const QString x40(40, QLatin1Char('x'));
    // Drawn as it stands, the override turns the rest around and the name reads "invoiceexe.jpg".
    // Spelling out the code point keeps the true order visible.
    QTest::newRow("right-to-left override")
        << QStringLiteral("invoice\u202Egpj.exe") << QStringLiteral("invoice[U+202E]gpj.exe");
    QTest::newRow("isolates and marks")
        << QStringLiteral("a\u2067b\u2069c\u200F") << QStringLiteral("a[U+2067]b[U+2069]c[U+200F]");
    // A control character becomes its symbol at U+2400 plus its code: tab is 9, hence U+2409.
    QTest::newRow("tab") << QStringLiteral("Debian\t12") << QStringLiteral("Debian\u240912");
    // Line feed and carriage return have such symbols, U+240A and U+240D. The line separator
    // U+2028 has none and is written out as a code point.
    QTest::newRow("line breaks") << QStringLiteral("one\ntwo\r\nthree\u2028")
                                 << QStringLiteral("one\u240Atwo\u240D\u240Athree[U+2028]");
    // Markup passes through unchanged. Keeping it from being interpreted is left to the widgets,
    // which is why the tests below check for plain text format or an escaped tip.
    QTest::newRow("markup") << QStringLiteral("<b>x</b> <a href=\"file:///\">y</a> &amp;")
                            << QStringLiteral("<b>x</b> <a href=\"file:///\">y</a> &amp;");
    // The first 40 and the last 39 characters survive around the ellipsis: "A" with 39 x in front,
    // 38 x with "Z" behind.
    QTest::newRow("10,000 characters")
        << QStringLiteral("A") + QString(9998, QLatin1Char('x')) + QStringLiteral("Z")
        << QStringLiteral("A") + QString(39, QLatin1Char('x')) + QStringLiteral("\u2026")
            + QString(38, QLatin1Char('x')) + QStringLiteral("Z");
    // The end, where an extension would fake its kind, stays in sight.
    QTest::newRow("10,000 characters, then an override")
        << QString(10000, QLatin1Char('x')) + QStringLiteral("\u202Egpj.exe")
        << x40 + QStringLiteral("\u2026") + QString(24, QLatin1Char('x'))
            + QStringLiteral("[U+202E]gpj.exe");
    // This character counts as one but is drawn very wide, so the row strains the window width
    // checks more than the character count.
    QTest::newRow("10,000 wide characters")
        << QString(10000, QChar(0xFDFD))
        << QString(40, QChar(0xFDFD)) + QStringLiteral("\u2026") + QString(39, QChar(0xFDFD));
    // A tab and its symbol are one character each, so the replacement does not change how many are
    // kept: 40 and 39.
    QTest::newRow("10,000 tabs") << QString(10000, QLatin1Char('\t'))
                                 << QString(40, QChar(0x2409)) + QStringLiteral("\u2026")
            + QString(39, QChar(0x2409));
}

void tst_DisplayText::shown_data()
{
    // Must come first: it also adds the columns that the rows below fill.
    hostileNames();
    QTest::newRow("plain") << QStringLiteral("Debian 12 (copy)")
                           << QStringLiteral("Debian 12 (copy)");
    QTest::newRow("empty") << QString() << QString();
    // A pair is one character: never split, never counted twice.
    QTest::newRow("100 characters outside the first plane")
        << QString::fromUcs4(std::u32string(100, U'\U0001F600').c_str())
        << QString::fromUcs4(std::u32string(40, U'\U0001F600').c_str()) + QStringLiteral("\u2026")
            + QString::fromUcs4(std::u32string(39, U'\U0001F600').c_str());
}

void tst_DisplayText::shown()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    // Holds for the expected text, including the shortened rows. Code that receives an already
    // shown name may therefore pass it through again without a second cut or a changed mark.
    QCOMPARE(DisplayText::shown(name, DisplayText::Use::Name), shown);
    // Shown twice, it stays as shown once.
    QCOMPARE(DisplayText::shown(shown, DisplayText::Use::Name), shown);
}

void tst_DisplayText::uses_data()
{
    // The use travels as an int, which spares registering the enum as a meta type; uses() casts it
    // back.
    QTest::addColumn<int>("use");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const auto use = [](DisplayText::Use u) { return int(u); };
    const QString path = QStringLiteral("/home/u/") + QString(300, QLatin1Char('d'))
        + QStringLiteral("/ostrel.json");
    // A path may be twice as long as a name: 80 + 1 + 79 = 160. This one has 8 + 300 + 12 = 320
    // characters, and its last 12, "/ostrel.json", fall well inside the 79 kept at the end.
    QTest::newRow("long path keeps its file name")
        << use(DisplayText::Use::Path) << path
        << path.left(80) + QStringLiteral("\u2026") + path.right(79);
    QTest::newRow("path with a line break")
        << use(DisplayText::Use::Path) << QStringLiteral("/tmp/a\nb")
        << QStringLiteral("/tmp/a\u240Ab");
    // Only tab and line feed keep their meaning in output. The escape character, 0x1b, turns into
    // U+241B, so a terminal colour code shows as text.
    QTest::newRow("output keeps its lines and tabs")
        << use(DisplayText::Use::Output)
        << QStringLiteral("VBoxManage: error:\tno\n'invoice\u202Egpj.exe'\x1b[31m")
        << QStringLiteral("VBoxManage: error:\tno\n'invoice[U+202E]gpj.exe'\u241B[31m");
}

void tst_DisplayText::uses()
{
    QFETCH(int, use);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(DisplayText::shown(text, DisplayText::Use(use)), shown);
}

void tst_DisplayText::preferencesTable()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    VBoxFixture fixture;
    auto store = SettingsStore::openJsonFile(fixture.ostrelSettingsPath());
    QVERIFY(store);
    VMPreferences preferences(*store);
    // The record goes straight to the window, so no tool has to run for the name to appear in the
    // table.
    preferences.updateWithMachines({ MachineRecord(name, uuid) });
    preferences.show();
    QWidget *window = preferences.prefWindow();
    // Waits until the window is really on screen, so that the widths measured below come from a
    // finished layout.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *view = window->findChild<QTableView *>(QStringLiteral("prefTableView"));
    QVERIFY(view);
    const QModelIndex cell = view->model()->index(0, 0);
    QCOMPARE(cell.data(Qt::DisplayRole).toString(), shown);
    QCOMPARE(plainTip(cell.data(Qt::ToolTipRole)), shown);
    // What is stored stays as it came.
    QCOMPARE(preferences.allVirtualMachines().value(0).name(), name);
    // Neither the column fitted to its contents (a double click on the
    // header's edge) nor the window grows past the screen.
    view->resizeColumnToContents(0);
    QVERIFY2(
        view->columnWidth(0) <= screenWidth(), qPrintable(QString::number(view->columnWidth(0))));
    QVERIFY2(window->frameGeometry().width() <= screenWidth(),
        qPrintable(QString::number(window->frameGeometry().width())));
}

// The calls nest. runFor() opens the dialog, the first whenModal() checks it and arms a second one
// for the alert, and its close step then asks for a stop. The runner refuses, the alert comes up,
// and the second poll checks and dismisses it. The dialog must have been seen once runFor()
// returns; the alert and the dialog's hiding are waited for.
void tst_DisplayText::stopDialog()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    VBoxFixture fixture;
    auto store = SettingsStore::openJsonFile(fixture.ostrelSettingsPath());
    QVERIFY(store);
    // runFor() is given only the UUID, so the name must be in the store before the dialog opens.
    store->setMachineOption(uuid, SettingsKeys::MachineName, name);
    // The raw name goes into the error output, so the alert's details have to be cleaned
    // separately from its message.
    RefusingRunner runner(QStringLiteral("VBoxManage: error: Machine '%1' refused").arg(name));
    StopDialog dialog(*store, runner);
    QtUserPrompts prompts;
    // With the real prompts the refusal appears as a QMessageBox, which is what the inner poll
    // looks for.
    dialog.setPrompts(&prompts);
    bool dialogSeen = false;
    bool alertSeen = false;
    // Armed before runFor(), after which this function gets no turn until the dialog closes.
    whenModal([&](QWidget *modal) { return modal == &dialog; },
        [&](QWidget *) {
            auto *task = dialog.findChild<QLabel *>(QStringLiteral("taskText"));
            QVERIFY(task);
            QCOMPARE(task->textFormat(), Qt::PlainText);
            QCOMPARE(task->text(), QStringLiteral("'%1' is currently running").arg(shown));
            QVERIFY2(dialog.frameGeometry().width() <= screenWidth(),
                qPrintable(QString::number(dialog.frameGeometry().width())));
            // The refused stop's alert names the machine as the dialog did.
            whenModal([](QWidget *alert) { return qobject_cast<QMessageBox *>(alert) != nullptr; },
                [&](QWidget *alert) {
                    auto *box = qobject_cast<QMessageBox *>(alert);
                    QVERIFY(box);
                    QCOMPARE(box->textFormat(), Qt::PlainText);
                    QCOMPARE(box->text(), ShutdownOption::failureMessage(0, shown));
                    // The tool's output keeps its lines; controls show as marks.
                    const QString details = box->detailedText();
                    QVERIFY2(details.startsWith(QStringLiteral("VBoxManage: error: Machine '")),
                        qPrintable(details));
                    for (const QChar c : details)
                        QVERIFY(!DisplayText::isBidiControl(c.unicode()));
                    QVERIFY2(box->frameGeometry().width() <= screenWidth(),
                        qPrintable(QString::number(box->frameGeometry().width())));
                },
                [&](QWidget *alert) {
                    alertSeen = true;
                    // The poll accepted this window only as a QMessageBox, so the static cast
                    // holds. The click ends the alert.
                    static_cast<QMessageBox *>(alert)->defaultButton()->click();
                },
                &alertSeen);
        },
        [&](QWidget *) {
            // The option is picked before shutOK(), which acts on the selection.
            dialog.findChild<QAbstractButton *>(QStringLiteral("saveStateRadio"))->click();
            dialog.shutOK();
        },
        &dialogSeen);
    dialog.runFor(uuid);
    QVERIFY(dialogSeen);
    QTRY_VERIFY_WITH_TIMEOUT(alertSeen, timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), timeout);
}

// Covers the prompts on their own. Message and path arrive in shown form and must come through as
// they are, while the details arrive raw and must be cleaned on the way to the box.
void tst_DisplayText::alert()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    // Built by the core, as for a machine VirtualBox did not answer about;
    // the path of a settings file may hold the name too.
    UserPrompts::Alert alert;
    alert.message
        = ShutdownOption::failureMessage(2, DisplayText::shown(name, DisplayText::Use::Name));
    alert.informative = QStringLiteral("/home/u/%1/VirtualBox.xml")
                            .arg(DisplayText::shown(name, DisplayText::Use::Path));
    alert.defaultButton = QStringLiteral("OK");
    // Left raw on purpose, unlike the two texts above: the loop over the box's texts fails if a
    // direction control gets through.
    alert.details = name;
    QtUserPrompts prompts;
    bool seen = false;
    whenModal([](QWidget *modal) { return qobject_cast<QMessageBox *>(modal) != nullptr; },
        [&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QCOMPARE(box->text(), ShutdownOption::failureMessage(2, shown));
            // QMessageBox has no accessor for this label, so it is looked up by the object name Qt
            // gives it. The label exists only when informative text is set.
            auto *informative
                = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
            QVERIFY(informative);
            QCOMPARE(informative->textFormat(), Qt::PlainText);
            // The details keep lines and tabs, as a tool's output has them.
            for (const QString &text :
                { box->text(), box->informativeText(), box->detailedText() }) {
                for (const QChar c : text)
                    QVERIFY(!DisplayText::isBidiControl(c.unicode()));
            }
            QVERIFY(!box->text().contains(QLatin1Char('\t')));
            QVERIFY(!box->informativeText().contains(QLatin1Char('\t')));
            QVERIFY2(box->frameGeometry().width() <= screenWidth(),
                qPrintable(QString::number(box->frameGeometry().width())));
        },
        [](QWidget *modal) { static_cast<QMessageBox *>(modal)->defaultButton()->click(); }, &seen);
    // Blocks until the callback has clicked the default button, so the poll has to be armed before
    // this call.
    QCOMPARE(prompts.showAlert(alert), UserPrompts::Answer::Default);
    QVERIFY(seen);
}

// What a 10,000-character name costs next to a short one: the menu
// and the Preferences, in resident memory and time. Not a pass or fail
// figure: printed for people, beside the bound the shown texts keep.
void tst_DisplayText::longNameCost()
{
    const QString longName
        = QStringLiteral("A") + QString(9998, QLatin1Char('x')) + QStringLiteral("Z");
    // The first round pays for what any first window costs (fonts, style).
    const QStringList rounds { QStringLiteral("warm-up"), QStringLiteral("short names"),
        QStringLiteral("10,000-character name") };
    // A new harness per round gives each its own settings and controller, so rounds differ only in
    // the second machine's name and in what the process has already loaded.
    for (const QString &round : rounds) {
        const bool withLongName = round == rounds.last();
        ControllerHarness h;
        VBoxFixture::Machine second
            = VBoxFixture::machine(withLongName ? longName : QStringLiteral("Fedora"), 2);
        // A file name has room for 255 bytes only.
        second.src = h.fixture.vboxHome() + QStringLiteral("/Machines/Second/Second.vbox");
        h.fixture.writeVirtualBox({ VBoxFixture::machine(QStringLiteral("Debian 12"), 1), second });
        // Taken after the fixture is written and before the controller starts, so preparing the
        // files is not counted.
        const qint64 before = residentKB();
        QElapsedTimer clock;
        clock.start();
        VMAppController &controller = h.start();
        QCOMPARE(controller.vmMenuItems().size(), 2);
        QMenu *menu = controller.statusMenu();
        menu->popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // Read after the menu is exposed, so building the items and laying them out is included.
        const qint64 menuMs = clock.elapsed();
        const int menuWidth = menu->width();
        controller.showPreferences();
        QWidget *window = controller.preferences()->prefWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        MachineTableModel *table = controller.preferences()->tableModel();
        // The rows may arrive after the window does, hence the wait instead of a plain comparison.
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 2, timeout);
        // Counted from the same start as menuMs: it covers the menu and the Preferences together.
        const qint64 totalMs = clock.elapsed();
        // Resident memory belongs to the whole process, and freed memory is not always handed
        // back, so a later round can look cheaper than it would alone.
        const qint64 after = residentKB();
        // The work timed happened, and stayed bounded.
        QVERIFY(menuWidth <= screenWidth());
        QVERIFY(window->frameGeometry().width() <= screenWidth());
        for (int row = 0; row < 2; ++row) {
            const QString shown = table->index(row, 0).data().toString();
            QCOMPARE(shown,
                DisplayText::shown(table->machines().at(row).name(), DisplayText::Use::Name));
            // size() counts UTF-16 units. The bound of 80 fits here because the names are ASCII; a
            // shortened name made of surrogate pairs would be longer.
            QVERIFY(shown.size() <= 80);
            QVERIFY(controller.vmMenuItems().at(row)->text().size() <= 80);
        }
        qInfo("%s: menu shown after %lld ms (%d px wide), Preferences after %lld ms; "
              "VmRSS %lld kB before, %lld kB after (+%lld kB); clocked with a monotonic "
              "timer in the process, memory from /proc/self/status",
            qPrintable(round), menuMs, menuWidth, totalMs, before, after, after - before);
        // popup() does not wait for the menu to close, so it is hidden by hand before the harness
        // goes at the end of the round.
        menu->hide();
    }
}

QTEST_MAIN(tst_DisplayText)
#include "tst_DisplayText.moc"
