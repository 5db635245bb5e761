#pragma once
// JSON text in and out through Qt's JSON classes, with one of Qt's habits
// undone: its reader drops a U+FEFF that opens a string (it takes it for a
// byte-order mark), so a name or value starting with that character would
// not read back as written. Writing escapes every U+FEFF as "\ufeff";
// reading turns every raw U+FEFF inside the document into that escape,
// which Qt keeps. A byte-order mark before the document itself is skipped.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace JsonText {

// Parses a whole document. On failure the document is null and `error`
// (when given) says why.
QJsonDocument parse(const QByteArray& bytes, QJsonParseError* error = nullptr);

// The document's text; reads back through parse() as the same document.
QByteArray serialize(const QJsonDocument& document, QJsonDocument::JsonFormat format = QJsonDocument::Indented);

// One JSON string literal, quotes included, escaped as serialize() escapes:
// for records that write their keys in a fixed order themselves.
QByteArray quoted(const QString& text);

// Text that survives a trip through UTF-8 unchanged (no lone surrogates):
// what a JSON file can hold as it is.
bool isCleanText(const QString& text);

} // namespace JsonText
