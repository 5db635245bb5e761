#include "RecentFiles.h"

#include "core/platform/AppPaths.h"
#include "core/platform/FileOps.h"
#include "core/platform/FileStat.h"
#include "core/platform/JsonStore.h"
#include "core/platform/LocalURL.h"
#include "core/platform/UniqueFd.h"

#include <QHash>
#include <QMimeDatabase>
#include <QSet>
#include <QThreadPool>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace RecentFiles {

namespace {

// How often a writer waiting for the lock tries again.
constexpr std::chrono::milliseconds lockPollInterval{10};

// Elements are matched by these namespace names and not by their prefixes, so a list that binds
// another prefix to the same name is handled alike.
const QString bookmarkNamespace = u"http://www.freedesktop.org/standards/desktop-bookmarks"_s;
const QString mimeNamespace = u"http://www.freedesktop.org/standards/shared-mime-info"_s;
const QString freedesktopOwner = u"http://freedesktop.org"_s;

// ---- reading

std::optional<QDateTime> dateAttribute(const QXmlStreamAttributes& attributes, QLatin1StringView name)
{
    if (!attributes.hasAttribute(name))
        return std::nullopt;
    return JsonStore::parseIsoDate(attributes.value(name).toString());
}

// An application's date: "modified" (ISO 8601), or the older "timestamp" (seconds since 1970).
std::optional<QDateTime> applicationDate(const QXmlStreamAttributes& attributes)
{
    if (auto modified = dateAttribute(attributes, "modified"_L1))
        return modified;
    // A missing attribute needs no test of its own: the empty text does not convert to a number,
    // so ok stays false.
    bool ok = false;
    const qint64 seconds = attributes.value("timestamp"_L1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const QDateTime date = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return date.isValid() ? std::optional(date) : std::nullopt;
}

// Keeps the latest date seen so far. It is called for the bookmark's own dates and for the date of
// each application in it, so their order in the document does not matter.
void noteDate(Entry& entry, const std::optional<QDateTime>& date)
{
    if (date && (!entry.lastUsed || *date > *entry.lastUsed))
        entry.lastUsed = date;
}

// Namespace names are copied when the list is rewritten, and the XML writer
// copies them without escaping: one that would need escaping is refused.
bool isPlainNamespace(QStringView uri)
{
    // The value is written between double quotes, so '>' and a single quote can pass, while '"'
    // would end it early.
    return std::none_of(uri.begin(), uri.end(), [](QChar c) { return c == u'&' || c == u'<' || c == u'"' || c < u' '; });
}

// Prefixes are copied too; the reader lets characters through that the list
// cannot be read back with, so only plain names pass.
bool isPlainPrefix(QStringView prefix)
{
    // An empty prefix is the declaration of a default namespace (xmlns="...").
    if (prefix.isEmpty())
        return true;
    // Digits, '-' and '.' may follow but not lead: "x-1" passes and "1x" does not.
    if (!prefix.front().isLetter() && prefix.front() != u'_')
        return false;
    return std::all_of(prefix.begin(), prefix.end(), [](QChar c) {
        return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.';
    });
}

// Builds the error without a path, because parse() sees only bytes; callers that know the file
// fill the path in.
PlatformError malformed(const QString& detail)
{
    return PlatformError::format(u"The recent files list could not be read: %1"_s.arg(detail));
}

// GLib writes a control character of a title or description as a character
// reference ("&#x1;"), which XML 1.0 does not allow and the XML reader
// refuses. Such a reference is read as a private-use character (U+E000 plus
// its code) and written back the way GLib wrote it.
bool isRestrictedControl(uint code)
{
    // These are the codes 1 to 31 without tab (9), line feed (10) and carriage return (13), which
    // XML does allow. Zero is excluded, so "&#0;" is left as it is for the reader to judge.
    return code >= 1 && code < 0x20 && code != '\t' && code != '\n' && code != '\r';
}

// In UTF-8 the character U+E000 plus a code is EE 80 followed by 80 plus the code: code 1 gives EE
// 80 81 and code 0x1F gives EE 80 9F. The last test leaves out EE 80 89, EE 80 8A and EE 80 8D,
// which stand for no restricted code.
bool isStandInAt(QByteArrayView bytes, qsizetype i)
{
    return i + 2 < bytes.size() && uchar(bytes[i]) == 0xEE && uchar(bytes[i + 1]) == 0x80 && uchar(bytes[i + 2]) >= 0x81
        && uchar(bytes[i + 2]) <= 0x9F && isRestrictedControl(uchar(bytes[i + 2]) - 0x80);
}

// The document with each reference to a control character replaced by its
// stand-in; absent when the document already holds a stand-in character
// (the two could not be told apart on the way back).
std::optional<QByteArray> withControlStandIns(QByteArrayView xml)
{
    QByteArray out;
    out.reserve(xml.size());
    for (qsizetype i = 0; i < xml.size(); ++i) {
        if (isStandInAt(xml, i))
            return std::nullopt;
        if (xml[i] == '&' && i + 1 < xml.size() && xml[i + 1] == '#') {
            const bool hex = i + 2 < xml.size() && (xml[i + 2] == 'x' || xml[i + 2] == 'X');
            // The digits start after "&#" or, for a hexadecimal reference, after "&#x".
            qsizetype j = i + (hex ? 3 : 2);
            uint code = 0;
            const qsizetype digitsFrom = j;
            // At most eight digits are taken, which keeps the code within 32 bits even in
            // hexadecimal. After a longer run the next character is a digit and not ';', so that
            // reference is copied unchanged.
            while (j < xml.size() && j - digitsFrom < 8) {
                const int digit = QChar::fromLatin1(xml[j]).digitValue();
                const int hexDigit = (xml[j] >= 'a' && xml[j] <= 'f') ? xml[j] - 'a' + 10
                                     : (xml[j] >= 'A' && xml[j] <= 'F') ? xml[j] - 'A' + 10 : -1;
                // The letters a to f count as digits only in a hexadecimal reference; elsewhere
                // they end the number.
                const int value = digit >= 0 ? digit : (hex ? hexDigit : -1);
                if (value < 0)
                    break;
                code = code * (hex ? 16 : 10) + uint(value);
                ++j;
            }
            // For example "&#27;" gives code 27 (0x1B) and becomes EE 80 9B, while "&#9;" and
            // "&#38;" fail the last test and are copied as they stand.
            if (j > digitsFrom && j < xml.size() && xml[j] == ';' && isRestrictedControl(code)) {
                out += '\xEE';
                out += '\x80';
                out += char(0x80 + code);
                // Moves to the ';', which the loop's own increment then steps over.
                i = j;
                continue;
            }
        }
        out += xml[i];
    }
    return out;
}

// Writes each stand-in back as GLib's reference.
QByteArray withControlReferences(const QByteArray& xml)
{
    QByteArray out;
    out.reserve(xml.size());
    for (qsizetype i = 0; i < xml.size(); ++i) {
        if (isStandInAt(xml, i)) {
            // The reference comes back in lower-case hexadecimal whatever its first form: "&#27;"
            // returns as "&#x1b;", the same character spelled differently.
            out += "&#x" + QByteArray::number(uchar(xml[i + 2]) - 0x80, 16) + ';';
            i += 2;
            continue;
        }
        out += xml[i];
    }
    return out;
}

// The list's bytes; a list over the limit is refused as the parser would.
std::expected<QByteArray, PlatformError> readRecentList(const QString& path, qint64 limit)
{
    const QByteArray bytesPath = FileOps::encodePath(path);
    auto bytes = FileOps::readSmallFile(bytesPath, limit);
    // A file over the limit becomes the same format error that parse() gives for too many bytes,
    // so callers see one kind of failure for it and not a system error code.
    if (!bytes && bytes.error() == EFBIG) {
        PlatformError tooLarge = malformed(u"the file is larger than %1 bytes"_s.arg(limit));
        tooLarge.path = path;
        return std::unexpected(tooLarge);
    }
    if (!bytes)
        return std::unexpected(PlatformError::posix(bytes.error(), bytesPath));
    return std::move(*bytes);
}

// The local file a bookmark names: a file URL without a host (or "localhost").
std::optional<QByteArray> localPath(const QString& href)
{
    QUrl url = QUrl::fromEncoded(href.toUtf8());
    if (!url.isValid() || url.scheme() != u"file"_s)
        return std::nullopt;
    if (const QString host = url.host(); !host.isEmpty() && host.compare(u"localhost"_s, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    url.setHost(QString());
    const QByteArray path = LocalURL::path(url);
    if (!path.startsWith('/'))
        return std::nullopt;
    return path;
}

// Judged by the recorded type or by the name alone, without touching the disk. The suffix is
// compared in lower case, so "/a/Tool.DESKTOP" counts too. A folder recorded under another type
// passes here and is caught by the status check in usedSince().
bool isFolderOrApplication(const Entry& entry, const QByteArray& path)
{
    if (entry.mimeType == u"inode/directory"_s || entry.mimeType == u"application/x-desktop"_s)
        return true;
    return path.size() >= 8 && path.right(8).toLower() == ".desktop";
}

// ---- writing

// Writers of this application take turns: an exclusive lock on a file in the
// runtime folder, held until the new list is in place.
class WriterLock {
public:
    // Does not throw when the lock cannot be had: it stores an error, and the caller must look at
    // error() before it goes on.
    explicit WriterLock(std::chrono::milliseconds wait)
    {
        const QByteArray path = FileOps::encodePath(AppPaths::runtimeDir() + u"/vorel-recently-used.lock"_s);
        // The lock belongs to the open file, so a child process that inherited the descriptor
        // would keep it held after this object is gone; O_CLOEXEC prevents that for programs
        // started by exec. O_NOFOLLOW makes the open fail if the last part of the path is a
        // symbolic link.
        fd_.reset(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd_.isOpen()) {
            error_ = PlatformError::posix(errno, path);
            return;
        }
        // Another writer holds it for one rewrite; one that hangs must not
        // hang this program too.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // Asks without blocking and polls, since a blocking flock() has no time limit. The lock is
        // tried at least once, even with a wait of zero.
        while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
                // Running out of time is reported as EBUSY; any other failure of flock() keeps its
                // own code and ends the wait at once.
                error_ = PlatformError::posix(errno == EWOULDBLOCK ? EBUSY : errno, path);
                return;
            }
            std::this_thread::sleep_for(lockPollInterval);
        }
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // Empty means that the lock is held, and stays held until this object is destroyed.
    const std::optional<PlatformError>& error() const { return error_; }

private:
    UniqueFd fd_; // closing it releases the lock
    std::optional<PlatformError> error_;
};

// Gives UTC with milliseconds and a trailing Z, such as "2001-02-03T04:05:06.000Z".
QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODateWithMs);
}

// What a rewrite puts in: the bookmark of the opened file, and which bookmarks
// of other files it leaves out.
struct Change {
    QByteArray path; // the opened file
    QString href;
    QString mimeType;
    Application application;
    QString now;
    // Compared as plain text during the rewrite, so these must be the hrefs exactly as parse()
    // returned them.
    QSet<QString> dropped; // hrefs of bookmarks left out
};

// The plain comparison comes first; the second one finds the same file under another spelling,
// such as a localhost host or other percent-encoding. An href that names no local file has no path
// and so never matches there.
bool namesOpenedFile(const Change& change, const QString& href)
{
    return href == change.href || localPath(href) == change.path;
}

// Writes inserted elements. With an indent (the white space that starts the
// line of the closing tag they go before, already written) they follow the
// file's layout one level deeper; without one they are written compactly.
class BlockWriter {
public:
    // Holds the writer and the change by reference, so both must outlive the block. Levels count
    // from the closing tag the block goes before: level 1 is a direct child of that element.
    BlockWriter(QXmlStreamWriter& writer, const Change& change, std::optional<QString> indent)
        : w_(writer), change_(change), indent_(std::move(indent))
    {
    }

