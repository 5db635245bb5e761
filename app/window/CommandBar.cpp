/*
 * Builds the row of command buttons for one pane and keeps their enabled states and tooltips in
 * step with what that pane shows. File command buttons and the entries of New and More end in
 * CommandBarButtons::run, which reads the pane's selection at that moment and passes it to the
 * window model with the pane index. In the other direction, signals of the window, pane and server
 * models lead to showSelection, which works out the states afresh instead of tracking differences.
 * The toggle at the right end works on its own: it flips a flag of the window model and redraws
 * when the model signals the change.
 */
#include "CommandBar.h"

#include "app/explorer/FileCommands.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/SnapshotGuard.h"
#include "app/localization/Localization.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/SymbolImage.h"
#include "app/looks/ThemedKit.h"
#include "app/remote/RemoteBrowserModel.h"
#include "app/window/ViewMenus.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A line 1 wide and 24 high in the separator colour, 6 clear on each side.
class CommandBarSeparator final : public QWidget {
public:
    // The width is 6 + 1 + 6 = 13, and paintEvent counts on it when it puts the line at x = 6.
    explicit CommandBarSeparator(QWidget* parent) : QWidget(parent) { setFixedSize(13, 24); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(6, 0, 1, 24), RuduzovaPalette::current().separator.resolved(RuduzovaPalette::drawsDark()));
    }
};

} // namespace

// -- CommandToolButton

CommandToolButton::CommandToolButton(const QString& symbol, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol)
{
    // Without a focus policy a click leaves the keyboard focus where it was, so the keys keep
    // going to the same widget as before.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(frame);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function throws, so a button built without an action ignores its
        // clicks.
        if (action)
            action();
    });
}

void CommandToolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = RuduzovaPalette::drawsDark();
    // The hover flag can stay set while the button is disabled, so both are tested here. The inset
    // turns the 36 by 30 frame into 35 by 29 starting at (0.5, 0.5), so a one-pixel stroke along
    // that edge covers whole pixels inside the widget.
    ButtonHighlight{isHovering_ && isEnabled(), false}.paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                                              dark);
    paintToolbarSymbol(painter, QRectF(rect()), symbol_, 15, isEnabled(), dark);
}

void CommandToolButton::enterEvent(QEnterEvent*)
{
    isHovering_ = true;
    update();
}

void CommandToolButton::leaveEvent(QEvent*)
{
    isHovering_ = false;
    update();
}

// -- DetailsPaneToggle

DetailsPaneToggle::DetailsPaneToggle(RuduzovaModel* model, QWidget* parent) : QAbstractButton(parent), model_(model)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The click asks showsSidebarToggle again instead of remembering a mode, so it flips the flag
    // that belongs to the look shown. Nothing is redrawn here; the model's changed signals lead to
    // refresh.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!model_)
            return;
        if (showsSidebarToggle())
            model_->setShowsSidebar(!model_->showsSidebar());
        else
            model_->setShowsInspector(!model_->showsInspector());
    });
    if (model) {
        // The braced list needs one common type, so only signals with the same signature can share
        // this loop. The others are connected one by one.
        for (auto signal : {&RuduzovaModel::activeRemoteChanged, &RuduzovaModel::remoteConnectionsChanged,
                            &RuduzovaModel::activeTerminalChanged})
            connect(model, signal, this, &DetailsPaneToggle::refresh);
        connect(model, &RuduzovaModel::tabViewStatesUpdated, this, &DetailsPaneToggle::refresh);
        connect(model, &RuduzovaModel::splitModeChanged, this, &DetailsPaneToggle::refresh);
        connect(model, &RuduzovaModel::showsSidebarChanged, this, &DetailsPaneToggle::refresh);
        connect(model, &RuduzovaModel::showsInspectorChanged, this, &DetailsPaneToggle::refresh);
        // Both panes are followed because the sidebar toggle depends on what either of them shows,
        // not just on the active one.
        for (int pane : {0, 1})
            connect(&model->pane(pane), &PaneTabs::activeIDChanged, this, &DetailsPaneToggle::refresh);
    }
    refresh();
}

