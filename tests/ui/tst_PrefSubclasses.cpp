/*
 * Drives VMWindow, VMTableView and VMCrippledButton with synthetic keys and mouse clicks and
 * checks the widget state that results. The tests for the window and the table run once per row of
 * their _data slot, where modifiers decide whether a letter is a command or plain typing. Each
 * test builds its own widgets, so no state passes from one to the next. Wherever input is sent,
 * the window is first shown and waited for until exposed.
 */
#include "ui/VMCrippledButton.h"
#include "ui/VMTableView.h"
#include "ui/VMWindow.h"

#include <QAccessible>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QtTest>

class tst_PrefSubclasses : public QObject
{
    Q_OBJECT

private slots:
    void windowKeys_data();
    void windowKeys();
    void windowCloseOnlyHides();
    void tableSelectAll_data();
    void tableSelectAll();
    void crippledButtonIgnoresClicks();
    void crippledButtonNeverTakesFocus();
    void crippledButtonHiddenFromAccessibility();
};

void tst_PrefSubclasses::windowKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("minimized");

    // Each row changes one thing against this one: an added modifier still hides, while no
    // modifier or another letter leaves the window alone.
    QTest::newRow("Ctrl+W hides") << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                  << true << false;
    QTest::newRow("Ctrl+Shift+W hides")
        << int(Qt::Key_W) << (Qt::ControlModifier | Qt::ShiftModifier) << true << false;
    QTest::newRow("Ctrl+Alt+W hides")
        << int(Qt::Key_W) << (Qt::ControlModifier | Qt::AltModifier) << true << false;
    QTest::newRow("plain W stays") << int(Qt::Key_W) << Qt::KeyboardModifiers() << false << false;
    QTest::newRow("Ctrl+Q stays") << int(Qt::Key_Q) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                  << false << false;
    // Minimising is not hiding: a minimised window still has isHidden() false, so this row expects
    // false and then true.
    QTest::newRow("Ctrl+M minimises")
        << int(Qt::Key_M) << Qt::KeyboardModifiers(Qt::ControlModifier) << false << true;
    QTest::newRow("plain M stays") << int(Qt::Key_M) << Qt::KeyboardModifiers() << false << false;
}

void tst_PrefSubclasses::windowKeys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, hidden);
    QFETCH(bool, minimized);

    VMWindow window;
    // Layout and table are children of the window on the stack and are destroyed with it, also
    // when a check fails and returns early.
    auto *layout = new QVBoxLayout(&window);
    auto *table = new VMTableView(&window);
    layout->addWidget(table);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The key reaches the window through the focused table, which passes it on.
    QTest::keyClick(table, Qt::Key(key), modifiers);
    // Both states are compared for every row, so a key that minimises where it should hide, or
    // does both, fails.
    QCOMPARE(window.isHidden(), hidden);
    QCOMPARE(window.isMinimized(), minimized);
}

void tst_PrefSubclasses::windowCloseOnlyHides()
{
    auto *window = new VMWindow;
    // A QPointer becomes null when its object is destroyed, so it can be tested after close()
    // without touching freed memory.
    QPointer<VMWindow> guard(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(window->close());
    QVERIFY(guard);
    QVERIFY(window->isHidden());
    // Showing it again proves that the closed window is still usable.
    window->show();
    QVERIFY(window->isVisible());
    delete window;
}

void tst_PrefSubclasses::tableSelectAll_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("selectedRows");

    // Five is the row count of the model in tableSelectAll(), so this row expects everything
    // selected; plain A has to leave the selection empty.
    QTest::newRow("Ctrl+A") << Qt::KeyboardModifiers(Qt::ControlModifier) << 5;
    QTest::newRow("Ctrl+Shift+A") << (Qt::ControlModifier | Qt::ShiftModifier) << 5;
    QTest::newRow("plain A") << Qt::KeyboardModifiers() << 0;
}

void tst_PrefSubclasses::tableSelectAll()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, selectedRows);

    // The view does not own its model. Declared first, the model is destroyed after the table that
    // uses it.
    QStandardItemModel model(5, 2);
    VMTableView table;
    table.setModel(&model);
    // Single selection holds one row at most, so the expected five need a mode that allows
    // several.
    table.setSelectionMode(QAbstractItemView::ExtendedSelection);
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));

    QTest::keyClick(&table, Qt::Key_A, modifiers);
    // selectedRows() gives one index per fully selected row: 5 rows of 2 columns count as 5, not
    // 10.
    QCOMPARE(table.selectionModel()->selectedRows().size(), selectedRows);
}

void tst_PrefSubclasses::crippledButtonIgnoresClicks()
{
    QWidget window;
    auto *button = new VMCrippledButton(&window);
    button->setIcon(window.style()->standardIcon(QStyle::SP_ComputerIcon));
    // No layout manages this button, so it gets its size here; the simulated clicks aim at the
    // middle of that area.
    button->resize(button->sizeHint());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The spies exist before the first click, since a spy records only what is emitted after its
    // creation.
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QSignalSpy pressed(button, &QAbstractButton::pressed);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseDClick(button, Qt::LeftButton);
    QCOMPARE(clicked.size(), 0);
    QCOMPARE(pressed.size(), 0);
    // A button could sink in without emitting anything, so its down state is checked as well.
    QVERIFY(!button->isDown());
}

void tst_PrefSubclasses::crippledButtonNeverTakesFocus()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // Qt's default Tab order is the order of creation, which puts the crippled button between the
    // two ordinary ones.
    auto *first = new QPushButton(QStringLiteral("first"), &window);
    auto *crippled = new VMCrippledButton(&window);
    auto *last = new QPushButton(QStringLiteral("last"), &window);
    layout->addWidget(first);
    layout->addWidget(crippled);
    layout->addWidget(last);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(crippled->focusPolicy(), Qt::NoFocus);
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Tab);
    // One Tab from the first button has to skip the middle one and land on the last.
    QCOMPARE(QApplication::focusWidget(), last);
}

void tst_PrefSubclasses::crippledButtonHiddenFromAccessibility()
{
    VMCrippledButton button;
    // A button's text normally serves as its accessible name, so the empty name below means that
    // it is withheld, not that there was none.
    button.setText(QStringLiteral("Ostrel"));
    // Qt owns and caches the interface it returns; the test must not delete it.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&button);
    QVERIFY(iface);
    QVERIFY(iface->state().invisible);
    QVERIFY(iface->text(QAccessible::Name).isEmpty());
    QVERIFY(!iface->actionInterface());

    // Ordinary buttons keep their usual interface.
    QPushButton plain(QStringLiteral("plain"));
    QAccessibleInterface *plainIface = QAccessible::queryAccessibleInterface(&plain);
    QVERIFY(plainIface);
    QCOMPARE(plainIface->text(QAccessible::Name), QStringLiteral("plain"));
    QVERIFY(plainIface->actionInterface());
}

QTEST_MAIN(tst_PrefSubclasses)
#include "tst_PrefSubclasses.moc"
