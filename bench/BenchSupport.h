#pragma once

#include "VBoxFixture.h"
#include "VMAppController.h"
#include "core/SettingsStore.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QtTest>
#include <algorithm>

// What the benchmarks share: machine files of a realistic size and a main()
// that works without a display.
namespace BenchSupport {

// VirtualBox 7 files of real machines run from about 5 to 20 KB; the test
// fixture's hardware section alone gives about 4 KB, so each file is grown
// with guest properties to 5 + (n % 16) KB.
inline qint64 targetSize(int number)
{
    return (5 + number % 16) * 1024;
}

inline QByteArray guestProperty(int machine, int index)
{
    return QStringLiteral("        <GuestProperty name=\"/VirtualBox/GuestInfo/Net/%1/V4/IP\" "
                          "value=\"10.%2.%3.15\" timestamp=\"1700000000%4\" flags=\"\"/>\n")
        .arg(index)
        .arg(machine % 250)
        .arg(index % 250)
        .arg(index, 9, 10, QLatin1Char('0'))
        .toUtf8();
}

// Writes VirtualBox.xml and one realistic machine file per machine.
inline void writeMachines(VBoxFixture &fixture, const QList<VBoxFixture::Machine> &machines)
{
    fixture.writeVirtualBox(machines, false);
    const QByteArray anchor = "      </GuestProperties>";
    for (int i = 0; i < machines.size(); ++i) {
        const QString path = fixture.vboxHome() + QStringLiteral("/Machines/") + machines[i].name
            + QLatin1Char('/') + machines[i].name + QStringLiteral(".vbox");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray xml = file.readAll();
        file.close();
        const qsizetype at = xml.indexOf(anchor);
        QVERIFY(at > 0);
        QByteArray extra;
        for (int p = 0; xml.size() + extra.size() < targetSize(i); ++p)
            extra += guestProperty(i, p);
        xml.insert(at, extra);
        VBoxFixture::writeFile(path, xml);
    }
}

inline QList<VBoxFixture::Machine> machines(int count)
{
    QList<VBoxFixture::Machine> list;
    for (int i = 0; i < count; ++i)
        list << VBoxFixture::machine(
            QStringLiteral("Machine %1").arg(i, 4, 10, QLatin1Char('0')), i);
    return list;
}

// What the event loop does right after a rebuild: deletes the old entries,
// delivers the other posted events and writes the settings the rebuild
// changed. Delivering everything also keeps the posted-event queue from
// growing over thousands of iterations.
inline void settle(SettingsStore &store)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
    store.sync();
}

// Until the controller's background work (tool runs, file reads) has been
// applied; woken by its signal, not by polling.
inline void waitIdle(VMAppController &controller)
{
    if (!controller.isBusy())
        return;
    QEventLoop loop;
    QObject::connect(&controller, &VMAppController::idle, &loop, &QEventLoop::quit);
    loop.exec();
}

inline double medianMs(QList<qint64> nanoseconds)
{
    if (nanoseconds.isEmpty())
        return 0;
    std::sort(nanoseconds.begin(), nanoseconds.end());
    return nanoseconds.at(nanoseconds.size() / 2) / 1e6;
}

} // namespace BenchSupport

// Benchmarks may run without a display (make bench over ssh, CI).
#define OSTREL_BENCH_MAIN(TestObject)                                                              \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        /* The offscreen platform has no tray; its warnings are noise here. */                     \
        QLoggingCategory::setFilterRules(QStringLiteral("qt.core.qobject.connect=false"));         \
        QApplication app(argc, argv);                                                              \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