    // Stands alone when the list of applications exists already, or inside applications() when it
    // does not. The count starts at 1 because this is the program's first use of the file.
    void application(int level)
    {
        line(level);
        w_.writeEmptyElement(bookmarkNamespace, u"application"_s);
        w_.writeAttribute(u"name"_s, change_.application.name);
        w_.writeAttribute(u"exec"_s, change_.application.exec);
        w_.writeAttribute(u"modified"_s, change_.now);
        w_.writeAttribute(u"count"_s, u"1"_s);
    }

    void applications(int level)
    {
        line(level);
        w_.writeStartElement(bookmarkNamespace, u"applications"_s);
        application(level + 1);
        end(level);
    }

    void mimeType(int level)
    {
        // With no known type the element is left out, so no empty type is recorded.
        if (change_.mimeType.isEmpty())
            return;
        line(level);
        w_.writeEmptyElement(mimeNamespace, u"mime-type"_s);
        w_.writeAttribute(u"type"_s, change_.mimeType);
    }

    void metadata(int level)
    {
        line(level);
        w_.writeStartElement(u"metadata"_s);
        w_.writeAttribute(u"owner"_s, freedesktopOwner);
        mimeType(level + 1);
        applications(level + 1);
        end(level);
    }

    void info(int level)
    {
        line(level);
        w_.writeStartElement(u"info"_s);
        metadata(level + 1);
        end(level);
    }

