#include "WebDAVListing.h"

#include "HTTPDate.h"
#include "ListedNames.h"

#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Between an element's namespace and its local name: a byte no XML name or
// namespace may hold.
constexpr XML_Char davNamespaceSeparator = '\x01';

// An element's text without spaces, tabs and line breaks at either end.
QString davTrimmedText(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString hrefPath(const QString& href)
{
    const QUrl url(href, QUrl::StrictMode);
    if (url.isValid())
        return withoutTrailingSlashes(url.path(QUrl::FullyDecoded));
    const QString decoded = QUrl::fromPercentEncoding(href.toUtf8());
    return withoutTrailingSlashes(decoded.isEmpty() ? href : decoded);
}

// Whether an href is a path whose every character a URL path carries as it
// is (no escape, no query, nothing outside ASCII): its path is the text
// itself, exactly as hrefPath() reads it, and its name is exact UTF-8. Most
// servers send most names so, and reading them needs no URL parser.
bool isLiteralPath(QStringView href)
{
    static constexpr std::string_view literal = "-._~!$&'()*+,;=:@/";
    if (href.isEmpty() || href[0] != u'/' || href.startsWith(u"//"))
        return false;
    return std::ranges::all_of(href, [](QChar c) {
        const char16_t code = c.unicode();
        return (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') || (code >= u'0' && code <= u'9')
            || (code > 0 && code < 0x80 && literal.find(char(code)) != std::string_view::npos);
    });
}

// The last segment of an href as it was sent (still percent-encoded).
QString lastSegment(QString href)
{
    if (const qsizetype query = href.indexOf(u'?'); query >= 0)
        href.truncate(query);
    while (href.endsWith(u'/'))
        href.chop(1);
    return href.mid(href.lastIndexOf(u'/') + 1);
}

// The moment as local time "yyyy-MM-dd HH:mm" in the zone the C library read
// at the last tzset(). Qt's own conversion reads the zone again (a stat, often
// the zone file) for every date, which shows on folders of thousands.
QString listingLocalDate(const QDateTime& moment)
{
    const time_t seconds = time_t(moment.toSecsSinceEpoch());
    tm local{};
    if (!::localtime_r(&seconds, &local))
        return moment.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s);
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900,
                                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    return QString::fromLatin1(text, std::clamp(length, 0, int(sizeof text) - 1));
}

// displayDate once the zone is read.
QString listingDisplayDate(const QString& modified)
{
    const std::optional<QDateTime> date = HTTPDate::parse(modified);
    return date ? listingLocalDate(*date) : modified;
}

} // namespace

namespace WebDAVListing {

// Turns responses into the entries of the listed folder's children, or
// into the names left out. Any thread.
class ChildMaker {
public:
    explicit ChildMaker(QString folder) : folder_(std::move(folder)) {}

    void add(const WebDAVListing::Response& response, Listing& into)
    {
        if (!response.href)
            return;
        const bool literal = isLiteralPath(*response.href);
        const QString path = literal ? withoutTrailingSlashes(*response.href) : hrefPath(*response.href);
        if (path == folder_)
            return;
        // A name whose bytes are not UTF-8 decodes to another name, one no
        // request could reach again: left out, and named as it decodes.
        if (!literal) {
            const QByteArray name = QByteArray::fromPercentEncoding(lastSegment(*response.href).toUtf8());
            if (!ListedNames::isExactUTF8(name)) {
                into.leftOut.append(QString::fromUtf8(name));
                return;
            }
        }
        RemoteEntry entry;
        entry.name = path.mid(path.lastIndexOf(u'/') + 1);
        entry.kind = response.isCollection ? RemoteEntry::Kind::folder : RemoteEntry::Kind::file;
        entry.size = response.isCollection ? 0 : response.length;
        entry.modified = response.modified ? displayDate(*response.modified) : QString();
        into.entries << std::move(entry);
    }

private:
    // Items of one folder often share their time: the last date read is
    // shown again without reading it anew.
    QString displayDate(const QString& modified)
    {
        if (modified != lastModified_) {
            lastModified_ = modified;
            lastShown_ = listingDisplayDate(modified);
        }
        return lastShown_;
    }

