#pragma once
// What the tables of the server browsers share (the SFTP and the object-store
// tables): how the table is set up, the row the keys act on, and showing the
// model's selection. Main thread only.

#include "app/filelist/KeyHandlingTableView.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/WindowsHeaderView.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QList>
#include <QPalette>
#include <QSet>

namespace ServerTable {

// Whole rows, several at once, selected; no editing, sorting or grid; rows of
// one fixed height; the themed header, `headerHeight` high, whose sections
// the user may resize (not narrower than `minimumColumnWidth`) but not click
// or move; the surface colour; drops taken anywhere, nothing dragged out.
// Gives the header, for the caller's columns.
inline WindowsHeaderView* setUp(KeyHandlingTableView& table, int rowHeight, int headerHeight,
                                int minimumColumnWidth)
{
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setSelectionMode(QAbstractItemView::ExtendedSelection);
    table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    table.setSortingEnabled(false);
    table.setShowGrid(false);
    table.setWordWrap(false);
    table.setFrameShape(QFrame::NoFrame);
    table.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table.verticalHeader()->hide();
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.verticalHeader()->setDefaultSectionSize(rowHeight);
    table.verticalHeader()->setMinimumSectionSize(rowHeight);

    auto* header = new WindowsHeaderView(&table);
    table.setHorizontalHeader(header);
    header->setFixedHeight(headerHeight);
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(minimumColumnWidth);
    header->setSectionResizeMode(QHeaderView::Interactive);

    const bool dark = RuduzovaPalette::drawsDark();
    QPalette colors = table.palette();
    colors.setColor(QPalette::Base, RuduzovaPalette::current().surface.resolved(dark));
    table.setPalette(colors);
    table.viewport()->setAutoFillBackground(true);

    table.setAcceptDrops(true);
    table.viewport()->setAcceptDrops(true);
    table.setDragEnabled(false);
    table.setDragDropMode(QAbstractItemView::DropOnly);
    table.setDropIndicatorShown(false);
    return header;
}

// The row the keys act on: the current row when it is selected, else the
// last selected one; -1 when there is none among the `rowCount` rows.
inline int keyRow(const KeyHandlingTableView& table, qsizetype rowCount)
{
    const QList<int> selected = table.selectedRowList();
    int row = -1;
    if (table.currentIndex().isValid() && selected.contains(table.currentIndex().row()))
        row = table.currentIndex().row();
    else if (!selected.isEmpty())
        row = selected.last();
    return row >= 0 && row < rowCount ? row : -1;
}

// Selects exactly `rows`, each whole, unless that is what the table shows.
inline void select(KeyHandlingTableView& table, const QSet<int>& rows)
{
    const QList<int> shown = table.selectedRowList();
    if (QSet<int>(shown.begin(), shown.end()) == rows)
        return;
    QAbstractItemModel* model = table.model();
    QItemSelection selection;
    for (const int row : rows)
        selection.select(model->index(row, 0), model->index(row, model->columnCount() - 1));
    table.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace ServerTable
