/*
 * Feeds made-up tool output to two static parsers and compares what they return: one turns a
 * machine listing into name and UUID pairs, the other finds a remote desktop port in key=value
 * text. Qt Test runs a slot once for each row of the table that the slot of the same name ending
 * in _data has filled, and QFETCH picks up the row's columns by name. Nothing is started or read
 * from disk, so the rows are the whole input.
 */
#include "core/RemoteListing.h"

#include <QtTest>

namespace {
// Both constants are in lower case; the uppercase row depends on that, as it expects A.toUpper()
// to come back equal to A.
const QString A = QStringLiteral("623842dc-0947-4143-aa4e-7d180c5eb348");
const QString B = QStringLiteral("0ac5b1ed-af7d-48ba-85e6-3ba7091d2d35");
} // namespace

class tst_RemoteListing : public QObject
{
    Q_OBJECT

private slots:
    void parseVms_data();
    void parseVms();
    void hugeListing();
    void remoteDesktopPort_data();
    void remoteDesktopPort();
};

void tst_RemoteListing::parseVms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("uuids");

    QTest::newRow("two machines") << "\"Debian 12\" {" + A + "}\n\"Old XP\" {" + B + "}\n"
                                  << QStringList { "Debian 12", "Old XP" } << QStringList { A, B };
    QTest::newRow("nothing") << "" << QStringList() << QStringList();
    // The name holds quotes, braces and even a full UUID in braces. The machine's own UUID is
    // therefore the last one on the line: A is expected, and B stays part of the name.
    QTest::newRow("quotes and braces in the name")
        << "\"a \"b\" {c} {" + B + "}\" {" + A + "}\n"
        << QStringList { "a \"b\" {c} {" + B + "}" } << QStringList { A };
    QTest::newRow("shell words stay text")
        << "\"$(touch x); `id` 'q'\" {" + A + "}\n"
        << QStringList { "$(touch x); `id` 'q'" } << QStringList { A };
    QTest::newRow("banner lines and CRLF") << "WARNING: The character device /dev/vboxdrv does not "
                                              "exist.\r\n\t Please install\r\n\"X\" {"
            + A + "}\r\n" << QStringList { "X" }
                                           << QStringList { A };
    QTest::newRow("uppercase UUID is lowered") << "\"X\" {" + A.toUpper() + "}\n"
                                               << QStringList { "X" } << QStringList { A };
    // A has 36 characters, so A with an x has 37 and is refused like the text without hex digits
    // and the empty braces.
    QTest::newRow("not a UUID") << "\"X\" {not-a-uuid}\n\"Y\" {" + A + "x}\n\"Z\" {}\n"
                                << QStringList() << QStringList();
    QTest::newRow("no quotes or no braces") << "X {" + A + "}\n\"X\" " + A + "\n\"X {" + A + "}\n"
                                            << QStringList() << QStringList();
    // The line break leaves two halves, neither of which is a whole entry. Both are dropped, and
    // the next line is still read.
    QTest::newRow("a name split over lines") << "\"first\nsecond\" {" + A + "}\n\"ok\" {" + B
            + "}\n" << QStringList { "ok" } << QStringList { B };
    QTest::newRow("inaccessible") << "\"<inaccessible>\" {" + A + "}\n"
                                  << QStringList { "<inaccessible>" } << QStringList { A };
}

void tst_RemoteListing::parseVms()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QFETCH(QStringList, uuids);
    QStringList gotNames;
    QStringList gotUuids;
    for (const RemoteListing::Machine &machine : RemoteListing::parseVms(text)) {
        gotNames << machine.name;
        gotUuids << machine.uuid;
    }
    QCOMPARE(gotNames, names);
    QCOMPARE(gotUuids, uuids);
}

void tst_RemoteListing::hugeListing()
{
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("\"Machine %1\" {%2}\n").arg(i).arg(A);
    // The tail is one line of 2,097,152 characters with no quote and no line end. It must add no
    // machine, so the count stays at 20000 and the last name ends in 19999.
    text += QString(2 * 1024 * 1024, QLatin1Char('x'));
    const QList<RemoteListing::Machine> machines = RemoteListing::parseVms(text);
    QCOMPARE(machines.size(), 20000);
    QCOMPARE(machines.last().name, QStringLiteral("Machine 19999"));
}

void tst_RemoteListing::remoteDesktopPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port"); // 0: none

    const QString head = "name=\"Debian\"\nUUID=\"" + A + "\"\nVMState=\"running\"\n";
    QTest::newRow("on and running") << head + "vrde=\"on\"\nvrdeport=5012\nvrdeports=\"5012\"\n"
                                    << 5012;
    // The port in use, -1, counts over the configured vrdeports of 5012.
    QTest::newRow("on, machine off") << head + "vrde=\"on\"\nvrdeport=-1\nvrdeports=\"5012\"\n"
                                     << 0;
    QTest::newRow("off") << head + "vrde=\"off\"\n" << 0;
    QTest::newRow("nothing said") << head << 0;
    QTest::newRow("port out of range") << head + "vrde=\"on\"\nvrdeport=70000\n" << 0;
    QTest::newRow("port zero") << head + "vrde=\"on\"\nvrdeport=0\n" << 0;
    QTest::newRow("CRLF") << "vrde=\"on\"\r\nvrdeport=3389\r\n" << 3389;
    // The name contains line breaks, so its text alone yields a line vrde="on" and a line starting
    // vrdeport=22. The real vrde="off" further down has to decide, and no port is expected.
    QTest::newRow("a name that forges the lines") << "name=\"x\nvrde=\"on\"\nvrdeport=22\"\n"
            + head.mid(head.indexOf("UUID"))
            + "vrde=\"off\"\n" << 0;
}

void tst_RemoteListing::remoteDesktopPort()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    // A 0 in the table becomes an empty optional, so the row with vrdeport=0 demands no port at
    // all and not a port numbered 0.
    QCOMPARE(RemoteListing::remoteDesktopPort(text),
        port ? std::optional<int>(port) : std::optional<int>());
}

QTEST_GUILESS_MAIN(tst_RemoteListing)
#include "tst_RemoteListing.moc"
