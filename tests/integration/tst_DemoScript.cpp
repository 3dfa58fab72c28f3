#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// scripts/demo.sh needs a display; without one it must say so and fail.
class tst_DemoScript : public QObject
{
    Q_OBJECT

private slots:
    void withoutDisplayItRefuses();
};

void tst_DemoScript::withoutDisplayItRefuses()
{
    QTemporaryDir tmp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Anything it would make goes here, and must not be made at all.
    environment.insert(QStringLiteral("TMPDIR"), tmp.path());

    QProcess demo;
    demo.setProcessEnvironment(environment);
    demo.start(QStringLiteral("/bin/bash"),
        { QStringLiteral(OSTREL_SOURCE_DIR "/scripts/demo.sh"), QStringLiteral(OSTREL_BUILD_DIR) });
    QVERIFY(demo.waitForFinished(20000));
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QVERIFY(demo.exitCode() != 0);
    const QString error = QString::fromUtf8(demo.readAllStandardError());
    QVERIFY2(error.contains(QStringLiteral("no display")), qPrintable(error));
    QVERIFY(QDir(tmp.path()).isEmpty());
}

QTEST_GUILESS_MAIN(tst_DemoScript)
#include "tst_DemoScript.moc"
