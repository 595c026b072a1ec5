/*
 * Shows a document's markers as table rows and reports the one the user activates. Fill rebuilds
 * the whole table on each call, and the marker id stored in a row's name cell is what ties that
 * row to its marker. Activating a row passes that id to the jump handler, and Fill uses the same
 * id to find the current row again after a rebuild.
 */
#include "docwindow/TMarkerList.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/TTime.h"
#include "wave/TRiffWave.h"

namespace {

QString TimeText(const TTime& time)
{
    return QString::fromStdString(time.ToString()).trimmed();
}

QString FramesText(std::int64_t frames)
{
    // A negative count shows as 0; cast unclamped, -1 would become 18446744073709551615.
    return QString::fromStdString(PrintGrouped64(static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0))));
}

} // namespace

TMarkerList::TMarkerList(QWidget* parent) : QDialog(parent)
{
    setObjectName("TMarkerList");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    table = new QTreeWidget(this);
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true);
    table->setAllColumnsShowFocus(true);
    // The labels must stand in the order of the column enum, which the cells are filled by.
    table->setHeaderLabels({"Name", "Start", "Start (frames)", "End", "End (frames)", "Length", "Length (frames)"});
    table->header()->setStretchLastSection(false);
    table->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    for (int c = StartColumn; c <= LengthFramesColumn; ++c)
        table->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(table);
    connect(table, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        // The handler is looked up at each activation, so it may be set after construction; with
        // none set, nothing happens.
        if (item && onJump)
            onJump(item->data(NameColumn, Qt::UserRole).toUInt());
    });
    resize(640, 320);
}

void TMarkerList::Fill(const std::vector<TMarker>& markers, const TRiffWave& document)
{
    // The row the user stood on stays current when it is still there.
    const QTreeWidgetItem* current = table->currentItem();
    // Read before clear(), which deletes the items; 0 when no row is current.
    const std::uint32_t currentId = current ? current->data(NameColumn, Qt::UserRole).toUInt() : 0;
    table->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(markers.size()));
    QTreeWidgetItem* keep = nullptr;
    for (const TMarker& m : markers) {
        auto* row = new QTreeWidgetItem;
        row->setText(NameColumn, QString::fromStdString(m.Name));
        row->setData(NameColumn, Qt::UserRole, m.Id);
        row->setText(StartColumn, TimeText(document.SampleToTime(m.Start)));
        row->setText(StartFrameColumn, FramesText(m.Start));
        // A marker that is no region leaves its last four cells empty.
        if (m.IsRegion()) {
            row->setText(EndColumn, TimeText(document.SampleToTime(m.Last())));
            row->setText(EndFrameColumn, FramesText(m.Last()));
            row->setText(LengthColumn, TimeText(document.SampleToTime(static_cast<std::int32_t>(m.Length))));
            row->setText(LengthFramesColumn, FramesText(m.Length));
        }
        for (int c = StartColumn; c <= LengthFramesColumn; ++c)
            row->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        if (m.Id == currentId)
            keep = row;
        rows.push_back(row);
    }
    table->addTopLevelItems(rows);
    // Only now do the rows belong to the table, which making one current requires. This doesn't
    // activate it, so a refill causes no jump.
    if (keep)
        table->setCurrentItem(keep);
    for (int c = StartColumn; c <= LengthFramesColumn; ++c)
        table->resizeColumnToContents(c);
}

std::vector<QString> TMarkerList::RowTexts(int row) const
{
    std::vector<QString> texts;
    // A row out of range gives no item, hence an empty list.
    if (const QTreeWidgetItem* item = table->topLevelItem(row))
        for (int c = 0; c < table->columnCount(); ++c)
            texts.push_back(item->text(c));
    return texts;
}
