/*
 * Shows the groups of identical files as a two-level tree, with a title row per group and a
 * checkable row per file, and turns clicks and keys into calls on the model. The model holds the
 * truth: its three signals lead to rebuild(), refreshMarks() and refreshState(), which copy its
 * state into the widgets. A tick goes the other way, through itemChanged to setMarked(), and comes
 * back as marksChanged. While the view itself writes to rows, updating_ keeps those writes from
 * being taken for ticks. Showing the view starts the first search and hiding it stops a running
 * one.
 */
#include "DuplicatesView.h"

#include "DuplicateRowDelegate.h"
#include "app/looks/MiddleElidedLabel.h"
#include "app/looks/OneLineText.h"

#include "app/localization/Localization.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/StyledIcon.h"
#include "app/looks/SymbolImage.h"
#include "app/platform/ShowInFileManager.h"
#include "app/window/TabTitle.h"
#include "core/localization/ByteCount.h"
#include "core/localization/TextFormat.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Holds a file row's URL. Titles have none, so an empty URL tells a title from a file. It must
// differ from DuplicateRowDelegate::folderRole, which sits on the same column.
constexpr int duplicatesFileRole = Qt::UserRole + 1;

// Picks the light or dark variant by the look in force at the call.
QColor duplicatesRoleColor(PaletteColor::Role role)
{
    return PaletteColor::system(role).resolved(RuduzovaPalette::drawsDark());
}

// Changes one colour in a copy of the widget's palette, so its other colours stay. WindowText is
// what a QLabel draws its text with.
void duplicatesSetTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// The list as the keyboard uses it: the arrows walk the files and pass over
// the groups' titles, Space turns the current file's mark on and off (the
// delegate's own check toggle), Return shows the current file.
class DuplicatesList : public QTreeWidget {
public:
    std::function<void(const QUrl& file)> onReturn;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        // Enter on the number pad arrives with KeypadModifier set, so that one is masked out;
        // Return with Shift, Ctrl or the like goes to the base class.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter)
            && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (QTreeWidgetItem* item = currentItem(); item && item->parent() && onReturn)
                onReturn(item->data(DuplicatesView::nameColumn, duplicatesFileRole).toUrl());
            // Taken even when no file is current, so the base class does not also treat the key as
            // an activation.
            event->accept();
            return;
        }
        // The base class moves the current row first and passTitle() then corrects where it
        // landed. Home counts as a move down: it lands on the first title and goes on to the first
        // file. A key that leaves a file current changes nothing.
        QTreeWidget::keyPressEvent(event);
        passTitle(key == Qt::Key_Up || key == Qt::Key_PageUp);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QTreeWidget::focusInEvent(event);
        // Coming into the list puts the keyboard on a file at once, so Space and Return have
        // something to act on.
        passTitle(false);
    }

private:
    // A group's title is no stop: the current row goes on the way the key
    // went, or the other way at either end.
    void passTitle(bool up)
    {
        QTreeWidgetItem* item = currentItem();
        if (!item && topLevelItemCount() > 0)
            item = topLevelItem(0);
        if (!item || item->parent())
            return;
        // With files A1, A2 and B1, B2 in two groups, Down from A2 lands on B's title and goes on
        // to B1, and Up from B1 ends on A2. Up from A1 lands on the first title with nothing above
        // it, so the other direction is tried and A1 is current again.
        QTreeWidgetItem* next = up ? itemAbove(item) : itemBelow(item);
        if (!next || !next->parent())
            next = up ? itemBelow(item) : itemAbove(item);
        if (next && next->parent())
            setCurrentItem(next);
    }
};

} // namespace

