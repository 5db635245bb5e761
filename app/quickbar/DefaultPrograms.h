#pragma once
// Which program opens a file from inside the application, per extension,
// without touching the desktop's own associations. The choices live in the
// user default "defaultPrograms.byExtension": a dictionary from a lower-case
// extension (no dot) to a desktop-file id ("org.gnome.TextEditor.desktop"),
// loaded when the table is made and written whole by setApplication.
//
// Programs are desktop entries found through GIO and always started by GIO
// with the files as arguments, never through a shell. open() never runs the
// file itself: a ".desktop" file is launched only when it lies in an XDG
// applications folder; every other file goes to the chosen application of
// its extension, else to the default application of its MIME type (by name,
// no content sniffing); a file with neither stays unopened.
// Main thread only.

#include "app/menus/FileMenuEntry.h"
#include "core/filemodel/FileItem.h"

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class DefaultPrograms final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* mappingsKey = "defaultPrograms.byExtension";
    static constexpr int candidateLifetime = 30; // seconds a candidate list is reused
    static constexpr int candidateLimit = 15;    // programs listed for a file at most

    // A program that can open files.
    struct App {
        QString bundleID; // desktop-file id
        QString name;     // the entry's localized Name
        QUrl url;         // the desktop entry's file

        // The program of a desktop entry that lies in an XDG applications
        // folder (its id is the path below it, "/" as "-"); none otherwise.
        static std::optional<App> fromURL(const QUrl& url);
        const QString& id() const { return bundleID; }
        bool operator==(const App&) const = default;
    };

    // A candidate list made for one extension, with the desktop's default
    // program at the time.
    struct CandidateList {
        QDateTime date;
        QList<App> apps;
        std::optional<QString> systemDefault;
    };

    // What the desktop says about a file: its default program and every
    // program that can open it (desktop entries' files).
    struct Associations {
        std::optional<QUrl> preferred;
        QList<QUrl> all;
    };
    using Lookup = std::function<Associations(const QUrl& file)>;
    using Clock = std::function<QDateTime()>;

    // Loads the stored table; tests give their own desktop lookup and clock.
    explicit DefaultPrograms(Lookup lookup = {}, Clock clock = {}, QObject* parent = nullptr);
    static DefaultPrograms& shared();

    // The chosen program of each extension. A stored value that is not a
    // dictionary of texts reads as empty. setMappings changes the table for
    // the running application without saving it.
    const QHash<QString, QString>& mappings() const { return mappings_; }
    void setMappings(const QHash<QString, QString>& mappings);
    // Stores (or, with none, removes) the program of an extension, lower-cased
    // and trimmed of white space and dots; an empty extension changes nothing.
    void setApplication(const std::optional<QString>& bundleID, const QString& extension);

    // The programs that can open the file: the desktop's default first, the
    // others by name, 15 at most (kept 30 seconds per extension); then the
    // program `including` when it is installed and not among them.
    QList<App> candidates(const QUrl& file, const std::optional<QString>& including);
    // The desktop's default program per extension, as the last candidate
    // lookup found it.
    const QHash<QString, QString>& systemDefaultID() const { return systemDefaultID_; }
    const QHash<QString, CandidateList>& candidateCache() const { return candidateCache_; }

    // The desktop's own answer for a file (GIO, by MIME type from the name).
    static Associations desktopAssociations(const QUrl& file);

    // The installed program of a desktop-file id; none when not installed.
    static std::optional<App> application(const QString& bundleID);
    // Lets the user pick a program among the catalogue's applications, those
    // that declare the type of `typeOf` first (AppChooserDialog, modal over
    // the active window; `acceptTitle` names its button, "Choose" when
    // empty); none when cancelled.
    static std::optional<App> chooseApplication(const QString& message, const std::optional<QUrl>& typeOf = {},
                                                const QString& acceptTitle = {});

    // Opens the files: those whose chosen program is installed together in
    // one launch of it per program, the others one by one with their
    // default program. Nothing for an empty list.
    static void open(const QList<QUrl>& urls);
    // Opens all files with that program in one launch; the beep when it is
    // not installed.
    static void open(const QList<QUrl>& urls, const QString& withBundleID);

    // The one extension all items share, lower-cased; none for no items, a
    // folder among them, or different or missing extensions.
    static std::optional<QString> commonExtension(const QList<FileItem>& items);
    // The "Open With" submenu for the items: the candidates of the first
    // item, titled with the chosen and the desktop's default marked, then
    // "Choose Another App…"; none when the items share no extension or
    // nothing can open them.
    static std::optional<FileMenuEntry> openWithMenuEntries(const QList<FileItem>& items);
    // Menu icons (16 pixels) by desktop-file id, made once per program.
    static QHash<QString, QIcon>& iconCache();

    // The XDG applications folders: $XDG_DATA_HOME/applications and each
    // $XDG_DATA_DIRS entry's applications folder.
    static QStringList applicationFolders();
    // The desktop-file id of a file inside an applications folder.
    static std::optional<QString> desktopFileID(const QString& path);

    // -- Test seams.
    // What open() hands the desktop: one launch of `desktopID` with `urls` (an
    // empty id: each URL with its default program; a desktop file from an
    // applications folder is launched itself).
    using Launcher = std::function<void(const QString& desktopID, const QList<QUrl>& urls)>;
    static void setLauncher(Launcher launcher); // nullptr restores the desktop's
    // Replace the Open With members; empty members use the real ones.
    struct OpenWithHooks {
        std::function<std::optional<FileMenuEntry>(const QList<FileItem>& items)> menuEntries{};
        std::function<void(const QList<QUrl>& urls, const QString& withBundleID)> openWith{};
        std::function<std::optional<App>(const QString& message)> chooseApplication{};
    };
    static void setOpenWithHooks(OpenWithHooks hooks);

Q_SIGNALS:
    void mappingsChanged();

private:
    QHash<QString, QString> mappings_;
    QHash<QString, CandidateList> candidateCache_;
    QHash<QString, QString> systemDefaultID_;
    Lookup lookup_;
    Clock clock_;
};
