/*
 * Checks the decisions around starting and stopping a machine: the arguments of the start command,
 * whether a click on stop switches to the machine or shows the stop dialog, and what the rows of
 * that dialog stand for. Start arguments, windowlessness and the preset row are read from
 * per-machine options in a settings file that init() creates anew for each table row. The other
 * functions are pure and get their input directly. Several rows store values of the wrong type or
 * range, which must act like a missing option.
 */
#include "core/MachineCommands.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString uuid = QStringLiteral("623842dc-0947-4143-aa4e-7d180c5eb348");
// Belongs to a second machine whose options are set in init() and must have no effect.
const QString otherUuid = QStringLiteral("0ac5b1ed-af7d-48ba-85e6-3ba7091d2d35");
} // namespace

class tst_StartStopDecisions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowOptions_data();
    void windowOptions();
    void decide_data();
    void decide();
    void shutdownRows_data();
    void shutdownRows();
    void rowsOutsideTheChoiceHaveNoCommand();
    void presetRow_data();
    void presetRow();

private:
    // An invalid QVariant leaves the option out.
    void setOption(QLatin1StringView key, const QVariant &value);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_store;
};

void tst_StartStopDecisions::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = SettingsStore::openJsonFile(m_dir->filePath(QStringLiteral("ostrel.json")));
    QVERIFY(m_store);
    // Another machine's options must never leak into this one's.
    m_store->setMachineOption(otherUuid, SettingsKeys::RemoteDesktop, true);
    // Both values differ from the defaults. A lookup that ignored the UUID would give a "vrdp"
    // start and row 2, where tests without own options expect a plain start and row 0.
    m_store->setMachineOption(otherUuid, SettingsKeys::ShutdownOption, 2);
}

void tst_StartStopDecisions::cleanup()
{
    // The store has to go before the folder that holds its file.
    m_store.reset();
    m_dir.reset();
}

// Leaving an option out and storing false are separate cases, and the tables cover both:
// QVariant() writes nothing, QVariant(false) writes an entry.
void tst_StartStopDecisions::setOption(QLatin1StringView key, const QVariant &value)
{
    if (value.isValid())
        m_store->setMachineOption(uuid, key, value);
}

void tst_StartStopDecisions::windowOptions_data()
{
    QTest::addColumn<QVariant>("remoteDesktop");
    QTest::addColumn<QVariant>("headless");
    QTest::addColumn<QStringList>("startArguments");
    QTest::addColumn<bool>("windowless");

    const QStringList plain { "startvm", uuid };
    // The type goes between the verb and the UUID, and the comparison of the whole list fixes that
    // order.
    const QStringList vrdp { "startvm", "--type", "vrdp", uuid };
    const QStringList headless { "startvm", "--type", "headless", uuid };
    QTest::newRow("no options") << QVariant() << QVariant() << plain << false;
    QTest::newRow("both false") << QVariant(false) << QVariant(false) << plain << false;
    QTest::newRow("headless") << QVariant() << QVariant(true) << headless << true;
    QTest::newRow("remote desktop") << QVariant(true) << QVariant(false) << vrdp << true;
    QTest::newRow("remote desktop alone") << QVariant(true) << QVariant() << vrdp << true;
    // Only one "--type" may appear, so headless is dropped when both options are true.
    QTest::newRow("both true: remote desktop wins")
        << QVariant(true) << QVariant(true) << vrdp << true;
    // QVariant would convert this text to true, so the code has to check the stored type and not
    // just call toBool().
    QTest::newRow("string is not a boolean") << QVariant("true") << QVariant() << plain << false;
}

void tst_StartStopDecisions::windowOptions()
{
    QFETCH(QVariant, remoteDesktop);
    QFETCH(QVariant, headless);
    QFETCH(QStringList, startArguments);
    QFETCH(bool, windowless);
    setOption(SettingsKeys::RemoteDesktop, remoteDesktop);
    setOption(SettingsKeys::Headless, headless);

    // The options that add "--type" to the start are the ones that leave no window.
    QCOMPARE(StartCommand::startArguments(*m_store, uuid), startArguments);
    // Start arguments and windowlessness are tested on the same stored options, so the two cannot
    // drift apart unnoticed.
    QCOMPARE(StopDecision::isWindowless(*m_store, uuid), windowless);
}

