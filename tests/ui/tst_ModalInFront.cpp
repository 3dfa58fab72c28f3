/*
 * Checks that work handed to ModalInFront::whenNoModal runs at once when no modal dialog is up,
 * and otherwise once, after the last dialog has gone, provided its context object still lives. The
 * tests show real message boxes, close them by answer or by deletion, and count runs in a local
 * variable the callback captures by reference. The last test takes the same rule through the
 * controller's tray icon, where a click must leave the menu closed while a dialog waits.
 */
#include "ControllerHarness.h"
#include "ModalInFront.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QtTest>
#include <memory>

// A dialog that waits for an answer comes first: what a tray click or a
// second start asks for waits until it is answered.
class tst_ModalInFront : public QObject
{
    Q_OBJECT

private slots:
    void withoutModalAtOnce();
    void waitsForTheDialogs_data();
    void waitsForTheDialogs();
    void droppedWithItsContext();
    void trayClickRaisesTheDialog();

private:
    // Uses show() and not exec(), so the test goes on while the box is up. The caller owns the
    // box, and resetting the pointer takes it off the screen.
    static std::unique_ptr<QMessageBox> showModal(const QString &text)
    {
        auto box = std::make_unique<QMessageBox>(
            QMessageBox::Warning, QStringLiteral("Ostrel"), text, QMessageBox::Ok);
        // Set before show(), because Qt does not apply a new modality to a window that is already
        // visible.
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
        return box;
    }
};

void tst_ModalInFront::withoutModalAtOnce()
{
    QVERIFY(!ModalInFront::activeModal());
    QVERIFY(!ModalInFront::raiseActiveModal());
    QObject context;
    int ran = 0;
    // No event loop turn lies between this call and the comparison, so the callback must run
    // inside the call itself.
    ModalInFront::whenNoModal(&context, [&ran] { ++ran; });
    QCOMPARE(ran, 1);
}

void tst_ModalInFront::waitsForTheDialogs_data()
{
    QTest::addColumn<bool>("anotherFollows"); // as a folder chooser follows an alert
    QTest::addColumn<bool>("closedByDeletion"); // else answered (finished)
    QTest::newRow("one, answered") << false << false;
    QTest::newRow("one, deleted") << false << true;
    QTest::newRow("another follows it") << true << false;
}

void tst_ModalInFront::waitsForTheDialogs()
{
    QFETCH(bool, anotherFollows);
    QFETCH(bool, closedByDeletion);
    std::unique_ptr<QMessageBox> first = showModal(QStringLiteral("first"));
    QCOMPARE(ModalInFront::activeModal(), first.get());
    QVERIFY(ModalInFront::raiseActiveModal());

    QObject context;
    int ran = 0;
    ModalInFront::whenNoModal(&context, [&ran] { ++ran; });
    QCOMPARE(ran, 0);

    // Declared outside the if block because the lambda below fills it by reference when the first
    // box finishes.
    std::unique_ptr<QMessageBox> second;
    if (anotherFollows) {
        // done() hides the first box before emitting finished, so there is a moment with no modal
        // dialog. Work started in that gap would run ahead of the second box.
        connect(first.get(), &QDialog::finished, this,
            [&second] { second = showModal(QStringLiteral("second")); });
    }
    // Deleting a dialog emits no finished signal, so the "one, deleted" row needs the wait to end
    // on destruction too.
    if (closedByDeletion)
        first.reset();
    else
        first->done(QMessageBox::Ok);
    if (anotherFollows) {
        QTRY_VERIFY(second && ModalInFront::activeModal() == second.get());
        // One more turn of the event loop gives prematurely queued work its chance to run before
        // the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(ran, 0);
        second->done(QMessageBox::Ok);
    }
    QTRY_COMPARE(ran, 1);
    QVERIFY(!ModalInFront::activeModal());
}

void tst_ModalInFront::droppedWithItsContext()
{
    std::unique_ptr<QMessageBox> box = showModal(QStringLiteral("alert"));
    int ran = 0;
    {
        // The context dies at the end of this block while the box is still up, whereas ran
        // outlives it.
        QObject context;
        ModalInFront::whenNoModal(&context, [&ran] { ++ran; });
    }
    box->done(QMessageBox::Ok);
    box.reset();
    QCoreApplication::processEvents();
    QCOMPARE(ran, 0);
}

// A click on the tray icon while a dialog is up shows that dialog, not the
// menu over it; without one the menu opens as usual.
void tst_ModalInFront::trayClickRaisesTheDialog()
{
    ControllerHarness h;
    h.fixture.writeVirtualBox({ VBoxFixture::machine(QStringLiteral("A"), 1) });
    VMAppController &controller = h.start();
    std::unique_ptr<QMessageBox> box = showModal(QStringLiteral("alert"));
    emit controller.statusItem()->activated(QSystemTrayIcon::Trigger);
    QCoreApplication::processEvents();
    QVERIFY(!controller.statusMenu()->isVisible());
    QCOMPARE(ModalInFront::activeModal(), box.get());
    QVERIFY(box->isVisible());

    // With the box gone, the same click must now open the menu, which shows that the dialog alone
    // held it back.
    box.reset();
    emit controller.statusItem()->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(controller.statusMenu()->isVisible());
    controller.statusMenu()->hide();
}

QTEST_MAIN(tst_ModalInFront)
#include "tst_ModalInFront.moc"
