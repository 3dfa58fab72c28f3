/*
 * Tests the table model behind the machine list: what its cells show, what happens to a selection
 * when the list is replaced, and which drags and drops it takes. Each test starts with five
 * machines named V to Z, loaded into a model that reads its options from a settings store in a
 * temporary home. A model tester stays attached throughout and turns a broken model rule into a
 * test failure. Drops are checked through the rowsDropped signal, because the model announces the
 * wanted move and leaves its own rows as they are.
 */
#include "VBoxFixture.h"
#include "core/RowsPayload.h"
#include "core/SettingsKeys.h"
#include "core/SettingsStore.h"
#include "ui/MachineTableModel.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QGuiApplication>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPalette>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

namespace {
// Names run on from V, so five records are V, W, X, Y and Z, with UUIDs numbered from 1: row 2 is
// X with uuidFor(3). Equal counts give equal lists, which lets the drop tests compare with a fresh
// machines(5), and a longer list begins with the same records as a shorter one.
MachineRecords machines(int count)
{
    MachineRecords records;
    for (int i = 0; i < count; ++i)
        records.append(MachineRecord(QString(QChar('V' + i)), VBoxFixture::uuidFor(i + 1)));
    return records;
}

// The bytes go in unchecked under the model's own MIME type, so that malformed payloads get as far
// as the decoder.
std::unique_ptr<QMimeData> payload(const QByteArray &bytes)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(RowsPayload::mimeType(), bytes);
    return data;
}
} // namespace

class tst_MachineTableModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsRecordEntriesByColumn();
    void nothingIsEditable();
    void hiddenMachinesAreGreyed();
    void statesAndInaccessibleMachinesAreShown();
    void outsideTextStaysPlain_data();
    void outsideTextStaysPlain();
    void setMachinesKeepsSelectedRows_data();
    void setMachinesKeepsSelectedRows();
    void dragCarriesAscendingRows();
    void drop_data();
    void drop();
    void droppedRowsAreNeverRemoved();

