/*
 * Builds a pane of the window from top to bottom: a header naming the active tab, a line, and
 * either the body of that tab or a special widget set from outside. PaneView swaps the lower part
 * in showContent when the active tab or the special widget changes, and lays an outline over
 * everything while the pane is active. PaneBody in turn rebuilds its list when the view mode or
 * the lost share changes, but updates its bars and messages in place. Both swaps note who holds
 * the keyboard before the old widgets go, so that the new ones can take it over.
 */
#include "PaneView.h"

#include "core/backup/BackupLayout.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/filelist/ColumnBrowserView.h"
#include "app/filelist/FileIconGridView.h"
#include "app/looks/SymbolImage.h"
#include "core/localization/TextFormat.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/AreaKeys.h"
#include "app/looks/ChromeColors.h"
#include "app/looks/OneLineText.h"
#include "app/looks/WrappedLinesLabel.h"
#include "app/window/LostShareView.h"
#include "app/window/PaneStatusBar.h"
#include "app/window/SearchBars.h"
#include "app/window/TabTitle.h"

#include <QDragEnterEvent>
#include <QTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The most lines a search or error message under the list takes.
constexpr int paneMessageLines = 3;

// A 1-point line in the look's separator colour.
class SeparatorLine final : public QWidget {
public:
    explicit SeparatorLine(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), RuduzovaPalette::current().separator.resolved(RuduzovaPalette::drawsDark()));
    }
};

