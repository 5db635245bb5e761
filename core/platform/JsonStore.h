#pragma once
// The shape every JSON store file shares: a missing file reads as empty; a
// file that cannot be read or parsed reads as empty too, and is set aside as
// a dated copy ("<name>.unreadable-yyyy-MM-dd HHmmss") before any save
// overwrites it; saving creates the parent folder and writes atomically.
// Also the common value forms: upper-case UUID text, ISO 8601 dates and
// lenient arrays in which one bad element is skipped.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <optional>

#include "PlatformError.h"

namespace JsonStore {

enum class LoadState { Missing, Loaded, Unreadable };

struct Loaded {
    LoadState state = LoadState::Missing;
    QJsonDocument document; // null unless Loaded
};

Loaded load(const QString& path);
// The same judgement over bytes already read.
Loaded parse(const QByteArray& bytes);

// Writes the document atomically. When the existing file is unreadable it is
// first renamed aside (never overwritten); creates missing parent folders.
std::expected<void, PlatformError> save(const QString& path, const QJsonDocument& document,
                                        QJsonDocument::JsonFormat format = QJsonDocument::Indented);

// Raw bytes variant of save (JSON lines, other text stores) with the same rules
// except the unreadable check. Without flushToDisk the new file still replaces
// the old one in one step, so a program that dies leaves one or the other,
// but neither it nor its folder is flushed (a power loss may keep the old one):
// for notes rewritten many times a second that only guard against a crash.
std::expected<void, PlatformError> writeAtomically(const QString& path, const QByteArray& bytes,
                                                   bool flushToDisk = true);

// Renames an unreadable store aside; returns the new path, or empty when nothing was there.
QString setAside(const QString& path);

// The whole number a JSON value holds; nullopt for anything else (a string,
// a fraction, a number beyond 64 bits).
std::optional<qint64> wholeNumber(const QJsonValue& value);

QString uuidText(const QUuid& uuid);                 // upper case, no braces
std::optional<QUuid> parseUuid(const QString& text); // either case, no braces required

QString isoDate(const QDateTime& date);                   // "2024-01-02T03:04:05Z" (UTC)
std::optional<QDateTime> parseIsoDate(const QString& text); // with or without fractional seconds / offsets

// Decodes every element it can; a bad element (decoder returns nullopt) is skipped.
template <typename T>
QList<T> decodeLenient(const QJsonArray& array, const std::function<std::optional<T>(const QJsonValue&)>& decode)
{
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue& element : array)
        if (std::optional<T> value = decode(element))
            out.append(std::move(*value));
    return out;
}

} // namespace JsonStore
