#pragma once
// What the sidebar lists: the favourite folders (stored under
// "sidebar.favorites", absent: the default list), the tags, the computer with
// its disks, the mounted network volumes and the favourite servers that are
// not mounted, and the optional Recents and Trash places. The sections the
// user hid are kept under "sidebar.hiddenItems".
//
// Volumes come from a `VolumeSource`: on the desktop, GIO's volume monitor
// (the mounts the desktop shows), the network shares NetworkVolumes knows and
// the root file system. The lists are rebuilt when mounts change (at once and
// again 0.7 s later, since a desktop mount settles in steps), when tags change
// and when the favourite servers change. Main thread only.

#include "app/search/VirtualLocation.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class SidebarModel : public QObject {
    Q_OBJECT
public:
    static inline constexpr const char* favoritesKey = "sidebar.favorites";
    static inline constexpr const char* hiddenItemsKey = "sidebar.hiddenItems";
    // How long after a mount change the volumes are read a second time.
    static constexpr int settleMilliseconds = 700;

    // One row of the sidebar.
    struct Place {
        enum class Role { folder, volume, network, virtualLocation, airDrop, savedServer };

        QUrl url;
        QString name;
        QString symbol;
        Role role = Role::folder;
        VirtualLocation location;   // virtualLocation only
        QString serverAddress;      // savedServer only, as typed
        bool isNetwork = false;
        bool isEjectable = false;
        std::optional<QColor> tint;

        bool operator==(const Place&) const = default;

        // The row identifier: "recents:", "tag:" + name, "server:" + address,
        // "network:", "airdrop:", else the URL's path.
        QString id() const;
    };

    // The sections the user can hide; names as stored.
    enum class Item { recents, airDrop, tags, iCloudDrive, computer, hardDisks, externalDisks, servers, trash };
    static QList<Item> allItems();
    static QString itemName(Item item);
    static std::optional<Item> itemNamed(const QString& name);

    // A mounted volume as the system describes it; an absent value could not
    // be read.
    struct Volume {
        QUrl url;
        std::optional<QString> name;
        std::optional<bool> isLocal;
        std::optional<bool> isRootFileSystem;
        std::optional<bool> isRemovable;
        std::optional<bool> isEjectable;
        std::optional<bool> isInternal;
    };
    struct VolumeSource {
        std::function<QList<Volume>()> volumes;
        // The computer's name; empty when it has none.
        std::function<QString()> hostName;
        // The folder a server address is mounted at, if it is.
        std::function<std::optional<QUrl>(const QUrl& server)> mountedVolume;
    };
    static VolumeSource systemVolumeSource();

    // Reads the hidden sections, builds the lists and follows the changes.
    explicit SidebarModel(VolumeSource source, QObject* parent = nullptr);

    // The application's sidebar model over the system's volumes, made on first use.
    static SidebarModel& shared();

    const QList<Place>& favorites() const { return favorites_; }
    const QList<Place>& iCloudPlaces() const { return iCloudPlaces_; }
    const QList<Place>& tags() const { return tags_; }
    const std::optional<Place>& computer() const { return computer_; }
    // Hard disks (root first), external disks, network volumes, then the
    // favourite servers not mounted.
    const QList<Place>& drives() const { return drives_; }
    const QSet<Item>& hiddenItems() const { return hiddenItems_; }
    bool isHidden(Item item) const { return hiddenItems_.contains(item); }

    // Rebuilds every list.
    void reload();
    void reloadTags();
    void reloadVolumes();
    // Shows (true) or hides a section, stores the hidden ones and reloads.
    void setHidden(Item item, bool shown);

    // The stored favourite paths, or defaultFavorites() when none were ever
    // stored (a stored empty list means no favourites).
    static QStringList favoritePaths();
    // The desktop, documents, downloads, home, pictures, music and videos
    // folders, in this order.
    static QStringList defaultFavorites();
    // The index in `in` before which a path goes to show at the favourite
    // position `ofFavoriteAt`; the count of `in` for a position not shown or
    // whose path is not stored, so stored paths not shown keep their places.
    qsizetype storedIndex(qsizetype ofFavoriteAt, const QStringList& in) const;

    // Adds a plain folder (not a file, package or link) not yet a favourite
    // before the favourite shown at `at`, else at the end.
    void addFavorite(const QUrl& url, std::optional<qsizetype> at = std::nullopt);
    void removeFavorite(const QUrl& url);
    // Moves the favourites shown at `from` before the first favourite shown
    // at or after `to` that is not moving (the end when there is none).
    void moveFavorites(const QList<qsizetype>& from, qsizetype to);
    // A drop at a favourite position: moves a favourite of the same path,
    // else adds the folder there.
    void dropFavorite(const QUrl& url, qsizetype at);

    // After an eject the sidebar asked for: reloads the volumes now and again
    // a little later; a failure is shown in an alert naming the place.
    void ejectDidFinish(const std::optional<QString>& error, const QString& name);

    std::optional<Place> recentsPlace() const;
    std::optional<Place> airDropPlace() const;
    std::optional<Place> trashPlace() const;
    static QUrl airDropAppURL();
    static Place favoritePlace(const QUrl& folder);

    // The alert shown for a failed eject; tests replace it.
    static std::function<void(const QString& message, const QString& detail)>& ejectAlert();

Q_SIGNALS:
    void favoritesChanged();
    void tagsChanged();
    void volumesChanged();
    void hiddenItemsChanged();

private:
    void reloadVolumesTwice();

    VolumeSource source_;
    QList<Place> favorites_;
    QList<Place> iCloudPlaces_;
    QList<Place> tags_;
    std::optional<Place> computer_;
    QList<Place> drives_;
    QSet<Item> hiddenItems_;
};

