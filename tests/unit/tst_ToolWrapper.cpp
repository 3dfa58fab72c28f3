/*
 * Checks how ToolWrapper::resolve decides between running the tool as found and running the binary
 * behind VirtualBox's shell script. Each row describes a small file system as a map from path to
 * first bytes, plus the place the tool's link leads to; resolve() sees both only through the two
 * callbacks it is given.
 */
#include "core/ToolWrapper.h"

#include <QHash>
#include <QtTest>

namespace {
// The lines of VirtualBox's VBox.sh that matter here (Debian's and
// Oracle's packages share them).
const QByteArray wrapperScript(
    "#!/bin/sh\n"
    "PATH=\"/usr/bin:/bin:/usr/sbin:/sbin\"\n"
    "if test -f /usr/lib/virtualbox/VirtualBox; then\n"
    "    INSTALL_DIR=/usr/lib/virtualbox\n"
    "fi\n"
    "SERVER_PID=`ps -U \\`whoami\\` | grep VBoxSVC | awk '{ print $1 }'`\n"
    "case \"$APP\" in\n"
    "  VBoxManage|vboxmanage) exec \"$INSTALL_DIR/VBoxManage\" \"$@\" ;;\n"
    "esac\n");
// The literal is split after \x7f because the E that follows is a hex digit and would be read into
// the escape. The length is given as 7, so the array does not depend on a terminating null.
const QByteArray elf("\x7f"
                     "ELF\x02\x01\x01",
    7);
} // namespace

class tst_ToolWrapper : public QObject
{
    Q_OBJECT

private slots:
    // The binary is run only where the tool is VirtualBox's own script and
    // a program is where the script would find it; anything else runs as
    // found.
    void resolve_data()
    {
        using Files = QHash<QString, QByteArray>;
        QTest::addColumn<Files>("files"); // path -> first bytes
        QTest::addColumn<QString>("target"); // where /usr/bin/VBoxManage leads
        QTest::addColumn<QString>("program");
        const QString debianBinary = QStringLiteral("/usr/lib/virtualbox/VBoxManage");
        const QString tool = QStringLiteral("/usr/bin/VBoxManage");
        QTest::newRow("Debian: script and binary")
            << Files { { tool, wrapperScript }, { debianBinary, elf } }
            << "/usr/share/virtualbox/VBox.sh" << debianBinary;
        // Nothing lies in the script's /usr/lib/virtualbox here; the expected binary is in the
        // folder of the link's target.
        QTest::newRow("Oracle's .run: binary beside the script")
            << Files { { tool, wrapperScript }, { "/opt/VirtualBox/VBoxManage", elf } }
            << "/opt/VirtualBox/VBox.sh"
            << "/opt/VirtualBox/VBoxManage";
        QTest::newRow("script without its binary")
            << Files { { tool, wrapperScript } } << "/usr/share/virtualbox/VBox.sh" << tool;
        QTest::newRow("binary place holds another script")
            << Files { { tool, wrapperScript }, { debianBinary, wrapperScript } }
            << "/usr/share/virtualbox/VBox.sh" << tool;
        QTest::newRow("the tool is the binary itself")
            << Files { { tool, elf }, { debianBinary, elf } } << tool << tool;
        // A binary is present at the usual place, yet it must not be used, since this script
        // starts something else.
        QTest::newRow("someone else's script") << Files {
            { tool, "#!/bin/sh\nexec /opt/vb/VBoxManage \"$@\"\n" }, { debianBinary, elf }
        } << tool << tool;
        QTest::newRow("unreadable tool") << Files { { debianBinary, elf } } << tool << tool;
    }

    void resolve()
    {
        using Files = QHash<QString, QByteArray>;
        QFETCH(Files, files);
        QFETCH(QString, target);
        QFETCH(QString, program);
        const QString tool = QStringLiteral("/usr/bin/VBoxManage");
        // A path missing from the map yields an empty array, which stands for both an absent and
        // an unreadable file. The second callback gives the row's target whatever path it is asked
        // about.
        const ToolWrapper::Program resolved = ToolWrapper::resolve(
            tool, [&](const QString &path) { return files.value(path); },
            [&](const QString &) { return target; });
        QCOMPARE(resolved.path, program);
        // The rows expect another path exactly when the wrapper is bypassed, so the flag and the
        // environment follow from the program.
        QCOMPARE(resolved.bypassesWrapper, program != tool);
        // The binary gets the wrapper's PATH; the script sets its own.
        const QList<std::pair<QString, QString>> environment = program != tool
            ? QList<std::pair<QString, QString>> { { "PATH", "/usr/bin:/bin:/usr/sbin:/sbin" } }
            : QList<std::pair<QString, QString>> {};
        QCOMPARE(resolved.environment, environment);
    }
};

QTEST_GUILESS_MAIN(tst_ToolWrapper)
#include "tst_ToolWrapper.moc"
