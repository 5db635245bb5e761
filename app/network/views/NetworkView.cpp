/*
 * Shows the network location as a scrolling list of computers, connected shares and recent
 * servers, with a status bar below. Changes in the browser, the connector, the mounts or the style
 * lead to rebuild(), which makes new row descriptions and widgets and throws the old ones away;
 * what must last (selection, shares, the name being resolved) lives in the view. Since a rebuild
 * deletes the widget that was clicked, click handlers put their work off to a later turn.
 * Connecting to a computer first resolves its name, then hands an address to the connector, whose
 * folder openInPane() shows.
 */
#include "NetworkView.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ThemedKit.h"
#include "app/network/ConnectToServerModel.h"
#include "app/network/NetworkMounter.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/GvfsMounts.h"
#include "core/platform/MountEvents.h"
#include "core/platform/UserDefaults.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

using Role = PaletteColor::Role;

bool macFamily()
{
    return RuduzovaStyle::currentStyle().family() == StyleFamily::mac;
}

QColor systemColor(Role role)
{
    return PaletteColor::system(role).resolved(RuduzovaPalette::drawsDark());
}

// One source for the whole process, held in a function-local static and returned by reference so
// that setSharesSource can replace it. While it is empty, reloadShares asks NetworkVolumes.
std::function<QList<NetworkVolumes::Share>()>& sharesSource()
{
    static std::function<QList<NetworkVolumes::Share>()> source;
    return source;
}

// A section whose key was never stored counts as expanded.
bool isExpanded(const char* key)
{
    return UserDefaults::standard().boolValue(QString::fromLatin1(key)).value_or(true);
}

// A share's title: its folder's name; gvfs folders are named after their
// mount's parameters, so theirs is the last name of the share's address.
QString shareTitle(const NetworkVolumes::Share& share)
{
    if (share.fileSystem == u"fuse.gvfsd-fuse") {
        const QUrl source(share.source);
        const QStringList names = source.path().split(u'/', Qt::SkipEmptyParts);
        return names.isEmpty() ? source.host() : names.last();
    }
    return share.mountPoint.fileName();
}

} // namespace

// ---------------------------------------------------------------- pieces of the view

struct NetworkView::RowSpec {
    // Prefixed with the kind of row ("computer:", "share:", "recent:"), so rows of different
    // sections cannot share an id. The selection is kept as this id, which is how it outlives the
    // widgets; it is also the widget's object name.
    QString id;
    QString title;
    QString subtitle;
    QString symbol;
    QString macIcon; // a theme icon name; the symbol when the theme lacks it
    bool busy = false;
    QString toolTip;
    std::function<void()> onDoubleClick;
    // Title and action of each context menu entry, in the order shown.
    QList<std::pair<QString, std::function<void()>>> menu;
};

