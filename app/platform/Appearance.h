#pragma once
// Whether the desktop is dark. The desktop portal's setting
// "org.freedesktop.appearance" "color-scheme" decides (1 prefers dark, 2
// prefers light), read once over the session bus when the object is made and
// followed through the portal's SettingChanged signal. Without a portal, or
// when it states no preference (0), the application palette decides: a window
// colour darker than mid-grey is a dark desktop.
//
// Windows of the modern looks follow this; the others always draw light.
// Main thread only; darkChanged is emitted when the answer changes.

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

#include <QDBusVariant>

class Appearance : public QObject {
    Q_OBJECT
public:
    static constexpr char portalService[] = "org.freedesktop.portal.Desktop";
    static constexpr char portalPath[] = "/org/freedesktop/portal/desktop";
    static constexpr char settingsInterface[] = "org.freedesktop.portal.Settings";
    static constexpr char appearanceNamespace[] = "org.freedesktop.appearance";
    static constexpr char colorSchemeKey[] = "color-scheme";
    // How long the first read waits for the portal.
    static constexpr std::chrono::milliseconds readTimeout{1000};

    // The application's object, made on first use on the main thread.
    static Appearance& shared();

    // Reads the colour scheme from the portal served under `service` on the
    // session bus (tests pass a stand-in's name) and follows its changes.
    explicit Appearance(const QString& service = QString::fromLatin1(portalService), QObject* parent = nullptr);

    bool isDark() const;

    // The portal's colour scheme: 0 no preference, 1 dark, 2 light; absent
    // when no portal answered.
    std::optional<uint> colorScheme() const { return colorScheme_; }

    // Tests: a fixed answer in place of the desktop's (nullopt: the desktop's again).
    void setDarkForTesting(std::optional<bool> dark);

Q_SIGNALS:
    void darkChanged(bool dark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void portalSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    bool computeDark() const;
    void update();

    QString service_;
    std::optional<uint> colorScheme_;
    std::optional<bool> forced_;
    bool dark_ = false;
};
