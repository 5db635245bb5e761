/*
 * Grabs a key combination on the X root window and reports its presses, and finds out whether the
 * desktop already uses a combination. registerShortcut opens the display connection on demand,
 * turns the keysym into keycodes and grabs them; the socket notifier then runs readEvents, which
 * compares each press with keycodes_ and xModifiers_. Those two and shortcut_ are set and cleared
 * together, while the connection outlives single registrations. The conflict check stands apart:
 * it parses GNOME's and KDE's shortcut texts into a Binding and compares that.
 */
#include "GlobalHotkey.h"

#include "app/localization/Localization.h"
#include "core/platform/AppPaths.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <gio/gio.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace GlobalHotkeyKeys {

struct NamedKey {
    quint32 keysym;
    const char* name;
};

// Keys named by a word rather than their character.
constexpr NamedKey specialKeys[] = {
    {0x20, "Space"},     {0xff0d, "Enter"}, {0xff09, "Tab"},   {0xff08, "Backspace"}, {0xff1b, "Escape"},
    {0xff51, "Left"},    {0xff53, "Right"}, {0xff52, "Up"},    {0xff54, "Down"},      {0xffbe, "F1"},
    {0xffbf, "F2"},      {0xffc0, "F3"},    {0xffc1, "F4"},    {0xffc2, "F5"},        {0xffc3, "F6"},
    {0xffc4, "F7"},      {0xffc5, "F8"},    {0xffc6, "F9"},    {0xffc7, "F10"},       {0xffc8, "F11"},
    {0xffc9, "F12"},
};

// Looks the keysym up in the table first, then takes printable ASCII, where keysym and character
// code agree, in upper case: 0x6b gives "K". Whatever is left shows as "?".
QString keyName(quint32 keysym)
{
    for (const NamedKey& key : specialKeys)
        if (key.keysym == keysym)
            return QString::fromLatin1(key.name);
    if (keysym > 0x20 && keysym < 0x7f)
        return QString(QChar(char16_t(keysym))).toUpper();
    return QStringLiteral("?");
}

// A key named as the desktops write it ("space", "Space", "k", "F3"); none
// for keys no shortcut of ours can use.
std::optional<quint32> keysymNamed(const QString& name)
{
    for (const NamedKey& key : specialKeys)
        if (name.compare(QLatin1String(key.name), Qt::CaseInsensitive) == 0)
            return key.keysym;
    if (name.size() == 1 && name[0].unicode() > 0x20 && name[0].unicode() < 0x7f)
        return name[0].toLower().unicode();
    return std::nullopt;
}

struct Binding {
    quint32 keysym;
    quint32 modifiers;
};

// GTK's accelerator text: "<Alt>space", "<Primary><Alt>space".
std::optional<Binding> parseGtkAccelerator(const QString& text)
{
    quint32 modifiers = 0;
    QString rest = text.trimmed();
    // Peels one "<...>" off the front per round: "<Primary><Alt>space" collects 0x100, then 0x800,
    // and leaves "space", so the result is keysym 0x20 with modifiers 0x900.
    while (rest.startsWith(u'<')) {
        const qsizetype end = rest.indexOf(u'>');
        if (end < 0)
            return std::nullopt;
        // An unknown modifier rejects the whole text; skipping it would make the rest look like a
        // different combination.
        const QString name = rest.mid(1, end - 1).toLower();
        if (name == u"alt" || name == u"mod1")
            modifiers |= GlobalHotkey::alt;
        else if (name == u"control" || name == u"ctrl" || name == u"ctl" || name == u"primary")
            modifiers |= GlobalHotkey::ctrl;
        else if (name == u"shift")
            modifiers |= GlobalHotkey::shift;
        else if (name == u"super" || name == u"mod4")
            modifiers |= GlobalHotkey::super;
        else
            return std::nullopt;
        rest = rest.mid(end + 1);
    }
    const std::optional<quint32> key = keysymNamed(rest);
    if (!key)
        return std::nullopt;
    return Binding{*key, modifiers};
}