// The active pane's outline over the whole pane; clicks pass through.
class PaneOutline final : public QWidget {
public:
    explicit PaneOutline(QWidget* parent) : QWidget(parent)
    {
        // The outline covers the whole pane, so without this it would catch every click meant for
        // the list below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QPen pen(palette().color(QPalette::Highlight), 2);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        // A pen of 2 is centred on its path, so a path 1 inside the edge fills the outermost 2: in
        // a width of 100 the left side covers 0 to 2 and the right side 98 to 100. Without the
        // inset half of the line would be clipped.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// The fill and text colour of a pane header. The active header is tinted
// with the selection colour, the inactive one lies on the tab strip's
// colour. Where that strip stands out of the window more than the tint does
// (the classic blue and navy strips, the glass look's pale blue), it would
// outshine the active header: there the active header takes the full
// selection colour (with its own text colour, if the look has one) and the
// inactive one a pale wash of the strip with the window's text.
struct HeaderColours {
    QColor fill;
    QColor text;

    static HeaderColours of(bool active, const QPalette& widget)
    {
        const RuduzovaPalette colours = RuduzovaPalette::current();
        const bool dark = RuduzovaPalette::drawsDark();
        const QColor strip = colours.tabStrip.isEmpty() ? widget.color(QPalette::Window)
                                                        : colours.tabStrip.first().resolved(dark);
        const QColor stripText = colours.tabText.resolved(dark);
        const QColor selection = colours.selection.isEmpty() ? widget.color(QPalette::Highlight)
                                                             : colours.selection.first().resolved(dark);
        const QColor surface = colours.surface.resolved(dark);
        QColor tint = selection;
        // Scales the alpha the selection colour already has: an opaque one becomes 0.5, one of 0.6
        // becomes 0.3.
        tint.setAlphaF(tint.alphaF() * 0.5f);
        // Both colours are laid over the surface before comparing, as a translucent one can only
        // be judged by what it looks like there. On a tie the tinted header is used.
        const bool stripOutshines = ChromeColors::difference(ChromeColors::over(strip, surface), surface) >
                                    ChromeColors::difference(ChromeColors::over(tint, surface), surface);
        if (!stripOutshines) {
            if (!active)
                return {strip, stripText};
            return {tint, widget.color(QPalette::WindowText)};
        }
        if (active)
            return {selection, colours.selectionText ? colours.selectionText->resolved(dark) : stripText};
        QColor wash = strip;
        // Replaces the alpha of the strip's colour, unlike the tint above, which scales it.
        wash.setAlphaF(0.22f);
        return {ChromeColors::over(wash, surface), widget.color(QPalette::WindowText)};
    }
};

} // namespace

// -- PaneHeader

PaneHeader::PaneHeader(PaneTabs* tabs, PaneActions actions, QWidget* parent)
    : QWidget(parent), tabs_(tabs), actions_(std::move(actions))
{
    setFixedHeight(headerHeight);
    setAcceptDrops(true);
    setFont(systemFont(11));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    icon_ = new QLabel(this);
    icon_->setFixedSize(16, 16);
    // The name takes its whole width while there is room; the path gives
    // way first, then the name shortens in the middle.
    title_ = new MiddleElidedLabel(QString(), this);
    // The preferred policy lets the name shrink below its full width, and with no stretch it does
    // not take the spare room, which goes to the path.
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    path_ = new QLabel(this);
    path_->setTextFormat(Qt::PlainText);
    path_->setMinimumWidth(1);
    // With the ignored policy the length of the path has no say in the layout: the label just gets
    // what the others leave.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    count_ = new QLabel(this);
    row->addWidget(icon_);
    row->addWidget(title_);
    row->addWidget(path_, 1);
    row->addSpacing(4);
    row->addWidget(count_);
    if (tabs) {
        connect(tabs, &PaneTabs::activeIDChanged, this, &PaneHeader::followActiveTab);
        // The tab count in the header changes with the list of tabs, even where the active tab
        // stays the same.
        connect(tabs, &PaneTabs::tabsChanged, this, &PaneHeader::followActiveTab);
    }
    followActiveTab();
}

// Needs both calls: refresh sets the colours and the weight of the labels, while the fill is drawn
// in paintEvent and has to be asked for with update.
void PaneHeader::setActive(bool active)
{
    if (isActive_ == active)
        return;
    isActive_ = active;
    refresh();
    update();
}

// Made anew for each drag event, so the tab count in it is right even when tabs come or go during
// the drag. Without tabs the count is 0.
TabDropDelegate PaneHeader::dropDelegate() const
{
    return TabDropDelegate{tabs_ ? tabs_->tabs().size() : 0, tabs_, actions_.receiveTab};
}

void PaneHeader::followActiveTab()
{
    // Drops the connections to the tab shown before. Otherwise a tab in the background would go on
    // refreshing the header, and one that is followed again would do so twice per signal.
    for (const QMetaObject::Connection& connection : std::as_const(tabConnections_))
        disconnect(connection);
    tabConnections_.clear();
    shown_ = tabs_ ? &tabs_->active() : nullptr;
    if (shown_) {
        for (auto signal : {&PaneModel::remoteTitleChanged, &PaneModel::remoteSymbolChanged,
                            &PaneModel::virtualLocationChanged})
            tabConnections_.append(connect(shown_, signal, this, &PaneHeader::refresh));
        tabConnections_.append(connect(shown_, &PaneModel::urlChanged, this, &PaneHeader::refresh));
    }
    refresh();
}

// Sorts the tab into remote, virtual or plain folder; only a plain folder shows its path.
// Everything is set again on each call, so it can run after any change.
void PaneHeader::refresh()
{
    if (!shown_)
        return;
    const PaneModel& tab = *shown_;
    const bool remote = tab.remoteTitle().has_value();
    const bool folder = !remote && !tab.virtualLocation();
    const QColor text = HeaderColours::of(isActive_, palette()).text;
    QColor secondaryText = text;
    // Light text keeps more of its strength than dark text: white, with a lightness of 1, gets an
    // alpha of 0.8, black one of 0.55.
    secondaryText.setAlphaF(text.lightnessF() > 0.6 ? 0.8f : 0.55f);
    ChromeColors::setTextColor(title_, text);
    ChromeColors::setTextColor(path_, secondaryText);
    ChromeColors::setTextColor(count_, secondaryText);
    icon_->setPixmap(TabTitle::icon(tab, text, 16).pixmap(16, 16));
    title_->setFont(systemFont(11, isActive_ && !tab.virtualLocation() ? QFont::DemiBold : QFont::Normal));
    title_->setFullText(TabTitle::title(tab));
    path_->setVisible(folder);
    if (folder) {
        const QString path = TabTitle::abbreviatedPath(tab.url().toLocalFile());
        // Cut at the left, so the end of the path, the folder itself, stays readable. The cut is
        // made for the label's present width, hence the refresh in resizeEvent. The tooltip holds
        // the path without the cut.
        path_->setText(path_->fontMetrics().elidedText(oneLineText(path), Qt::ElideLeft, qMax(1, path_->width())));
        path_->setToolTip(path);
    }
    const qsizetype count = tabs_ ? tabs_->tabs().size() : 1;
    // A single tab is not worth a count, so the label appears from the second tab on.
    count_->setVisible(count >= 2);
    count_->setText(count >= 2 ? localizedFormat(QStringLiteral("%ld tabs"), {qint64(count)}) : QString());
}

void PaneHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void PaneHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), HeaderColours::of(isActive_, palette()).fill);
}

