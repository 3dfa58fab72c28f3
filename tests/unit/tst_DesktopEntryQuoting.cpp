/*
 * Checks the quoting of arguments for the Exec key of a desktop entry, and the way back. Two
 * layers are at work: the quoting rules of Exec itself, and the backslash escapes that apply to
 * string values in the file. quote() tests both directions on the same rows, so the two functions
 * must agree; unquote() adds forms that quoting does not produce, and malformed ones.
 */
#include "core/DesktopEntryQuoting.h"

#include <QtTest>

class tst_DesktopEntryQuoting : public QObject
{
    Q_OBJECT

private slots:
    void quote_data();
    void quote();
    void unquote_data();
    void unquote();
};

void tst_DesktopEntryQuoting::quote_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("exec"); // as written after "Exec="
    QTest::newRow("plain") << "/usr/bin/ostrel"
                           << "/usr/bin/ostrel";
    QTest::newRow("space") << "/opt/a b"
                           << R"("/opt/a b")";
    // Exec quoting turns the inner quote into \" and the string layer then doubles that backslash,
    // which gives two backslashes before the quote.
    QTest::newRow("double quote") << R"(/opt/a"b)"
                                  << R"("/opt/a\\"b")";
    QTest::newRow("single quote") << "/opt/a'b"
                                  << R"("/opt/a'b")";
    // One backslash becomes two for Exec quoting, and each of these two again for the string
    // layer: four in all.
    QTest::newRow("backslash") << R"(/opt/a\b)"
                               << R"("/opt/a\\\\b")";
    QTest::newRow("dollar") << "/opt/$HOME"
                            << R"("/opt/\\$HOME")";
    QTest::newRow("backtick") << "/opt/`id`"
                              << R"("/opt/\\`id\\`")";
    // A percent sign starts a field code, so a literal one is doubled. That alone does not call
    // for quotes.
    QTest::newRow("percent, unquoted") << "/opt/%f"
                                       << "/opt/%%f";
    QTest::newRow("percent, quoted") << "/opt/a b%"
                                     << R"("/opt/a b%%")";
    // The argument holds a real tab, while the raw string expects a backslash and the letter t.
    QTest::newRow("tab") << "/opt/a\tb"
                         << R"("/opt/a\tb")";
    QTest::newRow("trailing backslash") << R"(/opt/a\)"
                                        << R"("/opt/a\\\\")";
    QTest::newRow("unicode") << "/opt/ü"
                             << "/opt/ü";
    // Without the pair of quotes an empty argument would vanish from the command line.
    QTest::newRow("empty") << ""
                           << R"("")";
}

void tst_DesktopEntryQuoting::quote()
{
    QFETCH(QString, argument);
    QFETCH(QString, exec);
    QCOMPARE(DesktopEntryQuoting::quoteExecArgument(argument), std::optional<QString>(exec));
    // The round trip must give back exactly one argument, whatever spaces or quotes it holds.
    QCOMPARE(DesktopEntryQuoting::unquoteExec(exec),
        std::optional<QStringList>(QStringList { argument }));
}

void tst_DesktopEntryQuoting::unquote_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QStringList>("arguments"); // empty: malformed
    // Two spaces separate the arguments just as one does, and yield no empty argument between
    // them.
    QTest::newRow("two arguments") << "/bin/ostrel  --x" << QStringList { "/bin/ostrel", "--x" };
    QTest::newRow("field code kept") << "/bin/ostrel %U" << QStringList { "/bin/ostrel", "%U" };
    QTest::newRow("escape s") << R"("/a\sb")" << QStringList { "/a b" };
    // One backslash before the dollar sign is accepted too, although quoting writes two.
    QTest::newRow("single-level escape") << R"("/a\$b")" << QStringList { "/a$b" };
    // Quotes may begin and end inside an argument: /a, "b c" and d join into one.
    QTest::newRow("quoted part") << R"(/a"b c"d)" << QStringList { "/ab cd" };
    QTest::newRow("unclosed quote") << R"("/a b)" << QStringList {};
    QTest::newRow("reserved unquoted") << "/a;b" << QStringList {};
    QTest::newRow("lone percent") << "/a%" << QStringList {};
    QTest::newRow("unknown field code") << "/a%z" << QStringList {};
    // Blank text names no program, so it counts as malformed and not as an empty list.
    QTest::newRow("blank") << "   " << QStringList {};
}

void tst_DesktopEntryQuoting::unquote()
{
    QFETCH(QString, exec);
    QFETCH(QStringList, arguments);
    // An empty list in a row stands for no result at all, so these rows cannot describe a
    // successful parse without arguments.
    const auto expected = arguments.isEmpty() ? std::nullopt : std::optional(arguments);
    QCOMPARE(DesktopEntryQuoting::unquoteExec(exec), expected);
}

QTEST_APPLESS_MAIN(tst_DesktopEntryQuoting)
#include "tst_DesktopEntryQuoting.moc"
