#pragma once
// The one way every server protocol (FTP, SFTP, WebDAV) puts local items
// into a server folder without losing what was there: the steps of an
// upload, worked out before anything is sent, which each protocol carries
// out with its own commands.
//
// Every file goes up under a hidden staging name beside its target and
// takes the target's name only once it is complete. What it replaces is
// first moved into this run's kept-items folder,
// "<into>/.vorel-replaced/<stamp> <run>/", below the same path it had under
// the upload's folder `into` (so "docs/a.txt" replaced inside a merged
// "docs" is kept as ".vorel-replaced/<stamp> <run>/docs/a.txt"). A folder
// that exists on both sides is merged: the server folder is listed and each
// local child goes through the same rules. A new folder is made with its
// own name, or, where the protocol sends a whole folder in one go, goes up
// whole under a staging name. A folder replaces a server file, and a file a
// server folder, by the same move aside.
//
// What the steps promise when the protocol keeps them (every move and every
// new folder refuses a name that is taken):
// - no server item is overwritten or removed: what is replaced is kept;
// - a name that appeared on the server after the listing stops the upload
//   at that item instead of being replaced;
// - an item whose upload fails never takes its target's name;
// - a local file that cannot be opened fails alone, and nothing is made or
//   moved for it: the server item it would have replaced stays where it is,
//   and no kept-items folder is made unless something goes into it.
// What the walk leaves out (a symbolic link inside a folder, a FIFO, socket
// or device, a folder it cannot read, a name the protocol cannot carry) is
// named in `leftOut`, never sent as something else: a move must not remove
// such an item's original. Each item it plans is recorded with its kind,
// identity and change time as the walk found it, so that a move removes an
// original only while the same item, unchanged, is still at its path.
// Blocking (it reads local folders and calls the lister); any thread.

#include "RemoteEntry.h"

#include "core/platform/ChangeGuard.h"
#include "core/platform/FileStat.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

namespace RemoteMerge {

struct Step {
    enum class Kind {
        makeFolder, // `path`; `mayExist` when a folder already there is fine
        upload,     // the local item `local` to `path` (`isFolder`: a whole folder)
        setAside,   // move `path` (`isFolder`: a server folder) to `target`, refusing a taken name
        place,      // move `path` (a staging name) to `target`, refusing a taken name
        failAlone,  // the local file `local` cannot be opened (`reason` says why): nothing is
                    // sent for it; `path` is where it would have gone
    };
    Kind kind = Kind::makeFolder;
    QString path{};
    QString target{};
    QString local{};
    bool isFolder = false;
    bool mayExist = false;
    QString reason{};

    bool operator==(const Step&) const = default;
};

// A server folder's children; the message of why it could not be listed.
using Lister = std::function<std::expected<QList<RemoteEntry>, QString>(const QString& folder)>;
// A new unique token for each call (SFTPTransfers::newUUIDToken by default).
using TokenGenerator = std::function<QString()>;

struct Options {
    // RemoteReplace::timestamp of the run's start.
    QString stamp{};
    // The protocol sends a new folder with everything inside in one step.
    bool wholeNewFolders = false;
    TokenGenerator token{};
    // Whether the protocol's commands can carry a name (empty: every name).
    // An item whose name they cannot is left out, and a folder holding one
    // is never sent whole, so that the rest of it goes.
    std::function<bool(QStringView name)> carries{};
    // Why a local file cannot be sent, naming it by its path below the
    // upload's folder (empty: `unopenable`).
    std::function<std::optional<QString>(const QString& local, const QString& shownAs)> unopenable{};
};

// What a plan found at a local path it sends, links not followed. An item
// renamed away and back keeps its identity but not its change time, and
// whatever stood at its path meanwhile (a link sftp followed, a file sftp
// sent in a folder's place) may be what went up; so may content written
// meanwhile. A folder's change time also moves with every name added or
// removed inside it, which the move checks item by item instead: see `still`.
struct LocalItem {
    FileStat read{};

    bool operator==(const LocalItem&) const = default;
    static LocalItem of(const FileStat& stat) { return {stat}; }
    // The item at `path` now; an Unknown one when nothing can be looked at there.
    static LocalItem at(const QString& path);
    // Whether `now` is still this item, unchanged (ChangeGuard::sameLocal).
    // A folder whose change time moved is, where its modification time moved
    // to the same instant: the last change was a name added or removed inside
    // it. One renamed away and back (or whose permissions changed) is not;
    // nor is one another item stood in for while it was sent, back with a
    // name made and removed inside it since, which only the server shows:
    // the move asks the server too (`notOnServer`).
    bool still(const FileStat& now) const;
};
// Every local path a plan sends, with the item it found there.
using Planned = QHash<QString, LocalItem>;

// What a move does with its local originals once the rest of its upload
// arrived.
struct Originals {
    // The items to put in the Trash, a folder whole where all it holds now
    // went up.
    QStringList going;
    // Items inside a chosen folder that the upload's plan never held (put
    // there while it ran): they stay, and so does every folder holding one.
    QStringList added;
    // Planned items whose path holds another item now, one of another kind
    // (a file replaced by a link or a FIFO while the move ran, which the
    // upload may have passed over), or the same item changed since it was
    // planned (a file renamed away and back or written to, a folder renamed
    // away and back): they stay, a folder with all it holds, and so does
    // every folder holding one.
    QStringList changed{};
    // Planned items that went up under a name the server's listing cannot
    // show (`unconfirmable`): no listing says what arrived there, which may
    // be another item that stood at the path while it was sent. They stay,
    // a folder with all it holds, and so does every folder holding one.
    QStringList unconfirmed{};