// One row (windows family) or tile (mac family); draws itself.
class NetworkRowWidget : public QWidget {
public:
    // The family is read once here, so that the size set below and the drawing in paintEvent agree
    // for the widget's whole life. A style change takes effect through new widgets.
    NetworkRowWidget(const QString& title, const QString& subtitle, const QString& symbol, const QString& macIcon,
                     bool selected, bool busy, QWidget* parent)
        : QWidget(parent)
        , title_(title)
        , subtitle_(subtitle)
        , symbol_(symbol)
        , macIcon_(macIcon)
        , selected_(selected)
        , mac_(macFamily())
    {
        if (mac_)
            setFixedSize(110, 118);
        else
            setFixedHeight(56);
        // The range 0 to 0 makes the bar an endless busy indicator. It lies over the icon: on a
        // tile at x 41, which centres 28 in 110; in a row at 14, 24, centred on the 30-wide symbol
        // that starts at 13.
        if (busy) {
            auto* spinner = new QProgressBar(this);
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(28, 8);
            spinner->move(mac_ ? 41 : 14, mac_ ? 34 : 24);
        }
    }
    std::function<void(int clickCount)> clicked;
    std::function<void(QPoint)> menuAsked;

protected:
    // The event stays accepted, so a press on a row does not travel up to NetworkSurface, which
    // would clear the selection.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && clicked)
            clicked(1);
    }
    // Qt sends a press before the double click, so a double click reports 1 and then 2. QWidget's
    // own handler would call mousePressEvent and report 1 again.
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && clicked)
            clicked(2);
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        if (menuAsked)
            menuAsked(event->globalPos());
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = RuduzovaPalette::drawsDark();
        const RuduzovaPalette palette = RuduzovaPalette::current();
        // Only some palettes bring a text colour for selected rows; without one the title keeps
        // the label colour.
        const QColor titleColor = selected_ && palette.selectionText ? palette.selectionText->resolved(dark)
                                                                     : systemColor(Role::label);
        const QColor secondary = systemColor(Role::secondaryLabel);
        if (!mac_) {
            SelectionHighlight{selected_, false, false}.paint(painter, QRectF(rect()), dark);
            const QImage symbol = SymbolImage::tinted(symbol_, QSize(30, 30) * devicePixelRatioF(), QColor(43, 87, 151));
            painter.drawImage(QRectF(6 + 7, 6 + 7, 30, 30), symbol);
            // Text begins at 60: 6 margin, a 44-wide icon box (the 30-wide symbol sits 7 inside
            // it) and a 10 gap. With 6 left free on the right, a row 230 wide has 164 for its
            // text; longer text is elided.
            const int textLeft = 6 + 44 + 10;
            const int textWidth = width() - textLeft - 6;
            painter.setFont(systemFont(12));
            painter.setPen(titleColor);
            painter.drawText(QRect(textLeft, 10, textWidth, 17), Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(title_, Qt::ElideRight, textWidth));
            painter.setFont(systemFont(11));
            painter.setPen(secondary);
            painter.drawText(QRect(textLeft, 29, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(subtitle_, Qt::ElideRight, textWidth));
            return;
        }
        // The 64-wide box is centred in the 110-wide tile: (110 - 64) / 2 = 23.
        const QRectF iconBox(23, 4, 64, 64);
        if (selected_) {
            QColor fill = secondary;
            fill.setAlphaF(0.2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(iconBox, 6, 6);
        }
        // The theme's icon wins. An empty name, or one the theme lacks, gives a null icon, and the
        // tinted symbol is drawn instead.
        const QIcon themed = macIcon_.isEmpty() ? QIcon() : QIcon::fromTheme(macIcon_);
        if (!themed.isNull())
            themed.paint(&painter, iconBox.adjusted(4, 4, -4, -4).toRect());
        else
            painter.drawImage(QRectF(35, 16, 40, 40), SymbolImage::tinted(symbol_, QSize(40, 40) * devicePixelRatioF(),
                                                                          QColor(43, 87, 151)));
        painter.setFont(systemFont(12));
        // A copy taken while the 12 point font is set; the subtitle's position below still uses it
        // after the painter has changed to the smaller font.
        const QFontMetrics metrics = painter.fontMetrics();
        // Measures the wrapped title, so the highlight hugs the text and not the full area of 102
        // by two lines. It is painted before the title, which would otherwise be covered.
        const QRect titleBounds =
            metrics.boundingRect(QRect(4, 72, width() - 8, 2 * metrics.lineSpacing()), Qt::AlignHCenter | Qt::TextWordWrap, title_);
        SelectionHighlight{selected_, false, false}.paint(painter, QRectF(titleBounds).adjusted(-3, 0, 3, 0), dark);
        painter.setPen(titleColor);
        painter.drawText(QRect(4, 72, width() - 8, 2 * metrics.lineSpacing()), Qt::AlignHCenter | Qt::TextWordWrap, title_);
        painter.setFont(systemFont(10));
        painter.setPen(secondary);
        // Placed below two title lines even when the title needs one, so the subtitles of
        // neighbouring tiles line up.
        painter.drawText(QRect(0, 72 + 2 * metrics.lineSpacing() + 2, width(), 14), Qt::AlignHCenter,
                         painter.fontMetrics().elidedText(subtitle_, Qt::ElideRight, width()));
    }

private:
    QString title_, subtitle_, symbol_, macIcon_;
    bool selected_ = false;
    bool mac_ = false;
};

