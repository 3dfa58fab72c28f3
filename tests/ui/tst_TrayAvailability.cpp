#include "TrayAvailability.h"
#include "TrayHostEvents.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

// Drives the tray wait with a scripted tray check and announcements sent by
// hand; offscreen has no tray.
class tst_TrayAvailability : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void trayPresentMeansNoNotice();
    void noTrayTellsOnceAndShowsIconWhenTrayComes();
    void trayComingAndGoingTellsNoMore();
    void waitingRunsNoTimer();
    void systemNoticeDoesNotBlock();

private:
    TrayAvailability::Hooks hooks();

    bool m_available = false;
    int m_notices = 0;
    QPointer<QWidget> m_notice;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

TrayAvailability::Hooks tst_TrayAvailability::hooks()
{
    TrayAvailability::Hooks hooks;
    hooks.trayAvailable = [this] { return m_available; };
    hooks.showNotice = [this]() -> QWidget * {
        ++m_notices;
        m_notice = new QWidget;
        m_notice->setAttribute(Qt::WA_DeleteOnClose);
        m_notice->show();
        return m_notice;
    };
    return hooks;
}

void tst_TrayAvailability::init()
{
    m_available = false;
    m_notices = 0;
    m_icon = std::make_unique<QSystemTrayIcon>();
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkBlue);
    m_icon->setIcon(QIcon(pixmap));
}

void tst_TrayAvailability::cleanup()
{
    delete m_notice;
    m_icon.reset();
}

void tst_TrayAvailability::trayPresentMeansNoNotice()
{
    m_available = true;
    TrayAvailability tray(m_icon.get(), hooks());
    tray.start();
    QCOMPARE(m_notices, 0);
    QVERIFY(!tray.isWaiting());
}

void tst_TrayAvailability::noTrayTellsOnceAndShowsIconWhenTrayComes()
{
    TrayAvailability tray(m_icon.get(), hooks());
    QSignalSpy appeared(&tray, &TrayAvailability::trayAppeared);
    tray.start();
    QCOMPARE(m_notices, 1);
    QVERIFY(tray.isWaiting());
    QVERIFY(tray.events()->isListening());
    QVERIFY(!m_icon->isVisible());

    // An announcement without a tray (another client took the selection,
    // a watcher without a host) changes nothing.
    emit tray.events()->hostMayHaveAppeared();
    QVERIFY(tray.isWaiting());
    QVERIFY(m_notice && m_notice->isVisible());

    m_available = true;
    emit tray.events()->hostMayHaveAppeared();
    QCOMPARE(appeared.count(), 1);
    QVERIFY(m_icon->isVisible());
    QVERIFY(!tray.isWaiting());
    QVERIFY(!tray.events()->isListening());
    // The notice has served its purpose and closes itself.
    QTRY_VERIFY_WITH_TIMEOUT(m_notice.isNull(), 5000);
    QCOMPARE(m_notices, 1);
}

void tst_TrayAvailability::trayComingAndGoingTellsNoMore()
{
    TrayAvailability tray(m_icon.get(), hooks());
    QSignalSpy appeared(&tray, &TrayAvailability::trayAppeared);
    tray.start();
    m_available = true;
    emit tray.events()->hostMayHaveAppeared();
    QCOMPARE(appeared.count(), 1);

    // The tray goes away and Ostrel waits again: the user was told already.
    m_available = false;
    tray.start();
    QVERIFY(tray.isWaiting());
    m_available = true;
    emit tray.events()->hostMayHaveAppeared();
    QCOMPARE(appeared.count(), 2);
    QCOMPARE(m_notices, 1);
}

void tst_TrayAvailability::waitingRunsNoTimer()
{
    TrayAvailability tray(m_icon.get(), hooks());
    tray.start();
    QVERIFY(tray.isWaiting());
    // Waiting costs no wake-ups: no timer anywhere under the tray wait.
    const QList<QTimer *> timers = tray.findChildren<QTimer *>();
    for (const QTimer *timer : timers)
        QVERIFY2(!timer->isActive(), qPrintable(timer->objectName()));
    // Without announcements nothing happens, however long it waits.
    m_available = true;
    QTest::qWait(100);
    QVERIFY(tray.isWaiting());
}

void tst_TrayAvailability::systemNoticeDoesNotBlock()
{
    const TrayAvailability::Hooks system = TrayAvailability::systemHooks();
    QVERIFY(!system.trayAvailable()); // offscreen has no tray
    // Returning at all shows it did not run a modal loop of its own.
    QWidget *shown = system.showNotice();
    QMessageBox *box = nullptr;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *candidate = qobject_cast<QMessageBox *>(window); candidate && window->isVisible())
            box = candidate;
    }
    QVERIFY(box);
    QCOMPARE(shown, box);
    QCOMPARE(box->text(), TrayAvailability::noticeText());
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QVERIFY(!box->isModal());
    QVERIFY(TrayAvailability::noticeText().contains(
        QStringLiteral("gnome-shell-extension-appindicator")));
    QPointer<QMessageBox> guard(box);
    box->close();
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000); // deleted on close
}

QTEST_MAIN(tst_TrayAvailability)
#include "tst_TrayAvailability.moc"
