#pragma once
// What the Settings window changes beyond plain switches: the quick-bar
// shortcut (recording a new one, applying it, turning it on and off, the
// message when that fails), the staged scope of the search index (root,
// excluded folders, the cloud drive folder; nothing is stored until
// applyIndexChanges) and the index health, asked every 2 s while the window
// is shown.
//
// Recording: an application event filter swallows every key press (and the
// shortcut check before it) and unregisters the hot key meanwhile. Escape
// alone cancels; a combination needs Ctrl, Alt or Super; modifier keys alone
// are waited past. Leaving recording registers the stored shortcut again.
// Main thread only.

#include "app/platform/GlobalHotkey.h"
#include "core/search/IndexHealth.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class SearchService;

class SettingsModel : public QObject {
    Q_OBJECT
public:
    // What the model asks of the coordinator; tests give their own.
    struct Services {
        std::function<bool()> hasHotkey;
        std::function<void()> unregisterHotkey;
        // Registers the stored shortcut again (errors ignored).
        std::function<void()> registerStoredHotkey;
        // The message when it fails, none on success.
        std::function<std::optional<QString>(const GlobalHotkey::Shortcut&)> applyHotkey;
        std::function<std::optional<QString>(bool enabled)> setQuickBarEnabled;
        std::function<void(const QUrl& root, const QList<QUrl>& excludes)> applyIndexSettings;
        std::shared_ptr<SearchService> searchService;
        // Whether the search service keeps an index of its own.
        bool managesIndex = false;
        std::function<void()> rescanIndex;
    };
    SettingsModel(Services services, std::optional<QString> hotkeyError, QObject* parent = nullptr);
    ~SettingsModel() override;

    const GlobalHotkey::Shortcut& shortcut() const { return shortcut_; }
    const std::optional<QString>& hotkeyError() const { return hotkeyError_; }
    bool isRecording() const { return recording_; }
    bool quickBarEnabled() const { return quickBarEnabled_; }
    const std::optional<IndexHealth>& health() const { return health_; }
    const QUrl& indexRoot() const { return indexRoot_; }
    const QList<QUrl>& indexExcludes() const { return indexExcludes_; }
    bool indexesICloudDrive() const { return indexesICloudDrive_; }
    bool indexChanged() const { return indexChanged_; }
    bool managesIndex() const { return services_.managesIndex; }

    // -- The shortcut
    void startRecording();
    void stopRecording();
    void toggleRecording();
    // The recorder's key handler: whether the key was used.
    bool handleRecordingKey(const QKeyEvent& event);
    void apply(const GlobalHotkey::Shortcut& shortcut);
    void setQuickBarEnabled(bool enabled);

    // -- The index scope, staged
    void chooseIndexRoot();
    void indexWholeDisk();
    void indexHomeFolder();
    void addExclude();
    void removeExclude(const QUrl& folder);
    void setIndexesICloudDrive(bool on);
    void applyIndexChanges();
    void rebuildIndex();
    // A folder panel with the message: the chosen folder, links resolved.
    std::optional<QUrl> chooseFolder(const QString& message);
    // The panel itself; tests replace it.
    static inline std::function<std::optional<QUrl>(const QString& message)> folderPanel;

    // -- Index health, while the window is shown
    void startHealthLoop();
    void stopHealthLoop();
    void refreshHealth();
    static inline std::chrono::milliseconds healthInterval{2000};

    // The X keysym and modifier bits of a key press; none for a key no
    // shortcut can use (and for a modifier key alone).
    static std::optional<GlobalHotkey::Shortcut> shortcutFor(const QKeyEvent& event);

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void markIndexChanged();

    Services services_;
    GlobalHotkey::Shortcut shortcut_;
    std::optional<QString> hotkeyError_;
    bool recording_ = false;
    bool monitoring_ = false;
    bool quickBarEnabled_ = true;
    std::optional<IndexHealth> health_;
    QUrl indexRoot_;
    QList<QUrl> indexExcludes_;
    bool indexesICloudDrive_ = true;
    bool indexChanged_ = false;
    QTimer healthTimer_;
};
