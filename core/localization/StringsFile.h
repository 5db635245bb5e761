#pragma once
// Translations travel in "Localizable.strings" files: text in UTF-8, or in
// UTF-16 with a byte-order mark, holding entries `"key" = "value";` with
// comments between them. StringsFile turns the bytes into text, reads the
// text in two ways and writes it:
// - parse() is the full reader of the old-style property-list dictionary
//   syntax (quoted and unquoted strings, escapes including \U and octal,
//   /* */ and // comments, the `"key";` shorthand); it yields an unordered
//   table and refuses anything but string values;
// - entries() reads only lines that hold one simple entry each, but keeps the
//   file's order (the English reference, whose order is the template's);
// - render() writes an entry list that both readers read back.
// Everything here is pure and safe on any thread.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <expected>
#include <optional>

namespace StringsFile {

using Table = QHash<QString, QString>;
using EntryList = QList<QPair<QString, QString>>;

// Why a text is not a valid strings file: the 1-based line of the fault in the
// given text and an English description for diagnostics.
struct ParseError {
    int line = 0;
    QString reason;
    bool operator==(const ParseError&) const = default;
};

// Bytes to text: a UTF-16 byte-order mark (FF FE or FE FF) selects UTF-16,
// anything else must be valid UTF-8 (a UTF-8 byte-order mark is dropped).
// nullopt when the bytes are not valid in that encoding. Empty data is empty text.
std::optional<QString> decode(const QByteArray& bytes);

// The full reader. Blank text is an empty table. When a key repeats, the
// last value wins.
std::optional<Table> parse(const QString& text);
std::expected<Table, ParseError> parseWithError(const QString& text);

// The line reader: every line that holds exactly one `"key" = "value";`
// entry (with optional blanks around the parts), unescaped, in file order.
// Other lines are skipped without a report.
EntryList entries(const QString& text);

// The text between the quotes of a line-reader entry to the string it stands
// for: \n, \t and \r become their characters, a backslash before anything
// else stands for that character, a final lone backslash is dropped.
QString unescape(const QString& quoted);

// A string escaped for writing between double quotes: backslash, double
// quote, line feed, tab and carriage return are escaped; nothing else.
QString escape(const QString& text);

// The file's text: an optional "/* header */" line and an empty line, then
// one `"key" = "value";` line per pair, each ended by a line feed.
QString render(const EntryList& entries, const std::optional<QString>& header);

} // namespace StringsFile
