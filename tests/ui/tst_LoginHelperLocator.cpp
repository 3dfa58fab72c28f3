/*
 * Checks which helper executable the locator settles on: first through its own search, compared
 * with the path the build passes in as a macro, then through a hand-made candidate list in which
 * one entry goes from unusable to usable.
 */
#include "platform/LoginHelperLocator.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The test program sits in <build>/tests, so "beside the program" is the
// build's own <build>/libexec/ostrel/loginhelper, laid out like an install.
class tst_LoginHelperLocator : public QObject
{
    Q_OBJECT

private slots:
    void foundBesideTheProgram()
    {
        QCOMPARE(LoginHelperLocator::path(),
            QFileInfo(QStringLiteral(OSTREL_LOGINHELPER_BUILD_PATH)).canonicalFilePath());
    }

    void firstExecutableCandidateWins()
    {
        QTemporaryDir dir;
        const QString helper = dir.filePath(QStringLiteral("loginhelper"));
        QFile file(helper);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QStringList candidates { dir.filePath(QStringLiteral("missing")), helper,
            QStringLiteral(OSTREL_LOGINHELPER_BUILD_PATH) };
        // Not executable: passed over.
        QCOMPARE(LoginHelperLocator::firstExecutable(candidates),
            QFileInfo(QStringLiteral(OSTREL_LOGINHELPER_BUILD_PATH)).canonicalFilePath());
        // The build's helper is still in the list, so the changed answer shows that order decides:
        // the earlier entry wins as soon as its owner may execute it.
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
        QCOMPARE(
            LoginHelperLocator::firstExecutable(candidates), QFileInfo(helper).canonicalFilePath());
    }
};

QTEST_GUILESS_MAIN(tst_LoginHelperLocator)
#include "tst_LoginHelperLocator.moc"