// KDE's shortcut text: "Alt+Space", "Meta+Ctrl+K".
std::optional<Binding> parseKdeShortcut(const QString& text)
{
    const QStringList parts = text.trimmed().split(u'+');
    if (parts.isEmpty() || parts.last().isEmpty())
        return std::nullopt;
    quint32 modifiers = 0;
    // All parts but the last are modifiers: "Meta+Ctrl+K" gives 0x1000 | 0x100 = 0x1100 and the
    // key 0x6b.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString name = parts[i].toLower();
        if (name == u"alt")
            modifiers |= GlobalHotkey::alt;
        else if (name == u"ctrl")
            modifiers |= GlobalHotkey::ctrl;
        else if (name == u"shift")
            modifiers |= GlobalHotkey::shift;
        else if (name == u"meta")
            modifiers |= GlobalHotkey::super;
        else
            return std::nullopt;
    }
    // Words that name no key, such as "none", end here without a binding.
    const std::optional<quint32> key = keysymNamed(parts.last());
    if (!key)
        return std::nullopt;
    return Binding{*key, modifiers};
}

// Ignores the case of ASCII letters, so 'K' (0x4b) equals 'k' (0x6b).
bool sameKey(quint32 a, quint32 b)
{
    const auto lower = [](quint32 k) { return k >= 'A' && k <= 'Z' ? k + 0x20 : k; };
    return lower(a) == lower(b);
}

// One desktop function as each desktop stores it: GNOME by a settings key, KDE by section and
// action. name is the text that gets localized for display.
struct DesktopFunction {
    const char* gnomeKey;
    const char* kdeSection;
    const char* kdeAction;
    const char* name;
};

constexpr DesktopFunction desktopFunctions[] = {
    {"activate-window-menu", "kwin", "Window Operations Menu", "Window menu"},
    {"switch-input-source", "KDE Keyboard Layout Switcher", "Switch to Next Keyboard Layout",
     "Select the next input source"},
    {"switch-input-source-backward", "KDE Keyboard Layout Switcher", "Switch to Previous Keyboard Layout",
     "Select the previous input source"},
};

QStringList gnomeBindings(const char* key)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return {};
    // GLib aborts the program when settings are opened for a schema that is not installed, or read
    // for a key the schema lacks, so both are looked up first. Without them the list is empty.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.wm.keybindings", TRUE);
    if (!schema)
        return {};
    QStringList bindings;
    if (g_settings_schema_has_key(schema, key)) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar** values = g_settings_get_strv(settings, key);
        for (gchar** value = values; value && *value; ++value)
            bindings.append(QString::fromUtf8(*value));
        g_strfreev(values);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return bindings;
}

// The current shortcuts of KDE's actions: "<action>=<current>,<default>,<name>"
// in the action's section, several current ones separated by tabs.
QStringList kdeBindings(const QStringList& lines, const char* section, const char* action)
{
    const QString header = u'[' + QString::fromUtf8(section) + u']';
    // The "=" belongs to the prefix so that an action whose name merely begins with this one does
    // not match.
    const QString prefix = QString::fromUtf8(action) + u'=';
    bool inSection = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inSection = line == header;
            continue;
        }
        // Only the first comma field counts: a line ending in "=Alt+F3,Alt+F4,Menu" yields
        // "Alt+F3", not the default.
        if (inSection && line.startsWith(prefix))
            return line.mid(prefix.size()).section(u',', 0, 0).split(u'\t', Qt::SkipEmptyParts);
    }
    return {};
}

} // namespace GlobalHotkeyKeys

using namespace GlobalHotkeyKeys;

std::optional<QString> systemShortcutConflict(quint32 keyCode, quint32 modifiers)
{
    QStringList kdeLines;
    QFile kde(AppPaths::configHome() + QStringLiteral("/kglobalshortcutsrc"));
    // A file that does not open leaves kdeLines empty, so KDE reports no bindings; at most 1 MiB
    // is read.
    if (kde.open(QIODevice::ReadOnly))
        kdeLines = QString::fromUtf8(kde.read(1 << 20)).split(u'\n');
    const auto matches = [&](const std::optional<Binding>& binding) {
        // Modifiers must be equal, not just included: Ctrl+Alt+Space does not conflict with
        // Alt+Space.
        return binding && sameKey(binding->keysym, keyCode) && binding->modifiers == modifiers;
    };
    for (const DesktopFunction& function : desktopFunctions) {
        bool used = false;
        for (const QString& text : gnomeBindings(function.gnomeKey))
            used = used || matches(parseGtkAccelerator(text));
        for (const QString& text : kdeBindings(kdeLines, function.kdeSection, function.kdeAction))
            used = used || matches(parseKdeShortcut(text));
        if (used)
            return localized(QString::fromUtf8(function.name));
    }
    return std::nullopt;
}

