#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// scripts/demo.sh and `make run` need a display; without one they must say
// so, before building or making anything, and fail.
class tst_DemoScript : public QObject
{
    Q_OBJECT

private slots:
    void withoutDisplayItRefuses_data();
    void withoutDisplayItRefuses();
};

void tst_DemoScript::withoutDisplayItRefuses_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments"); // "TMP" stands for the temporary folder

    QTest::newRow("demo.sh") << "/bin/bash"
                             << QStringList { OSTREL_SOURCE_DIR "/scripts/demo.sh",
                                    OSTREL_BUILD_DIR };
    QTest::newRow("make run") << "make"
                              << QStringList { "-C", OSTREL_SOURCE_DIR, "run",
                                     "APP_BUILD=TMP/build-app" };
}

void tst_DemoScript::withoutDisplayItRefuses()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QTemporaryDir tmp;
    arguments.replaceInStrings(QStringLiteral("TMP"), tmp.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Anything it would make goes here, and must not be made at all.
    environment.insert(QStringLiteral("TMPDIR"), tmp.path());

    QProcess demo;
    demo.setProcessEnvironment(environment);
    demo.start(program, arguments);
    QVERIFY(demo.waitForFinished(20000));
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QVERIFY(demo.exitCode() != 0);
    const QString error = QString::fromUtf8(demo.readAllStandardError());
    QVERIFY2(error.contains(QStringLiteral("no display")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("DISPLAY is not set")), qPrintable(error));
    QVERIFY(QDir(tmp.path()).isEmpty());
}

QTEST_GUILESS_MAIN(tst_DemoScript)
#include "tst_DemoScript.moc"
