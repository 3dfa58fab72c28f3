#include "ui/LoginHelperLocator.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The test program sits in <build>/tests, so "beside the program" is the
// build's own <build>/libexec/ostrel/loginhelper, laid out like an install.
class tst_LoginHelperLocator : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { qunsetenv("OSTREL_LOGINHELPER"); }

    void foundBesideTheProgram()
    {
        qunsetenv("OSTREL_LOGINHELPER");
        QCOMPARE(LoginHelperLocator::path(),
            QFileInfo(QStringLiteral(OSTREL_LOGINHELPER_BUILD_PATH)).canonicalFilePath());
    }

    void environmentWinsAndMustBeExecutable()
    {
        QTemporaryDir dir;
        const QString helper = dir.filePath(QStringLiteral("loginhelper"));
        QFile file(helper);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("OSTREL_LOGINHELPER", QFile::encodeName(helper));
        QVERIFY(LoginHelperLocator::path().isEmpty());
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
        QCOMPARE(LoginHelperLocator::path(), QFileInfo(helper).canonicalFilePath());
    }
};

QTEST_GUILESS_MAIN(tst_LoginHelperLocator)
#include "tst_LoginHelperLocator.moc"