// Rows in as many columns of at least the minimum width as fit.
class NetworkFlowGrid : public QWidget {
public:
    // Takes over the cells, which row() makes without a parent. The list does not change
    // afterwards, so positions need working out only when the grid is resized.
    NetworkFlowGrid(const QList<QWidget*>& cells, QWidget* parent)
        : QWidget(parent)
        , cells_(cells)
        , mac_(macFamily())
    {
        for (QWidget* cell : cells_)
            cell->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Without this flag a layout would not ask heightForWidth, and the fixed height could not
        // follow the number of columns.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (cells_.isEmpty())
            return 0;
        // Rounds up: 5 cells in 2 columns give (5 + 1) / 2 = 3 rows. With cells 56 high and gaps
        // of 4 that is 3 * 56 + 2 * 4 = 176.
        const int rows = int((cells_.size() + columns(width) - 1) / columns(width));
        return rows * cellHeight() + (rows - 1) * rowSpacing();
    }
    // 600 is a nominal width for the hint; the real height comes from heightForWidth once the
    // layout knows the width.
    QSize sizeHint() const override { return {minimumColumn() + 2 * padding(), heightForWidth(600)}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const int count = columns(width());
        const int available = width() - 2 * padding();
        // The space left after the gaps is shared evenly. In the windows family a width of 750
        // leaves 706 inside the padding and fits 3 columns, so each is (706 - 8) / 3 = 232 wide,
        // rounded down.
        const int columnWidth = (available - (count - 1) * columnSpacing()) / count;
        for (qsizetype i = 0; i < cells_.size(); ++i) {
            const int column = int(i % count);
            const int row = int(i / count);
            const int x = padding() + column * (columnWidth + columnSpacing());
            const int y = row * (cellHeight() + rowSpacing());
            // Tiles have a fixed size and are only moved to the left edge of their column; rows
            // stretch to the column's width.
            if (mac_)
                cells_[i]->move(x, y);
            else
                cells_[i]->setGeometry(x, y, columnWidth, cellHeight());
        }
    }

private:
    int minimumColumn() const { return mac_ ? 110 : 230; }
    int columnSpacing() const { return mac_ ? 8 : 4; }
    int rowSpacing() const { return mac_ ? 10 : 4; }
    int padding() const { return mac_ ? 14 : 22; }
    // The first cell speaks for the rest: cells of one grid are made for the same family and so
    // have the same fixed height.
    int cellHeight() const { return cells_.isEmpty() ? 0 : cells_.first()->height(); }
    int columns(int width) const
    {
        const int available = width - 2 * padding();
        // n columns need n minimum widths and n - 1 gaps, so adding one gap to the available width
        // lets a plain division find n: (706 + 4) / (230 + 4) = 3. The floor of 1 matters because
        // callers divide by the result, even in a very narrow view.
        return std::max(1, (available + columnSpacing()) / (minimumColumn() + columnSpacing()));
    }

    QList<QWidget*> cells_;
    bool mac_ = false;
};

// A windows-family section header: chevron, "Title (count)" and a rule.
class NetworkSectionHeader : public QWidget {
public:
    NetworkSectionHeader(const QString& text, bool expanded, QWidget* parent)
        : QWidget(parent)
        , text_(text)
        , expanded_(expanded)
    {
        setFixedHeight(22);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text);
    }
    std::function<void()> clicked;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && clicked)
            clicked();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink(30, 50, 135);
        const QString symbol = expanded_ ? u"chevron.down"_s : u"chevron.right"_s;
        painter.drawImage(QRectF(14, 6, 10, 10), SymbolImage::tinted(symbol, QSize(10, 10) * devicePixelRatioF(), ink));
        painter.setFont(systemFont(13));
        painter.setPen(ink);
        const int textLeft = 14 + 10 + 6;
        const int textWidth = painter.fontMetrics().horizontalAdvance(text_);
        painter.drawText(QRect(textLeft, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
        // The rule fills what the text leaves, ending 14 before the right edge. A text 100 wide
        // starts it at 30 + 100 + 6 = 136; when nothing is left, no rule is drawn.
        const int ruleLeft = textLeft + textWidth + 6;
        if (ruleLeft < width() - 14)
            painter.fillRect(QRect(ruleLeft, height() / 2, width() - 14 - ruleLeft, 1),
                             RuduzovaPalette::current().separator.resolved(RuduzovaPalette::drawsDark()));
    }

private:
    QString text_;
    bool expanded_ = false;
};