// For a machine with a window, the dialog appears when exactly one of option and modifier is true.
// The modifier thus reverses the option: true and true gives the switch, true and false the
// dialog.
void tst_StartStopDecisions::decide_data()
{
    QTest::addColumn<bool>("showStopDialog");
    QTest::addColumn<bool>("alternateHeld");
    QTest::addColumn<bool>("windowless");
    QTest::addColumn<StopAction>("expected");

    const auto sw = StopAction::SwitchToMachine;
    const auto dlg = StopAction::ShowStopDialog;
    QTest::newRow("default click") << false << false << false << sw;
    QTest::newRow("default, alternate click") << false << true << false << dlg;
    QTest::newRow("dialog option, click") << true << false << false << dlg;
    QTest::newRow("dialog option, alternate click") << true << true << false << sw;
    // A windowless machine gets the dialog whatever the option and modifier.
    for (const bool show : { false, true }) {
        // Covers all four combinations, and the two numbers in the row name keep the names
        // distinct.
        for (const bool held : { false, true }) {
            QTest::addRow("windowless, option %d, alternate %d", show, held)
                << show << held << true << dlg;
        }
    }
}

void tst_StartStopDecisions::decide()
{
    QFETCH(bool, showStopDialog);
    QFETCH(bool, alternateHeld);
    QFETCH(bool, windowless);
    QFETCH(StopAction, expected);

    QCOMPARE(StopDecision::decide(showStopDialog, alternateHeld, windowless), expected);
}

// The row number is also the value stored as the shutdown option, so reordering the rows would
// change the meaning of saved settings.
void tst_StartStopDecisions::shutdownRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("progress");

    // Each progress text ends in the single character U+2026.
    QTest::newRow("save state") << 0 << "savestate" << QStringLiteral("Saving state\u2026");
    QTest::newRow("ACPI power button")
        << 1 << "acpipowerbutton" << QStringLiteral("Sending shutdown signal\u2026");
    QTest::newRow("power off") << 2 << "poweroff" << QStringLiteral("Powering machine off\u2026");
}

void tst_StartStopDecisions::shutdownRows()
{
    QFETCH(int, row);
    QFETCH(QString, word);
    QFETCH(QString, progress);

    QCOMPARE(ShutdownOption::commandWord(row), word);
    QCOMPARE(ShutdownOption::progressText(row), progress);
    // Unlike the start command with a type, the UUID comes before the final word here.
    QCOMPARE(ShutdownOption::stopArguments(uuid, row), QStringList({ "controlvm", uuid, word }));
}

void tst_StartStopDecisions::rowsOutsideTheChoiceHaveNoCommand()
{
    // -1 and 3 lie directly outside the valid range of 0 to 2, and 100 lies far from it.
    for (const int row : { -1, 3, 100 }) {
        QVERIFY(!ShutdownOption::isValidRow(row));
        QVERIFY(ShutdownOption::commandWord(row).isEmpty());
        QVERIFY(ShutdownOption::progressText(row).isEmpty());
        // An empty list keeps a bad row from becoming a "controlvm" command that lacks its last
        // word.
        QVERIFY(ShutdownOption::stopArguments(uuid, row).isEmpty());
    }
}

// Whatever is not a whole number from 0 to 2 falls back to row 0, saving the state, which is the
// row that loses no work.
void tst_StartStopDecisions::presetRow_data()
{
    QTest::addColumn<bool>("hasOptions");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");

    // The other machine still has 2 stored, so 0 also shows that its value is not picked up.
    QTest::newRow("no machine options") << false << QVariant() << 0;
    QTest::newRow("options without the key") << true << QVariant() << 0;
    QTest::newRow("save state") << true << QVariant(0) << 0;
    QTest::newRow("ACPI") << true << QVariant(1) << 1;
    QTest::newRow("power off") << true << QVariant(2) << 2;
    QTest::newRow("too large") << true << QVariant(3) << 0;
    QTest::newRow("negative") << true << QVariant(-1) << 0;
    // The text would convert to the valid row 2, so the expected 0 shows that the type is checked
    // before the value.
    QTest::newRow("string") << true << QVariant("2") << 0;
    QTest::newRow("dictionary") << true << QVariant(QVariantMap { { "row", 2 } }) << 0;
}

void tst_StartStopDecisions::presetRow()
{
    QFETCH(bool, hasOptions);
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    // Storing an unrelated option gives the machine an entry without the shutdown key, which
    // differs from having no entry at all.
    if (hasOptions)
        m_store->setMachineOption(uuid, SettingsKeys::MachineName, QStringLiteral("Debian 12"));
    setOption(SettingsKeys::ShutdownOption, stored);

    QCOMPARE(ShutdownOption::presetRow(*m_store, uuid), expected);
}

// Needs no display, since the decisions are tested without widgets.
QTEST_GUILESS_MAIN(tst_StartStopDecisions)
#include "tst_StartStopDecisions.moc"