    void bookmark(int level)
    {
        line(level);
        w_.writeStartElement(u"bookmark"_s);
        w_.writeAttribute(u"href"_s, change_.href);
        w_.writeAttribute(u"added"_s, change_.now);
        w_.writeAttribute(u"modified"_s, change_.now);
        w_.writeAttribute(u"visited"_s, change_.now);
        info(level + 1);
        end(level);
    }

    // The line break and indent of the closing tag that follows the block.
    void finish()
    {
        // The white space that stood before the closing tag now indents the block's first line, so
        // it is written again for the tag itself.
        if (indent_)
            w_.writeCharacters(u'\n' + *indent_);
    }

private:
    void line(int level)
    {
        if (!indent_)
            return;
        // For a closing tag indented by two spaces, "\n" and two spaces are already written. The
        // first line at level 1 therefore adds just two more spaces and lands at column four;
        // later lines write the line break, the two spaces and their own steps.
        const QString steps(2 * level, u' ');
        w_.writeCharacters(first_ ? steps : u'\n' + *indent_ + steps);
        first_ = false;
    }
    void end(int level)
    {
        line(level);
        w_.writeEndElement();
    }

    QXmlStreamWriter& w_;
    const Change& change_;
    const std::optional<QString> indent_;
    bool first_ = true;
};

// The indent of the line a white-space text ends on; absent when the text
// does not end a line's start (or there was no white space).
std::optional<QString> indentOf(const std::optional<QString>& whitespace)
{
    // "\n\n    " gives four spaces and "\n" gives an empty indent, which still means one element
    // per line. White space without a line break gives no indent, so what is inserted there is
    // written compactly.
    if (!whitespace || !whitespace->contains(u'\n'))
        return std::nullopt;
    return whitespace->mid(whitespace->lastIndexOf(u'\n') + 1);
}

QByteArray freshDocument(const Change& change)
{
    QByteArray body;
    QXmlStreamWriter writer(&body);
    // Declared before the start tag is written, so both declarations go on the root element and
    // the elements inside share these prefixes.
    writer.writeNamespace(bookmarkNamespace, u"bookmark"_s);
    writer.writeNamespace(mimeNamespace, u"mime"_s);
    writer.writeStartElement(u"xbel"_s);
    writer.writeAttribute(u"version"_s, u"1.0"_s);
    // Plays the part of the white space before the root's closing tag, which is what the empty
    // indent passed to the block stands for. The bookmark thus starts two spaces in.
    writer.writeCharacters(u"\n"_s);
    BlockWriter block(writer, change, u""_s);
    block.bookmark(1);
    block.finish();
    writer.writeEndElement();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body + '\n';
}

// Writes the current start tag as a plain copy would, with its namespace declarations, but with
// the attributes given here in place of the reader's.
void writeStartWith(QXmlStreamWriter& writer, const QXmlStreamReader& reader, const QXmlStreamAttributes& attributes)
{
    writer.writeStartElement(reader.namespaceUri().toString(), reader.name().toString());
    for (const QXmlStreamNamespaceDeclaration& declaration : reader.namespaceDeclarations())
        writer.writeNamespace(declaration.namespaceUri().toString(), declaration.prefix().toString());
    writer.writeAttributes(attributes);
}

// Replaces values where they stand and appends the missing ones, so the order of the existing
// attributes survives. With name="A" count="3" and new values for exec and count, the result is
// name, count, exec.
QXmlStreamAttributes withValues(const QXmlStreamAttributes& attributes, const QList<std::pair<QString, QString>>& values)
{
    QXmlStreamAttributes out;
    QSet<QString> done;
    for (const QXmlStreamAttribute& attribute : attributes) {
        const QString name = attribute.qualifiedName().toString();
        const auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
        // An attribute that is in a namespace is someone else's and is copied, whatever its name.
        if (it == values.end() || !attribute.namespaceUri().isEmpty()) {
            out.append(attribute);
            continue;
        }
        out.append(name, it->second);
        done.insert(name);
    }
    for (const auto& [name, value] : values)
        if (!done.contains(name))
            out.append(name, value);
    return out;
}

// Copies the document token by token, changing only the opened file's
// bookmark (or appending one) and leaving out the dropped bookmarks. The
// document was parsed before; should it still fail, nothing is returned.
QByteArray rewrite(const QByteArray& document, const Change& change)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    QXmlStreamReader reader(document);