// The scroll area's content: a click outside every row clears the selection.
class NetworkSurface : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> backgroundClicked;

protected:
    // Plain widgets and labels ignore presses, so those between and beside the rows arrive here
    // from the widgets inside. Rows and section headers accept theirs.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && backgroundClicked)
            backgroundClicked();
    }
};

// The status bar's background.
class NetworkStatusBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), verticalGradient(RuduzovaPalette::current().statusBar, RuduzovaPalette::drawsDark()));
    }
};

// ---------------------------------------------------------------- the view

NetworkView::NetworkView(RuduzovaModel& explorer, QWidget* parent)
    : QWidget(parent)
    , explorer_(&explorer)
    , browser_(NetworkBrowser::shared())
{
    QPointer<RuduzovaModel> model(&explorer);
    // The connector hands over the folder to show. It belongs to this view, so capturing `this`
    // lasts as long as the callback; the explorer does not, hence the guarded pointer.
    connector_ = std::make_unique<ConnectToServerModel>([this, model](const QUrl& folder) {
        if (model)
            openInPane(folder);
    });
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    scroll_ = new QScrollArea(this);
    // The content follows the viewport's width, which is what the grids derive their columns from.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // A bar that came and went would change that width, and with it the columns, whenever the
    // content grew or shrank.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(scroll_, 1);

    statusBar_ = new NetworkStatusBar(this);
    statusBar_->setMinimumHeight(24);
    auto* status = new QHBoxLayout(statusBar_);
    status->setContentsMargins(10, 2, 10, 2);
    status->setSpacing(8);
    statusSpinner_ = new QProgressBar(statusBar_);
    statusSpinner_->setRange(0, 0);
    statusSpinner_->setTextVisible(false);
    statusSpinner_->setFixedSize(24, 8);
    status->addWidget(statusSpinner_);
    statusLabel_ = new QLabel(statusBar_);
    statusLabel_->setFont(systemFont(11));
    statusLabel_->setWordWrap(true);
    status->addWidget(statusLabel_);
    statusCancel_ = new QPushButton(localized(u"Cancel"_s), statusBar_);
    statusCancel_->setFlat(true);
    statusCancel_->setCursor(Qt::PointingHandCursor);
    statusCancel_->setFocusPolicy(Qt::NoFocus);
    statusCancel_->setStyleSheet(u"QPushButton { color: palette(link); border: none; padding: 0; }"_s);
    // Qualified because NetworkView has a connect() of its own, which hides QObject's inside this
    // class.
    QObject::connect(statusCancel_, &QPushButton::clicked, this, [this] { cancelConnecting(); });
    status->addWidget(statusCancel_);
    status->addStretch(1);
    column->addWidget(statusBar_);

    // Gathers signals that come in one turn into a single rebuild. The flag is cleared before
    // rebuild() runs, so that a signal sent during it queues another one. The timer is bound to
    // the view and is dropped if the view goes first.
    const auto queueRebuild = [this] {
        if (rebuildQueued_)
            return;
        rebuildQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            rebuildQueued_ = false;
            rebuild();
        });
    };
    QObject::connect(&browser_, &NetworkBrowser::computersChanged, this, queueRebuild);
    QObject::connect(&browser_, &NetworkBrowser::isSearchingChanged, this, queueRebuild);
    QObject::connect(&browser_, &NetworkBrowser::problemChanged, this, queueRebuild);
    QObject::connect(connector_.get(), &ConnectToServerModel::recentsChanged, this, queueRebuild);
    QObject::connect(connector_.get(), &ConnectToServerModel::isConnectingChanged, this, queueRebuild);
    QObject::connect(connector_.get(), &ConnectToServerModel::addressChanged, this, queueRebuild);
    // An error shows only in the status bar, so the rows can stay.
    QObject::connect(connector_.get(), &ConnectToServerModel::errorMessageChanged, this, &NetworkView::updateStatusBar);
    QObject::connect(&MountEvents::shared(), &MountEvents::mountsChanged, this, [this] { reloadShares(); });
    // gvfs mounts change without the mount table changing.
    NetworkVolumes::shared();
    // The reload waits for a later turn instead of running inside the observer call, and is
    // dropped if the view is destroyed before then. The returned id is what the destructor needs
    // to take the observer out again.
    gvfsObserver_ = GvfsMounts::addObserver([self = QPointer<NetworkView>(this)] {
        if (self)
            QTimer::singleShot(0, self, [self] { self->reloadShares(); });
    });
    QObject::connect(&AppNotifications::shared(), &AppNotifications::ruduzovaStyleChanged, this, queueRebuild);
    // Gives the view content before it is first shown; showEvent then starts the search and loads
    // the shares.
    rebuild();
}