bool DetailsPaneToggle::showsSidebarToggle() const
{
    // Answers false once the model is gone, so a true result also tells callers that model_ can be
    // dereferenced.
    return model_ && model_->anyPaneShowsRemote();
}

QString DetailsPaneToggle::symbol() const
{
    // Past this test model_ is not null, because showsSidebarToggle answers false without a model.
    if (!showsSidebarToggle())
        return u"sidebar.right"_s;
    return model_->showsSidebar() ? u"sidebar.left"_s : u"sidebar.leading"_s;
}

QSize DetailsPaneToggle::sizeHint() const
{
    if (showsSidebarToggle())
        return {34, 30};
    // The font and the text must be the same as in paintEvent, or the label would be cut off or
    // leave a gap. Measuring the localized text lets the button fit each language.
    const int text = QFontMetrics(systemFont(12)).horizontalAdvance(localized(u"Details pane"_s));
    // Left margin, symbol, gap, text and right margin: a label 80 wide gives 8 + 14 + 6 + 80 + 8 =
    // 116.
    return {8 + 14 + 6 + text + 8, 30};
}

void DetailsPaneToggle::refresh()
{
    if (!model_)
        return;
    if (showsSidebarToggle())
        setToolTip(localized(model_->showsSidebar() ? u"Hide sidebar"_s : u"Show sidebar"_s));
    else
        setToolTip(localized(u"Preview Pane (Shift+Ctrl+P)"_s));
    // The two looks differ in width, so the size is fixed anew each time and the layout is told to
    // place the button again. The update is still needed when the size stays the same but the
    // symbol or the highlight changes.
    setFixedSize(sizeHint());
    updateGeometry();
    update();
}

void DetailsPaneToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = RuduzovaPalette::drawsDark();
    if (showsSidebarToggle()) {
        // The orange box is 26 high in a button of 30, which leaves 2 clear above and below. The
        // symbol at (10, 8) is centred: (34 - 14) / 2 = 10 and (30 - 14) / 2 = 8.
        const QRectF box(0, 2, 34, 26);
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        QColor orange = PaletteColor::system(PaletteColor::Role::orange).resolved(dark);
        orange.setAlphaF(isHovering_ ? 1.0f : 0.9f);
        painter.fillPath(path, orange);
        // The symbol is rendered in device pixels and drawn into a 14 by 14 rectangle, so at a
        // ratio of 2 a 28 by 28 image keeps it sharp.
        const QSize pixels = QSize(14, 14) * devicePixelRatioF();
        painter.drawImage(QRectF(10, 8, 14, 14), SymbolImage::tinted(symbol(), pixels, Qt::white));
        return;
    }
    // The second value keeps the highlight on while the inspector is open, whether or not the
    // pointer is over the button.
    ButtonHighlight{isHovering_, model_ && model_->showsInspector()}.paint(
        painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), dark);
    paintToolbarSymbol(painter, QRectF(8, 0, 14, height()), symbol(), 14, true, dark);
    painter.setFont(systemFont(12));
    painter.setPen(ToolbarIcon{true}.look(dark).color);
    // The text starts at 8 + 14 + 6 = 28, the offsets used in sizeHint. In a button 116 wide the
    // rectangle is 88 wide, so a label of 80 leaves the right margin of 8.
    painter.drawText(QRect(8 + 14 + 6, 0, width() - 8 - 14 - 6, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     localized(u"Details pane"_s));
}

void DetailsPaneToggle::enterEvent(QEnterEvent*)
{
    isHovering_ = true;
    update();
}

void DetailsPaneToggle::leaveEvent(QEvent*)
{
    isHovering_ = false;
    update();
}

// -- CommandBarButtons

