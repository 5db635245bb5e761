/*
 * Chooses which location row and command bar stand above a pane's list and replaces them as the
 * window changes. Signals from the model lead to showRow, which works out the kind of row and the
 * object it stands for, and rebuilds only if one of them differs. A change of active tab also
 * rebuilds the command bar. Both are made for the tab active at that moment, so they are exchanged
 * instead of updated.
 */
#include "PaneChrome.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaTool.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/network/views/NetworkAddressRow.h"
#include "app/terminal/TerminalSession.h"
#include "app/window/AddressBar.h"
#include "app/looks/ChromeColors.h"
#include "app/window/CommandBar.h"
#include "app/window/RemoteAddressRows.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

// A line 1 high in the separator colour.
class ChromeSeparator final : public QWidget {
public:
    explicit ChromeSeparator(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The colour is looked up at each paint, so a change between light and dark shows with the
        // next repaint.
        QPainter painter(this);
        painter.fillRect(rect(), RuduzovaPalette::current().separator.resolved(RuduzovaPalette::drawsDark()));
    }
};

// The location row's ground: the chrome gradient behind whichever row shows.
class ChromeGround final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), verticalGradient(RuduzovaPalette::current().chrome, RuduzovaPalette::drawsDark()));
    }
};

} // namespace

PaneChrome::PaneChrome(RuduzovaModel* model, int paneIndex, PaneTabs* tabs, QWidget* parent)
    : QWidget(parent), model_(model), paneIndex_(paneIndex), tabs_(tabs)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The ground belongs to this host and not to the rows, so it stays in place while they are
    // exchanged.
    rowHost_ = new ChromeGround(this);
    rowLayout_ = new QVBoxLayout(rowHost_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(0);
    layout_->addWidget(rowHost_);
    layout_->addWidget(new ChromeSeparator(this));
    commandBarHost_ = new QWidget(this);
    commandBarLayout_ = new QVBoxLayout(commandBarHost_);
    commandBarLayout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(commandBarHost_);
    layout_->addWidget(new ChromeSeparator(this));
    // The strip keeps the height its content asks for and leaves spare height to its neighbours.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    if (model) {
        connect(model, &RuduzovaModel::showsNetworkChanged, this, &PaneChrome::showRow);
        connect(model, &RuduzovaModel::activeTerminalChanged, this, &PaneChrome::showRow);
        connect(model, &RuduzovaModel::activeRemoteChanged, this, &PaneChrome::showRow);
    }
    if (tabs)
        connect(tabs, &PaneTabs::activeIDChanged, this, [this] {
            showRow();
            showCommandBar();
        });
    showRow();
    showCommandBar();
}

void PaneChrome::showRow()
{
    if (!model_ || !tabs_)
        return;
    RowKind kind = RowKind::folder;
    const void* identity = nullptr;
    const std::shared_ptr<TerminalSession> terminal = model_->activeTerminal();
    const std::optional<RemoteConnection> remote = model_->activeRemote();
    // The order of the tests is the precedence: with the network view open and a terminal active,
    // the network row shows. The folder row is what remains when none of the others applies.
    if (model_->showsNetwork()) {
        kind = RowKind::network;
        identity = &tabs_->active();
    } else if (terminal) {
        kind = RowKind::terminal;
        identity = terminal.get();
    } else if (remote) {
        kind = RowKind::remote;
        identity = remote->browser();
    } else {
        identity = &tabs_->active();
    }
    // The identity is only compared, never dereferenced. The kind must be compared too, because
    // the network and folder rows both use the active tab: opening the network on the same tab
    // changes the kind alone.
    if (row_ && kind == rowKind_ && identity == rowIdentity_)
        return;
    if (row_) {
        rowLayout_->removeWidget(row_);
        ChromeColors::retire(row_);
    }
    rowKind_ = kind;
    rowIdentity_ = identity;
    switch (kind) {
    case RowKind::network: {
        auto* row = new NetworkAddressRow(*model_, rowHost_);
        // The callback holds a weak pointer of its own, so it can be called after the model is
        // gone.
        QPointer<RuduzovaModel> model = model_;
        row->addServer = [model] { // as the sidebar's "Add Server…" does
            if (model && model->openTool)
                model->openTool(RuduzovaTool{RuduzovaTool::ConnectToServer{}});
        };
        // The row is the context object, so the connection ends with it and the captured row
        // pointer cannot be used after its deletion.
        connect(&tabs_->active(), &PaneModel::addressEditingRequested, row, [this, row] { editNetworkLocation(*row); });
        row_ = row;
        break;
    }
    case RowKind::terminal:
        row_ = new TerminalAddressRow(terminal, rowHost_);
        break;
    case RowKind::remote:
        row_ = new RemoteAddressRow(*remote, &tabs_->active(), [self = QPointer<PaneChrome>(this)] {
            if (self && self->returnFocus)
                self->returnFocus();
        }, rowHost_);
        break;
    case RowKind::folder: {
        QPointer<RuduzovaModel> model = model_;
        const int pane = paneIndex_;
        // The pane index is copied, and the active pane is set only if it is a different one.
        row_ = new AddressRow(&tabs_->active(), [model, pane] {
            if (model && model->activePaneIndex() != pane)
                model->setActivePaneIndex(pane);
        }, [self = QPointer<PaneChrome>(this)] {
            if (self && self->returnFocus)
                self->returnFocus();
        }, rowHost_);
        break;
    }
    }
    rowLayout_->addWidget(row_);
}

// Puts an address field into the network row and wires its three ways out: a typed folder, Escape
// and the end of editing.
void PaneChrome::editNetworkLocation(NetworkAddressRow& row)
{
    // A request made while the field is open goes back to that same field instead of putting a
    // second one in its place.
    if (auto* open = qobject_cast<AddressBar*>(row.locationField())) {
        open->beginEditing(true);
        return;
    }
    QPointer<PaneChrome> self(this);
    auto* field = new AddressBar(QUrl(), [self](const QUrl& folder) {
        if (!self || !self->model_ || !self->tabs_)
            return;
        // The tab is picked when the path is entered, not when the field opens. It is fetched
        // before the network view closes, since that change signals showRow, which may replace the
        // row this field sits in.
        PaneModel& tab = self->tabs_->active();
        self->model_->setShowsNetwork(false); // as a share opened from the network view does
        tab.navigate(folder, QSet<QString>());
        if (self->returnFocus)
            self->returnFocus();
    }, &row);
    field->onEscape = [self] {
        if (self && self->returnFocus)
            self->returnFocus();
    };
    // The row can be replaced before editing ends, so it is reached through a weak pointer.
    QPointer<NetworkAddressRow> host(&row);
    field->onEndEditing = [host] {
        if (host)
            host->showLocationField(nullptr);
    };
    row.showLocationField(field);
    // Comes last, so the callbacks are set and the field is in the row before editing can end.
    field->beginEditing();
}

// Unlike showRow, it rebuilds without comparing, as it runs only at construction and when the
// active tab changes.
void PaneChrome::showCommandBar()
{
    if (!model_ || !tabs_)
        return;
    if (commandBar_) {
        commandBarLayout_->removeWidget(commandBar_);
        ChromeColors::retire(commandBar_);
    }
    commandBar_ = new CommandBarButtons(model_, &tabs_->active(), paneIndex_, commandBarHost_);
    commandBarLayout_->addWidget(commandBar_);
}