// Qt ends the signal connections with the view, but this observer is not one of them and has to be
// removed by hand.
NetworkView::~NetworkView()
{
    GvfsMounts::removeObserver(gvfsObserver_);
}

// Applies to views already open as well, but only from their next reloadShares(). An empty
// function goes back to NetworkVolumes.
void NetworkView::setSharesSource(std::function<QList<NetworkVolumes::Share>()> source)
{
    sharesSource() = std::move(source);
}

void NetworkView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    browser_.start();
    reloadShares();
}

void NetworkView::reloadShares()
{
    if (sharesSource()) {
        shares_ = sharesSource()();
    } else {
        // The refresh is asked for first, then the list is taken as it stands at that moment.
        NetworkVolumes::shared().refreshNetworkVolumes();
        shares_ = NetworkVolumes::shared().shares();
    }
    rebuild();
}

// ---------------------------------------------------------------- operations

void NetworkView::select(const QString& id, int clickCount, const std::function<void()>& onDoubleClick)
{
    // The selection is rebuilt before the action runs, so the row shows as selected even if the
    // action leaves this view. `onDoubleClick` refers to the copy held by row()'s timer, not to
    // the widget that rebuild() deletes.
    selection_ = id;
    rebuild();
    if (clickCount == 2 && onDoubleClick)
        onDoubleClick();
}

// Two stages: the browser looks up the computer's host, then the connector connects to it.
// resolving_ marks the first stage, for the row's spinner and the status bar; the connector's own
// state covers the second.
void NetworkView::connect(const NetworkBrowser::Computer& computer, NetworkBrowser::Service service)
{
    selection_ = u"computer:"_s + computer.name;
    resolving_ = computer.name;
    rebuild();
    QPointer<NetworkView> self(this);
    const QString name = computer.name;
    // cancelConnecting() raises the generation. A lookup started at 3 and cancelled finds 4 when
    // its answer comes, and the answer is dropped.
    const int generation = resolveGeneration_;
    browser_.resolve(name, service, [self, name, service, generation](std::optional<QString> host) {
        if (!self || self->resolveGeneration_ != generation)
            return;
        self->resolving_.reset();
        // The name to use when the lookup gives no host: "Office Server" becomes
        // "Office-Server.local".
        QString fallback = name;
        fallback.replace(u' ', u'-');
        fallback += u".local"_s;
        const QString scheme = service == NetworkBrowser::Service::afp ? u"afp"_s : u"smb"_s;
        self->connector_->setAddress(scheme + u"://"_s + host.value_or(fallback));
        self->connector_->rememberAs = scheme + u"://"_s + fallback;
        self->connector_->connect();
        self->rebuild();
    });
}

void NetworkView::connectRecent(const QString& address)
{
    // The address goes in first, since connect() takes none. recentRows() compares it with each
    // entry to find the row that is busy.
    connector_->setAddress(address);
    connector_->connect();
}

void NetworkView::removeRecent(const QString& address)
{
    connector_->removeRecent(address);
}