void PaneHeader::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && actions_.activate)
        actions_.activate();
    QWidget::mousePressEvent(event);
}

void PaneHeader::dragEnterEvent(QDragEnterEvent* event)
{
    if (dropDelegate().validateDrop(event->mimeData())) {
        // Sets the move action whatever the drag proposed, for instance a copy because of a held
        // key, as a tab dropped here changes its place.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PaneHeader::dragMoveEvent(QDragMoveEvent* event)
{
    // Checked again on every move, so the answer follows the tabs as they are now.
    if (dropDelegate().validateDrop(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PaneHeader::dropEvent(QDropEvent* event)
{
    // The drop counts as accepted only if the tab was really received, so the source of the drag
    // can tell the two cases apart.
    if (dropDelegate().performDrop(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// -- PaneBody

PaneBody::PaneBody(PaneModel* pane, bool showsStatusBar, PaneActions actions, QWidget* parent)
    : QWidget(parent), pane_(pane), showsStatusBar_(showsStatusBar), actions_(std::move(actions))
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    if (pane) {
        // These two signals exchange the whole content; the ones below only add, remove or fill
        // single parts and leave the list with its state alone.
        connect(pane, &PaneModel::lostShareChanged, this, &PaneBody::rebuild);
        connect(pane, &PaneModel::viewModeChanged, this, &PaneBody::rebuild);
        connect(pane, &PaneModel::searchMessageChanged, this, &PaneBody::showMessages);
        connect(pane, &PaneModel::errorMessageChanged, this, &PaneBody::showMessages);
        connect(pane, &PaneModel::showsSearchResultsChanged, this, &PaneBody::showScopeBar);
        connect(pane, &PaneModel::searchPlaceChanged, this, &PaneBody::showScopeBar);
        connect(pane, &PaneModel::urlChanged, this, &PaneBody::showSnapshotBar);
    }
    rebuild();
}

// Puts all parts under one fresh content_ widget, so the old ones go together. Up to one of grid_,
// browser_ and table_ is set afterwards, and none for a lost share.
void PaneBody::rebuild()
{
    // A list that had the keyboard hands it to the list that replaces it.
    const bool hadFocus = AreaKeys::held(content_);
    if (content_) {
        layout_->removeWidget(content_);
        ChromeColors::retire(content_);
    }
    content_ = new QWidget(this);
    // These pointed into the content just retired. The methods below take null as "not there", so
    // one left standing would be used after its widget is gone.
    table_ = nullptr;
    grid_ = nullptr;
    browser_ = nullptr;
    statusBar_ = nullptr;
    lostShare_ = nullptr;
    searchMessage_ = nullptr;
    errorMessage_ = nullptr;
    layout_->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column_ = column;
    scopeBar_ = nullptr;
    snapshotBar_ = nullptr;
    snapshotBarFolder_ = QUrl();
    if (!pane_)
        return;
    // A lost share fills the body alone. lostShare_ then keeps the two bars out, and the null
    // searchMessage_ makes showMessages return, so later signals add nothing to this view.
    if (const std::optional<PaneModel::LostShare> lost = pane_->lostShare()) {
        lostShare_ = new LostShareView(pane_, *lost, content_);
        column->addWidget(lostShare_);
        return;
    }
    FileTableView::Callbacks callbacks{actions_.activate, actions_.menuEntries, actions_.performMenu, actions_.onDrop};
    switch (pane_->viewMode()) {
    case FileViewMode::icons:
        grid_ = new FileIconGridView(pane_, callbacks, content_);
        column->addWidget(grid_, 1);
        break;
    case FileViewMode::columns:
        browser_ = new ColumnBrowserView(pane_, callbacks, content_);
        column->addWidget(browser_, 1);
        break;
    case FileViewMode::details:
        table_ = new FileTableView(pane_, callbacks, content_);
        column->addWidget(table_, 1);
        break;
    }
    if (hadFocus) {
        // The table takes the focus once control is back in the event loop. It is also the context
        // of the timer, so if another rebuild destroys it first, the call is dropped.
        if (table_)
            QTimer::singleShot(0, table_, [table = table_] { table->setFocus(Qt::OtherFocusReason); });
        else
            takeFocus();
    }
    // Both put their bar at index 0, above the list, so after a rebuild the snapshot bar lies over
    // the scope bar.
    showScopeBar();
    showSnapshotBar();
    // A message may name a long item: its lines break inside a name too and
    // leave out the middle beyond three, so the pane never grows wider.
    const auto messageLine = [this, column](const QColor& color) {
        auto* line = new WrappedLinesLabel(QString(), paneMessageLines, content_);
        line->setFont(systemFont(11));
        line->setContentsMargins(6, 6, 6, 6);
        ChromeColors::setTextColor(line, color);
        column->addWidget(line);
        return line;
    };
    searchMessage_ = messageLine(ChromeColors::secondary(palette()));
    errorMessage_ = messageLine(QColor(0xff, 0x3b, 0x30));
    if (showsStatusBar_) {
        column->addWidget(new SeparatorLine(content_));
        statusBar_ = new PaneStatusBar(pane_, content_);
        column->addWidget(statusBar_);
    }
    // Comes last because it writes to both message lines, which must exist by then.
    showMessages();
}

// Acts only when the bar has to come or go. Further signals leave a visible bar as it is, with
// what it holds.
void PaneBody::showScopeBar()
{
    if (!pane_ || !column_ || lostShare_)
        return;
    const bool shown = SearchScopeBar::isShown(*pane_);
    if (shown && !scopeBar_) {
        scopeBar_ = new SearchScopeBar(pane_, content_);
        column_->insertWidget(0, scopeBar_);
    } else if (!shown && scopeBar_) {
        column_->removeWidget(scopeBar_);
        ChromeColors::retire(scopeBar_);
        scopeBar_ = nullptr;
    }
}

void PaneBody::showSnapshotBar()
{
    if (!pane_ || !column_ || lostShare_)
        return;
    const QUrl folder = pane_->url();
    // Only a bar already shown for this very folder ends the work here; without a bar the folder
    // is looked at again.
    if (snapshotBar_ && folder == snapshotBarFolder_)
        return;
    snapshotBarFolder_ = folder;
    std::optional<std::pair<QUrl, QString>> inside;
    if (folder.isLocalFile())
        inside = BackupLayout::snapshot(folder);
    // Moving between folders of one snapshot keeps the bar. It goes when the folder lies in no
    // snapshot or in another one, and in the second case the block below makes a new bar.
    if (snapshotBar_ && (!inside || inside->first != snapshotBar_->snapshot())) {
        column_->removeWidget(snapshotBar_);
        ChromeColors::retire(snapshotBar_);
        snapshotBar_ = nullptr;
    }
    if (inside && !snapshotBar_) {
        snapshotBar_ = new SnapshotBar(pane_, inside->first, nullptr, content_);
        column_->insertWidget(0, snapshotBar_);
    }
}

void PaneBody::showMessages()
{
    // One test covers both lines, as rebuild makes them together.
    if (!pane_ || !searchMessage_)
        return;
    const std::optional<QString> search = pane_->searchMessage();
    // A missing message hides its line and clears the text, so no old message is left in it.
    searchMessage_->setVisible(search.has_value());
    searchMessage_->setFullText(search.value_or(QString()));
    const std::optional<QString> error = pane_->errorMessage();
    errorMessage_->setVisible(error.has_value());
    errorMessage_->setFullText(error.value_or(QString()));
}

// -- PaneView

PaneView::PaneView(PaneTabs* tabs, PaneActions actions, QWidget* parent)
    : QWidget(parent), tabs_(tabs), actions_(std::move(actions))
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    header_ = new PaneHeader(tabs, actions_, this);
    headerLine_ = new SeparatorLine(this);
    layout_->addWidget(header_);
    layout_->addWidget(headerLine_);
    // Not part of the layout, as it lies over the other widgets. Its size is therefore set by
    // hand, in setActive and resizeEvent.
    outline_ = new PaneOutline(this);
    outline_->hide();
    if (tabs)
        connect(tabs, &PaneTabs::activeIDChanged, this, [this] { showContent(); });
    showContent();
}

// Takes the larger value for width and height separately, so content that needs more than the
// fixed minimum still gets it.
QSize PaneView::minimumSizeHint() const
{
    return QWidget::minimumSizeHint().expandedTo(QSize(minimumWidth, minimumHeight));
}

void PaneView::setShowsHeader(bool shows)
{
    header_->setVisible(shows);
    headerLine_->setVisible(shows);
}

void PaneView::setActive(bool active)
{
    isActive_ = active;
    header_->setActive(active);
    // Shown with the current size of the pane and raised above its siblings, or content added
    // later would cover it.
    outline_->setVisible(active);
    outline_->setGeometry(rect());
    outline_->raise();
}

// With a lost share all three are null and the focus stays where it is.
void PaneBody::takeFocus()
{
    if (grid_)
        grid_->takeFocus();
    if (browser_)
        browser_->takeFocus();
    if (table_)
        table_->setFocus(Qt::OtherFocusReason);
}

void PaneView::takeFocus()
{
    if (special_)
        special_->setFocus(Qt::OtherFocusReason);
    else if (body_)
        body_->takeFocus();
}

// Null brings back the active tab. The widget that leaves is passed on rather than retired here,
// because showContent must first move the keyboard away from it. Setting the same widget again
// changes nothing.
void PaneView::setSpecial(QWidget* special)
{
    if (special == special_)
        return;
    QWidget* leaving = special_;
    special_ = special;
    showContent(leaving);
}

// Handles both kinds of change: a special widget displaces the body, and without one the body must
// belong to the active tab. If it already does, nothing is replaced.
void PaneView::showContent(QWidget* leaving)
{
    // The pane that had the keys keeps them: its new content takes them
    // before the old goes. Hidden with the keys, the old content would hand
    // them on to the next area of the window, the other pane's list, and
    // make that pane the active one.
    const bool hadKeys = AreaKeys::held(this);
    QWidget* replaced = nullptr;
    if (special_) {
        replaced = body_;
        // Forgetting the body means that a new one is built when the special widget goes, even for
        // the same tab.
        body_ = nullptr;
        // A widget seen for the first time becomes a child of the pane and joins the layout; on
        // later calls it is already there.
        if (layout_->indexOf(special_) < 0) {
            special_->setParent(this);
            layout_->addWidget(special_, 1);
        }
        special_->show();
    } else if (tabs_ && (!body_ || body_->pane() != &tabs_->active())) {
        // A new body for every active tab, so no list state carries over.
        replaced = body_;
        body_ = new PaneBody(&tabs_->active(), true, actions_, this);
        layout_->addWidget(body_, 1);
        // Under a visible parent a new child is not shown at once, and the focus below needs a
        // widget that is visible.
        if (isVisible())
            body_->show();
    }
    if (hadKeys && (replaced || leaving))
        takeFocus();
    // Either may be null here, as a change replaces a body, a special widget or nothing.
    ChromeColors::retire(replaced);
    ChromeColors::retire(leaving);
    // A body or special widget just added lies above older siblings, so the outline is brought
    // back to the top.
    outline_->raise();
}

void PaneView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    outline_->setGeometry(rect());
    outline_->raise();
}
