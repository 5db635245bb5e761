#include "JsonText.h"

#include <QJsonArray>

namespace {

constexpr char byteOrderMark[] = "\xEF\xBB\xBF";
constexpr char escapedMark[] = "\\ufeff";

// Replaces each raw U+FEFF with its escape. Inside a string a raw character
// behind an odd run of backslashes would be an escape of its own; such a mark
// is left as it is, so the text stays exactly as valid or invalid as it was.
QByteArray escapeMarks(const QByteArray& text)
{
    if (!text.contains(byteOrderMark))
        return text;
    QByteArray out;
    out.reserve(text.size() + 8);
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(byteOrderMark); at >= 0; at = text.indexOf(byteOrderMark, at + 3)) {
        qsizetype backslashes = 0;
        while (at - backslashes - 1 >= 0 && text.at(at - backslashes - 1) == '\\')
            ++backslashes;
        if (backslashes % 2 != 0)
            continue;
        out.append(text.constData() + from, at - from);
        out.append(escapedMark);
        from = at + 3;
    }
    out.append(text.constData() + from, text.size() - from);
    return out;
}

} // namespace

namespace JsonText {

QJsonDocument parse(const QByteArray& bytes, QJsonParseError* error)
{
    const QByteArray body = bytes.startsWith(byteOrderMark) ? bytes.mid(3) : bytes;
    return QJsonDocument::fromJson(escapeMarks(body), error);
}

QByteArray serialize(const QJsonDocument& document, QJsonDocument::JsonFormat format)
{
    // Qt writes every other character as UTF-8, so these three bytes can only
    // be a U+FEFF inside a string.
    return document.toJson(format).replace(byteOrderMark, escapedMark);
}

QByteArray quoted(const QString& text)
{
    const QByteArray array = serialize(QJsonDocument(QJsonArray{text}), QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

bool isCleanText(const QString& text)
{
    return QString::fromUtf8(text.toUtf8()) == text;
}

} // namespace JsonText