    // The root is at depth 1, then bookmark 2, info 3, metadata 4, applications 5 and application
    // 6. A closing tag is handled at the depth of its own element, as the count goes down only
    // afterwards.
    int depth = 0;
    int skipping = 0; // depth inside a dropped bookmark
    bool skipWhitespace = false; // the line break after a dropped bookmark
    bool sawOpened = false;
    std::optional<QString> whitespace; // the token just written, when it was white space

    // Where we are inside the opened file's bookmark.
    bool inOpened = false;
    // The "in" flags say which elements are open; the "saw" flags and wroteApplication tell a
    // closing tag whether something is still missing and must be inserted before it.
    bool sawInfo = false, inInfo = false;
    bool sawMetadata = false, inMetadata = false, sawMimeType = false;
    bool inApplications = false, wroteApplication = false;

    // Must run before the closing tag is written, while whitespace still describes the token just
    // ahead of it.
    auto insert = [&](auto&& write) {
        BlockWriter block(writer, change, indentOf(whitespace));
        write(block);
        block.finish();
    };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Invalid)
            break;
        // The count starts at 1 for the bookmark's own start tag, so it returns to 0 exactly at
        // its closing tag, however deeply its content is nested.
        if (skipping > 0) {
            if (token == QXmlStreamReader::StartElement)
                ++skipping;
            else if (token == QXmlStreamReader::EndElement)
                skipWhitespace = --skipping == 0;
            continue;
        }
        const bool isWhitespace = token == QXmlStreamReader::Characters && reader.isWhitespace();
        // The flag lasts for one token: if something other than white space follows the dropped
        // bookmark, it is handled as usual.
        if (std::exchange(skipWhitespace, false) && isWhitespace)
            continue;

        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = reader.name();
            const QStringView ns = reader.namespaceUri();
            const QXmlStreamAttributes attributes = reader.attributes();
            // Done here because the branches that write the tag themselves skip the end of the
            // loop, where this is normally updated.
            whitespace.reset();
            if (depth == 2 && ns.isEmpty() && name == u"bookmark") {
                const QString href = attributes.value("href"_L1).toString();
                if (namesOpenedFile(change, href)) {
                    inOpened = sawOpened = true;
                    // The list may hold several bookmarks that name the opened file; each one is
                    // updated, so each starts with fresh flags.
                    sawInfo = inInfo = sawMetadata = inMetadata = sawMimeType = inApplications = wroteApplication = false;
                    writeStartWith(writer, reader,
                                   withValues(attributes, {{u"modified"_s, change.now}, {u"visited"_s, change.now}}));
                    // The changed tag is already written; going on to the end of the loop would
                    // write it a second time.
                    continue;
                }
                if (change.dropped.contains(href)) {
                    skipping = 1;
                    // The closing tag of a dropped bookmark is consumed by the skipping branch,
                    // which leaves depth alone, so the step down is taken now.
                    --depth;
                    continue;
                }
            } else if (inOpened && depth == 3 && ns.isEmpty() && name == u"info") {
                sawInfo = inInfo = true;
            } else if (inInfo && depth == 4 && ns.isEmpty() && name == u"metadata"
                       && attributes.value("owner"_L1) == freedesktopOwner) {
                sawMetadata = inMetadata = true;
            } else if (inMetadata && depth == 5 && ns == bookmarkNamespace && name == u"applications") {
                inApplications = true;
            } else if (inMetadata && depth == 5 && ns == mimeNamespace && name == u"mime-type") {
                sawMimeType = true;
                // Without a known type the recorded one is kept, and the element is copied like
                // any other.
                if (!change.mimeType.isEmpty()) {
                    writeStartWith(writer, reader, withValues(attributes, {{u"type"_s, change.mimeType}}));
                    continue;
                }
            } else if (inApplications && depth == 6 && ns == bookmarkNamespace && name == u"application"
                       && attributes.value("name"_L1) == change.application.name && !wroteApplication) {
                bool ok = false;
                const qint64 count = attributes.value("count"_L1).toLongLong(&ok);
                // A count of "4" becomes "5". A missing, unreadable, zero or negative count, or
                // one that has reached INT_MAX, starts again at 1.
                const QString newCount = QString::number(ok && count > 0 && count < INT_MAX ? count + 1 : 1);
                writeStartWith(writer, reader,
                               withValues(attributes, {{u"exec"_s, change.application.exec},
                                                       {u"modified"_s, change.now},
                                                       {u"count"_s, newCount}}));
                wroteApplication = true;
                continue;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (inApplications && depth == 5) {
                if (!wroteApplication)
                    insert([](BlockWriter& block) { block.application(1); });
                inApplications = false;
                // Marks the application as dealt with, so that the closing metadata tag does not
                // add a second applications element.
                wroteApplication = true;
            } else if (inMetadata && depth == 4) {
                if (!sawMimeType && !change.mimeType.isEmpty())
                    insert([](BlockWriter& block) { block.mimeType(1); });
                if (!wroteApplication)
                    insert([](BlockWriter& block) { block.applications(1); });
                inMetadata = false;
                // A further metadata element of the same owner in this bookmark then gets no
                // application of its own.
                wroteApplication = true;
            } else if (inInfo && depth == 3) {
                if (!sawMetadata)
                    insert([](BlockWriter& block) { block.metadata(1); });
                inInfo = false;
            } else if (inOpened && depth == 2) {
                if (!sawInfo)
                    insert([](BlockWriter& block) { block.info(1); });
                inOpened = false;
            } else if (depth == 1 && !sawOpened) {
                // The root is closing and no bookmark named the file, so a new one is appended as
                // the last child.
                insert([](BlockWriter& block) { block.bookmark(1); });
                sawOpened = true;
            }
            --depth;
        }
        // Whatever was not changed above is copied, including elements and attributes this code
        // knows nothing about. Closing tags come through here too, after anything inserted before
        // them.
        writer.writeCurrentToken(reader);
        whitespace = isWhitespace ? std::optional(reader.text().toString()) : std::nullopt;
    }
    // An empty result is the sign of failure; withOpened() turns it into an error so that nothing
    // is written.
    if (reader.hasError() || !sawOpened)
        return {};
    // The writer drops the line break between the declaration and the root.
    if (out.startsWith("<?xml")) {
        const qsizetype end = out.indexOf("?>") + 2;
        // When no "?>" is found, indexOf() gives -1 and end is 1, which the first test rejects.
        if (end > 1 && end < out.size() && out[end] != '\n')
            out.insert(end, '\n');
    }
    return out;
}

} // namespace

