#pragma once
// The file drawer's items: references to files and folders the user keeps at
// hand, in the order they were added, no two equal. Stored as plain paths
// under "shelf.items"; an item whose file is moved or renamed elsewhere is
// lost. Nothing here ever changes a file: removing only forgets the
// reference. Main thread only.

#include "core/transfer/TransferKind.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

class UserDefaults;

class ShelfModel : public QObject {
    Q_OBJECT
public:
    static inline constexpr const char* itemsKey = "shelf.items";

    // Starts a copy or move of the URLs into a folder of the caller's choice;
    // false when there is nowhere to transfer to.
    using Transfer = std::function<bool(const QList<QUrl>& urls, TransferKind kind)>;

    // Reads the stored items, keeping those that still exist; the filtered
    // list is not written back until the next save.
    explicit ShelfModel(UserDefaults& defaults, QObject* parent = nullptr);

    // The application's drawer over the standard settings, made on first use.
    static ShelfModel& shared();

    const QList<QUrl>& items() const { return items_; }

    // Appends, in their standardised form (no "." or ".." segments), the
    // given URLs that exist and are not on the shelf yet; always saves.
    void add(const QList<QUrl>& urls);
    // Forgets every item equal to the URL and saves.
    void remove(const QUrl& url);
    // Forgets all items and saves.
    void removeAll();
    // Forgets the items whose files are gone; saves only when one was.
    void removeMissing();
    // Writes the items' paths under "shelf.items".
    void save();

    // Copy Here and Move Here: hands every item to `transfer` with the kind.
    // After a move that was handed over the shelf is empty; after a copy the
    // items stay. Answers what `transfer` answered (false: nothing changes).
    bool transferAll(const Transfer& transfer, TransferKind kind);

Q_SIGNALS:
    void itemsChanged();

private:
    void setItems(QList<QUrl> items);

    UserDefaults& defaults_;
    QList<QUrl> items_;
};