void NetworkView::openInPane(const QUrl& folder)
{
    if (!explorer_)
        return;
    explorer_->setShowsNetwork(false);
    // With two panes the folder opens in the active one; with a single pane it is index 0,
    // whatever the active index says.
    PaneTabs& pane = explorer_->pane(explorer_->showsTwoPanes() ? explorer_->activePaneIndex() : 0);
    pane.active().navigate(folder, QSet<QString>());
}

void NetworkView::disconnect(const NetworkVolumes::Share& share)
{
    QPointer<NetworkView> self(this);
    // The callback comes whatever the outcome, so reloading shows what is really mounted: a share
    // that could not be unmounted stays in the list.
    NetworkMounter::unmount(share.mountPoint, [self] {
        if (self)
            self->reloadShares();
    });
}

// Stops either stage of a connection: the connector's part through cancel(), and a lookup still
// under way by making its answer stale through the generation.
void NetworkView::cancelConnecting()
{
    connector_->cancel();
    resolving_.reset();
    ++resolveGeneration_;
    rebuild();
}

// ---------------------------------------------------------------- rows

QList<NetworkView::RowSpec> NetworkView::computerRows()
{
    QList<RowSpec> rows;
    for (const NetworkBrowser::Computer& computer : browser_.computers()) {
        RowSpec spec;
        spec.id = u"computer:"_s + computer.name;
        spec.title = computer.name;
        QStringList services;
        for (NetworkBrowser::Service service : computer.services)
            services.append(NetworkBrowser::toString(service).toUpper());
        // Sorting makes the subtitle independent of the order the services are held in: "AFP ·
        // SMB".
        services.sort();
        spec.subtitle = services.join(u" · "_s);
        spec.symbol = u"desktopcomputer"_s;
        spec.macIcon = u"computer"_s;
        spec.busy = resolving_ == computer.name;
        // A double click prefers SMB when the computer offers it and otherwise uses AFP; the menu
        // lets the user choose among the services on offer.
        const NetworkBrowser::Service preferred =
            computer.services.contains(NetworkBrowser::Service::smb) ? NetworkBrowser::Service::smb : NetworkBrowser::Service::afp;
        spec.onDoubleClick = [this, computer, preferred] { connect(computer, preferred); };
        for (NetworkBrowser::Service service : NetworkBrowser::allServices())
            if (computer.services.contains(service))
                spec.menu.append({localizedFormat(u"Connect with %@"_s, {NetworkBrowser::toString(service).toUpper()}),
                                  [this, computer, service] { connect(computer, service); }});
        rows.append(spec);
    }
    return rows;
}

QList<NetworkView::RowSpec> NetworkView::shareRows()
{
    QList<RowSpec> rows;
    for (const NetworkVolumes::Share& share : shares_) {
        RowSpec spec;
        spec.id = u"share:"_s + share.id();
        spec.title = shareTitle(share);
        QStringList parts = {share.kindLabel()};
        if (const std::optional<QString> host = share.hostLabel())
            parts.append(*host);
        spec.subtitle = parts.join(u" · "_s);
        spec.symbol = u"externaldrive.connected.to.line.below"_s;
        spec.macIcon = u"network-server"_s;
        // With an account the tip reads like "Connected to nas as admin", using the source when
        // the host is unknown. Without one it is the bare source.
        spec.toolTip = share.account ? localizedFormat(u"Connected to %@ as %@"_s,
                                                       {share.host.value_or(share.source), *share.account})
                                     : share.source;
        // Copied into the actions, because shares_ may be replaced before one of them runs.
        const QUrl folder = share.mountPoint;
        spec.onDoubleClick = [this, folder] { openInPane(folder); };
        spec.menu = {{localized(u"Open"_s), [this, folder] { openInPane(folder); }},
                     {localized(u"Disconnect"_s), [this, share] { disconnect(share); }}};
        rows.append(spec);
    }
    return rows;
}

