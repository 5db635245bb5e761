/*
 * Holds the values the Settings window shows and carries out its commands through the callbacks in
 * Services, each tested for presence before it is called. Hot key changes take effect at once and
 * keep their failure as one stored message; index scope changes only alter members and raise a
 * flag until applyIndexChanges hands them over. While recording, an application-wide event filter
 * feeds key presses to handleRecordingKey, which ends the recording before it applies the new
 * shortcut. Changes are announced by the single changed signal, so a listener rereads whatever it
 * shows.
 */
#include "app/settings/SettingsModel.h"

#include "app/localization/Localization.h"
#include "core/platform/AppPaths.h"
#include "app/platform/SystemBeep.h"
#include "core/platform/UserDefaults.h"
#include "app/search/IndexLifecycle.h"
#include "core/search/SearchService.h"
#include "app/platform/AppSettings.h"
#include "app/looks/FolderChooserDialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

std::optional<QUrl> runSettingsFolderPanel(const QString& message)
{
    FolderChooserDialog dialog(nullptr, message);
    return dialog.choose();
}

// Named keys come from the table, F1 to F12 and the letters by offset, and the rest of printable
// ASCII as its own code, since X keysyms match ASCII there. Any other key gives none.
std::optional<quint32> keysymForQtKey(int key)
{
    struct KeyPair {
        int qt;
        quint32 keysym;
    };
    // The keypad's Enter is given the keysym of the main Return key, so both record the same
    // shortcut.
    static constexpr KeyPair named[] = {
        {Qt::Key_Space, 0x20},      {Qt::Key_Return, 0xff0d}, {Qt::Key_Enter, 0xff0d}, {Qt::Key_Tab, 0xff09},
        {Qt::Key_Backspace, 0xff08}, {Qt::Key_Escape, 0xff1b}, {Qt::Key_Left, 0xff51},  {Qt::Key_Right, 0xff53},
        {Qt::Key_Up, 0xff52},        {Qt::Key_Down, 0xff54},
    };
    for (const KeyPair& pair : named)
        if (pair.qt == key)
            return pair.keysym;
    // F5 lies 4 above F1, so it gives 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return 0xffbe + quint32(key - Qt::Key_F1);
    // Qt's letter codes are the upper-case ones: Key_C (0x43) becomes 0x63, 'c'. This must stay
    // ahead of the ASCII range below, which would return 0x43.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return quint32(key - Qt::Key_A + 'a');
    if (key > 0x20 && key < 0x7f)
        return quint32(key);
    return std::nullopt;
}

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

quint32 hotkeyModifiers(Qt::KeyboardModifiers modifiers)
{
    quint32 bits = 0;
    if (modifiers & Qt::ControlModifier)
        bits |= GlobalHotkey::ctrl;
    if (modifiers & Qt::AltModifier)
        bits |= GlobalHotkey::alt;
    if (modifiers & Qt::ShiftModifier)
        bits |= GlobalHotkey::shift;
    if (modifiers & Qt::MetaModifier)
        bits |= GlobalHotkey::super;
    return bits;
}

// canonicalFilePath follows symbolic links and is empty for a path that does not exist; the URL is
// then kept as it was chosen.
QUrl resolvedSettingsFolder(const QUrl& url)
{
    const QString resolved = QFileInfo(url.toLocalFile()).canonicalFilePath();
    return resolved.isEmpty() ? url : QUrl::fromLocalFile(resolved);
}

} // namespace


