/*
 * Turns the bytes of an update feed into a record and decides which of two version texts is newer.
 * Parsing is a chain of checks on the version and then the address, and the first one that fails
 * ends it without a record. The comparison splits both texts into numbers and does not need
 * well-formed input, so it also takes texts that never passed the parser. No state is kept beyond
 * two constant tables built on first use.
 */
#include "core/release/ReleaseInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringView>

using namespace Qt::StringLiterals;

QString ReleaseVersion::trimmedBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool ReleaseVersion::isWellFormed(const QString& version)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(u"[0-9]+(\\.[0-9]+){0,3}"_s));
    return pattern.match(version).hasMatch();
}

const QSet<QString>& ReleaseInfo::allowedDownloadHosts()
{
    static const QSet<QString> hosts{u"vorel-ruduzova.org"_s, u"www.vorel-ruduzova.org"_s};
    return hosts;
}

std::optional<ReleaseInfo> ReleaseInfo::parse(const QByteArray& feed)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(feed, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue versionValue = object.value(u"version"_s);
    if (!versionValue.isString())
        return std::nullopt;
    const QString version = ReleaseVersion::trimmedBlanks(versionValue.toString());
    if (!ReleaseVersion::isWellFormed(version))
        return std::nullopt;

    const QJsonValue urlValue = object.value(u"url"_s);
    if (!urlValue.isString())
        return std::nullopt;
    const QString address = urlValue.toString();
    // QUrl lower-cases the scheme it reads, so the exact spelling is checked
    // on the text itself.
    if (!address.startsWith(u"https:"_s))
        return std::nullopt;
    // Strict mode makes an address with characters that are not allowed invalid, where the default
    // mode would repair it.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https"_s || url.host().isEmpty())
        return std::nullopt;
    if (!allowedDownloadHosts().contains(url.host().toLower()))
        return std::nullopt;

    // Notes are optional: when they are missing or not a text the record is still made, with no
    // notes in it.
    std::optional<QString> notes;
    const QJsonValue notesValue = object.value(u"notes"_s);
    if (notesValue.isString())
        notes = notesValue.toString().trimmed();

    return ReleaseInfo{version, url, notes};
}

QList<qint64> ReleaseInfo::versionComponents(const QString& version)
{
    QList<qint64> numbers;
    for (const QStringView piece : QStringView(version).split(u'.', Qt::SkipEmptyParts)) {
        // The leading run of numeric characters, by code point.
        qsizetype runEnd = 0;
        bool asciiOnly = true;
        while (runEnd < piece.size()) {
            char32_t code = piece.at(runEnd).unicode();
            qsizetype width = 1;
            // A numeral outside the basic plane takes two UTF-16 units, so the pair is joined
            // before the test and skipped as a whole.
            if (QChar::isHighSurrogate(code) && runEnd + 1 < piece.size()
                && piece.at(runEnd + 1).isLowSurrogate()) {
                code = QChar::surrogateToUcs4(piece.at(runEnd), piece.at(runEnd + 1));
                width = 2;
            }
            if (!QChar::isNumber(code))
                break;
            // The run goes on past a numeral that is not ASCII, so that the whole piece counts as
            // 0: "1²" gives 0, not 1.
            if (code < u'0' || code > u'9')
                asciiOnly = false;
            runEnd += width;
        }
        qint64 number = 0;
        if (runEnd > 0 && asciiOnly) {
            bool ok = false;
            number = piece.first(runEnd).toLongLong(&ok);
            if (!ok)
                number = 0;
        }
        numbers.append(number);
    }
    return numbers;
}

// True only when `version` is strictly newer than `other`. "1.10" against "1.9" compares [1, 10]
// with [1, 9] and is true; "1.2" against "1.2.0" is false both ways round. Sorting relies on equal
// versions giving false.
bool ReleaseInfo::isVersion(const QString& version, const QString& other)
{
    const QList<qint64> a = versionComponents(version);
    const QList<qint64> b = versionComponents(other);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 left = i < a.size() ? a.at(i) : 0;
        const qint64 right = i < b.size() ? b.at(i) : 0;
        if (left != right)
            return left > right;
    }
    return false;
}