private:
    // The model is built on a reference to the store, and the store on a path inside the fixture.
    // The order here and in cleanup() keeps each of them alive for as long as its user.
    std::unique_ptr<VBoxFixture> m_fixture;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<MachineTableModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void tst_MachineTableModel::init()
{
    m_fixture = std::make_unique<VBoxFixture>();
    m_store = SettingsStore::openJsonFile(m_fixture->ostrelSettingsPath());
    m_model = std::make_unique<MachineTableModel>(*m_store);
    // Attached before the first setMachines(), so that filling the empty model is checked as well.
    m_tester = std::make_unique<QAbstractItemModelTester>(
        m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    m_model->setMachines(machines(5));
}

void tst_MachineTableModel::cleanup()
{
    m_tester.reset();
    m_model.reset();
    m_store.reset();
    m_fixture.reset();
}

void tst_MachineTableModel::showsRecordEntriesByColumn()
{
    QCOMPARE(m_model->rowCount(), 5);
    QCOMPARE(m_model->columnCount(), 2);
    QCOMPARE(m_model->columnKey(0), QStringLiteral("Name"));
    QCOMPARE(m_model->columnKey(1), QStringLiteral("UUID"));
    QCOMPARE(m_model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(m_model->data(m_model->index(2, 0)).toString(), QStringLiteral("X"));
    QCOMPARE(m_model->data(m_model->index(2, 1)).toString(), VBoxFixture::uuidFor(3));

    // Going down to no rows is done under the tester's eyes too.
    m_model->setMachines({});
    QCOMPARE(m_model->rowCount(), 0);
}

void tst_MachineTableModel::nothingIsEditable()
{
    const Qt::ItemFlags flags = m_model->flags(m_model->index(1, 0));
    QVERIFY(flags & Qt::ItemIsSelectable);
    QVERIFY(flags & Qt::ItemIsDragEnabled);
    QVERIFY(!(flags & Qt::ItemIsEditable));
    // Rows take drops, so that the view hands a drop onto a row to the
    // model, which refuses it, instead of turning it into one between rows.
    QVERIFY(flags & Qt::ItemIsDropEnabled);
    // The invalid index stands for the table itself. Without this flag, drops between rows or on
    // the empty space below them would be turned away.
    QVERIFY(m_model->flags(QModelIndex()) & Qt::ItemIsDropEnabled);
    // setData() must both report failure and leave the name alone: row 1 is still W.
    QVERIFY(!m_model->setData(m_model->index(1, 0), QStringLiteral("renamed")));
    QCOMPARE(m_model->data(m_model->index(1, 0)).toString(), QStringLiteral("W"));
}

void tst_MachineTableModel::hiddenMachinesAreGreyed()
{
    // The option is stored by UUID, and uuidFor(2) belongs to row 1. The spy is made after this,
    // so it counts what reload() emits: one dataChanged for the whole reload.
    m_store->setMachineOption(VBoxFixture::uuidFor(2), SettingsKeys::HideFromMenu, true);
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    m_model->reload();
    QCOMPARE(changed.size(), 1);

    for (int column = 0; column < 2; ++column) {
        const QVariant hidden = m_model->data(m_model->index(1, column), Qt::ForegroundRole);
        QVERIFY(hidden.canConvert<QColor>());
        QVERIFY(hidden.value<QColor>().isValid());
        // Row 0 is the counter-check: an invalid value leaves the colour to the view, so a machine
        // that isn't hidden looks like an ordinary row.
        QVERIFY(!m_model->data(m_model->index(0, column), Qt::ForegroundRole).isValid());
        QVERIFY(m_model->data(m_model->index(1, column), Qt::AccessibleDescriptionRole)
                    .toString()
                    .contains(QStringLiteral("hidden from menu"), Qt::CaseInsensitive));
        QVERIFY(!m_model->data(m_model->index(0, column), Qt::AccessibleDescriptionRole).isValid());
    }
}

// Each row's name cell carries its state's icon and text; an inaccessible
// machine is greyed and marked, its reason in the tooltip.
void tst_MachineTableModel::statesAndInaccessibleMachinesAreShown()
{
    const MachineRecords records = m_model->machines();
    // A copy of row 1's record, marked inaccessible. The angle brackets in the reason are there
    // for the tooltip check further down.
    RegisteredMachine gone(records.at(1));
    gone.accessible = false;
    gone.reason = QStringLiteral("Unable to find <x.vbox>");
    // One line in the form of a list of running machines, naming row 0 alone. Both looks are
    // described from this same text, so the difference between the rows comes from their own data.
    const QString running = QStringLiteral("{%1} running\n").arg(records.at(0).uuid());
    QHash<QString, MachineEntryLook> looks;
    looks.insert(records.at(0).uuid(),
        MachineEntryLook::describe(RegisteredMachine(records.at(0)), running));
    looks.insert(records.at(1).uuid(), MachineEntryLook::describe(gone, running));
    m_model->setLooks(looks);

    const QModelIndex first = m_model->index(0, 0), second = m_model->index(1, 0);
    QCOMPARE(m_model->data(first, Qt::DisplayRole).toString(), records.at(0).name());
    QCOMPARE(
        m_model->data(first, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("running"));
    QVERIFY(!m_model->data(first, Qt::ForegroundRole).isValid());
    QVERIFY(!m_model->data(first, Qt::DecorationRole).value<QIcon>().isNull());

    QCOMPARE(m_model->data(second, Qt::DisplayRole).toString(),
        records.at(1).name() + " (inaccessible)");
    QVERIFY(m_model->data(second, Qt::ForegroundRole).value<QColor>().isValid());
    // The greying covers the UUID column as well, though the icon and the suffix belong to the
    // name cell.
    QVERIFY(m_model->data(m_model->index(1, 1), Qt::ForegroundRole).value<QColor>().isValid());
    QVERIFY(
        m_model->data(second, Qt::AccessibleDescriptionRole).toString().startsWith("inaccessible"));
    const QIcon mark = m_model->data(second, Qt::DecorationRole).value<QIcon>();
    QVERIFY(!mark.isNull());
    // Different cache keys show that the two rows don't share one icon.
    QVERIFY(mark.cacheKey() != m_model->data(first, Qt::DecorationRole).value<QIcon>().cacheKey());
    // The reason is plain text inside a rich-text tooltip.
    QVERIFY(m_model->data(second, Qt::ToolTipRole).toString().contains("&lt;x.vbox&gt;"));
    // Rows without a state show none.
    QVERIFY(!m_model->data(m_model->index(2, 0), Qt::DecorationRole).isValid());

    // On a selected row the glyph is drawn in the selection's text colour,
    // not tinted into the selection's background.
    const QColor selectedText
        = QGuiApplication::palette().color(QPalette::Active, QPalette::HighlightedText);
    const QIcon icon = m_model->data(first, Qt::DecorationRole).value<QIcon>();
    // Both modes are drawn at the same size, so the loop below can compare them pixel by pixel.
    const QImage normal = icon.pixmap(QSize(16, 16), QIcon::Normal).toImage();
    const QImage selected = icon.pixmap(QSize(16, 16), QIcon::Selected).toImage();
    QCOMPARE(selected.size(), normal.size());
    // Counts the fully opaque pixels. Without the check after the loop, an empty picture would
    // pass, since it has no pixel to compare.
    int glyph = 0;
    for (int y = 0; y < selected.height(); ++y) {
        for (int x = 0; x < selected.width(); ++x) {
            const QColor pixel = selected.pixelColor(x, y);
            // Selection may change the colour but not the shape, so alpha has to match everywhere.
            // The colour is compared on opaque pixels only, as half-transparent edges lose
            // exactness when their premultiplied colour is converted back.
            QCOMPARE(pixel.alpha(), normal.pixelColor(x, y).alpha());
            if (pixel.alpha() < 255)
                continue;
            ++glyph;
            QCOMPARE(pixel.rgb(), selectedText.rgb());
        }
    }
    QVERIFY(glyph > 0);
}

void tst_MachineTableModel::outsideTextStaysPlain_data()
{
    // Each sample would come out differently if it were read as HTML: the entity, for one, would
    // shrink to "Tom & Jerry".
    QTest::addColumn<QString>("text");
    QTest::newRow("heading") << "<h1 style='color:red'>Big</h1>";
    QTest::newRow("link") << "<a href=\"file:///etc/passwd\">click</a>";
    QTest::newRow("entity") << "Tom &amp; Jerry";
    QTest::newRow("image") << "<img src=\"/usr/share/pixmaps/debian-logo.png\">";
}

void tst_MachineTableModel::outsideTextStaysPlain()
{
    // Names and reasons come from others' files: cells and tooltips show
    // them as typed.
    QFETCH(QString, text);
    // The sample goes into both the name and the reason, with the prefixes M and R to tell them
    // apart: the last check looks for "R " and so can't be met by the name.
    const MachineRecord named("M " + text, QStringLiteral("u-1"));
    m_model->setMachines({ named });
    RegisteredMachine gone(named);
    gone.accessible = false;
    gone.reason = "R " + text;
    m_model->setLooks({ { named.uuid(), MachineEntryLook::describe(gone, ToolOutput()) } });
    const QModelIndex cell = m_model->index(0, 0);
    // Only the beginning is compared, since an inaccessible machine gets a suffix after its name.
    QVERIFY(m_model->data(cell, Qt::DisplayRole).toString().startsWith(named.name()));
    for (int column = 0; column < 2; ++column) {
        // The tooltip is parsed as rich text, as a view would do it, and written out again. Live
        // markup would come back as a real image or link tag, while escaped text comes back as
        // &lt;img or &lt;a and doesn't match.
        QTextDocument shown;
        shown.setHtml(m_model->data(m_model->index(0, column), Qt::ToolTipRole).toString());
        QVERIFY(!shown.toPlainText().isEmpty());
        QVERIFY2(!shown.toHtml().contains("<img") && !shown.toHtml().contains("<a "),
            qPrintable(shown.toHtml()));
    }
    QTextDocument tip;
    tip.setHtml(m_model->data(cell, Qt::ToolTipRole).toString());
    // After parsing, the reason must read character for character as it was typed, tags and
    // entities included.
    QVERIFY2(tip.toPlainText().contains("R " + text), qPrintable(tip.toPlainText()));
}

void tst_MachineTableModel::setMachinesKeepsSelectedRows_data()
{
    QTest::addColumn<int>("newCount");
    QTest::addColumn<QList<int>>("selectedAfter");

    // Rows 1 and 3 are selected beforehand in a table of five. With two rows left, row 3 no longer
    // exists and its selection goes with it, while row 1 stays selected.
    QTest::newRow("same rows") << 5 << QList<int> { 1, 3 };
    QTest::newRow("more rows") << 7 << QList<int> { 1, 3 };
    QTest::newRow("fewer rows") << 2 << QList<int> { 1 };
    QTest::newRow("no rows") << 0 << QList<int> {};
}

void tst_MachineTableModel::setMachinesKeepsSelectedRows()
{
    QFETCH(int, newCount);
    QFETCH(QList<int>, selectedAfter);

    // A selection model drops its selection when its model is reset, so these rows pass only if
    // setMachines() changes the table in some gentler way.
    QItemSelectionModel selection(m_model.get());
    for (int row : { 1, 3 })
        selection.select(
            m_model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_model->setMachines(machines(newCount));

    QCOMPARE(m_model->rowCount(), newCount);
    QList<int> rows;
    for (const QModelIndex &index : selection.selectedRows())
        rows.append(index.row());
    // selectedRows() promises no order, so the rows are sorted before the comparison.
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows, selectedAfter);
}

void tst_MachineTableModel::dragCarriesAscendingRows()
{
    // Two cells from each of rows 3 and 0, out of order. The payload has to name each row once, in
    // ascending order: 0, 3.
    const QModelIndexList indexes { m_model->index(3, 1), m_model->index(0, 0),
        m_model->index(3, 0), m_model->index(0, 1) };
    // mimeData() hands ownership to the caller, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(m_model->mimeData(indexes));
    QVERIFY(data);
    QCOMPARE(m_model->mimeTypes(), QStringList { RowsPayload::mimeType() });
    // The second argument is the number of rows in the table; a payload naming a row beyond it is
    // refused, as row 7 of 5 is in the drop tests.
    const auto rows = RowsPayload::decode(data->data(RowsPayload::mimeType()), 5);
    QVERIFY(rows);
    QCOMPARE(*rows, (QList<int> { 0, 3 }));
}

void tst_MachineTableModel::drop_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("onRow"); // -1: between rows
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("expectedP"); // -1: refused

    // W is row 1 and Y is row 3 of V, W, X, Y, Z.
    const QByteArray w = RowsPayload::encode({ 1 });
    const QByteArray wy = RowsPayload::encode({ 1, 3 });
    const int copy = Qt::CopyAction;
    // The drop row is a gap counted in the table as it stands, before anything is taken out: 0 is
    // above V, 3 is above Y, 5 is after Z. The signal passes that number on unchanged, so W above
    // Y gives 3 and not 2.
    QTest::newRow("W above Y") << w << 3 << -1 << copy << 3;
    QTest::newRow("W to the top") << w << 0 << -1 << copy << 0;
    QTest::newRow("W after the last row") << w << 5 << -1 << copy << 5;
    // A view reports empty space as row -1 without a parent, which the model turns into the gap
    // after the last row, 5.
    QTest::newRow("W on empty space appends") << w << -1 << -1 << copy << 5;
    QTest::newRow("W and Y above Z") << wy << 4 << -1 << copy << 4;
    // Gaps 1 and 2 lie directly above and below W, so neither would move it, and the model refuses
    // both.
    QTest::newRow("W above itself") << w << 1 << -1 << copy << -1;
    QTest::newRow("W below itself") << w << 2 << -1 << copy << -1;
    QTest::newRow("W and Y between them") << wy << 2 << -1 << copy << -1;
    // A drop onto a row comes as row -1 with that row as the parent, which sets it apart from
    // empty space.
    QTest::newRow("W onto Y") << w << -1 << 3 << copy << -1;
    QTest::newRow("move action") << w << 3 << -1 << int(Qt::MoveAction) << -1;
    QTest::newRow("garbage") << QByteArray("not rows") << 3 << -1 << copy << -1;
    QTest::newRow("empty payload") << RowsPayload::encode({}) << 3 << -1 << copy << -1;
    QTest::newRow("row outside the table") << RowsPayload::encode({ 7 }) << 3 << -1 << copy << -1;
    QTest::newRow("no data") << QByteArray() << 3 << -1 << copy << -1;
}

void tst_MachineTableModel::drop()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, row);
    QFETCH(int, onRow);
    QFETCH(int, action);
    QFETCH(int, expectedP);

    auto data = payload(bytes);
    const QModelIndex parent = onRow >= 0 ? m_model->index(onRow, 0) : QModelIndex();
    const auto dropAction = Qt::DropAction(action);
    QSignalSpy dropped(m_model.get(), &MachineTableModel::rowsDropped);

    // The answer given while hovering and the one given at the drop must agree, or a view would
    // offer a drop that then fails.
    QCOMPARE(m_model->canDropMimeData(data.get(), dropAction, row, 0, parent), expectedP >= 0);
    QCOMPARE(m_model->dropMimeData(data.get(), dropAction, row, 0, parent), expectedP >= 0);
    if (expectedP < 0) {
        QCOMPARE(dropped.size(), 0);
    } else {
        // Exactly one signal after both calls: asking whether a drop is possible must not announce
        // one.
        QCOMPARE(dropped.size(), 1);
        // The first argument holds the dragged rows, the second the gap they are to go to.
        QCOMPARE(dropped.at(0).at(0).value<QList<int>>(),
            RowsPayload::decode(bytes, 5).value_or(QList<int>()));
        QCOMPARE(dropped.at(0).at(1).toInt(), expectedP);
    }
    // The model never moves rows by itself: that is the receiver's job.
    QCOMPARE(m_model->machines(), machines(5));
}

void tst_MachineTableModel::droppedRowsAreNeverRemoved()
{
    // The drag ends as a copy, so a view never follows it with removeRows();
    // and if one did, the model would refuse.
    QCOMPARE(m_model->supportedDragActions(), Qt::DropActions(Qt::CopyAction));
    QCOMPARE(m_model->supportedDropActions(), Qt::DropActions(Qt::CopyAction));
    // Row 1 exists, so the refusal is not a matter of range.
    QVERIFY(!m_model->removeRows(1, 1));
    QCOMPARE(m_model->machines(), machines(5));
}

// Icons and the palette need a GUI application, so the guiless main used for plain file tests
// won't do here.
QTEST_MAIN(tst_MachineTableModel)
#include "tst_MachineTableModel.moc"