QList<NetworkView::RowSpec> NetworkView::recentRows()
{
    QList<RowSpec> rows;
    for (const QString& address : connector_->recents()) {
        RowSpec spec;
        spec.id = u"recent:"_s + address;
        const QUrl url(address);
        spec.title = url.isValid() && !url.host().isEmpty() ? url.host() : address;
        spec.subtitle = address;
        spec.symbol = u"clock.arrow.circlepath"_s;
        spec.macIcon = u"network-workgroup"_s;
        spec.busy = connector_->isConnecting() && connector_->address() == address;
        spec.onDoubleClick = [this, address] { connectRecent(address); };
        spec.menu = {{localized(u"Connect"_s), [this, address] { connectRecent(address); }},
                     {localized(u"Remove from Recent Servers"_s), [this, address] { removeRecent(address); }}};
        rows.append(spec);
    }
    return rows;
}

// Makes the widget without a parent; the NetworkFlowGrid it is passed to adopts it.
QWidget* NetworkView::row(const RowSpec& spec)
{
    auto* widget = new NetworkRowWidget(spec.title, spec.subtitle, spec.symbol, spec.macIcon, selection_ == spec.id,
                                        spec.busy, nullptr);
    widget->setObjectName(spec.id);
    widget->setToolTip(spec.toolTip);
    widget->setAccessibleName(spec.title);
    widget->setAccessibleDescription(spec.subtitle);
    widget->clicked = [this, id = spec.id, action = spec.onDoubleClick](int clickCount) {
        // Rebuilding replaces this widget: act on a later turn.
        QTimer::singleShot(0, this, [this, id, action, clickCount] { select(id, clickCount, action); });
    };
    widget->menuAsked = [this, menu = spec.menu](QPoint at) {
        // exec runs its own event loop, in which a queued rebuild can delete this row. The menu's
        // parent is the view, so it is not deleted along with the row.
        QMenu popup(this);
        for (const auto& [title, action] : menu)
            popup.addAction(title, this, action);
        popup.exec(at);
    };
    return widget;
}

// `title` is the untranslated text; it is translated here. `expandedKey` is both the stored
// setting and the header's object name. The click handler keeps only the pointer, so the key must
// be a string that outlives the header.
QWidget* NetworkView::section(const QString& title, int count, const char* expandedKey, const QList<RowSpec>& rows)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    bool showsRows = true;
    // In the mac family a section cannot be collapsed: its heading is a plain label without a
    // count, and the stored state is not consulted.
    if (macFamily()) {
        auto* header = new QLabel(localized(title), box);
        QFont font = systemFont(11, QFont::DemiBold);
        header->setFont(font);
        QPalette palette = header->palette();
        palette.setColor(QPalette::WindowText, systemColor(Role::secondaryLabel));
        header->setPalette(palette);
        header->setContentsMargins(18, 0, 18, 0);
        layout->addWidget(header);
    } else {
        showsRows = isExpanded(expandedKey);
        auto* header = new NetworkSectionHeader(localized(title) + u" ("_s + QString::number(count) + u')', showsRows, box);
        header->setObjectName(QString::fromLatin1(expandedKey));
        header->clicked = [this, expandedKey] {
            // Stores the opposite of the present state; a section never touched counts as
            // expanded, so its first click stores false.
            UserDefaults::standard().setBool(QString::fromLatin1(expandedKey), !isExpanded(expandedKey));
            // The rebuild deletes the header whose handler is running, so it has to wait for a
            // later turn.
            QTimer::singleShot(0, this, &NetworkView::rebuild);
        };
        layout->addWidget(header);
    }
    // An empty or collapsed section keeps its header alone.
    if (showsRows && !rows.isEmpty()) {
        QList<QWidget*> cells;
        for (const RowSpec& spec : rows)
            cells.append(row(spec));
        layout->addWidget(new NetworkFlowGrid(cells, box));
    }
    return box;
}

