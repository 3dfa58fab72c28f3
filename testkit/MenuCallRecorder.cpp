/*
 * Listens on a bus through a dbus-monitor child process and boils its text output down to short
 * call names. calls() takes the output that has arrived since it was last asked and appends to
 * m_calls, so the list keeps growing until start() empties it. Before the first start() the list
 * is simply empty.
 */
#include "MenuCallRecorder.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

MenuCallRecorder::~MenuCallRecorder()
{
    if (m_monitor) {
        m_monitor->kill();
        m_monitor->waitForFinished(3000);
    }
}

bool MenuCallRecorder::start(const QString &busAddress)
{
    m_monitor = std::make_unique<QProcess>();
    m_monitor->start(QStringLiteral("dbus-monitor"),
        { QStringLiteral("--address"), busAddress,
            QStringLiteral("type='method_call',interface='com.canonical.dbusmenu'"),
            QStringLiteral("type='method_call',interface='org.kde.StatusNotifierItem'") });
    m_monitor->waitForStarted(10000);
    // It prints its own name once its match rules are in place.
    const bool listening = QTest::qWaitFor(
        [this] {
            m_monitor->waitForReadyRead(50);
            return m_monitor->bytesAvailable() > 0;
        },
        10000);
    // What has arrived by now announces the monitor itself, so it is dropped before recording
    // begins.
    m_monitor->readAllStandardOutput();
    m_calls.clear();
    return listening;
}

QStringList MenuCallRecorder::calls()
{
    QStringList &calls = m_calls;
    if (!m_monitor)
        return calls;
    QCoreApplication::processEvents();
    const QStringList lines
        = QString::fromUtf8(m_monitor->readAllStandardOutput()).split(QLatin1Char('\n'));
    static const QRegularExpression member(QStringLiteral("member=(\\w+)"));
    static const QRegularExpression text(QStringLiteral("^\\s+string \"([^\"]*)\""));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto found = member.match(lines.at(i));
        if (!lines.at(i).startsWith(QLatin1String("method call")) || !found.hasMatch())
            continue;
        QString call = found.captured(1);
        if (call == QLatin1String("Event")) {
            // A message's arguments follow it as indented lines. The first string among them names
            // the event, so "opened" gives Event(opened); the search stops at the next line that
            // is not indented, where another message begins.
            for (qsizetype k = i + 1; k < lines.size() && lines.at(k).startsWith(QLatin1Char(' '));
                 ++k) {
                const auto word = text.match(lines.at(k));
                if (word.hasMatch()) {
                    call += QStringLiteral("(%1)").arg(word.captured(1));
                    break;
                }
            }
        }
        calls << call;
    }
    return calls;
}