CommandBarButtons::CommandBarButtons(RuduzovaModel* model, PaneModel* pane, int paneIndex, QWidget* parent)
    : QWidget(parent), model_(model), pane_(pane), paneIndex_(paneIndex)
{
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(2);
    // These buttons show only a symbol, so the help text also serves as the accessible name. The
    // button belongs to this widget, which is why its action can capture this directly.
    const auto tool = [this, row](const QString& symbol, FileMenuAction::Kind kind, const QString& help) {
        auto* button = new CommandToolButton(symbol, [this, kind] { run(kind); }, this);
        button->setToolTip(localized(help));
        button->setAccessibleName(localized(help));
        row->addWidget(button);
        return button;
    };
    new_ = new CommandMenuButton(localized(u"New"_s), u"plus.circle"_s, true, [this] { return newMenuItems(); }, this);
    new_->setToolTip(localized(u"New Folder (F7) or text document (Ctrl+Alt+N)"_s));
    row->addWidget(new_);
    row->addWidget(new CommandBarSeparator(this));
    cut_ = tool(u"scissors"_s, FileMenuAction::Kind::cutToPasteboard, u"Cut"_s);
    copy_ = tool(u"doc.on.doc"_s, FileMenuAction::Kind::copyToPasteboard, u"Copy (Ctrl+C)"_s);
    paste_ = tool(u"doc.on.clipboard"_s, FileMenuAction::Kind::paste, u"Paste (Ctrl+V)"_s);
    rename_ = tool(u"character.cursor.ibeam"_s, FileMenuAction::Kind::rename, u"Rename (F2)"_s);
    send_ = tool(u"square.and.arrow.up"_s, FileMenuAction::Kind::sendViaAirDrop, u"Send with AirDrop…"_s);
    trash_ = tool(u"trash"_s, FileMenuAction::Kind::moveToTrash, u"Move to Trash (F8)"_s);
    row->addWidget(new CommandBarSeparator(this));
    // The pane is held by a QPointer, so a menu opened after the pane is gone gets an empty list
    // instead of a dangling reference.
    sort_ = new CommandMenuButton(localized(u"Sort"_s), u"arrow.up.arrow.down"_s, true, [this] {
        return pane_ ? sortMenuItems(*pane_) : QList<CommandMenuItem>();
    }, this);
    row->addWidget(sort_);
    view_ = new ViewOptionsButton(model, pane, localized(u"View"_s), u"line.3.horizontal"_s, this);
    row->addWidget(view_);
    row->addWidget(new CommandBarSeparator(this));
    // selectionCount_ is read when the callback runs, so the menu goes by the count showSelection
    // stored last, not by the one at construction.
    more_ = new CommandMenuButton(std::nullopt, u"ellipsis"_s, false, [this] {
        return moreMenuItems(selectionCount_);
    }, this);
    more_->setToolTip(localized(u"See more"_s));
    row->addWidget(more_);
    // The stretch takes all spare width and pushes the toggle to the right end. The spacing after
    // it keeps 8 clear even when the stretch has shrunk to nothing.
    row->addStretch(1);
    row->addSpacing(8);
    toggle_ = new DetailsPaneToggle(model, this);
    row->addWidget(toggle_);

    // What the pane shows (a server, the network page) decides what New,
    // Paste, Cut and Copy act on.
    if (model) {
        connect(model, &RuduzovaModel::activeRemoteChanged, this, &CommandBarButtons::showSelection);
        connect(model, &RuduzovaModel::tabViewStatesUpdated, this, &CommandBarButtons::showSelection);
    }
    if (pane) {
        // All of these lead to the same slot, which reads everything again, so the order in which
        // they arrive when a folder changes does not matter.
        connect(pane, &PaneModel::selectionChanged, this, &CommandBarButtons::showSelection);
        connect(pane, &PaneModel::virtualLocationChanged, this, &CommandBarButtons::showSelection);
        connect(pane, &PaneModel::urlChanged, this, &CommandBarButtons::showSelection);
        connect(pane, &PaneModel::errorMessageChanged, this, &CommandBarButtons::showSelection);
        connect(pane, &PaneModel::isReadOnlyFolderChanged, this, &CommandBarButtons::showSelection);
    }
    // Must come after all buttons exist, because showSelection uses their pointers without testing
    // them.
    showSelection();
}

