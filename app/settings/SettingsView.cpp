/*
 * Builds the Settings window: three pages of titled groups, made once in the constructor. Plain
 * switches write straight to UserDefaults or a shared object, while the quick-bar and index
 * controls call SettingsModel, whose changed signal makes refresh copy the model back into the
 * widgets. refreshLooks does the same for layout and style from RuduzovaPreferences. Showing the
 * window starts the health polling and reloads the default programs; hiding it stops the polling
 * and any recording. The groups must exist before the first refresh, which tests only for the
 * index scope's widgets.
 */
#include "app/settings/SettingsView.h"

#include "app/fileops/ActivityLog.h"
#include "app/explorer/RuduzovaLayout.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "core/git/GitView.h"
#include "app/localization/LanguageSection.h"
#include "app/localization/LanguageSettings.h"
#include "app/localization/Localization.h"
#include "core/localization/TextFormat.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/looks/SymbolImage.h"
#include "core/platform/AppPaths.h"
#include "app/platform/SystemBeep.h"
#include "core/platform/UserDefaults.h"
#include "app/quickbar/DefaultPrograms.h"
#include "core/search/IndexHealth.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SystemFileViewer.h"
#include "app/settings/SystemFileViewerSection.h"
#include "app/platform/AlertPresenter.h"
#include "app/platform/AppSettings.h"
#include "app/sidebar/SidebarModel.h"
#include "app/window/TabTitle.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

using namespace Qt::StringLiterals;

namespace {

// The plain text format keeps a translated string from being read as rich text. The colour comes
// from a palette role, not a fixed value, so it follows the palette when that changes.
QLabel* settingsNote(const QString& text, QWidget* parent, double size = 11)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(size));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// absent is what the box shows while nothing is stored under the key. The state is set before the
// connection is made, so building the box writes nothing; only a later toggle does.
QCheckBox* defaultsSwitch(const QString& text, const QString& key, bool absent, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setChecked(UserDefaults::standard().boolValue(key).value_or(absent));
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { UserDefaults::standard().setBool(key, on); });
    return box;
}

// The row's layout takes the widgets over as its children, whatever parent they were made with.
// The stretch pushes the right-hand list to the far edge; with that list empty it keeps the left
// one from spreading.
QWidget* settingsRow(QWidget* parent, const QList<QWidget*>& left, const QList<QWidget*>& right = {})
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : left)
        layout->addWidget(widget);
    layout->addStretch(1);
    for (QWidget* widget : right)
        layout->addWidget(widget);
    return row;
}

// A program's own icon, from its desktop entry; the generic one otherwise.
QIcon programIcon(const QString& desktopID)
{
    QIcon icon;
    // The reference from g_desktop_app_info_new is released below, and so is the string from
    // g_icon_to_string. The icon between them is owned by info and must not be released here. An
    // unknown desktop ID gives null and falls through to the generic icon.
    if (GDesktopAppInfo* info = g_desktop_app_info_new(desktopID.toUtf8().constData())) {
        if (GIcon* gicon = g_app_info_get_icon(G_APP_INFO(info))) {
            if (gchar* name = g_icon_to_string(gicon)) {
                const QString text = QString::fromUtf8(name);
                // A file icon is written as its path and a simple themed one as its name:
                // "/usr/share/pixmaps/tool.png" is loaded from disk, while "text-editor" is looked
                // up in the icon theme.
                icon = text.startsWith(u'/') ? QIcon(text) : QIcon::fromTheme(text);
                g_free(name);
            }
        }
        g_object_unref(info);
    }
    // Also catches a theme name the current icon theme does not have, since that lookup gives a
    // null icon.
    return icon.isNull() ? QIcon::fromTheme(u"application-x-executable"_s) : icon;
}

// Asks the password database for the account's login shell, not the environment. A path such as
// /usr/bin/bash matches. With no entry, or with any other shell, the answer is false and the
// terminal group falls back to its zsh text.
bool loginShellIsBash()
{
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_shell && QString::fromLocal8Bit(entry->pw_shell).endsWith(u"/bash"_s);
}

// Tries the desktop settings programs in order and stops at the first that is installed and
// starts; when none does, a beep is the only sign.
void openKeyboardShortcuts()
{
    struct Candidate {
        const char* program;
        QStringList arguments;
    };
    QList<Candidate> candidates = {
        {"gnome-control-center", {u"keyboard"_s}},
        {"systemsettings", {u"kcm_keys"_s}},
        {"systemsettings5", {u"kcm_keys"_s}},
    };
    // A KDE session opens its own settings even where GNOME's are installed too.
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':').contains(u"KDE"_s, Qt::CaseInsensitive))
        std::rotate(candidates.begin(), candidates.begin() + 1, candidates.end());
    // Turning the list by one puts the two KDE programs first and leaves GNOME's as the last
    // resort.
    for (const Candidate& candidate : candidates) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(candidate.program));
        if (!program.isEmpty() && QProcess::startDetached(program, candidate.arguments))
            return;
    }
    SystemBeep::beep();
}