QString defaultPath()
{
    return AppPaths::dataHome() + u'/' + QLatin1StringView(fileName);
}

std::expected<QList<Entry>, PlatformError> parse(QByteArrayView xml, const Limits& limits)
{
    // The limit is tested before the text is copied or parsed, so the size of the input bounds the
    // work done here.
    if (xml.size() > limits.maxBytes)
        return std::unexpected(malformed(u"the file is larger than %1 bytes"_s.arg(limits.maxBytes)));
    // XML allows no control characters but tab, line feed and carriage
    // return; the reader lets some through in names, and a rewrite would
    // then produce a list that no longer reads.
    for (const char c : xml)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return std::unexpected(malformed(u"the file holds control characters"_s));
    const std::optional<QByteArray> readable = withControlStandIns(xml);
    if (!readable)
        return std::unexpected(malformed(u"the file holds characters reserved for escaped control characters"_s));
    QXmlStreamReader reader(*readable);

    QList<Entry> entries;
    std::optional<Entry> current;
    int depth = 0;
    qint64 elements = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Entities of a document's own can be declared only in a document type, so refusing it
            // also rules out their expansion.
            return std::unexpected(malformed(u"document type declarations are not accepted"_s));
        case QXmlStreamReader::StartElement: {
            ++depth;
            if (++elements > limits.maxElements)
                return std::unexpected(malformed(u"more than %1 elements"_s.arg(limits.maxElements)));
            if (depth > limits.maxDepth)
                return std::unexpected(malformed(u"elements nested deeper than %1"_s.arg(limits.maxDepth)));
            for (const QXmlStreamNamespaceDeclaration& declaration : reader.namespaceDeclarations())
                if (!isPlainNamespace(declaration.namespaceUri()) || !isPlainPrefix(declaration.prefix()))
                    return std::unexpected(malformed(u"a namespace name holds markup characters"_s));
            const QStringView name = reader.name();
            const QStringView ns = reader.namespaceUri();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (depth == 1) {
                if (name != u"xbel" || !ns.isEmpty())
                    return std::unexpected(malformed(u"not a bookmark file"_s));
            } else if (depth == 2 && name == u"bookmark" && ns.isEmpty() && attributes.hasAttribute("href"_L1)) {
                // Only bookmarks directly below the root that have an href become entries. For
                // others current stays empty, so the elements inside them are passed over.
                current = Entry{attributes.value("href"_L1).toString(), {}, std::nullopt};
                for (const QLatin1StringView key : {"added"_L1, "modified"_L1, "visited"_L1})
                    noteDate(*current, dateAttribute(attributes, key));
            } else if (current && ns == mimeNamespace && name == u"mime-type") {
                current->mimeType = attributes.value("type"_L1).toString();
            } else if (current && ns == bookmarkNamespace && name == u"application") {
                noteDate(*current, applicationDate(attributes));
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            // Tested before depth goes down, so 2 means the bookmark itself is closing and not one
            // of its children.
            if (depth == 2 && current) {
                entries.append(std::move(*current));
                current.reset();
            }
            --depth;
            break;
        default:
            break;
        }
    }
    // Also reached when the document ends too early. The entries collected so far are discarded,
    // so a caller gets the whole list or an error.
    if (reader.hasError())
        return std::unexpected(malformed(reader.errorString()));
    return entries;
}