// Replaces the whole scrolled content from the current state. It must not run directly from a
// handler of a row, a header or the surface, because it deletes them.
void NetworkView::rebuild()
{
    const bool mac = macFamily();
    const bool dark = RuduzovaPalette::drawsDark();
    const QColor surface = RuduzovaPalette::current().surface.resolved(dark);

    auto* content = new NetworkSurface;
    content->backgroundClicked = [this] {
        selection_.reset();
        QTimer::singleShot(0, this, &NetworkView::rebuild);
    };
    content->setAutoFillBackground(true);
    QPalette colors = content->palette();
    colors.setColor(QPalette::Window, surface);
    content->setPalette(colors);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 14, 0, 14);
    stack->setSpacing(mac ? 18 : 10);

    // The computers section is there even with none found, followed by a hint; the other two
    // appear only when they have entries.
    stack->addWidget(section(u"Computers"_s, int(browser_.computers().size()), computersExpandedKey, computerRows()));
    if (browser_.computers().isEmpty()) {
        // A search that could not run found nothing and is not looking:
        // only its problem is true, told here in full where it can wrap.
        const std::optional<QString> problem = browser_.problem();
        auto* hint = new QLabel(problem                  ? *problem
                                : browser_.isSearching() ? localized(u"Looking for computers on the network…"_s)
                                                         : localized(u"No computers sharing files were found. Check "
                                                                     u"that file sharing is on and that this computer "
                                                                     u"is on the same network, or use Add Server."_s),
                                content);
        hint->setObjectName(u"hint"_s);
        hint->setWordWrap(true);
        hint->setFont(systemFont(12));
        QPalette hintColors = hint->palette();
        hintColors.setColor(QPalette::WindowText, systemColor(problem ? Role::orange : Role::secondaryLabel));
        hint->setPalette(hintColors);
        hint->setContentsMargins(16, 0, 16, 0);
        stack->addWidget(hint);
    }
    if (!shares_.isEmpty())
        stack->addWidget(section(u"Connected shares"_s, int(shares_.size()), sharesExpandedKey, shareRows()));
    if (!connector_->recents().isEmpty())
        stack->addWidget(section(u"Recent servers"_s, int(connector_->recents().size()), recentsExpandedKey, recentRows()));
    stack->addStretch(1);

    // New content would start at the top, so the position is read before the swap and set after
    // it. The scroll bar limits the value when the new content is shorter.
    const int scrolled = scroll_->verticalScrollBar() ? scroll_->verticalScrollBar()->value() : 0;
    scroll_->setWidget(content); // deletes the previous content
    scroll_->verticalScrollBar()->setValue(scrolled);
    QPalette own = palette();
    own.setColor(QPalette::Window, surface);
    setPalette(own);
    updateStatusBar();
}

// ---------------------------------------------------------------- status bar

QString NetworkView::statusText() const
{
    // The order sets what wins: a connection under way hides an older error, an error hides a
    // search problem, and the count of computers comes last.
    if (connector_->isConnecting() || resolving_)
        return localized(u"Connecting…"_s);
    if (const std::optional<QString> error = connector_->errorMessage())
        return *error;
    if (const std::optional<QString> problem = browser_.problem())
        return browser_.computers().isEmpty() ? QString() : *problem; // with none, the list tells it
    return localizedFormat(u"%ld computers"_s, {qint64(browser_.computers().size())});
}

// Must test its cases in the same order as statusText(), or the text would get another message's
// colour. An empty tone means the secondary label colour.
QString NetworkView::statusTone() const
{
    if (connector_->isConnecting() || resolving_)
        return {};
    if (connector_->errorMessage())
        return u"red"_s;
    if (browser_.problem() && !browser_.computers().isEmpty())
        return u"orange"_s;
    return {};
}

void NetworkView::updateStatusBar()
{
    // Covers both stages, the name lookup (resolving_) and the connector's attempt, so the spinner
    // and Cancel stay up from one to the other.
    const bool busy = connector_->isConnecting() || resolving_.has_value();
    statusSpinner_->setVisible(busy);
    statusCancel_->setVisible(busy);
    statusLabel_->setText(statusText());
    const QString tone = statusTone();
    QPalette colors = statusLabel_->palette();
    colors.setColor(QPalette::WindowText, tone == u"red"      ? systemColor(Role::red)
                                          : tone == u"orange" ? systemColor(Role::orange)
                                                              : systemColor(Role::secondaryLabel));
    statusLabel_->setPalette(colors);
    statusBar_->update();
}
