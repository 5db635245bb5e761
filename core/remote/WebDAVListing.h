#pragma once
// Reads a PROPFIND multistatus answer into the entries of the listed
// folder's children, in answer order. Pure; any thread.
//
// The answer is read by expat, as one body or piece by piece as it arrives
// (Reader), with the same result: only the elements a listing uses are
// looked at, and their text alone is kept. No external entity or DTD is
// ever fetched, and expat bounds how far entities may expand.
//
// Elements are matched by their local names whatever their prefix or
// namespace. A body that is not well-formed XML gives an empty list, even
// when some responses were read before the fault. A response is skipped
// when it has no href, names the listed folder itself, or its last path
// component is empty, "." or ".." or holds "/" or NUL once decoded; and
// when that component's bytes are not UTF-8, since no request could reach
// that name again (read() and Reader::listing() name those). Unknown
// elements, missing properties and unreadable lengths or dates never fail a
// response: they give 0, "" or the server's own text.

#include "RemoteEntry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <memory>
#include <optional>

namespace WebDAVListing {

struct Response {
    std::optional<QString> href;      // the first href inside the response
    bool isCollection = false;        // a "collection" element occurred
    qint64 length = 0;                // getcontentlength; 0 when absent or unreadable
    std::optional<QString> modified;  // getlastmodified as sent

    bool operator==(const Response&) const = default;
};

// The children of a listed folder, and the names of those left out because
// their bytes are not UTF-8 (shown with U+FFFD where they do not decode),
// in answer order.
struct Listing {
    QList<RemoteEntry> entries;
    QStringList leftOut{};

    bool operator==(const Listing&) const = default;
};

// The order of a reader's entries: as the answer gave them, or the listing
// order of the browsers (RemoteEntry::sortForListing), sorted while the
// answer still arrives.
enum class Order { answer, listing };

// Reads one answer as its pieces arrive; either end, called once, gives
// what responses() or parse() give for the whole body (in the listing
// order when asked). A reader made with the listed URL turns each response
// into its entry as soon as it is read and keeps no response: only
// entries() ends it. After the first fault later pieces are not read.
// listing() ends it as entries() does, with the names left out. Not
// copyable; one thread at a time.
class Reader {
public:
    Reader();
    explicit Reader(const QUrl& base, Order order = Order::answer);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    void add(QByteArrayView piece);
    std::optional<QList<Response>> responses();
    QList<RemoteEntry> entries();
    Listing listing();
    // Whether the answer read so far is not well-formed XML; once an end
    // was called, whether the whole answer was not.
    bool failed() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Every response of the answer, or nothing when the body is not well-formed.
std::optional<QList<Response>> responses(const QByteArray& body);

// The children of `base`, the URL that was listed.
QList<RemoteEntry> parse(const QByteArray& body, const QUrl& base);

// `parse`, with the names of the children it left out.
Listing read(const QByteArray& body, const QUrl& base);

// An HTTP date as local time "yyyy-MM-dd HH:mm"; a text that reads as no
// HTTP date comes back as the server sent it.
QString displayDate(const QString& modified);

} // namespace WebDAVListing