// The labels are kept as untranslated keys, because the list is built once for the life of the
// program; sidebarGroup passes them through localized each time it makes the boxes.
const QList<std::pair<SidebarModel::Item, const char*>>& sidebarToggles()
{
    // The AirDrop and cloud drive places do not exist here.
    static const QList<std::pair<SidebarModel::Item, const char*>> toggles{
        {SidebarModel::Item::recents, "Recents"},
        {SidebarModel::Item::tags, "Tags"},
        {SidebarModel::Item::computer, "Computer name"},
        {SidebarModel::Item::hardDisks, "Hard disks"},
        {SidebarModel::Item::externalDisks, "External disks and disk images"},
        {SidebarModel::Item::servers, "Connected servers"},
        {SidebarModel::Item::trash, "Trash"},
    };
    return toggles;
}

// There is no default case, so a compiler can warn when a layout is added without a label. The
// empty string below is for a value outside the enum.
QString layoutLabel(RuduzovaLayout layout)
{
    switch (layout) {
    case RuduzovaLayout::ruduzova:
        return localized(u"Ruduzova"_s);
    case RuduzovaLayout::commander:
        return localized(u"Commander"_s);
    case RuduzovaLayout::dos:
        return localized(u"DOS (Text Mode)"_s);
    }
    return {};
}

} // namespace

LocalizedLabel localizedLabel(const QString& key, const QString& symbol)
{
    return {SymbolImage::icon(symbol), localized(key)};
}

// -- SettingsGroup

SettingsGroup::SettingsGroup(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* heading = new QLabel(title, this);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    column->addWidget(heading);
    auto* box = new QFrame(this);
    box->setFrameShape(QFrame::StyledPanel);
    // rows_ is the layout of the framed box, not of the group's own column, so rows added later
    // land inside the frame and below the heading.
    rows_ = new QVBoxLayout(box);
    rows_->setContentsMargins(6, 6, 6, 6);
    rows_->setSpacing(8);
    column->addWidget(box);
}

// The layout makes row a child of the framed box, whichever widget it was created with, so the
// group deletes it.
void SettingsGroup::addRow(QWidget* row)
{
    rows_->addWidget(row);
}

// -- SettingsView

const QString& SettingsView::zshLine()
{
    static const QString line = uR"(_vorel_token=${VOREL_TERMINAL_TOKEN-${_vorel_token-}}; unset VOREL_TERMINAL_TOKEN; autoload -Uz add-zsh-hook; _vorel_osc7() { printf '\e]7;file://%s%s%s\a' "$HOST" "${PWD// /%20}" "${_vorel_token:+#$_vorel_token}" }; add-zsh-hook chpwd _vorel_osc7; _vorel_osc7)"_s;
    return line;
}

const QString& SettingsView::bashLine()
{
    // Bash has no chpwd hook, so the report is made from PROMPT_COMMAND, before each prompt. An
    // existing command is kept behind it: "foo" becomes "_vorel_osc7; foo", and an empty one
    // leaves just "_vorel_osc7". The differences from the zsh line are needed: bash names the host
    // HOSTNAME and wants a semicolon before the closing brace.
    static const QString line = uR"(_vorel_token=${VOREL_TERMINAL_TOKEN-${_vorel_token-}}; unset VOREL_TERMINAL_TOKEN; _vorel_osc7() { printf '\e]7;file://%s%s%s\a' "$HOSTNAME" "${PWD// /%20}" "${_vorel_token:+#$_vorel_token}"; }; PROMPT_COMMAND="_vorel_osc7${PROMPT_COMMAND:+; $PROMPT_COMMAND}")"_s;
    return line;
}

SettingsView::SettingsView(SettingsModel* model, std::function<void()> fileManagerChanged, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , fileManagerChanged_(std::move(fileManagerChanged))
{
    setObjectName(u"settingsView"_s);
    // The view becomes the model's parent and deletes it with itself, so the caller must not
    // delete it or share it between two views.
    model_->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);
    // The window has one size for every page and language; a page that needs more height scrolls
    // within its area from makePage.
    setFixedSize(600, 560);

    // Kept in a member because showEvent reloads it each time the window appears.
    programs_ = new DefaultProgramsSection(this);
    auto* fileManager = new SystemFileViewerSection(SystemFileViewer::current(), [this] {
        if (fileManagerChanged_)
            fileManagerChanged_();
    });
    // The order here is the order on the page. Sections made without a parent get one when
    // makePage puts them into its layout.
    const QList<QWidget*> general{new LanguageSection(LanguageSettings::shared()), quickBarGroup(), terminalGroup(),
                                  gitGroup(), activityGroup(), programs_, fileManager};
    const LocalizedLabel generalLabel = localizedLabel(u"General"_s, u"gearshape"_s);
    tabs_->addTab(makePage(general), generalLabel.icon, generalLabel.text);
    const LocalizedLabel appearanceLabel = localizedLabel(u"Appearance"_s, u"paintbrush"_s);
    tabs_->addTab(makePage({layoutGroup(), styleGroup(), sidebarGroup()}), appearanceLabel.icon, appearanceLabel.text);
    const LocalizedLabel searchLabel = localizedLabel(u"Search"_s, u"magnifyingglass"_s);
    tabs_->addTab(makePage({indexStatusGroup(), indexScopeGroup()}), searchLabel.icon, searchLabel.text);

    connect(model_, &SettingsModel::changed, this, &SettingsView::refresh);
    RuduzovaPreferences& preferences = RuduzovaPreferences::shared();
    connect(&preferences, &RuduzovaPreferences::styleChanged, this, &SettingsView::refreshLooks);
    connect(&preferences, &RuduzovaPreferences::layoutChanged, this, &SettingsView::refreshLooks);
    // Called once by hand, as the connections above report only later changes. Both need the
    // widgets of all three pages, so they must stay below the addTab calls.
    refresh();
    refreshLooks();
    // The filter goes on the application because a key press is sent to the focused control, not
    // to this widget. Qt asks the filter installed last first, so the one a recording adds later
    // sees the keys before this one does.
    qApp->installEventFilter(this);
}

// The scroll area is made without a parent and is taken over by addTab. Each group becomes a child
// of the page inside it.
QWidget* SettingsView::makePage(const QList<QWidget*>& groups)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page itself is no Tab stop: Tab goes from the page bar to its first control.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(16);
    for (QWidget* group : groups)
        column->addWidget(group);
    // Takes up the spare height, so the groups of a short page stay together at the top.
    column->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

// The programs are read again so that changes made while the window was hidden show up. The health
// loop asks at once, so the index state is fresh too.
void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    model_->startHealthLoop();
    programs_->reload();
}

// Recording has to end with the window: its application-wide filter would otherwise go on
// swallowing keys with nothing on screen to say so. Stopping also lets the stored hot key be
// registered again.
void SettingsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    model_->stopHealthLoop();
    model_->stopRecording();
}

