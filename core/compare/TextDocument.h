#pragma once
// One text file of the two-file compare, held as lines together with what is
// needed to write it back as it was: its encoding, its line ending and
// whether the text ended with one.
//
// Decoding tries, in order: a byte-order mark (UTF-8, UTF-16 LE, UTF-16 BE);
// without a mark a 0x00 among the first 8192 bytes means binary; then strict
// UTF-8, code page 949 and ISO 8859-1, the first that decodes without error.
// Every codec fails instead of substituting, in both directions: UTF-8 and
// UTF-16 are checked by our own code (a lone surrogate fails), code page 949
// and ISO 8859-1 go through iconv, which reports EILSEQ.
//
// Only the document's own line ending splits lines: in a CRLF file a lone LF
// stays inside its line. Synchronous, no shared state: safe on any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <expected>
#include <optional>

struct TextDocument {
    enum class Encoding { utf8, utf8BOM, utf16LE, utf16BE, korean, latin1 };
    enum class LineEnding { lf, crlf, cr };
    enum class LoadError { unreadable, tooLarge, notText };

    QStringList lines;
    Encoding encoding = Encoding::utf8;
    LineEnding lineEnding = LineEnding::lf;
    bool endsWithNewline = false;

    bool operator==(const TextDocument&) const = default;

    // 20 MiB: a file of exactly this size loads, one byte more is tooLarge.
    static constexpr qint64 maxFileSize = 20'971'520;
    // How many leading bytes of a file without a byte-order mark are searched for 0x00.
    static constexpr qsizetype binaryProbeLength = 8192;

    // Reads the file at the URL (memory-mapped on local file systems) and decodes it.
    static std::expected<TextDocument, LoadError> load(const QUrl& from);
    // Decodes the bytes of a file: tooLarge or notText on failure.
    static std::expected<TextDocument, LoadError> fromData(const QByteArray& data);
    // The line ending that the text uses most, counted per Unicode scalar.
    static LineEnding detectLineEnding(const QString& text);

    // The bytes to write for the document (lines joined, the final line
    // ending when set, the byte-order mark of the encoding), or nothing when
    // some character cannot be written in the encoding.
    std::optional<QByteArray> data() const;

    // The first character that the encoding cannot hold: its line and column
    // (from 0, in UTF-16 units) and the character (a whole code point, or
    // the lone surrogate itself). Nothing when data() would succeed.
    struct Unwritable {
        qsizetype line = 0;
        qsizetype column = 0;
        QString character;

        bool operator==(const Unwritable&) const = default;
    };
    std::optional<Unwritable> firstUnwritable() const;

    static QString displayName(Encoding encoding);
    static QString displayName(LineEnding lineEnding);
    static QString rawValue(LineEnding lineEnding);
    // Accepts exactly "\n", "\r\n" and "\r".
    static std::optional<LineEnding> lineEndingFromRawValue(const QString& raw);
};
