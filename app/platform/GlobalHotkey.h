#pragma once
// The one global key combination that calls up the quick bar from anywhere
// on an X11 desktop: a passive grab of the key on the root window, made on
// a connection of its own to the X server ($DISPLAY), also with NumLock and
// CapsLock on so that those never swallow the combination. Each press
// reaches onPress on a later turn of the main loop, never inside the reading
// of the X events.
//
// At most one combination is held: register() gives up the previous one
// first and, when it fails, leaves nothing held. Without an X server (a
// Wayland session without X, no $DISPLAY) registration fails with
// handlerInstallFailed; the quick bar can then be bound to
// "vorel-ruduzova --toggle-quick-bar" in the desktop's own keyboard settings.
// Main thread only.

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

class QSocketNotifier;
struct xcb_connection_t;
struct _XCBKeySymbols;

class GlobalHotkey : public QObject {
    Q_OBJECT
public:
    // Modifier bits of the stored form.
    static constexpr quint32 ctrl = 0x100;
    static constexpr quint32 shift = 0x200;
    static constexpr quint32 alt = 0x800;
    static constexpr quint32 super = 0x1000;
    // The X keysym of the space bar.
    static constexpr quint32 spaceKey = 0x20;
    // The status of a combination another program holds.
    static constexpr qint32 alreadyUsedStatus = -9878;

    struct Shortcut {
        quint32 keyCode = 0;   // X keysym
        quint32 modifiers = 0; // ctrl, shift, alt, super; no other bit
        QString displayName;   // "Ctrl+Alt+Space"
        bool operator==(const Shortcut&) const = default;

        QJsonObject toJson() const;
        // None unless the object holds the three members with their types.
        static std::optional<Shortcut> fromJson(const QJsonObject& json);
        // Alt+Space, else Ctrl+Alt+Space when the desktop uses Alt+Space.
        static Shortcut defaultShortcut();
        // "Ctrl+Alt+Shift+Super+" followed by the key's name.
        static QString displayNameFor(quint32 keyCode, quint32 modifiers);
    };

    struct RegistrationError {
        enum class Kind { handlerInstallFailed, registrationFailed };
        Kind kind;
        qint32 status;
        bool operator==(const RegistrationError&) const = default;
        // "registrationFailed(-9878)"
        QString description() const;
    };

    explicit GlobalHotkey(std::function<void()> onPress, QObject* parent = nullptr);
    ~GlobalHotkey() override;

    std::expected<void, RegistrationError> registerShortcut(const Shortcut& shortcut);
    void unregister();
    const std::optional<Shortcut>& shortcut() const { return shortcut_; }

private:
    bool connectToDisplay();
    void disconnectFromDisplay();
    void readEvents();

    std::function<void()> onPress_;
    xcb_connection_t* connection_ = nullptr;
    _XCBKeySymbols* symbols_ = nullptr;
    quint32 root_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    std::optional<Shortcut> shortcut_;
    QList<quint8> keycodes_;
    quint16 xModifiers_ = 0;
};

// The name of the desktop function that already uses the combination (GNOME's
// window menu and input-source switching through GSettings, KDE's through
// kglobalshortcutsrc), looked up; none when nothing enabled uses it.
std::optional<QString> systemShortcutConflict(quint32 keyCode, quint32 modifiers);