namespace {

// The page a key turns to from the current one: Ctrl+Tab and Ctrl+PageDown
// the next, Ctrl+Shift+Tab and Ctrl+PageUp the one before, round at either
// end; 0 for any other key.
int settingsPageStep(const QKeyEvent* event)
{
    // Other flags, such as the keypad's, are masked out, so Ctrl with the keypad's PageDown turns
    // the page as well. An extra Alt or Meta stays in the value and fails the exact comparisons
    // below.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (event->key()) {
    case Qt::Key_Tab:
        return held == Qt::ControlModifier ? 1 : held == (Qt::ControlModifier | Qt::ShiftModifier) ? -1 : 0;
    // Qt commonly reports Shift+Tab as this key of its own, so going back by Tab has to be
    // recognised under both codes.
    case Qt::Key_Backtab:
        return held == (Qt::ControlModifier | Qt::ShiftModifier) ? -1 : 0;
    case Qt::Key_PageDown:
        return held == Qt::ControlModifier ? 1 : 0;
    case Qt::Key_PageUp:
        return held == Qt::ControlModifier ? -1 : 0;
    default:
        return 0;
    }
}

} // namespace

bool SettingsView::eventFilter(QObject* watched, QEvent* event)
{
    // The window's own page keys win over the application's tab commands and
    // over the control that has the keyboard (a list box would step its value).
    const QEvent::Type type = event->type();
    // The filter sees the events of the whole application, so it is narrowed to this widget and
    // its children. isAncestorOf holds only within one window, which leaves a dialog opened from
    // here its own Tab keys. During a recording the combination belongs to the recorder.
    if ((type == QEvent::ShortcutOverride || type == QEvent::KeyPress) && watched->isWidgetType()
        && (watched == this || isAncestorOf(static_cast<QWidget*>(watched))) && !model_->isRecording()) {
        if (const int step = settingsPageStep(static_cast<QKeyEvent*>(event)); step != 0) {
            // The page turns on the press alone; the ShortcutOverride before it is only accepted,
            // which keeps shortcuts from taking the key and lets it arrive as a press. Turning on
            // both would move two pages. Adding the count avoids a negative remainder: with 3
            // pages, back from the first is (0 - 1 + 3) % 3 = 2, and on from the last is (2 + 1 +
            // 3) % 3 = 0.
            if (type == QEvent::KeyPress && tabs_->count() > 0)
                tabs_->setCurrentIndex((tabs_->currentIndex() + step + tabs_->count()) % tabs_->count());
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsView::keyPressEvent(QKeyEvent* event)
{

    // Escape dismisses the window as it does a dialog; while a shortcut is
    // being recorded the recording takes it first and only ends.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // isWindow is false when the view is placed inside another widget; Escape is then passed on
    // instead of closing only this part.
    if (isWindow() && event->key() == Qt::Key_Escape && held == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget* SettingsView::quickBarGroup()
{
    auto* group = new SettingsGroup(localized(u"Quick Bar"_s), this);
    quickBarSwitch_ = new QCheckBox(localized(u"Open the Quick Bar with a global shortcut"_s), group);
    // clicked comes only from the user, unlike toggled, so refresh can set the box without calling
    // the model again.
    connect(quickBarSwitch_, &QCheckBox::clicked, this, [this](bool on) { model_->setQuickBarEnabled(on); });
    group->addRow(quickBarSwitch_);

    // Everything about the combination sits in this block, so refresh can hide it in one step when
    // the quick bar is off.
    shortcutBlock_ = new QWidget(group);
    auto* block = new QVBoxLayout(shortcutBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    shortcutText_ = new QLabel(shortcutBlock_);
    shortcutText_->setFont(systemFont(13, QFont::Medium));
    changeButton_ = new QPushButton(shortcutBlock_);
    connect(changeButton_, &QPushButton::clicked, this, [this] { model_->toggleRecording(); });
    // refresh disables this button during a recording and when the shortcut already is the
    // default, so apply is not called from here in the middle of a recording.
    defaultButton_ = new QPushButton(localized(u"Default"_s), shortcutBlock_);
    connect(defaultButton_, &QPushButton::clicked, this,
            [this] { model_->apply(GlobalHotkey::Shortcut::defaultShortcut()); });
    block->addWidget(settingsRow(shortcutBlock_, {new QLabel(localized(u"Shortcut"_s), shortcutBlock_)},
                                 {shortcutText_, changeButton_, defaultButton_}));
    // Hidden by refresh unless systemShortcutConflict names a desktop shortcut with the same keys.
    // It warns without blocking: the shortcut stays applied.
    conflictBlock_ = new QWidget(shortcutBlock_);
    auto* conflict = new QVBoxLayout(conflictBlock_);
    conflict->setContentsMargins(0, 0, 0, 0);
    conflict->setSpacing(6);
    conflictText_ = new QLabel(conflictBlock_);
    conflictText_->setWordWrap(true);
    conflictText_->setStyleSheet(u"color: #ff9500;"_s);
    conflict->addWidget(conflictText_);
    conflict->addWidget(settingsNote(
        localized(u"To use Quick Bar instead, turn that shortcut off in the desktop's keyboard settings."_s),
        conflictBlock_));
    // Does the same as the Default button above, offered again next to the warning.
    auto* free = new QPushButton(localized(u"Use a Free Shortcut"_s), conflictBlock_);
    connect(free, &QPushButton::clicked, this, [this] { model_->apply(GlobalHotkey::Shortcut::defaultShortcut()); });
    auto* keyboard = new QPushButton(localized(u"Open Keyboard Shortcuts…"_s), conflictBlock_);
    connect(keyboard, &QPushButton::clicked, this, [] { openKeyboardShortcuts(); });
    conflict->addWidget(settingsRow(conflictBlock_, {free, keyboard}));
    block->addWidget(conflictBlock_);
    group->addRow(shortcutBlock_);

    // A row of the group and not of shortcutBlock_: when turning the quick bar on fails, that
    // block stays hidden, and the message must still be seen.
    hotkeyError_ = new QLabel(group);
    hotkeyError_->setWordWrap(true);
    hotkeyError_->setStyleSheet(u"color: #ff3b30;"_s);
    group->addRow(hotkeyError_);
    return group;
}

QWidget* SettingsView::terminalGroup()
{
    auto* group = new SettingsGroup(localized(u"Terminal"_s), this);
    auto* picker = new QComboBox(group);
    picker->setFixedWidth(200);
    const QString chosen = AppSettings::terminalBundleID();
    for (const AppSettings::TerminalApp& terminal : AppSettings::installedTerminals())
        picker->addItem(terminal.name, terminal.bundleID);
    // findData gives -1 when the chosen terminal is not among those installed, and the box then
    // shows no choice at all.
    picker->setCurrentIndex(picker->findData(chosen));
    // activated is sent for the user's choice only, so filling the box and selecting the stored
    // entry write nothing back.
    connect(picker, &QComboBox::activated, picker, [picker](int index) {
        UserDefaults::standard().setString(QString::fromLatin1(AppSettings::terminalBundleIDKey),
                                           picker->itemData(index).toString());
    });
    group->addRow(settingsRow(group, {new QLabel(localized(u"Open in Terminal uses"_s), group), picker}));
    // While nothing is stored, this switch shows off and the one for the drawer below shows on.
    group->addRow(defaultsSwitch(localized(u"Open in a terminal tab inside Vorel Ruduzova instead"_s),
                                 u"terminal.inApp"_s, false, group));
    group->addRow(defaultsSwitch(localized(u"The terminal drawer (Ctrl+`) follows the folder of the active pane"_s),
                                 u"drawer.followsFolder"_s, true, group));
    // Asked once for both the note and the button, so the copied line fits the start-up file the
    // note names.
    const bool bash = loginShellIsBash();
    auto* note = settingsNote(
        bash ? localized(u"A terminal tab follows the folder when bash reports it. Add this line to ~/.bashrc:"_s)
             : localized(u"A terminal tab follows the folder when zsh reports it. Add this line to ~/.zshrc:"_s),
        group);
    auto* copy = new QPushButton(localized(u"Copy Line"_s), group);
    connect(copy, &QPushButton::clicked, copy, [bash] {
        // The clipboard takes ownership of the data, so it is not deleted here.
        auto* data = new QMimeData;
        data->setText(bash ? bashLine() : zshLine());
        QApplication::clipboard()->setMimeData(data);
    });
    group->addRow(settingsRow(group, {note}, {copy}));
    return group;
}

QWidget* SettingsView::gitGroup()
{
    auto* group = new SettingsGroup(localized(u"Git"_s), this);
    auto* toggle = new QCheckBox(localized(u"Show git status in repositories"_s), group);
    toggle->setChecked(GitView::showsStatus());
    connect(toggle, &QCheckBox::toggled, toggle,
            [](bool on) { UserDefaults::standard().setBool(QString::fromLatin1(GitView::showsStatusKey), on); });
    group->addRow(toggle);
    // Checked once, while the group is built. The note is added to the switch and does not replace
    // it, so the setting can be changed before git is installed.
    if (!GitView::hasDeveloperTools())
        group->addRow(settingsNote(localized(u"Git is not installed: install the git package to see git status."_s),
                                   group));
    return group;
}

QWidget* SettingsView::activityGroup()
{
    auto* group = new SettingsGroup(localized(u"Activity"_s), this);
    auto* toggle = new QCheckBox(
        localized(u"Keep a list of copies, moves, deletions and renames (Ruduzova > Activity…)"_s), group);
    toggle->setChecked(ActivityLog::logsFileOperations());
    connect(toggle, &QCheckBox::toggled, toggle,
            [](bool on) { UserDefaults::standard().setBool(u"activity.logsFiles"_s, on); });
    group->addRow(toggle);
    auto* clear = new QPushButton(localized(u"Clear Activity…"_s), group);
    connect(clear, &QPushButton::clicked, this, [] {
        // The answer is the position in the list of buttons: 0 is Clear and 1 is Cancel. Anything
        // but 0 leaves the list as it is.
        const int answer = presentAlertModally(
            Alert{localized(u"Clear the whole activity list?"_s),
                  localized(u"Past runs can no longer be undone from it. Files are not touched."_s),
                  {localized(u"Clear"_s), localized(u"Cancel"_s)}});
        if (answer == 0)
            ActivityLog::shared().clearAll();
    });
    group->addRow(settingsRow(group, {settingsNote(localized(u"The list stays on this computer for 90 days."_s), group)},
                              {clear}));
    return group;
}

QWidget* SettingsView::layoutGroup()
{
    auto* group = new SettingsGroup(localized(u"Mode"_s), this);
    layoutPicker_ = new QComboBox(group);
    layoutPicker_->setFixedWidth(200);
    // Each entry carries its layout's number as data. The handler below and refreshLooks both go
    // by that number, so the entries may be reordered freely.
    for (RuduzovaLayout layout : allRuduzovaLayouts)
        layoutPicker_->addItem(layoutLabel(layout), QVariant::fromValue(int(layout)));
    // The picker only tells the preferences; their layoutChanged signal then brings refreshLooks,
    // which selects the entry that is really in force.
    connect(layoutPicker_, &QComboBox::activated, this, [this](int index) {
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout(layoutPicker_->itemData(index).toInt()));
    });
    group->addRow(settingsRow(group, {new QLabel(localized(u"Window layout"_s), group)}, {layoutPicker_}));
    group->addRow(settingsNote(localized(u"Commander: two panels, a command line and F3–F8 keys, without the navigation "
                                         "pane. DOS: a blue text-mode screen run from the keyboard (F1 lists the keys)."_s),
                               group));
    return group;
}

QWidget* SettingsView::styleGroup()
{
    auto* group = new SettingsGroup(localized(u"Ruduzova style"_s), this);
    family_ = new QComboBox(group);
    family_->setFixedWidth(120);
    // PC must stay the first entry and Mac the second, because refreshLooks selects them by the
    // positions 0 and 1.
    family_->addItem(localized(u"PC"_s), int(StyleFamily::windows));
    family_->addItem(u"Mac"_s, int(StyleFamily::mac));
    // Left empty here: its entries depend on the family, and refreshLooks fills it before the
    // window is shown.
    look_ = new QComboBox(group);
    connect(family_, &QComboBox::activated, this, [this](int index) {
        const auto chosen = StyleFamily(family_->itemData(index).toInt());
        RuduzovaPreferences& preferences = RuduzovaPreferences::shared();
        // Picking the family already in use must keep the look. Without this test, choosing PC
        // while an older PC look is set would replace it with windows11.
        if (preferences.style().family() == chosen)
            return;
        // A new family starts from one fixed look, since the looks of the other family are not
        // offered in it.
        preferences.setStyle(chosen == StyleFamily::mac ? RuduzovaStyle(RuduzovaStyle::macOS)
                                                        : RuduzovaStyle(RuduzovaStyle::windows11));
    });
    connect(look_, &QComboBox::activated, this, [this](int index) {
        RuduzovaPreferences::shared().setStyle(RuduzovaStyle(RuduzovaStyle::Case(look_->itemData(index).toInt())));
    });
    auto* row = settingsRow(group, {family_, look_});
    // The cast holds because settingsRow gives every row a QHBoxLayout.
    static_cast<QHBoxLayout*>(row->layout())->setSpacing(10);
    group->addRow(row);
    group->addRow(settingsNote(
        localized(u"Older looks stay light, as they were; Flat, Modern and macOS follow the desktop's dark mode."_s),
        group));
    return group;
}

QWidget* SettingsView::sidebarGroup()
{
    auto* group = new SettingsGroup(localized(u"Sidebar"_s), this);
    SidebarModel& sidebar = SidebarModel::shared();
    for (const auto& [item, label] : sidebarToggles()) {
        auto* toggle = new QCheckBox(localized(QString::fromUtf8(label)), group);
        toggle->setObjectName(u"sidebarToggle"_s);
        toggle->setChecked(!sidebar.isHidden(item));
        const SidebarModel::Item which = item;
        connect(toggle, &QCheckBox::toggled, toggle, [which](bool on) { SidebarModel::shared().setHidden(which, on); });
        group->addRow(toggle);
    }
    auto* restore = new QPushButton(localized(u"Restore Default Favorites"_s), group);
    connect(restore, &QPushButton::clicked, restore, [] {
        // The stored list goes first, so that reload no longer finds it.
        UserDefaults::standard().remove(QString::fromLatin1(SidebarModel::favoritesKey));
        SidebarModel::shared().reload();
    });
    group->addRow(settingsRow(group, {restore}));
    return group;
}

// The text around a failure is translated before the message is put in for %@, so a translation
// can place it where its grammar needs it.
QString SettingsView::indexStateText(const IndexHealth& health)
{
    switch (health.state.kind) {
    case IndexHealth::State::Kind::notStarted:
        return localized(u"Not started"_s);
    case IndexHealth::State::Kind::indexing:
        return localized(u"Indexing…"_s);
    case IndexHealth::State::Kind::ready:
        return localized(u"Ready"_s);
    case IndexHealth::State::Kind::failed:
        return TextFormat::format(localized(u"Failed: %@"_s), {health.state.message});
    }
    return {};
}

// Both values start blank and are written by refresh on each health answer.
QWidget* SettingsView::indexStatusGroup()
{
    auto* group = new SettingsGroup(localized(u"Search index"_s), this);
    stateValue_ = new QLabel(group);
    itemsValue_ = new QLabel(group);
    for (QLabel* value : {stateValue_, itemsValue_})
        value->setForegroundRole(QPalette::PlaceholderText);
    group->addRow(settingsRow(group, {new QLabel(localized(u"State"_s), group)}, {stateValue_}));
    group->addRow(settingsRow(group, {new QLabel(localized(u"Items"_s), group)}, {itemsValue_}));
    return group;
}

QWidget* SettingsView::indexScopeGroup()
{
    auto* group = new SettingsGroup(localized(u"What is indexed"_s), this);
    // When the index is not the application's own, the group is a single note and none of the
    // scope widgets are made. refresh tells this case by rootPath_ being null and stops before it
    // touches them, so rootPath_ must be made together with the rest.
    if (!model_->managesIndex()) {
        group->addRow(settingsNote(localized(u"Searching with the desktop's search. Choosing what is indexed needs the "
                                             "application's own index."_s),
                                   group, 0));
        return group;
    }
    rootPath_ = new QLabel(group);
    rootPath_->setForegroundRole(QPalette::PlaceholderText);
    auto* change = new QPushButton(localized(u"Change…"_s), group);
    connect(change, &QPushButton::clicked, this, [this] { model_->chooseIndexRoot(); });
    wholeDisk_ = new QPushButton(localized(u"Whole Disk"_s), group);
    connect(wholeDisk_, &QPushButton::clicked, this, [this] { model_->indexWholeDisk(); });
    group->addRow(settingsRow(group, {new QLabel(localized(u"Index"_s), group)}, {rootPath_, change, wholeDisk_}));
    group->addRow(new QLabel(localized(u"Excluded folders"_s), group));
    excludeRows_ = new QFrame(group);
    static_cast<QFrame*>(excludeRows_)->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QVBoxLayout(excludeRows_);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(2);
    group->addRow(excludeRows_);
    cloudDrive_ = new QCheckBox(localized(u"Include the cloud drive folder"_s), group);
    // As with the quick-bar switch, clicked keeps refresh from staging a change when it sets the
    // box.
    connect(cloudDrive_, &QCheckBox::clicked, this, [this](bool on) { model_->setIndexesICloudDrive(on); });
    group->addRow(cloudDrive_);
    wholeDiskNote_ = settingsNote(localized(u"Indexing the whole disk covers only the folders this user may read."_s),
                                  group);
    group->addRow(wholeDiskNote_);
    auto* restore = new QPushButton(localized(u"Restore Defaults"_s), group);
    // This only stages the home folder and the default exclusions; as with the other scope
    // controls, indexing follows the change once Apply is pressed.
    connect(restore, &QPushButton::clicked, this, [this] { model_->indexHomeFolder(); });
    rebuild_ = new QPushButton(localized(u"Rebuild Index"_s), group);
    connect(rebuild_, &QPushButton::clicked, this, [this] { model_->rebuildIndex(); });
    apply_ = new QPushButton(localized(u"Apply and Re-index"_s), group);
    apply_->setDefault(true);
    connect(apply_, &QPushButton::clicked, this, [this] { model_->applyIndexChanges(); });
    group->addRow(settingsRow(group, {restore}, {rebuild_, apply_}));
    return group;
}

// Copies the model's state into the widgets. It runs on every changed signal, which includes each
// health tick while the window is shown, so it must neither write to the model nor rebuild what
// has not changed.
void SettingsView::refresh()
{
    // Quick bar
    quickBarSwitch_->setChecked(model_->quickBarEnabled());
    shortcutBlock_->setVisible(model_->quickBarEnabled());
    const bool recording = model_->isRecording();
    shortcutText_->setText(recording ? localized(u"Press the new shortcut… (Esc to cancel)"_s)
                                     : model_->shortcut().displayName);
    shortcutText_->setForegroundRole(recording ? QPalette::Highlight : QPalette::WindowText);
    changeButton_->setText(recording ? localized(u"Cancel"_s) : localized(u"Change…"_s));
    defaultButton_->setEnabled(!recording && model_->shortcut() != GlobalHotkey::Shortcut::defaultShortcut());
    // Looks at the shortcut the model holds, not at keys being pressed, so a warning stays up
    // during a recording until a new combination has been applied.
    const std::optional<QString> clash = systemShortcutConflict(model_->shortcut().keyCode, model_->shortcut().modifiers);
    conflictBlock_->setVisible(clash.has_value());
    if (clash)
        conflictText_->setText(TextFormat::format(
            localized(u"The desktop's “%@” also uses this shortcut, so both can open at once."_s), {*clash}));
    hotkeyError_->setText(model_->hotkeyError().value_or(QString()));
    // An empty label would still take up a row, so it is hidden when there is no message.
    hotkeyError_->setVisible(model_->hotkeyError().has_value());

    // Index health
    const std::optional<IndexHealth>& health = model_->health();
    // A dash stands in until the first health answer, and stays when the model has no search
    // service to ask.
    stateValue_->setText(health ? indexStateText(*health) : u"—"_s);
    itemsValue_->setText(health ? QString::number(health->itemCount) : u"—"_s);

    // Index scope
    if (!rootPath_)
        return;
    const QString root = model_->indexRoot().toLocalFile();
    rootPath_->setText(TabTitle::abbreviatedPath(root));
    wholeDisk_->setEnabled(root != u"/"_s);
    // The rows are rebuilt only when the list differs. Doing it on every health tick would take
    // the keyboard focus away from their buttons every two seconds.
    if (shownExcludes_ != model_->indexExcludes())
        showExcludes(model_->indexExcludes());
    cloudDrive_->setVisible(AppSettings::iCloudDriveFolder().has_value());
    cloudDrive_->setChecked(model_->indexesICloudDrive());
    // The note about readable folders makes sense only for the root "/", the same case in which
    // the Whole Disk button has nothing left to do.
    wholeDiskNote_->setVisible(root == u"/"_s);
    // Exactly one of the two buttons is enabled: Apply while changes are staged, Rebuild when
    // there are none, so that a rebuild is not started with a scope on screen that has not been
    // applied.
    rebuild_->setEnabled(!model_->indexChanged());
    apply_->setEnabled(model_->indexChanged());
}

// Rebuilds the excluded folders' rows: a "−" button each, then "Add…", all
// Tab stops between the index's buttons and the check box below, the
// keyboard's focus drawn on each.
void SettingsView::showExcludes(const QList<QUrl>& folders)
{
    // Remembered for the comparison in refresh, which calls this only when the model's list has
    // moved away from it.
    shownExcludes_ = folders;
    auto* rows = static_cast<QVBoxLayout*>(excludeRows_->layout());
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The row may hold the very button whose click led here: its handler calls
            // removeExclude, which signals changed, which runs refresh. Deleting it now would
            // destroy a button still in use, so it is hidden at once and deleted when control is
            // back in the event loop.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item, which does not own its widget, so each of them has to
        // be deleted.
        delete item;
    }
    // previous is the last stop of the Tab chain so far. With two folders the chain runs Whole
    // Disk, first remove, second remove, Add…, cloud drive; with none, Add… follows Whole Disk
    // directly.
    QWidget* previous = wholeDisk_;
    for (const QUrl& folder : folders) {
        auto* icon = new QLabel(excludeRows_);
        icon->setPixmap(QPixmap::fromImage(
            SymbolImage::tinted(u"folder"_s, QSize(14, 14), palette().color(QPalette::PlaceholderText))));
        auto* path = new QLabel(TabTitle::abbreviatedPath(folder.toLocalFile()), excludeRows_);
        auto* remove = new QPushButton(excludeRows_);
        remove->setObjectName(u"removeExclude"_s);
        remove->setIcon(SymbolImage::icon(u"minus.circle"_s));
        // The handler keeps its own copy of the URL, since the list it came from changes as soon
        // as a folder is removed.
        connect(remove, &QPushButton::clicked, this, [this, folder] { model_->removeExclude(folder); });
        rows->addWidget(settingsRow(excludeRows_, {icon, path}, {remove}));
        QWidget::setTabOrder(previous, remove);
        previous = remove;
    }
    auto* add = new QPushButton(localized(u"Add…"_s), excludeRows_);
    connect(add, &QPushButton::clicked, this, [this] { model_->addExclude(); });
    rows->addWidget(settingsRow(excludeRows_, {add}));
    QWidget::setTabOrder(previous, add);
    QWidget::setTabOrder(add, cloudDrive_);
}

// Runs at the start and whenever the style or layout changes, from whatever place. Setting an
// index in code does not send activated, so nothing is written back to the preferences.
void SettingsView::refreshLooks()
{
    const RuduzovaPreferences& preferences = RuduzovaPreferences::shared();
    layoutPicker_->setCurrentIndex(layoutPicker_->findData(int(preferences.layout())));
    const RuduzovaStyle style = preferences.style();
    const bool mac = style.family() == StyleFamily::mac;
    // These positions match the order in which styleGroup adds the two families.
    family_->setCurrentIndex(mac ? 1 : 0);
    // Filled afresh each time, because the looks on offer depend on the family. If the current
    // style is not among them, findData gives -1 and the box shows no choice.
    look_->clear();
    for (const RuduzovaStyle& look : RuduzovaStyle::selectable(mac))
        look_->addItem(look.displayName(), int(look.value()));
    look_->setCurrentIndex(look_->findData(int(style.value())));
}

// -- DefaultProgramsSection

DefaultProgramsSection::DefaultProgramsSection(QWidget* parent)
    : SettingsGroup(localized(u"Default programs"_s), parent)
{
    // The rows have a box of their own, so reload can empty it without touching the note and the
    // Add… button in the row below.
    auto* listBox = new QWidget(this);
    list_ = new QVBoxLayout(listBox);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(4);
    addRow(listBox);
    auto* add = new QPushButton(localized(u"Add…"_s), this);
    connect(add, &QPushButton::clicked, this, &DefaultProgramsSection::addProgram);
    addRow(settingsRow(this,
                       {settingsNote(localized(u"Used when files are opened from Vorel Ruduzova. The desktop's own "
                                               "defaults stay as they are."_s),
                                     this)},
                       {add}));
    reload();
}

// Rebuilds every row from the stored mappings, and with them shown_ and noneYet_, which answer
// shownExtensions and showsNoneYet. Whoever changes a mapping must call this afterwards, as
// removeExtension and addProgram do.
void DefaultProgramsSection::reload()
{
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A Remove button's own click leads here through removeExtension, so the old rows are
            // hidden now and deleted only later.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    shown_.clear();
    // Reset together with the rows: the old note is about to be deleted, and showsNoneYet goes by
    // this pointer alone.
    noneYet_ = nullptr;
    const QHash<QString, QString> mappings = DefaultPrograms::shared().mappings();
    if (mappings.isEmpty()) {
        noneYet_ = settingsNote(localized(u"None yet. Choose Add… to pick a program for a file type."_s), this, 0);
        list_->addWidget(noneYet_);
        return;
    }
    QStringList extensions = mappings.keys();
    // The keys of a QHash come in no fixed order; sorting keeps the rows from jumping about
    // between reloads.
    extensions.sort();
    for (const QString& extension : extensions) {
        auto* name = new QLabel(u"."_s + extension, this);
        name->setFont(systemFont(13, QFont::Medium));
        name->setFixedWidth(90);
        QList<QWidget*> left{name};
        // A program that can no longer be found keeps its row, with a note in place of icon and
        // name, so its mapping can still be removed.
        if (const std::optional<DefaultPrograms::App> app = DefaultPrograms::application(mappings.value(extension))) {
            auto* icon = new QLabel(this);
            icon->setPixmap(programIcon(app->bundleID).pixmap(18, 18));
            left << icon << new QLabel(app->name, this);
        } else {
            left << settingsNote(localized(u"Program not found (the desktop's default is used)"_s), this, 0);
        }
        auto* remove = new QPushButton(localized(u"Remove"_s), this);
        connect(remove, &QPushButton::clicked, this, [this, extension] { removeExtension(extension); });
        list_->addWidget(settingsRow(this, left, {remove}));
        shown_ << u"."_s + extension;
    }
}

// The extensions with their leading dot, in the order of the rows: ".pdf", ".txt".
QStringList DefaultProgramsSection::shownExtensions() const
{
    return shown_;
}

bool DefaultProgramsSection::showsNoneYet() const
{
    return noneYet_ != nullptr;
}

// The mapping is changed before reload reads it back. extension refers to the copy held by the
// clicked button's handler, which outlives this call because reload puts off deleting the button.
void DefaultProgramsSection::removeExtension(const QString& extension)
{
    DefaultPrograms::shared().setApplication(std::nullopt, extension);
    reload();
}

// Asks for an extension, then for a program. Giving up at either step, or entering nothing usable,
// leaves the mappings as they are.
void DefaultProgramsSection::addProgram()
{
    std::optional<QString> entered;
    // When askExtension is set it replaces the input dialog; its answer is trimmed and tested
    // below just like a typed one.
    if (askExtension) {
        entered = askExtension();
    } else {
        bool accepted = false;
        QInputDialog dialog(this);
        dialog.setWindowTitle(localized(u"Add a default program"_s));
        dialog.setLabelText(localized(u"File type (extension), for example pdf or txt."_s));
        dialog.setOkButtonText(localized(u"Choose Program…"_s));
        dialog.setCancelButtonText(localized(u"Cancel"_s));
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setTextValue(QString());
        // The dialog has no direct way to reach its text field, so it is looked up among the
        // children; if none is found, only the hint, size and focus are skipped.
        if (auto* field = dialog.findChild<QLineEdit*>()) {
            field->setPlaceholderText(u"pdf"_s);
            field->setFixedSize(220, 24);
            field->setFocus();
        }
        accepted = dialog.exec() == QDialog::Accepted;
        if (accepted)
            entered = dialog.textValue();
    }
    if (!entered)
        return;
    // Spaces and dots are cut from both ends only: " .pdf " becomes "pdf", while the inner dot of
    // ".tar.gz" stays and gives "tar.gz".
    const auto strip = [](QChar c) { return c.isSpace() || c == u'.'; };
    qsizetype begin = 0;
    // end is one past the last kept character. Comparing it with begin in both loops stops them on
    // input made up of dots and spaces alone, which leaves an empty extension and ends the call.
    qsizetype end = entered->size();
    while (begin < end && strip(entered->at(begin)))
        ++begin;
    while (end > begin && strip(entered->at(end - 1)))
        --end;
    const QString extension = entered->mid(begin, end - begin);
    if (extension.isEmpty())
        return;
    // The programs that declare files of that extension lead the list.
    const std::optional<DefaultPrograms::App> app = DefaultPrograms::chooseApplication(
        TextFormat::format(localized(u"Choose the default program for .%@ files."_s), {extension}),
        QUrl::fromLocalFile(u"/untitled."_s + extension));
    if (!app)
        return;
    // Only the program's ID is stored; reload looks up its name and icon from that each time.
    DefaultPrograms::shared().setApplication(app->bundleID, extension);
    reload();
}