void CommandBarButtons::run(const FileMenuAction& action)
{
    // Both are QPointers and may have become null since the button or menu was made; the command
    // is then dropped.
    if (!model_ || !pane_)
        return;
    model_->perform(action, pane_->selectedItems(), paneIndex_);
}

QList<CommandMenuItem> CommandBarButtons::newMenuItems()
{
    // The entries are handed out and may run later than this call, so they hold a QPointer and do
    // nothing once the bar is gone.
    QPointer<CommandBarButtons> self(this);
    const auto runs = [self](FileMenuAction::Kind kind) {
        return [self, kind] {
            if (self)
                self->run(kind);
        };
    };
    // Each entry asks makes for its own kind, so one can be enabled while the other is not. The
    // answer is fixed when the list is built.
    return {
        CommandMenuItem::action(localized(u"Folder"_s), u"folder"_s, false, makes(FileMenuAction::Kind::newFolder),
                                runs(FileMenuAction::Kind::newFolder)),
        CommandMenuItem::action(localized(u"Text Document"_s), u"doc.text"_s, false,
                                makes(FileMenuAction::Kind::newTextFile), runs(FileMenuAction::Kind::newTextFile)),
    };
}

QList<CommandMenuItem> CommandBarButtons::moreMenuItems(qsizetype selectionCount)
{
    QPointer<CommandBarButtons> self(this);
    const auto entry = [self](const QString& title, bool enabled, FileMenuAction::Kind kind) {
        return CommandMenuItem::action(localized(title), std::nullopt, false, enabled, [self, kind] {
            if (self)
                self->run(kind);
        });
    };
    const bool any = selectionCount > 0;
    // The terminal and Find Duplicates open on the one folder selected, else
    // in the folder shown: none on another place.
    const QList<FileItem> selected = pane_ && selectionCount == 1 ? pane_->selectedItems() : QList<FileItem>();
    // Captures the local list by reference, which is fine only because it is called before this
    // function returns. With three items selected the list is empty, so the question is about the
    // folder shown.
    const auto reaches = [this, &selected](FileMenuAction::Kind kind) {
        return !model_ || model_->reaches(kind, selected, paneIndex_);
    };
    return {
        entry(u"Open in Terminal"_s, reaches(FileMenuAction::Kind::openInTerminal),
              FileMenuAction::Kind::openInTerminal),
        entry(u"Copy Path"_s, any, FileMenuAction::Kind::copyPath),
        entry(u"Compress"_s, any, FileMenuAction::Kind::compress),
        CommandMenuItem::separator(),
        entry(u"Batch Rename…"_s, any, FileMenuAction::Kind::batchRename),
        entry(u"Find Duplicates…"_s, reaches(FileMenuAction::Kind::findDuplicates),
              FileMenuAction::Kind::findDuplicates),
        entry(u"Compare Folders…"_s, true, FileMenuAction::Kind::compareFolders),
        CommandMenuItem::separator(),
        entry(u"Refresh"_s, true, FileMenuAction::Kind::refresh),
    };
}

bool CommandBarButtons::makes(FileMenuAction::Kind kind) const
{
    // The empty list asks about the pane's place itself, not about selected items. This test comes
    // first, so a kind the model refuses is off on a server too.
    if (model_ && !model_->reaches(kind, {}, paneIndex_))
        return false;
    // A server makes its folders whatever became of the tab's own folder.
    if (model_ && model_->shownPlace(paneIndex_) == RuduzovaModel::ShownPlace::server)
        return true;
    // A backup snapshot is read-only; a folder that is not there, or that
    // cannot be opened or written, takes nothing new.
    return pane_ && !SnapshotGuard::locksContents(pane_->url()) && !pane_->folderRefusal();
}