    QString folder_;
    QString lastModified_;
    QString lastShown_;
};

// The responses a block of the listing order holds: the reading thread
// only gathers them, and the pool makes and sorts their entries.
constexpr qsizetype responsesPerBlock = 1024;

// What one block left out: the names that are not UTF-8, and how many names
// were not one item's name.
struct BlockNotes {
    QStringList leftOut;
    qsizetype unplain = 0;
};

// A block's entries and what it left out.
QList<RemoteEntry> madeBlock(ChildMaker& maker, const QList<Response>& responses, BlockNotes& notes)
{
    Listing made;
    for (const Response& response : responses)
        maker.add(response, made);
    notes.leftOut = std::move(made.leftOut);
    notes.unplain = made.entries.removeIf(
        [](const RemoteEntry& entry) { return !BytePath::isPlainName(QStringView(entry.name)); });
    return std::move(made.entries);
}

// The entries of the listed folder's children, one response at a time.
class ListedChildren {
public:
    ListedChildren(const QUrl& base, Order order)
        : folder_(withoutTrailingSlashes(base.path(QUrl::FullyDecoded))), maker_(folder_), order_(order)
    {
        ::tzset();
    }

    void add(const WebDAVListing::Response& response)
    {
        if (order_ == Order::answer) {
            maker_.add(response, listing_);
            return;
        }
        gathered_.append(response);
        if (gathered_.size() >= responsesPerBlock)
            sendBlock();
    }

    Listing finish()
    {
        if (order_ == Order::answer) {
            if (!listing_.leftOut.isEmpty())
                ListedNames::noteDropped("webdav", listing_.leftOut.size());
            ListedNames::dropUnplain(listing_.entries, "webdav");
            return std::move(listing_);
        }
        // The last block is made here; the names left out keep the answer's
        // order, block by block.
        BlockNotes last;
        for (RemoteEntry& entry : madeBlock(maker_, std::exchange(gathered_, QList<Response>()), last))
            sorter_.add(std::move(entry));
        listing_.entries = sorter_.sorted();
        blockNotes_.push_back(std::make_shared<BlockNotes>(std::move(last)));
        qsizetype unplain = 0;
        for (const std::shared_ptr<BlockNotes>& notes : blockNotes_) {
            listing_.leftOut += notes->leftOut;
            unplain += notes->unplain;
        }
        if (!listing_.leftOut.isEmpty())
            ListedNames::noteDropped("webdav", listing_.leftOut.size());
        if (unplain > 0)
            ListedNames::noteDropped("webdav", unplain);
        return std::move(listing_);
    }

private:
    void sendBlock()
    {
        auto notes = std::make_shared<BlockNotes>();
        blockNotes_.push_back(notes);
        sorter_.addMade([maker = ChildMaker(folder_), responses = std::exchange(gathered_, QList<Response>()),
                         notes]() mutable { return madeBlock(maker, responses, *notes); });
    }

    QString folder_;
    ChildMaker maker_;
    Order order_;
    Listing listing_;
    // Listing order only: the responses of the block being gathered, what
    // each sent block left out (read once the sorter waited for them), and
    // the sorter.
    QList<Response> gathered_;
    std::vector<std::shared_ptr<BlockNotes>> blockNotes_;
    ListingSorter sorter_;
};

struct Reader::State {
    // The elements a listing reads; every other one only ends a text.
    enum class DAVElement { response, href, collection, contentLength, lastModified, other };

    XML_Parser parser = nullptr;
    bool failed = false;
    bool finished = false;
    QList<Response> list;
    std::optional<ListedChildren> children; // set when entries are made as responses end
    std::optional<Response> open;
    // The text of the element read now, kept only for the elements used.
    std::string text;
    bool keepsText = false;
    // What each open element is, innermost last: its end need not read its
    // name again.
    std::vector<DAVElement> openElements;
    // The last modified text as sent and as read: items of one folder often
    // share their time.
    std::string lastModifiedText;
    QString lastModified;

    State()
    {
        // Names arrive as the namespace, the separator and the local name.
        parser = XML_ParserCreateNS(nullptr, davNamespaceSeparator);
        if (!parser) {
            failed = true;
            return;
        }
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &State::started, &State::ended);
        XML_SetCharacterDataHandler(parser, &State::characters);
    }

    ~State()
    {
        if (parser)
            XML_ParserFree(parser);
    }

