/*
 * Installs the built tree once into a temporary prefix, then inspects what landed there. The
 * table-driven check goes through the expected paths, comparing the executable bit and, for PNG
 * icons, the pixel size; a separate check runs the desktop entry through its validator when that
 * tool is present. Both depend on the tree left by initTestCase, which Qt Test calls before the
 * other slots and whose failure keeps them from running.
 */
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

// `cmake --install` lays Ostrel out the way Linux desktops look for it.
class tst_Install : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installedFile_data();
    void installedFile();
    void desktopEntryIsValid();

private:
    // Lives as long as the test object, so the one installed tree serves every row; its destructor
    // removes the folder.
    QTemporaryDir m_prefix;
};

void tst_Install::initTestCase()
{
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(OSTREL_CMAKE_COMMAND),
        { QStringLiteral("--install"), QStringLiteral(OSTREL_BUILD_DIR), QStringLiteral("--prefix"),
            m_prefix.path() });
    QVERIFY(install.waitForFinished(60000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
}

void tst_Install::installedFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("program") << "bin/ostrel" << true;
    QTest::newRow("login helper") << "libexec/ostrel/loginhelper" << true;
    QTest::newRow("desktop entry") << "share/applications/ostrel.desktop" << false;
    for (int size : { 16, 22, 32, 48, 64, 128, 256 }) {
        const QString path = QStringLiteral("share/icons/hicolor/%1x%1/apps/ostrel.png").arg(size);
        QTest::newRow(qPrintable(path)) << path << false;
    }
    QTest::newRow("scalable icon") << "share/icons/hicolor/scalable/apps/ostrel.svg" << false;
}

void tst_Install::installedFile()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo file(m_prefix.filePath(path));
    QVERIFY2(file.isFile(), qPrintable(path));
    QCOMPARE(file.isExecutable(), executable);
    // Only the sized icons go further; the scalable one is an SVG, which has no fixed pixel size
    // to compare.
    if (path.endsWith(QLatin1String(".png"))) {
        // The folder names the size a desktop expects inside.
        const QString size = path.section(QLatin1Char('/'), 3, 3);
        // Width and height sit in the PNG header (IHDR) as big-endian 32-bit values.
        QFile png(file.filePath());
        QVERIFY(png.open(QIODevice::ReadOnly));
        // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk type,
        // 4 of width and 4 of height.
        const QByteArray header = png.read(24);
        // QVERIFY returns from the test on failure, so a short file never reaches the reads at
        // offsets 16 and 20.
        QVERIFY(header.startsWith("\x89PNG") && header.size() == 24);
        const auto at
            = [&](int offset) { return qFromBigEndian<quint32>(header.constData() + offset); };
        // For share/icons/hicolor/48x48/apps/ostrel.png the fourth path part is "48x48", so both
        // values must be 48.
        QCOMPARE(QStringLiteral("%1x%2").arg(at(16)).arg(at(20)), size);
    }
}

void tst_Install::desktopEntryIsValid()
{
    const QString validator
        = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed");
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(
        validator, { m_prefix.filePath(QStringLiteral("share/applications/ostrel.desktop")) });
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray output = validate.readAll();
    QVERIFY2(validate.exitCode() == 0, output.constData());
    QVERIFY2(output.trimmed().isEmpty(), output.constData()); // no warnings either
}

QTEST_GUILESS_MAIN(tst_Install)
#include "tst_Install.moc"