// Builds the widgets from top to bottom, then connects them, then fills them from the model. The
// connections come after the widgets because the refresh methods use nearly all of them without a
// null check.
DuplicatesView::DuplicatesView(DuplicatesModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    // The view takes ownership: the model is deleted with it, which also cancels a running search.
    model_->setParent(this);
    // A default only: reveal() reads the member at each call, so a handler set later takes effect.
    showInFileManager = showItemsInApp;
    setMinimumSize(620, 420);
    const QColor secondary = duplicatesRoleColor(PaletteColor::Role::secondaryLabel);
    const QColor orange = duplicatesRoleColor(PaletteColor::Role::orange);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(styledIcon(model_->folder()).pixmap(20, 20));
    header->addWidget(icon);
    header->addWidget(new MiddleElidedLabel(TabTitle::abbreviatedPath(model_->folder().toLocalFile())), 1);
    spinner_ = new QProgressBar;
    // A range of 0 to 0 turns the bar into a busy indicator; the number of files to compare is not
    // known ahead, so progress_ shows a plain count beside it.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 10);
    header->addWidget(spinner_);
    progress_ = new QLabel;
    duplicatesSetTextColor(progress_, secondary);
    header->addWidget(progress_);
    stop_ = new QPushButton(localized(u"Stop"_s));
    header->addWidget(stop_);
    scanAgain_ = new QPushButton(localized(u"Scan Again"_s));
    header->addWidget(scanAgain_);
    stack->addLayout(header);

    body_ = new QStackedWidget;
    auto* list = new DuplicatesList;
    // Return on a file does the same as a click on its magnifying glass.
    list->onReturn = [this](const QUrl& file) { reveal(file); };
    list_ = list;
    list_->setColumnCount(2);
    list_->setItemDelegate(new DuplicateRowDelegate(list_));
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    // Together with expandAll() in rebuild() this keeps the groups open. passTitle() relies on
    // that: a closed group would have no file right below its title.
    list_->setItemsExpandable(false);
    // One row at a time shows where the keyboard is.
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFocusPolicy(Qt::StrongFocus);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setIconSize(QSize(16, 16));
    list_->setFont(systemFont(12));
    // Otherwise the last column, the magnifying glass, would take the spare width that belongs to
    // the name.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(nameColumn, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(revealColumn, QHeaderView::Fixed);
    list_->header()->resizeSection(revealColumn, 28);
    body_->addWidget(list_);
    empty_ = new QLabel(localized(u"No duplicate files found."_s));
    empty_->setAlignment(Qt::AlignCenter);
    duplicatesSetTextColor(empty_, secondary);
    body_->addWidget(empty_);
    stack->addWidget(body_, 1);

    // One label for two notes, the groups left alone and the marked copies that had changed;
    // refreshState() puts them together.
    leftAlone_ = new QLabel;
    leftAlone_->setFont(systemFont(12));
    leftAlone_->setWordWrap(true);
    duplicatesSetTextColor(leftAlone_, orange);
    stack->addWidget(leftAlone_);

    snapshots_ = new QLabel(localized(u"Backup snapshots were left out: they are read-only."_s));
    snapshots_->setFont(systemFont(12));
    snapshots_->setWordWrap(true);
    duplicatesSetTextColor(snapshots_, secondary);
    stack->addWidget(snapshots_);

    auto* footer = new QHBoxLayout;
    markedText_ = new QLabel;
    markedText_->setFont(systemFont(12));
    duplicatesSetTextColor(markedText_, secondary);
    footer->addWidget(markedText_);
    // Wraps symbol and text so that one setVisible() call shows or hides both.
    warning_ = new QWidget;
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(4);
    auto* warningSymbol = new QLabel;
    warningSymbol->setPixmap(QPixmap::fromImage(SymbolImage::tinted(u"exclamationmark.triangle.fill"_s, QSize(14, 14), orange)));
    warningText_ = new QLabel(localized(u"Keep at least one copy in each group."_s));
    warningText_->setFont(systemFont(12));
    duplicatesSetTextColor(warningText_, orange);
    warningRow->addWidget(warningSymbol);
    warningRow->addWidget(warningText_);
    footer->addWidget(warning_);
    footer->addStretch();
    trash_ = new QPushButton(localized(u"Move Marked to Trash"_s));
    trash_->setFont(systemFont(12));
    footer->addWidget(trash_);
    stack->addLayout(footer);

    connect(stop_, &QPushButton::clicked, model_, &DuplicatesModel::stop);
    connect(scanAgain_, &QPushButton::clicked, model_, &DuplicatesModel::scan);
    connect(trash_, &QPushButton::clicked, model_, &DuplicatesModel::moveMarkedToTrash);
    // itemChanged comes for every change to a row's data, be it text, icon or check mark, and also
    // when the view makes it. The handler therefore passes on only changes to the name column of a
    // file row made outside the view's own updates. setMarked() ignores a state the model already
    // has.
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        const QUrl file = item->data(nameColumn, duplicatesFileRole).toUrl();
        if (updating_ || column != nameColumn || file.isEmpty())
            return;
        model_->setMarked(file, item->checkState(nameColumn) == Qt::Checked);
    });
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        const QUrl file = item->data(nameColumn, duplicatesFileRole).toUrl();
        if (column == revealColumn && !file.isEmpty())
            reveal(file);
    });
    connect(model_, &DuplicatesModel::groupsChanged, this, &DuplicatesView::rebuild);
    connect(model_, &DuplicatesModel::marksChanged, this, &DuplicatesView::refreshMarks);
    connect(model_, &DuplicatesModel::stateChanged, this, &DuplicatesView::refreshState);
    // No signal has come yet, so the first fill is done by hand; it also hides the widgets that
    // have nothing to say.
    rebuild();
}

