/*
 * Checks how a list of arguments is turned into a decision: run or exit, with which code, which
 * text and on which stream. The rows of parse_data() pair the arguments with the expected fields
 * of the result, and parse() adds the program name and a fixed version before it compares them.
 * Rows that run expect code 0 and no text; help and version also expect 0, but with text on
 * standard output; mistakes expect 2 and text on standard error.
 */
#include "core/CommandLine.h"

#include <QtTest>

// What each command line asks for, before anything starts.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void tst_CommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("run");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("toStandardError");
    // A fragment to look for, not the whole text, so the wording around it can change without
    // breaking a row.
    QTest::addColumn<QString>("outputHas"); // empty: no output
    QTest::addColumn<bool>("preferences");

    QTest::newRow("none") << QStringList() << true << 0 << false << QString() << false;
    QTest::newRow("--preferences")
        << QStringList { "--preferences" } << true << 0 << false << QString() << true;
    QTest::newRow("--help") << QStringList { "--help" } << false << 0 << false << "--preferences"
                            << false;
    QTest::newRow("-h") << QStringList { "-h" } << false << 0 << false << "Usage:" << false;
    // The version part is the string parse() passes in; the program's name before it and the
    // newline after it come from the code under test.
    QTest::newRow("--version") << QStringList { "--version" } << false << 0 << false
                               << "ostrel 1.2.3 (git abc)\n"
                               << false;
    QTest::newRow("-v") << QStringList { "-v" } << false << 0 << false << "ostrel 1.2.3" << false;
    // The order does not matter: --help stops the run although --preferences came first. The last
    // column is not compared here, because run is false.
    QTest::newRow("help wins over the rest")
        << QStringList { "--preferences", "--help" } << false << 0 << false << "Usage:" << false;
    QTest::newRow("unknown option")
        << QStringList { "--bogus" } << false << 2 << true << "Unknown option 'bogus'." << false;
    // A mistake beats a request for help: the usage text still appears, but on standard error and
    // with exit code 2.
    QTest::newRow("unknown with help")
        << QStringList { "--help", "-x" } << false << 2 << true << "Usage:" << false;
    QTest::newRow("positional argument")
        << QStringList { "vm1" } << false << 2 << true << "Unexpected argument 'vm1'." << false;
    // --version takes no value, so "=2" makes it a mistake and no version is printed.
    QTest::newRow("value given to a switch")
        << QStringList { "--version=2" } << false << 2 << true << "Usage:" << false;
    // Qt's own options are Qt's: not refused, and their values are no
    // arguments of ours.
    QTest::newRow("-style fusion")
        << QStringList { "-style", "fusion" } << true << 0 << false << QString() << false;
    QTest::newRow("--style=fusion --preferences")
        << QStringList { "--style=fusion", "--preferences" } << true << 0 << false << QString()
        << true;
    QTest::newRow("-platform offscreen -reverse")
        << QStringList { "-platform", "offscreen", "-reverse" } << true << 0 << false << QString()
        << false;
    QTest::newRow("-qwindowgeometry, -qwindowtitle with a space")
        << QStringList { "-qwindowgeometry", "640x480+10+10", "-qwindowtitle", "My tray" } << true
        << 0 << false << QString() << false;
    // Were -display and -name not known to take a value, ":1" and "tray" would be left over as
    // positional arguments and refused with code 2.
    QTest::newRow("X11's -display and -name")
        << QStringList { "-display", ":1", "-name", "tray", "-sync" } << true << 0 << false
        << QString() << false;
    // -stylesheet takes the next argument whatever it looks like, so --help is its value here and
    // the program runs.
    QTest::newRow("a value that looks like an option")
        << QStringList { "-stylesheet", "--help" } << true << 0 << false << QString() << false;
    // Only "fusion" goes with -style; checking resumes after it and finds --bogus.
    QTest::newRow("a Qt option does not hide a mistake")
        << QStringList { "-style", "fusion", "--bogus" } << false << 2 << true
        << "Unknown option 'bogus'." << false;
    // -reverse takes no value, so the word after it stays a positional argument of the program.
    QTest::newRow("a Qt option does not hide an argument")
        << QStringList { "-reverse", "vm1" } << false << 2 << true << "Unexpected argument 'vm1'."
        << false;
    QTest::newRow("a switch given a value is not Qt's")
        << QStringList { "-reverse=1" } << false << 2 << true << "Usage:" << false;
    // The same -style is accepted before "--" but counts as a positional argument after it, so the
    // message speaks of an argument and not of an option.
    QTest::newRow("after --, nothing is Qt's") << QStringList { "--", "-style" } << false << 2
                                               << true << "Unexpected argument '-style'." << false;
}

void tst_CommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, run);
    QFETCH(int, exitCode);
    QFETCH(bool, toStandardError);
    QFETCH(QString, outputHas);
    QFETCH(bool, preferences);

    // The first entry stands for the program's own path, as in argv. Left out, the first real
    // argument would take its place.
    const CommandLine::Result result
        = CommandLine::parse(QStringList { QStringLiteral("/usr/bin/ostrel") } + arguments,
            QStringLiteral("1.2.3 (git abc)"));
    QCOMPARE(result.run, run);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.toStandardError, toStandardError);
    // Every string contains the empty string, so a contains() check would pass for any output;
    // silence needs its own test.
    if (outputHas.isEmpty())
        QVERIFY(result.output.isEmpty());
    else
        QVERIFY2(result.output.contains(outputHas), qPrintable(result.output));
    // The request matters only when the program goes on to run. Comparing with Preferences gives a
    // bool, so false stands for any other request.
    if (run)
        QCOMPARE(result.request == CommandLine::Request::Preferences, preferences);
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