std::expected<QList<Entry>, PlatformError> read(const QString& path, const Limits& limits)
{
    const auto bytes = readRecentList(path, limits.maxBytes);
    if (!bytes) {
        // No file yet means that nothing was used, which is an empty list and not a failure.
        if (bytes.error().domain == ErrorDomain::Posix && bytes.error().code == ENOENT)
            return QList<Entry>();
        return std::unexpected(bytes.error());
    }
    auto entries = parse(*bytes, limits);
    if (!entries)
        entries.error().path = path;
    return entries;
}

QList<QUrl> usedSince(const QList<Entry>& entries, const QDateTime& cutoff, int limit)
{
    if (limit <= 0)
        return {};
    struct Candidate {
        QByteArray path;
        QDateTime lastUsed;
    };
    QList<Candidate> candidates;
    // Holds positions in candidates and not pointers, because appending may move the elements.
    QHash<QByteArray, qsizetype> byPath;
    for (const Entry& entry : entries) {
        // Entries without any date are left out; one used exactly at the cutoff is kept.
        if (!entry.lastUsed || *entry.lastUsed < cutoff)
            continue;
        const std::optional<QByteArray> path = localPath(entry.href);
        if (!path || isFolderOrApplication(entry, *path))
            continue;
        // Several bookmarks may spell the same path differently; they are merged into one
        // candidate with the latest of their dates.
        if (const auto it = byPath.constFind(*path); it != byPath.cend()) {
            Candidate& known = candidates[*it];
            known.lastUsed = std::max(known.lastUsed, *entry.lastUsed);
            continue;
        }
        byPath.insert(*path, candidates.size());
        candidates.append({*path, *entry.lastUsed});
    }
    // Newest first, with ties ordered by path, so equal dates give the same order on each call.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.lastUsed != b.lastUsed ? a.lastUsed > b.lastUsed : a.path < b.path;
    });

    QList<QUrl> out;
    for (const Candidate& candidate : std::as_const(candidates)) {
        if (out.size() >= limit)
            break;
        // The disk is asked last and only until enough files are found. With a limit of 10 and 300
        // candidates, that is 10 status calls plus one for each missing file or folder met on the
        // way.
        const auto status = FileStat::of(candidate.path, true);
        if (status && !status->isDirectory())
            out.append(LocalURL::fromPath(candidate.path));
    }
    return out;
}

