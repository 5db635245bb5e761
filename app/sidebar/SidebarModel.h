#pragma once
// What the sidebar lists. For now: the favourite folders as stored under
// "sidebar.favorites" (absent: the default list) and where a new favourite
// goes in the stored list. The shown lists are rebuilt by reload, which is
// not built yet and leaves them as they are. Main thread only.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class SidebarModel : public QObject {
    Q_OBJECT
public:
    static inline constexpr const char* favoritesKey = "sidebar.favorites";

    // One row of the sidebar.
    struct Place {
        QUrl url;
        QString name;
        QString symbol;
        bool isNetwork = false;
        bool isEjectable = false;

        bool operator==(const Place&) const = default;
    };

    // The application's sidebar model, made on first use.
    static SidebarModel& shared();

    // The favourite folders shown, in stored order.
    const QList<Place>& favorites() const { return favorites_; }

    // The stored favourite paths, or defaultFavorites() when none were ever
    // stored (a stored empty list means no favourites).
    static QStringList favoritePaths();
    // The desktop, documents, downloads, home, pictures, music and videos
    // folders, in this order.
    static QStringList defaultFavorites();
    // The index in `paths` of the favourite shown at `position`; the count of
    // `paths` when the position is not shown or its path is not stored.
    qsizetype storedIndex(qsizetype ofFavoriteAt, const QStringList& in) const;

    // Rebuilds the shown lists from the stored settings.
    void reload();

Q_SIGNALS:
    void favoritesChanged();

private:
    QList<Place> favorites_;
};