    bool operator==(const Originals&) const = default;
};

// The originals of a move (`chosen`, paths as FileOps::decodePath gives
// them), read from the disk as they are now. `planned` holds every local
// path the upload planned with the item found there (Planner::planned),
// `kept` the ones it left out, `notArrived` the planned ones the server does
// not hold as planned (`notOnServer`), `unconfirmed` those whose arrival its
// listing cannot show (`unconfirmable`). An item goes when it was planned,
// is on the server, is still the item the plan found, and holds nothing
// else: neither a kept item nor one that is not planned, changed or
// unconfirmed; of a folder that holds some, what is inside goes item by
// item by the same rule. A kept item stays without being counted as added;
// one not on the server counts as changed.
Originals arrivedOriginals(const QStringList& chosen, const Planned& planned, const QStringList& kept,
                           const QSet<QString>& notArrived = {}, const QSet<QString>& unconfirmed = {});

// What a server listing taken after the upload shows, by path below the
// upload's folder ("a.txt", "docs/b.txt").
using ServerTree = QHash<QString, ChangeGuard::Listed>;

// The planned local paths (of `planned`, below `chosen`, each of which went
// up under its own name) that `server` does not hold as planned: a folder as
// a folder, anything else as a file. Only the paths `asked` takes are looked
// for (empty: all), for what the listing cannot show or the upload did not
// send on purpose.
QSet<QString> notOnServer(const QStringList& chosen, const Planned& planned, const ServerTree& server,
                          const std::function<bool(const QString& local, const QString& onServer)>& asked = {});

// The planned local paths (of `planned`, below `chosen`, each of which went
// up under its own name) whose path on the server holds a name `shows` says
// the server's listing cannot show: no listing can confirm what arrived
// there, so a move keeps them.
QSet<QString> unconfirmable(const QStringList& chosen, const Planned& planned,
                            const std::function<bool(QStringView name)>& shows);

// Why a local file cannot be sent: the sentence of the error that opening
// it for reading gives, naming it `shownAs`; nothing when it opens. The
// planner checks each file when it plans it: curl and sftp give up the
// whole run at a file they cannot open, so such a file fails alone instead.
std::optional<QString> unopenable(const QString& local, const QString& shownAs);

// "<stamp> " and the first eight characters of a token: the name of one
// run's folder inside ".vorel-replaced". Two runs in one second (or in the
// hour that repeats when summer time ends) never share one.
QString runFolderName(const QString& stamp, const QString& token);

// The steps of one upload job into the server folder `into`. Call `item`
// for each chosen local item in turn; the kept-items folder is made once,
// by the first item that moves something into it.
class Planner {
public:
    Planner(QString into, Lister lister, Options options);

    // The steps that put `local` into the folder, under `name` (empty: its
    // own name). `existing` is the kind of the server item of that name the
    // user agreed to replace (nothing: the name is expected to be free).
    // Fails when a server folder to merge into cannot be listed, or the
    // local item itself cannot be read.
    std::expected<QList<Step>, QString> item(const QString& local, std::optional<RemoteEntry::Kind> existing,
                                             const QString& name = QString());

    // Local paths the walk did not send so far (see above).
    const QStringList& leftOut() const { return leftOut_; }
    // Local paths the steps so far send: each file, each folder made,
    // merged into or sent whole, and everything below one sent whole, each
    // with the item the planner found there.
    const Planned& planned() const { return planned_; }
    // The run's kept-items folder; empty until an item replaced something.
    QString keptFolder() const { return madeKept_.isEmpty() ? QString() : runFolder_; }

private:
    bool add(QList<Step>& steps, const QString& local, const QString& name, const QString& folder,
             const QString& relative, std::optional<RemoteEntry::Kind> existing, QString& failure);
    bool merge(QList<Step>& steps, const QString& local, const QString& folder, const QString& relative,
               QString& failure);
    void newFolder(QList<Step>& steps, const QString& local, const QString& target, bool replacing,
                   const QString& relative);
    void makeKeptFolders(QList<Step>& steps, const QString& relative);
    QString staging(const QString& folder, const QString& name) const;

    QString into_;
    Lister lister_;
    Options options_;
    QString runFolder_;
    QSet<QString> madeKept_;
    QStringList leftOut_;
    Planned planned_;
};

} // namespace RemoteMerge