// rewrite() finds this program's element by the name, so with another name it would add a second
// element with a count of 1 beside the existing one.
Application thisApplication()
{
    return {u"Vorel Ruduzova"_s, u"'vorel-ruduzova %u'"_s};
}

// Works on bytes alone and leaves the list on disk untouched; reading, locking and saving are up
// to the caller.
std::expected<QByteArray, PlatformError> withOpened(QByteArrayView document, const QUrl& url, const QString& mimeType,
                                                   const WriteOptions& options)
{
    const QByteArray opened = LocalURL::path(url);
    if (!opened.startsWith('/'))
        return std::unexpected(PlatformError::posix(EINVAL, url.toString()));

    Change change;
    change.path = opened;
    change.href = QString::fromLatin1(LocalURL::uriOfPath(opened));
    change.mimeType = mimeType;
    change.application = options.application.name.isEmpty() ? thisApplication() : options.application;
    change.now = dateText(options.now.value_or(QDateTime::currentDateTimeUtc()));

    // Wraps the caller's bytes without copying them, which holds because they are used only during
    // this call.
    const QByteArray bytes = QByteArray::fromRawData(document.data(), document.size());
    // Covers an empty file and, through noteOpened(), a missing one: both start a new list.
    if (bytes.trimmed().isEmpty())
        return freshDocument(change);
    const auto entries = parse(document);
    if (!entries)
        return std::unexpected(entries.error());

    // Keep the list to maxEntries bookmarks: those used longest ago go first.
    QList<const Entry*> others;
    // The pointers refer into entries, which must stay unchanged until the hrefs to drop are
    // copied below.
    for (const Entry& entry : *entries)
        if (!namesOpenedFile(change, entry.href))
            others.append(&entry);
    // The 1 is the opened file's own place: with a maximum of 500 and 500 other bookmarks, one has
    // to go. A maximum below 1 counts as 1, so the excess is at most the number of others and the
    // loop below stays in range.
    const qsizetype excess = others.size() + 1 - std::max(options.maxEntries, 1);
    if (excess > 0) {
        std::stable_sort(others.begin(), others.end(), [](const Entry* a, const Entry* b) {
            // Bookmarks without a date count as the oldest and go first; among equals the stable
            // sort keeps the document's order, so the earlier one goes first.
            if (!a->lastUsed || !b->lastUsed)
                return !a->lastUsed && b->lastUsed;
            return *a->lastUsed < *b->lastUsed;
        });
        for (qsizetype i = 0; i < excess; ++i)
            change.dropped.insert(others[i]->href);
    }

    QByteArray written = withControlReferences(rewrite(withControlStandIns(bytes).value_or(QByteArray()), change));
    if (written.isEmpty())
        return std::unexpected(PlatformError::format(u"The recent files list could not be rewritten."_s));
    return written;
}