// ---- Shortcut

QJsonObject GlobalHotkey::Shortcut::toJson() const
{
    return {{QStringLiteral("keyCode"), qint64(keyCode)},
            {QStringLiteral("modifiers"), qint64(modifiers)},
            {QStringLiteral("displayName"), displayName}};
}

std::optional<GlobalHotkey::Shortcut> GlobalHotkey::Shortcut::fromJson(const QJsonObject& json)
{
    const QJsonValue key = json.value(QStringLiteral("keyCode"));
    const QJsonValue modifiers = json.value(QStringLiteral("modifiers"));
    const QJsonValue name = json.value(QStringLiteral("displayName"));
    if (!key.isDouble() || !modifiers.isDouble() || !name.isString())
        return std::nullopt;
    const double keyValue = key.toDouble();
    const double modifierValue = modifiers.toDouble();
    // The range is tested before the conversion, since converting a double that does not fit is
    // undefined; the comparison with the integer then rejects fractions such as 32.5.
    if (keyValue < 0 || keyValue > 0xffffffff || keyValue != qint64(keyValue) || modifierValue < 0 ||
        modifierValue > 0xffffffff || modifierValue != qint64(modifierValue))
        return std::nullopt;
    return Shortcut{quint32(keyValue), quint32(modifierValue), name.toString()};
}

QString GlobalHotkey::Shortcut::displayNameFor(quint32 keyCode, quint32 modifiers)
{
    QString name;
    if (modifiers & ctrl)
        name += QStringLiteral("Ctrl+");
    if (modifiers & alt)
        name += QStringLiteral("Alt+");
    if (modifiers & shift)
        name += QStringLiteral("Shift+");
    if (modifiers & super)
        name += QStringLiteral("Super+");
    return name + keyName(keyCode);
}

GlobalHotkey::Shortcut GlobalHotkey::Shortcut::defaultShortcut()
{
    const Shortcut first{spaceKey, alt, displayNameFor(spaceKey, alt)};
    if (!systemShortcutConflict(first.keyCode, first.modifiers))
        return first;
    // The fallback is returned without asking the desktop about it.
    return Shortcut{spaceKey, ctrl | alt, displayNameFor(spaceKey, ctrl | alt)};
}

QString GlobalHotkey::RegistrationError::description() const
{
    const QString name = kind == Kind::handlerInstallFailed ? QStringLiteral("handlerInstallFailed")
                                                            : QStringLiteral("registrationFailed");
    return name + u'(' + QString::number(status) + u')';
}

// ---- Registration

GlobalHotkey::GlobalHotkey(std::function<void()> onPress, QObject* parent)
    : QObject(parent)
    , onPress_(std::move(onPress))
{
}

GlobalHotkey::~GlobalHotkey()
{
    unregister();
    disconnectFromDisplay();
}

// Opens the connection once and keeps it for later registrations. The members are set only after
// every check has passed, so a failed attempt leaves nothing behind and may be repeated.
bool GlobalHotkey::connectToDisplay()
{
    if (connection_)
        return true;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even on failure, and that one must be released with
    // xcb_disconnect too.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return false;
    }
    connection_ = connection;
    root_ = screens.data->root;
    symbols_ = xcb_key_symbols_alloc(connection_);
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &GlobalHotkey::readEvents);
    return true;
}

void GlobalHotkey::disconnectFromDisplay()
{
    if (!connection_)
        return;
    // The notifier goes first, as it watches the connection's socket, and the key symbols go
    // before the connection they were made from.
    delete notifier_;
    notifier_ = nullptr;
    xcb_key_symbols_free(symbols_);
    symbols_ = nullptr;
    xcb_disconnect(connection_);
    connection_ = nullptr;
}

