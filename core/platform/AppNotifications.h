#pragma once
// The application-wide notifications: one hub, one signal per notification.
// Whoever changes something many windows show posts here; models and views
// connect to the signal they care about. Names are the constants below
// (stable texts other code may log or match on).
//
// Main thread only: post from the GUI thread, so that every receiver runs
// synchronously in the poster's turn (receivers on the GUI thread are called
// directly, in the order they connected).

#include <QObject>
#include <QStringList>

class AppNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr char folderContentsChangedName[] = "VorelFolderContentsChanged";
    static constexpr char tagsChangedName[] = "VorelTagsChanged";
    static constexpr char ruduzovaStyleChangedName[] = "VorelRuduzovaStyleChanged";
    static constexpr char iconStyleChangedName[] = "VorelIconStyleChanged";
    static constexpr char terminalColorChangedName[] = "VorelTerminalColorChanged";
    static constexpr char networkFavoritesChangedName[] = "VorelNetworkFavoritesChanged";

    // The keys of the folder-change notification's two lists.
    static constexpr char pathsKey[] = "paths";
    static constexpr char selectKey[] = "select";

    // The process's hub, made on first use; lives until the process ends.
    static AppNotifications& shared();

    // Posting: each emits its signal at once. Use notifyFolderContentsChanged
    // (core/filemodel) for folder changes: it also drops stale sizes.
    void postFolderContentsChanged(const QStringList& paths, const QStringList& select);
    void postTagsChanged();
    void postRuduzovaStyleChanged();
    void postIconStyleChanged();
    void postTerminalColorChanged();
    void postNetworkFavoritesChanged();
    void postFolderSizesChanged(const QStringList& folders, const QStringList& subtrees);

Q_SIGNALS:
    // "paths": the standardized paths of the folders whose entries changed,
    // each once; "select": standardized paths of items to select afterwards.
    void folderContentsChanged(const QStringList& paths, const QStringList& select);
    void tagsChanged();
    void ruduzovaStyleChanged();
    void iconStyleChanged();
    void terminalColorChanged();
    // The favourite or automatic servers changed, or an automatic connection ended.
    void networkFavoritesChanged();
    // The folder-size index saw these folders' entries change on disk, and
    // these subtrees change in ways it cannot tell (canonical paths): the
    // sizes of the folders at and above them are out of date (FolderSizeCache).
    void folderSizesChanged(const QStringList& folders, const QStringList& subtrees);

private:
    AppNotifications() = default;
    void checkThread() const;
};
