/*
 * Checks the German translation from the compiled resource file through to the menu, the
 * preferences window and the About text, and then the translation sources on disk. initTestCase
 * installs one translator for the whole run, so the lookups of the program's own classes answer in
 * German in each test. Texts that depend on the locale instead, such as the About page, need the
 * default QLocale switched as well, and those tests put it back afterwards. The last test reads
 * the .ts files as XML and compares each translation with its source text.
 */
#include "ControllerHarness.h"
#include "StopDialog.h"
#include "VMMenuItem.h"
#include "VMPreferences.h"
#include "VMWindow.h"
#include "core/LoadError.h"
#include "core/MachineCommands.h"
#include "core/VirtualBoxSettings.h"
#include "platform/AlternateClick.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {
const QString germanQm = QStringLiteral(":/i18n/ostrel_de.qm");

// Sorted, so that a translation may use its placeholders in another order, while repeats still
// count: "%2 of %1" gives { %1, %2 }, just as "%1 of %2" does. One digit is taken after the
// percent sign.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression placeholder(QStringLiteral("%\\d"));
    QStringList found;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    found.sort();
    return found;
}
} // namespace

// The German translation as the application loads it from its resources.
class tst_Translations : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. A failure here makes Qt Test skip them, so a missing resource is
    // reported once and not as a failure in every test.
    void initTestCase()
    {
        QVERIFY2(QFile::exists(germanQm), "the compiled translation is not in the resources");
        QVERIFY(m_german.load(germanQm));
        QVERIFY(QCoreApplication::installTranslator(&m_german));
    }

    // Qt holds a pointer to the installed translator, so it is withdrawn before the member goes
    // away.
    void cleanupTestCase() { QCoreApplication::removeTranslator(&m_german); }

    void keyTextsAreGerman_data()
    {
        // Context is the class name the text is filed under and source the exact English text.
        // Both form the lookup key, so a changed character in the program's text, even a tab,
        // loses the translation and fails its row.
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("german");
        QTest::newRow("launch") << "VMAppController"
                                << "Launch VirtualBox"
                                << "VirtualBox starten";
        QTest::newRow("preferences") << "VMAppController" << QStringLiteral("Preferences\u2026")
                                     << QStringLiteral("Einstellungen\u2026");
        QTest::newRow("quit") << "VMAppController"
                              << "Quit"
                              << "Beenden";
        QTest::newRow("alert")
            << "VBoxManageRunner"
            << "Failed to launch the virtual machine '%1'"
            << QStringLiteral(
                   "Die virtuelle Maschine \u201e%1\u201c konnte nicht gestartet werden");
        QTest::newRow("machine state") << "MachineEntryLook"
                                       << "paused"
                                       << "angehalten";
        QTest::newRow("explanatory text")
            << "VMPreferences"
            << "Click\t\t\t\t: show stop dialog\n%1\t\t: switch to a machine (when possible)"
            << QStringLiteral("Klicken\t\t\t\t: Dialog zum Beenden anzeigen\n%1\t\t: zur "
                              "Maschine wechseln (wenn m\u00f6glich)");
        QTest::newRow("settings alert") << "SettingsProblemAlert"
                                        << "Ostrel could not read its settings"
                                        << "Ostrel konnte seine Einstellungen nicht lesen";
        QTest::newRow("stop dialog title") << "StopDialog"
                                           << "Stop Virtual Machine"
                                           << "Virtuelle Maschine beenden";
        QTest::newRow("paused machine in the stop dialog")
            << "StopDialog"
            << "'%1' is currently paused" << QStringLiteral("\u201e%1\u201c ist gerade angehalten");
        QTest::newRow("guest did not react")
            << "VMAppController"
            << "'%1' did not react to the shutdown signal"
            << QStringLiteral(
                   "\u201e%1\u201c hat nicht auf das Signal zum Herunterfahren reagiert");
    }

    void keyTextsAreGerman()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, german);
        // Asks the application, not m_german directly, so the installation is covered too.
        QCOMPARE(QCoreApplication::translate(qPrintable(context), qPrintable(source)), german);
    }

    // Texts the core builds itself, through its own lookups.
    void coreTextsAreGerman()
    {
        QCOMPARE(ShutdownOption::progressText(0), QStringLiteral("Zustand wird gespeichert\u2026"));
        QCOMPARE(ShutdownOption::progressText(1),
            QStringLiteral("Signal zum Herunterfahren wird gesendet\u2026"));
        QCOMPARE(ShutdownOption::progressText(2),
            QStringLiteral("Virtuelle Maschine wird ausgeschaltet\u2026"));
#ifndef Q_OS_MACOS
        QCOMPARE(AlternateClick::name(), QStringLiteral("Umschalt-Klick"));
#endif
        // The message takes its two names from the path: the file name x.xml and its folder
        // VirtualBox, not the full path.
        const LoadError missing = VirtualBoxSettings::missingFileError(
            QStringLiteral("/home/u/.config/VirtualBox/x.xml"));
        QCOMPARE(missing.description,
            QStringLiteral(
                "\u201ex.xml\u201c wurde im Ordner \u201eVirtualBox\u201c nicht gefunden"));
    }

    // A miss in either half of the key has to give back the source text. "Quit" does have a German
    // translation, but under another context.
    void missingTextsStayEnglish_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::newRow("unknown text") << "VMAppController"
                                      << "Launch VirtualBox now";
        QTest::newRow("unknown context") << "NoSuchClass"
                                         << "Quit";
    }

    void missingTextsStayEnglish()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QCOMPARE(QCoreApplication::translate(qPrintable(context), qPrintable(source)), source);
    }

    // The lookup the application makes for the user's locale.
    void localeLookup_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("found");
        QTest::newRow("de_DE") << "de_DE" << true;
        QTest::newRow("de_AT falls back to de") << "de_AT" << true;
        QTest::newRow("de") << "de" << true;
        QTest::newRow("fr_FR stays English") << "fr_FR" << false;
        QTest::newRow("en_US stays English") << "en_US" << false;
    }

    void localeLookup()
    {
        QFETCH(QString, locale);
        QFETCH(bool, found);
        QTranslator translator;
        // Qt builds the file name from base name, underscore and language and shortens it until a
        // file fits: for de_AT it arrives at ostrel_de.qm. With no match load returns false, and
        // the texts stay as written in the source.
        QCOMPARE(translator.load(QLocale(locale), QStringLiteral("ostrel"), QStringLiteral("_"),
                     QStringLiteral(":/i18n")),
            found);
        if (found)
            QCOMPARE(translator.translate("VMAppController", "Quit"), QStringLiteral("Beenden"));
    }

    void menuIsGerman()
    {
        ControllerHarness h;
        // One machine is written before the start, so the menu has an entry whose name must come
        // through untranslated.
        h.fixture.writeVirtualBox({ VBoxFixture::machine(QStringLiteral("Debian"), 1) });
        VMAppController &controller = h.start();
        QStringList titles;
        const QList<QAction *> actions = controller.statusMenu()->actions();
        for (const QAction *action : actions) {
            // Hidden entries and separators are left out, which makes the comparison below one of
            // what the user sees, in order.
            if (!action->isSeparator() && action->isVisible())
                titles << action->text();
        }
        // Checked through its own accessor because it is not among the visible titles: the line is
        // there and translated, but hidden in this state.
        QCOMPARE(controller.answerLine()->text(), QStringLiteral("VirtualBox antwortet nicht"));
        QCOMPARE(titles,
            QStringList({ QStringLiteral("Debian"), QStringLiteral("VirtualBox starten"),
                QStringLiteral("Einstellungen\u2026"), QStringLiteral("Beenden") }));
        QCOMPARE(controller.vmMenuItems().at(0)->statusTip(),
            QStringLiteral("Debian (l\u00e4uft nicht)"));
        QVERIFY(h.prompts.alerts.isEmpty());
    }

    // The About text is a resource chosen by the default locale.
    void aboutTextFollowsLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("excerpt");
        QTest::newRow("de_DE") << "de_DE" << QStringLiteral("Ein Men\u00fc im Infobereich");
        QTest::newRow("de_CH") << "de_CH" << QStringLiteral("Ein Men\u00fc im Infobereich");
        QTest::newRow("en_US") << "en_US" << QStringLiteral("A tray menu");
        QTest::newRow("C") << "C" << QStringLiteral("A tray menu");
    }

    void aboutTextFollowsLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, excerpt);
        // A default-constructed QLocale is the current default, kept here for restoring.
        const QLocale previous;
        // Has to precede the open: Qt picks among the language variants of a resource by the
        // default locale at that point. The installed translator plays no part, which is why C and
        // en_US get English text here.
        QLocale::setDefault(QLocale(locale));
        QFile credits(QStringLiteral(":/Credits.html"));
        const bool opened = credits.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(credits.readAll());
        // Restored before the checks, because a failing QVERIFY returns at once and would leave
        // the wrong locale for the tests that follow.
        QLocale::setDefault(previous);
        QVERIFY(opened);
        QVERIFY2(text.contains(excerpt), qPrintable(text));
    }

    void preferencesWindowIsGerman()
    {
        const QLocale previous;
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        // The checks are spread over the whole function, and any of them may return early, so a
        // guard restores the locale on each way out.
        auto restore = qScopeGuard([&previous] { QLocale::setDefault(previous); });
        VBoxFixture fixture;
        auto store = SettingsStore::openJsonFile(fixture.ostrelSettingsPath());
        // Refers to the store, which is declared earlier and so destroyed later.
        VMPreferences prefs(*store);
        VMWindow *window = prefs.prefWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Einstellungen"));
        auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("prefTabView"));
        QVERIFY(tabs);
        QStringList tabTitles;
        for (int i = 0; i < tabs->count(); ++i)
            tabTitles << tabs->tabText(i);
        QCOMPARE(tabTitles,
            QStringList({ QStringLiteral("Maschinen"), QStringLiteral("Allgemein"),
                QStringLiteral("Hosts"), QStringLiteral("\u00dcber") }));
        auto *hostAdd = window->findChild<QPushButton *>(QStringLiteral("hostAdd"));
        QVERIFY(hostAdd);
        QCOMPARE(hostAdd->text(), QStringLiteral("Hinzuf\u00fcgen\u2026"));
        auto *explanation = window->findChild<QLabel *>(QStringLiteral("expText"));
        QVERIFY(explanation);
        // Compared up to the first colon only: the second line contains a %1 that is filled in at
        // run time. The four tabs must survive, as the column alignment is built on them.
        QVERIFY2(explanation->text().startsWith(QStringLiteral("Klicken\t\t\t\t: ")),
            qPrintable(explanation->text()));
        auto *about = window->findChild<QTextBrowser *>(QStringLiteral("aboutField"));
        QVERIFY(about);
        // Comes from the localized resource and not from the translator, so this is the check that
        // needs the default locale set above.
        QVERIFY(about->toPlainText().contains(QStringLiteral("Ein Men\u00fc im Infobereich")));
    }

    // Every translation file is complete: nothing unfinished or left over,
    // and each translation keeps the placeholders, tabs and line breaks of
    // its source.
    void translationFilesAreComplete_data()
    {
        QTest::addColumn<QString>("path");
        // The source folder is a string literal supplied by the build and joined to the path at
        // compile time. The files are read from the source tree, as the compiled .qm no longer
        // carries the unfinished marks.
        const QDir folder(QStringLiteral(OSTREL_SOURCE_DIR "/resources/translations"));
        const QStringList files = folder.entryList({ QStringLiteral("*.ts") }, QDir::Files);
        // Without this, a wrong folder would yield no rows at all and the test would have nothing
        // to check.
        QVERIFY(files.contains(QStringLiteral("ostrel_de.ts")));
        // One row for each file, so a new language is covered as soon as its .ts file is there.
        for (const QString &file : files)
            QTest::newRow(qPrintable(file)) << folder.filePath(file);
    }

    // Reads the file as a stream and remembers the latest context name and source text. That works
    // because a .ts file puts the name before its messages and the source before its translation.
    void translationFilesAreComplete()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString context;
        QString source;
        int messages = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                ++messages;
                const QString where = context + QStringLiteral(": ") + source;
                // Read before the element's text, since readElementText moves on to the end tag,
                // where the attributes are gone. A finished entry has no type; unfinished,
                // vanished and obsolete ones do.
                const QString type = xml.attributes().value(QLatin1String("type")).toString();
                QVERIFY2(type.isEmpty(), qPrintable(type + QStringLiteral(" - ") + where));
                const QString translation
                    = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                QVERIFY2(!translation.isEmpty(), qPrintable(QStringLiteral("empty - ") + where));
                // A lost %1 would drop the machine's name from a message, and an extra one would
                // appear literally on screen.
                QVERIFY2(placeholders(translation) == placeholders(source), qPrintable(where));
                QVERIFY2(translation.count(QLatin1Char('\t')) == source.count(QLatin1Char('\t')),
                    qPrintable(where));
                QVERIFY2(translation.count(QLatin1Char('\n')) == source.count(QLatin1Char('\n')),
                    qPrintable(where));
                // The ellipsis character is counted too, so three plain dots in a translation do
                // not pass for it.
                QVERIFY2(translation.count(QChar(0x2026)) == source.count(QChar(0x2026)),
                    qPrintable(where));
            }
        }
        // atEnd() is also true after a parse error, so a damaged file would otherwise end the loop
        // quietly with its remaining messages unchecked.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // A well-formed file without a single message would have passed all the checks above.
        QVERIFY(messages > 0);
    }

private:
    QTranslator m_german;
};

QTEST_MAIN(tst_Translations)
#include "tst_Translations.moc"