namespace GlobalHotkeyKeys {

// Alt and Super become Mod1 and Mod4, their customary places: ctrl | alt (0x900) gives 0x04 | 0x08
// = 0x0c.
quint16 xModifiersOf(quint32 modifiers)
{
    quint16 mask = 0;
    if (modifiers & GlobalHotkey::ctrl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & GlobalHotkey::shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & GlobalHotkey::alt)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & GlobalHotkey::super)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// NumLock (Mod2) and CapsLock: the combination counts with either on.
constexpr quint16 lockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

} // namespace GlobalHotkeyKeys

std::expected<void, GlobalHotkey::RegistrationError> GlobalHotkey::registerShortcut(const Shortcut& shortcut)
{
    unregister();
    if (!connectToDisplay())
        return std::unexpected(RegistrationError{RegistrationError::Kind::handlerInstallFailed, -1});
    QList<quint8> keycodes;
    // Several physical keys may carry the same symbol, and a keycode may turn up more than once;
    // each distinct one is taken once. The list ends with XCB_NO_SYMBOL and is freed by the
    // caller.
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, shortcut.keyCode)) {
        for (xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code)
            if (!keycodes.contains(*code))
                keycodes.append(*code);
        std::free(codes);
    }
    if (keycodes.isEmpty())
        return std::unexpected(RegistrationError{RegistrationError::Kind::registrationFailed, -1});

    const quint16 modifiers = xModifiersOf(shortcut.modifiers);
    QList<xcb_void_cookie_t> cookies;
    // A grab matches modifiers exactly, so each keycode needs one per lock mask: two keycodes make
    // eight grabs. All requests are queued before the first answer is awaited, which saves a round
    // trip for each.
    for (quint8 keycode : keycodes)
        for (quint16 lock : lockMasks)
            cookies.append(xcb_grab_key_checked(connection_, 1, root_, modifiers | lock, keycode,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    // Recorded before the answers are read, because unregister needs these members to release the
    // grabs that succeeded when another one fails.
    keycodes_ = keycodes;
    xModifiers_ = modifiers;
    shortcut_ = shortcut;
    std::optional<qint32> failure;
    // The first error decides the status: XCB_ACCESS means another client holds the grab, and any
    // other code is negated, so 2 becomes -2.
    for (const xcb_void_cookie_t& cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            if (!failure)
                failure = error->error_code == XCB_ACCESS ? alreadyUsedStatus : -qint32(error->error_code);
            std::free(error);
        }
    }
    if (failure) {
        unregister();
        return std::unexpected(RegistrationError{RegistrationError::Kind::registrationFailed, *failure});
    }
    return {};
}

void GlobalHotkey::unregister()
{
    if (connection_ && shortcut_) {
        for (quint8 keycode : std::as_const(keycodes_))
            for (quint16 lock : lockMasks)
                xcb_ungrab_key(connection_, keycode, root_, xModifiers_ | lock);
        xcb_flush(connection_);
        // Wait for the server to have handled the ungrab, so that another
        // program may take the combination as soon as this returns.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    keycodes_.clear();
    xModifiers_ = 0;
    shortcut_.reset();
}

void GlobalHotkey::readEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit only marks events made by SendEvent and is masked off before the type is
        // compared. A press still queued after unregister is ignored, since shortcut_ is empty by
        // then.
        if ((event->response_type & ~0x80) == XCB_KEY_PRESS && shortcut_) {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
            // Drops the lock bits and the mouse buttons above 0xff: Ctrl+Alt with NumLock on
            // arrives as 0x1c and becomes 0x0c, equal to xModifiers_.
            const quint16 held = press->state & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2) & 0xff;
            // With this object as the timer's context, the call is dropped when the object is
            // destroyed first.
            if (keycodes_.contains(press->detail) && held == xModifiers_)
                QTimer::singleShot(0, this, [this] {
                    if (onPress_)
                        onPress_();
                });
        }
        std::free(event);
    }
}