// Does nothing when no handler is set, as calling an empty one would fail.
void DuplicatesView::reveal(const QUrl& file)
{
    if (showInFileManager)
        showInFileManager({file});
}

bool DuplicatesView::showsList() const
{
    return body_->currentWidget() == list_;
}

// Searches the tree row by row and gives null for a file that is not listed. The pointer is good
// only until the next rebuild(), which deletes the rows.
QTreeWidgetItem* DuplicatesView::row(const QUrl& file) const
{
    for (int g = 0; g < list_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = list_->topLevelItem(g);
        for (int f = 0; f < group->childCount(); ++f)
            if (group->child(f)->data(nameColumn, duplicatesFileRole).toUrl() == file)
                return group->child(f);
    }
    return nullptr;
}

// Throws all rows away and makes them anew, so the current row is lost as well. The order of
// groups and files is the model's.
void DuplicatesView::rebuild()
{
    updating_ = true;
    list_->clear();
    const QIcon revealIcon = SymbolImage::icon(u"magnifyingglass.circle"_s);
    QFont headerFont = systemFont(12, QFont::DemiBold);
    for (const DuplicateGroup& group : model_->groups()) {
        auto* section = new QTreeWidgetItem(list_);
        // Enabled but neither selectable nor checkable: a title takes no mark of its own.
        section->setFlags(Qt::ItemIsEnabled);
        section->setText(nameColumn, TextFormat::format(localized(u"%ld copies · %@ each · %@ reclaimable"_s),
                                                        {qlonglong(group.files.size()), ByteCount::fileStyle(group.size),
                                                         ByteCount::fileStyle(group.reclaimableBytes())}));
        section->setFont(nameColumn, headerFont);
        // Works only on an item that is already in a tree, which the constructor above has seen
        // to.
        section->setFirstColumnSpanned(true);
        // Room above each section's title, which sits on its first row.
        section->setSizeHint(nameColumn, QSize(0, 30));
        section->setTextAlignment(nameColumn, Qt::AlignLeft | Qt::AlignBottom);
        for (const QUrl& file : group.files) {
            auto* item = new QTreeWidgetItem(section);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            // The row is known by this URL, not by its text, which oneLineText() may have altered.
            item->setData(nameColumn, duplicatesFileRole, file);
            // One line each, the name and its folder: a line break or a tab shows as its mark.
            item->setText(nameColumn, oneLineText(file.fileName()));
            item->setIcon(nameColumn, styledIcon(file));
            const QString folder = TabTitle::abbreviatedPath(file.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash).toLocalFile());
            item->setData(nameColumn, DuplicateRowDelegate::folderRole, oneLineText(folder));
            item->setToolTip(nameColumn, file.toLocalFile());
            item->setIcon(revealColumn, revealIcon);
            item->setToolTip(revealColumn, localized(u"Show in File Manager"_s));
            // Setting a state, even Unchecked, is what gives the row its check box.
            item->setCheckState(nameColumn, model_->isMarked(file) ? Qt::Checked : Qt::Unchecked);
        }
    }
    list_->expandAll();
    // Cleared before the refreshes, since refreshMarks() sets and clears the same flag itself. It
    // is no counter: a call to refreshMarks() during the fill would end the protection too early.
    updating_ = false;
    refreshMarks();
    refreshState();
}