    void feed(const char* data, qsizetype size, bool last)
    {
        if (failed || finished)
            return;
        // expat takes an int's worth at a time.
        do {
            const int piece = int(std::min<qsizetype>(size, std::numeric_limits<int>::max() / 2));
            size -= piece;
            if (XML_Parse(parser, data, piece, last && size == 0 ? 1 : 0) != XML_STATUS_OK) {
                failed = true;
                return;
            }
            data += piece;
        } while (size > 0);
        finished = last;
    }

    std::optional<QList<Response>> end()
    {
        feed(nullptr, 0, true);
        if (failed)
            return std::nullopt;
        return std::move(list);
    }

    static DAVElement element(const XML_Char* name)
    {
        const char* local = std::strrchr(name, davNamespaceSeparator);
        const std::string_view view = local ? local + 1 : name;
        if (view == "response")
            return DAVElement::response;
        if (view == "href")
            return DAVElement::href;
        if (view == "collection")
            return DAVElement::collection;
        if (view == "getcontentlength")
            return DAVElement::contentLength;
        if (view == "getlastmodified")
            return DAVElement::lastModified;
        return DAVElement::other;
    }

    static bool isKept(DAVElement element)
    {
        return element == DAVElement::href || element == DAVElement::contentLength
            || element == DAVElement::lastModified;
    }

    static void XMLCALL started(void* data, const XML_Char* name, const XML_Char**)
    {
        State& state = *static_cast<State*>(data);
        const DAVElement kind = element(name);
        state.openElements.push_back(kind);
        state.text.clear();
        state.keepsText = state.open && isKept(kind);
        if (kind == DAVElement::response)
            state.open = Response{};
        else if (kind == DAVElement::collection && state.open)
            state.open->isCollection = true;
    }

    static void XMLCALL characters(void* data, const XML_Char* text, int length)
    {
        State& state = *static_cast<State*>(data);
        if (state.keepsText && length > 0)
            state.text.append(text, size_t(length));
    }

    static void XMLCALL ended(void* data, const XML_Char*)
    {
        State& state = *static_cast<State*>(data);
        // expat ends only the elements it started.
        const DAVElement kind = state.openElements.back();
        state.openElements.pop_back();
        const bool kept = state.open && isKept(kind);
        QString value;
        if (kept && kind == DAVElement::lastModified) {
            if (state.text != state.lastModifiedText) {
                state.lastModifiedText = state.text;
                state.lastModified = davTrimmedText(state.text);
            }
            value = state.lastModified;
        } else if (kept) {
            value = davTrimmedText(state.text);
        }
        state.text.clear();
        state.keepsText = false;
        if (!state.open)
            return;
        Response& open = *state.open;
        switch (kind) {
        case DAVElement::href:
            if (!open.href)
                open.href = value;
            break;
        case DAVElement::contentLength:
            if (!value.isEmpty()) {
                bool ok = false;
                const qint64 length = value.toLongLong(&ok);
                open.length = ok ? length : 0;
            }
            break;
        case DAVElement::lastModified:
            if (!value.isEmpty())
                open.modified = value;
            break;
        case DAVElement::response:
            if (state.children)
                state.children->add(open);
            else
                state.list << std::move(open);
            state.open.reset();
            break;
        default:
            break;
        }
    }
};

Reader::Reader() : state_(std::make_unique<State>()) {}

Reader::Reader(const QUrl& base, Order order) : Reader()
{
    state_->children.emplace(base, order);
}

Reader::~Reader() = default;

void Reader::add(QByteArrayView piece)
{
    if (!piece.isEmpty())
        state_->feed(piece.data(), piece.size(), false);
}

std::optional<QList<Response>> Reader::responses()
{
    return state_->end();
}

QList<RemoteEntry> Reader::entries()
{
    return listing().entries;
}

Listing Reader::listing()
{
    if (!state_->end() || !state_->children)
        return {};
    return state_->children->finish();
}

bool Reader::failed() const
{
    return state_->failed;
}

std::optional<QList<Response>> responses(const QByteArray& body)
{
    Reader reader;
    reader.add(body);
    return reader.responses();
}

QList<RemoteEntry> parse(const QByteArray& body, const QUrl& base)
{
    return read(body, base).entries;
}

Listing read(const QByteArray& body, const QUrl& base)
{
    Reader reader(base);
    reader.add(body);
    return reader.listing();
}

QString displayDate(const QString& modified)
{
    ::tzset();
    return listingDisplayDate(modified);
}

} // namespace WebDAVListing
