#include "TrayAvailability.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest>

// Drives the tray wait with a scripted tray check; offscreen has no tray.
class tst_TrayAvailability : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void trayPresentMeansNoNotice();
    void noTrayTellsOnceAndShowsIconWhenTrayComes();
    void trayComingAndGoingTellsNoMore();
    void systemNoticeDoesNotBlock();

private:
    TrayAvailability::Hooks hooks();

    bool m_available = false;
    int m_notices = 0;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

TrayAvailability::Hooks tst_TrayAvailability::hooks()
{
    TrayAvailability::Hooks hooks;
    hooks.trayAvailable = [this] { return m_available; };
    hooks.showNotice = [this] { ++m_notices; };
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
    tray.setPollInterval(10);
    QSignalSpy appeared(&tray, &TrayAvailability::trayAppeared);
    tray.start();
    QCOMPARE(m_notices, 1);
    QVERIFY(tray.isWaiting());
    QVERIFY(!m_icon->isVisible());

    m_available = true;
    QTRY_COMPARE_WITH_TIMEOUT(appeared.count(), 1, 5000);
    QVERIFY(m_icon->isVisible());
    QVERIFY(!tray.isWaiting());
    QCOMPARE(m_notices, 1);
}

void tst_TrayAvailability::trayComingAndGoingTellsNoMore()
{
    TrayAvailability tray(m_icon.get(), hooks());
    tray.setPollInterval(10);
    QSignalSpy appeared(&tray, &TrayAvailability::trayAppeared);
    tray.start();
    m_available = true;
    QTRY_COMPARE_WITH_TIMEOUT(appeared.count(), 1, 5000);

    // The tray goes away and Ostrel waits again: the user was told already.
    m_available = false;
    tray.start();
    QVERIFY(tray.isWaiting());
    m_available = true;
    QTRY_COMPARE_WITH_TIMEOUT(appeared.count(), 2, 5000);
    QCOMPARE(m_notices, 1);
}

void tst_TrayAvailability::systemNoticeDoesNotBlock()
{
    const TrayAvailability::Hooks system = TrayAvailability::systemHooks();
    QVERIFY(!system.trayAvailable()); // offscreen has no tray
    // Returning at all shows it did not run a modal loop of its own.
    system.showNotice();
    QMessageBox *box = nullptr;
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *candidate = qobject_cast<QMessageBox *>(window); candidate && window->isVisible())
            box = candidate;
    }
    QVERIFY(box);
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
