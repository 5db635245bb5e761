/*
 * Turns the entries of a snapshot's file list into one-line JSON objects and back. Encoding writes
 * the text by hand, key by key, so the escapes in names stay under its control; decoding uses the
 * JSON parser and then checks the type of each value. The list functions just join and split at
 * line feeds. That works because the string writer escapes a line feed inside a name, so a raw one
 * can only end a line.
 */
#include "BackupEntry.h"

#include "core/platform/JsonStore.h"
#include "core/platform/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// A JSON string literal that keeps every UTF-16 unit: lone surrogates (the
// bytes of a name that are not UTF-8) become "\uXXXX" escapes, which the
// reader turns back into the same units.
void appendEntryString(QByteArray& out, const QString& text)
{
    static constexpr char digits[] = "0123456789abcdef";
    const auto escape = [&out](char16_t unit) {
        out.append("\\u");
        for (int shift = 12; shift >= 0; shift -= 4)
            out.append(digits[(unit >> shift) & 0xF]);
    };
    out.append('"');
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = text.at(i).unicode();
        // Both halves of a pair have to be converted together, since neither half has a UTF-8 form
        // of its own. The length test keeps a high surrogate at the very end from reading past the
        // text; it falls through to the escape.
        if (QChar::isHighSurrogate(unit) && i + 1 < length && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out.append(QString(text.constData() + i, 2).toUtf8());
            ++i;
        } else if (QChar::isSurrogate(unit) || unit == 0xFEFF) {
            escape(unit);
        } else if (unit == u'"') {
            out.append("\\\"");
        } else if (unit == u'\\') {
            out.append("\\\\");
        } else if (unit == u'\n') {
            out.append("\\n");
        } else if (unit == u'\r') {
            out.append("\\r");
        } else if (unit == u'\t') {
            out.append("\\t");
        } else if (unit < 0x20) {
            escape(unit);
        } else if (unit < 0x80) {
            out.append(char(unit));
        } else {
            out.append(QString(QChar(unit)).toUtf8());
        }
    }
    out.append('"');
}

QByteArray entryNumber(double value)
{
    // A JSON document holds an array or an object at its top, not a bare number. The value is
    // therefore wrapped in an array and the brackets are cut off: "[1.5]" gives "1.5".
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QByteArray BackupEntry::encodeLine() const
{
    QByteArray out;
    out.reserve(160 + path.size());
    out.append('{');
    // Comes first to keep the keys sorted. Its comma can be fixed because "modified" follows in
    // every line.
    if (linkTarget) {
        out.append("\"linkTarget\":");
        appendEntryString(out, *linkTarget);
        out.append(',');
    }
    out.append("\"modified\":").append(entryNumber(modified));
    out.append(",\"path\":");
    appendEntryString(out, path);
    out.append(",\"sha256\":");
    appendEntryString(out, sha256);
    out.append(",\"size\":").append(QByteArray::number(qint64(size)));
    out.append('}');
    return out;
}

std::optional<BackupEntry> BackupEntry::decodeLine(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument document = JsonText::parse(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue path = object.value(u"path"_s);
    const QJsonValue modified = object.value(u"modified"_s);
    const QJsonValue sha256 = object.value(u"sha256"_s);
    const std::optional<qint64> size = JsonStore::wholeNumber(object.value(u"size"_s));
    if (!path.isString() || !modified.isDouble() || !sha256.isString() || !size)
        return std::nullopt;
    // Filled by position, so this must follow the field order of the struct. Swapping the two
    // strings, path and sha256, would still compile.
    BackupEntry entry{path.toString(), *size, modified.toDouble(), sha256.toString(), std::nullopt};
    if (const QJsonValue link = object.value(u"linkTarget"_s); !link.isUndefined() && !link.isNull()) {
        if (!link.isString())
            return std::nullopt;
        entry.linkTarget = link.toString();
    }
    return entry;
}

QByteArray BackupEntry::encodeList(const QList<BackupEntry>& entries)
{
    QByteArray out;
    for (const BackupEntry& entry : entries)
        out.append(entry.encodeLine()).append('\n');
    return out;
}

QList<BackupEntry> BackupEntry::decodeList(const QByteArray& bytes)
{
    QList<BackupEntry> entries;
    qsizetype from = 0;
    // For "a\n\nb" the ranges are 0 to 1, then 2 to 2, which is empty and skipped, then 3 to 4,
    // where the missing last line feed is replaced by the end of the data.
    while (from < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', from);
        if (end < 0)
            end = bytes.size();
        if (end > from)
            if (std::optional<BackupEntry> entry = decodeLine(bytes.mid(from, end - from)))
                entries.append(std::move(*entry));
        from = end + 1;
    }
    return entries;
}