// The stored settings are read once, here; afterwards only this class's methods change the
// members. The timer is set up but does not run until startHealthLoop.
SettingsModel::SettingsModel(Services services, std::optional<QString> hotkeyError, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , hotkeyError_(std::move(hotkeyError))
{
    UserDefaults& defaults = UserDefaults::standard();
    shortcut_ = AppSettings::quickBarShortcut(defaults);
    quickBarEnabled_ = AppSettings::quickBarEnabled(defaults);
    indexRoot_ = AppSettings::indexRoot(defaults);
    indexExcludes_ = AppSettings::indexExcludes(defaults);
    indexesICloudDrive_ = AppSettings::indexIncludesICloudDrive(defaults);
    healthTimer_.setInterval(healthInterval);
    connect(&healthTimer_, &QTimer::timeout, this, &SettingsModel::refreshHealth);
}

SettingsModel::~SettingsModel()
{
    if (monitoring_)
        qApp->removeEventFilter(this);
}

// -- The shortcut

void SettingsModel::startRecording()
{
    if (recording_)
        return;
    recording_ = true;
    hotkeyError_.reset();
    // A registered hot key could take its own combination before the window sees it, so it is
    // released for as long as recording lasts.
    if (services_.unregisterHotkey)
        services_.unregisterHotkey();
    if (!monitoring_) {
        qApp->installEventFilter(this);
        monitoring_ = true;
    }
    Q_EMIT changed();
}

// May be called when nothing is being recorded: it then neither registers nor signals. The stored
// shortcut comes back only if the stored switch is on and hasHotkey agrees.
void SettingsModel::stopRecording()
{
    if (monitoring_) {
        qApp->removeEventFilter(this);
        monitoring_ = false;
    }
    if (!recording_)
        return;
    recording_ = false;
    if (AppSettings::quickBarEnabled(UserDefaults::standard()) && services_.hasHotkey && services_.hasHotkey() &&
        services_.registerStoredHotkey)
        services_.registerStoredHotkey();
    Q_EMIT changed();
}

void SettingsModel::toggleRecording()
{
    if (recording_)
        stopRecording();
    else
        startRecording();
}

std::optional<GlobalHotkey::Shortcut> SettingsModel::shortcutFor(const QKeyEvent& event)
{
    if (isModifierKey(event.key()))
        return std::nullopt;
    const std::optional<quint32> keysym = keysymForQtKey(event.key());
    if (!keysym)
        return std::nullopt;
    // No modifiers at all still gives a result here; the demand for Ctrl, Alt or Super is made in
    // handleRecordingKey.
    const quint32 modifiers = hotkeyModifiers(event.modifiers());
    return GlobalHotkey::Shortcut{*keysym, modifiers, GlobalHotkey::Shortcut::displayNameFor(*keysym, modifiers)};
}

// Returns true on every path, so the filter swallows each press a widget gets while recording.
bool SettingsModel::handleRecordingKey(const QKeyEvent& event)
{
    // A modifier pressed on its way to a combination.
    if (isModifierKey(event.key()))
        return true;
    const quint32 modifiers = hotkeyModifiers(event.modifiers());
    // Only a bare Escape cancels; Ctrl+Escape goes on as a combination to record.
    if (event.key() == Qt::Key_Escape && modifiers == 0) {
        stopRecording();
        return true;
    }
    const std::optional<GlobalHotkey::Shortcut> shortcut = shortcutFor(event);
    // Shift does not count: Shift+A has a keysym but only the shift bit, so it is refused and
    // recording goes on. A key without a keysym gets the same message.
    if (!(modifiers & (GlobalHotkey::ctrl | GlobalHotkey::alt | GlobalHotkey::super)) || !shortcut) {
        hotkeyError_ = localized(u"Include at least one of Ctrl, Alt or Super."_s);
        SystemBeep::beep();
        Q_EMIT changed();
        return true;
    }
    // Recording ends first, because stopRecording registers the stored shortcut again; in the
    // other order that would come after the new one had been applied.
    stopRecording();
    apply(*shortcut);
    return true;
}

bool SettingsModel::eventFilter(QObject* watched, QEvent* event)
{
    if (!recording_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claimed, so that no shortcut of any window acts on it.
        event->accept();
        return true;
    case QEvent::KeyPress:
        // A press reaches the window first, which hands it to the focus
        // widget: it is taken there, so that no widget sees it.
        if (!watched->isWidgetType())
            return QObject::eventFilter(watched, event);
        return handleRecordingKey(*static_cast<QKeyEvent*>(event));
    // The release belongs to a press that was swallowed, so widgets do not get it either.
    case QEvent::KeyRelease:
        return watched->isWidgetType();
    default:
        return QObject::eventFilter(watched, event);
    }
}

void SettingsModel::apply(const GlobalHotkey::Shortcut& shortcut)
{
    if (!services_.applyHotkey)
        return;
    // A returned message means failure: shortcut_ then keeps the old combination, which is shown
    // beside the error.
    if (const std::optional<QString> message = services_.applyHotkey(shortcut)) {
        hotkeyError_ = message;
    } else {
        shortcut_ = shortcut;
        hotkeyError_.reset();
    }
    Q_EMIT changed();
}

// Ends a recording before the switch changes. Without a callback the change counts as a success;
// on failure quickBarEnabled_ stays, and the signal lets the view put its check box back.
void SettingsModel::setQuickBarEnabled(bool enabled)
{
    stopRecording();
    const std::optional<QString> message =
        services_.setQuickBarEnabled ? services_.setQuickBarEnabled(enabled) : std::nullopt;
    if (message) {
        hotkeyError_ = message;
    } else {
        quickBarEnabled_ = enabled;
        hotkeyError_.reset();
    }
    Q_EMIT changed();
}

// -- The index scope

std::optional<QUrl> SettingsModel::chooseFolder(const QString& message)
{
    const auto panel = folderPanel ? folderPanel : runSettingsFolderPanel;
    const std::optional<QUrl> chosen = panel(message);
    // A cancelled panel and a URL that is no local file both give none, which the callers take as
    // no change.
    if (!chosen || !chosen->isLocalFile())
        return std::nullopt;
    return resolvedSettingsFolder(*chosen);
}

void SettingsModel::markIndexChanged()
{
    indexChanged_ = true;
    Q_EMIT changed();
}

void SettingsModel::chooseIndexRoot()
{
    if (const std::optional<QUrl> folder = chooseFolder(localized(u"Choose the folder to index."_s))) {
        indexRoot_ = *folder;
        markIndexChanged();
    }
}

// Replaces the excluded folders along with the root, so folders added by hand are dropped from the
// staged list.
void SettingsModel::indexWholeDisk()
{
    indexRoot_ = QUrl::fromLocalFile(u"/"_s);
    indexExcludes_ = AppSettings::wholeDiskExcludes();
    markIndexChanged();
}

void SettingsModel::indexHomeFolder()
{
    indexRoot_ = QUrl::fromLocalFile(AppPaths::home());
    indexExcludes_ = AppSettings::defaultIndexExcludes();
    markIndexChanged();
}

void SettingsModel::addExclude()
{
    const std::optional<QUrl> folder = chooseFolder(localized(u"Choose a folder to leave out of the index."_s));
    // The chosen folder has its links resolved by now, so picking a link to a listed folder adds
    // no second entry.
    if (!folder || indexExcludes_.contains(*folder))
        return;
    indexExcludes_.append(*folder);
    markIndexChanged();
}

void SettingsModel::removeExclude(const QUrl& folder)
{
    indexExcludes_.removeAll(folder);
    markIndexChanged();
}

void SettingsModel::setIndexesICloudDrive(bool on)
{
    if (on == indexesICloudDrive_)
        return;
    indexesICloudDrive_ = on;
    markIndexChanged();
}

void SettingsModel::applyIndexChanges()
{
    // Stored before the callback runs, because the callback is handed only the root and the
    // excluded folders.
    UserDefaults::standard().setBool(QString::fromLatin1(AppSettings::indexIncludesICloudDriveKey),
                                     indexesICloudDrive_);
    if (services_.applyIndexSettings)
        services_.applyIndexSettings(indexRoot_, indexExcludes_);
    indexChanged_ = false;
    Q_EMIT changed();
}

void SettingsModel::rebuildIndex()
{
    if (services_.managesIndex && services_.rescanIndex)
        services_.rescanIndex();
}

// -- Health

void SettingsModel::startHealthLoop()
{
    // Asked once right away, since the timer's first tick comes only after a whole interval.
    refreshHealth();
    healthTimer_.start();
}

void SettingsModel::stopHealthLoop()
{
    healthTimer_.stop();
}

// Signals after each answer, even an unchanged one, so listeners run on every tick.
void SettingsModel::refreshHealth()
{
    if (!services_.searchService)
        return;
    health_ = services_.searchService->health();
    Q_EMIT changed();
}