std::expected<void, PlatformError> noteOpened(const QUrl& url, const QString& mimeType, const WriteOptions& options)
{
    // Checked before the lock is taken, so a URL without a local path neither waits for other
    // writers nor holds them up.
    if (!LocalURL::path(url).startsWith('/'))
        return std::unexpected(PlatformError::posix(EINVAL, url.toString()));
    const QString path = options.path.isEmpty() ? defaultPath() : options.path;

    // Lives until the function returns, so reading, changing and replacing form one turn. If it
    // were released after the read, two writers could start from the same list and the later one
    // would lose the other's entry.
    const WriterLock lock(options.lockWait);
    if (lock.error())
        return std::unexpected(*lock.error());

    const auto bytes = readRecentList(path, Limits().maxBytes);
    // A missing file is the one read error that is passed over; the empty bytes then make
    // withOpened() start a new list.
    if (!bytes && (bytes.error().domain != ErrorDomain::Posix || bytes.error().code != ENOENT))
        return std::unexpected(bytes.error());
    // The list is shared with other programs: one we cannot read is theirs to
    // keep as it is, so the note is skipped rather than the list replaced.
    const auto written = withOpened(bytes.value_or(QByteArray()), url, mimeType, options);
    if (!written)
        return std::unexpected(written.error());
    return JsonStore::writeAtomically(path, *written);
}

void noteOpenedInBackground(const QList<QUrl>& urls, const WriteOptions& options)
{
    QList<QUrl> files;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            files.append(url);
    if (files.isEmpty())
        return;
    // The task may run after the caller has returned, so it keeps copies of the files and options.
    // The files are noted one after another in a single task, each with its own lock and rewrite.
    QThreadPool::globalInstance()->start([files, options] {
        const QMimeDatabase database;
        // The type comes from the file name's extension alone, so the file is not opened. A
        // failure is dropped, and the remaining files are still noted.
        for (const QUrl& url : files)
            (void)noteOpened(url, database.mimeTypeForFile(url.fileName(), QMimeDatabase::MatchExtension).name(),
                             options);
    });
}

} // namespace RecentFiles
