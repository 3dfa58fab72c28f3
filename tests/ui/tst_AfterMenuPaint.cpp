#include "ui/AfterMenuPaint.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QTest>

namespace {

// Counts the paints a widget gets.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class tst_AfterMenuPaint : public QObject
{
    Q_OBJECT

private slots:
    void work_data();
    void work();
    void goneMenuRunsNothing();
};

void tst_AfterMenuPaint::work_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("hiddenAtOnce");
    QTest::addColumn<bool>("atOnce");
    QTest::addColumn<bool>("afterPaint");
    QTest::newRow("menu not showing: at once") << false << false << true << false;
    QTest::newRow("menu showing: after its first paint") << true << false << false << true;
    QTest::newRow("menu hidden before it painted: still runs") << true << true << false << false;
}

// When the work runs against the menu's showing, and that it runs once.
void tst_AfterMenuPaint::work()
{
    QFETCH(bool, shown);
    QFETCH(bool, hiddenAtOnce);
    QFETCH(bool, atOnce);
    QFETCH(bool, afterPaint);
    QMenu menu;
    menu.addAction(QStringLiteral("Entry"));
    PaintCounter counter;
    menu.installEventFilter(&counter);
    if (shown)
        menu.popup(QPoint(10, 10));
    int runs = 0;
    int paintsAtRun = -1;
    // A bound far beyond the wait below: the paint or the hide must do it.
    AfterMenuPaint::schedule(
        &menu,
        [&] {
            ++runs;
            paintsAtRun = counter.paints;
        },
        60000);
    QCOMPARE(runs, atOnce ? 1 : 0);
    if (hiddenAtOnce)
        menu.hide();
    QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 5000);
    if (afterPaint)
        QVERIFY(paintsAtRun > 0);
    // Once only: the helper is gone with its watch and its bound.
    QTRY_VERIFY_WITH_TIMEOUT(menu.findChildren<AfterMenuPaint *>().isEmpty(), 5000);
    menu.update();
    menu.hide();
    QCoreApplication::processEvents();
    QCOMPARE(runs, 1);
}

void tst_AfterMenuPaint::goneMenuRunsNothing()
{
    auto *menu = new QMenu;
    menu->addAction(QStringLiteral("Entry"));
    menu->popup(QPoint(10, 10));
    int runs = 0;
    AfterMenuPaint::schedule(menu, [&] { ++runs; });
    const QList<AfterMenuPaint *> helpers = menu->findChildren<AfterMenuPaint *>();
    QCOMPARE(helpers.size(), 1);
    const QPointer<AfterMenuPaint> helper = helpers.first();
    delete menu;
    // Its watch and its bound went with it.
    QVERIFY(helper.isNull());
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0);
}

QTEST_MAIN(tst_AfterMenuPaint)
#include "tst_AfterMenuPaint.moc"