// Brings check boxes, total, warning and button in line with the model. It also runs after the
// user's own tick, when that row already agrees and only the rest has to follow.
void DuplicatesView::refreshMarks()
{
    updating_ = true;
    for (int g = 0; g < list_->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = list_->topLevelItem(g);
        for (int f = 0; f < group->childCount(); ++f) {
            QTreeWidgetItem* item = group->child(f);
            const Qt::CheckState state =
                model_->isMarked(item->data(nameColumn, duplicatesFileRole).toUrl()) ? Qt::Checked : Qt::Unchecked;
            // Rows that already agree are left alone, which spares a change signal and a repaint
            // for each.
            if (item->checkState(nameColumn) != state)
                item->setCheckState(nameColumn, state);
        }
    }
    updating_ = false;
    // Two marked files in a group whose files have 5000 bytes each count as 2 marked and 10000
    // bytes.
    markedText_->setText(TextFormat::format(localized(u"%ld marked · %@"_s),
                                            {qlonglong(model_->marked().size()), ByteCount::fileStyle(model_->markedBytes())}));
    warning_->setVisible(model_->hasFullyMarkedGroup());
    trash_->setEnabled(model_->canMoveMarkedToTrash());
}

void DuplicatesView::refreshState()
{
    const bool scanning = model_->isScanning();
    spinner_->setVisible(scanning);
    progress_->setVisible(scanning);
    progress_->setText(localizedFormat(u"Comparing %ld files…"_s, {qlonglong(model_->hashedCount())}));
    stop_->setVisible(scanning);
    // Takes turns with Stop, so just one of the two buttons is there at a time.
    scanAgain_->setVisible(!scanning);
    // Until a first search has finished the list is shown though it is empty, so a new window does
    // not claim that nothing was found. The casts give both branches one type, which ?: needs.
    body_->setCurrentWidget(!model_->hasScanned() || !model_->groups().isEmpty() ? static_cast<QWidget*>(list_)
                                                                                   : static_cast<QWidget*>(empty_));
    // Set here as well as in refreshMarks(): the answer depends on the marks and also on whether a
    // search or a move is running, and those changes come with different signals.
    trash_->setEnabled(model_->canMoveMarkedToTrash());
    // Each group left alone by its copy to keep: the first unmarked file.
    // Names on one line each (a line break as its mark): the note's own
    // line breaks part its sentences.
    QStringList names;
    for (const DuplicateGroup& group : model_->leftAlone()) {
        const auto kept = std::find_if(group.files.cbegin(), group.files.cend(),
                                       [this](const QUrl& file) { return !model_->isMarked(file); });
        // In a group a, b, c with b and c marked this names a. If every file is marked by now, the
        // first stands in; value(0) gives an empty URL instead of reading past the end of an empty
        // list.
        names.append(u"“"_s + oneLineText((kept != group.files.cend() ? *kept : group.files.value(0)).fileName()) + u"”"_s);
    }
    // And each marked copy kept because it changed since the search.
    QStringList changed;
    for (const QUrl& file : model_->changedCopies())
        changed.append(u"“"_s + oneLineText(file.fileName()) + u"”"_s);
    // At most one line per note, so with neither the label is empty and hidden and takes no room
    // in the layout.
    QStringList lines;
    if (!names.isEmpty())
        lines.append(localizedFormat(u"Nothing of these groups went to the Trash, as the copy to keep changed or is gone since the search: %@"_s,
                                     {names.join(u", "_s)}));
    if (!changed.isEmpty())
        lines.append(localizedFormat(u"These marked copies did not go to the Trash, as they changed or are gone since the search: %@"_s,
                                     {changed.join(u", "_s)}));
    // Hidden during a search because the model keeps the answer of the previous search until the
    // new one finishes.
    snapshots_->setVisible(!model_->isScanning() && model_->snapshotsLeftOut());
    leftAlone_->setVisible(!lines.isEmpty());
    leftAlone_->setText(lines.join(u'\n'));
}

void DuplicatesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored, and start nothing. A first search that was stopped by hiding leaves hasScanned()
    // false, so the next show begins it again; after a finished one only Scan Again searches.
    if (!event->spontaneous() && !model_->hasScanned() && !model_->isScanning())
        model_->scan();
}

void DuplicatesView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimizing is spontaneous and lets the search go on. stop() ends only a search; a move to
    // the Trash that is under way runs to its end.
    if (!event->spontaneous())
        model_->stop();
}