void CommandBarButtons::showSelection()
{
    // Cut and Copy of a pane that shows a server take the server's selection.
    const std::optional<RemoteConnection> server = model_ ? model_->remote(paneIndex_).connection : std::nullopt;
    RemoteBrowserModel* browser = server ? server->browser() : nullptr;
    // showSelection runs often, so it connects only when the browser has changed; connecting each
    // time would pile up calls. The old connection is cut first, or the former server would go on
    // triggering updates. The QPointer turns null when a browser is destroyed, so a new one at the
    // same address is not taken for it.
    if (followedServer_.data() != browser) {
        QObject::disconnect(serverSelection_);
        followedServer_ = browser;
        if (browser)
            serverSelection_ = connect(browser, &RemoteBrowserModel::selectionChanged, this,
                                       &CommandBarButtons::showSelection);
    }
    selectionCount_ = pane_ ? pane_->selection().size() : 0;
    const bool any = selectionCount_ > 0;
    // A backup snapshot, or a selected snapshot folder, is read-only.
    const bool lockedFolder = pane_ && SnapshotGuard::locksContents(pane_->url());
    // A locked folder locks whatever is selected in it, so the items are searched only when the
    // folder is not locked. One protected item among three is enough to turn off Cut, Rename and
    // Move to Trash, while Copy stays on.
    bool lockedItems = lockedFolder;
    if (pane_ && !lockedItems) {
        const QSet<QUrl>& selection = pane_->selection();
        lockedItems = std::any_of(selection.cbegin(), selection.cend(), SnapshotGuard::protects);
    }
    // New and Paste act on the place shown: a folder that is not there, or
    // that cannot be opened or written, takes nothing new, and New says why;
    // another place than a folder (Recents, the network) takes nothing.
    const std::optional<QString> refusal = pane_ ? pane_->folderRefusal() : std::nullopt;
    const bool listsFolder = !model_ || model_->shownPlace(paneIndex_) == RuduzovaModel::ShownPlace::folder;
    // The button stays usable while at least one of its two entries is, and the menu then shows
    // which.
    new_->setEnabled(makes(FileMenuAction::Kind::newFolder) || makes(FileMenuAction::Kind::newTextFile));
    // The snapshot reason goes before the folder's refusal, and both are used only when the pane
    // lists a folder.
    new_->setToolTip(listsFolder && lockedFolder ? SnapshotGuard::reason()
                     : listsFolder && refusal    ? *refusal
                                                 : localized(u"New Folder (F7) or text document (Ctrl+Alt+N)"_s));
    // With 2 items selected on the server and none in the pane, copies is 2: Cut and Copy are on,
    // while Rename, Send and Move to Trash, which go by the pane's own count, are off. The lock on
    // pane items does not hold back Cut on a server.
    const qsizetype copies = browser ? browser->selection().size() : selectionCount_;
    cut_->setEnabled(copies > 0 && (browser || !lockedItems));
    copy_->setEnabled(copies > 0);
    // A paste into a server pane goes up whatever became of the tab's own
    // folder, and says itself why when it cannot.
    paste_->setEnabled(makes(FileMenuAction::Kind::paste));
    // Dereferencing refusal in the last branch is sound: the first condition failing means the
    // folder is locked or refused, and the second has ruled out locked.
    paste_->setToolTip(browser || !listsFolder || (!lockedFolder && !refusal) ? localized(u"Paste (Ctrl+V)"_s)
                       : lockedFolder                                         ? SnapshotGuard::reason()
                                                                              : *refusal);
    rename_->setEnabled(selectionCount_ == 1 && !lockedItems);
    // lockedItems plays no part here, so items of a snapshot can be sent too.
    send_->setEnabled(any && isAirDropAvailable());
    trash_->setEnabled(any && !lockedItems);
}

void CommandBarButtons::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), verticalGradient(RuduzovaPalette::current().commandBar, RuduzovaPalette::drawsDark()));
}
