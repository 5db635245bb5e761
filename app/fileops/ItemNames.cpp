/*
 * Turns items, URLs and messages into short text for questions and alerts. Names pass through
 * shortened one by one before firstNames joins them; whole sentences pass through
 * withLongWordsShortened, and alertTitle then puts the result on one line and cuts it. Lengths
 * count UTF-16 units, with the mark for the cut included.
 */
#include "ItemNames.h"

#include "app/looks/OneLineText.h"
#include "core/filemodel/ShownName.h"
#include "core/platform/BytePath.h"
#include "core/platform/LocalURL.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace ItemNames {

QStringList of(const QList<FileItem>& items)
{
    QStringList names;
    names.reserve(items.size());
    for (const FileItem& item : items)
        names.append(item.name);
    return names;
}

QStringList of(const QList<QUrl>& urls)
{
    QStringList names;
    names.reserve(urls.size());
    for (const QUrl& url : urls)
        names.append(nameOf(url));
    return names;
}

QString nameOf(const QUrl& url)
{
    if (!url.isLocalFile())
        return url.adjusted(QUrl::StripTrailingSlash).fileName();
    // Works on the bytes of the path, so a name that is not valid UTF-8 can still be shown; /a/b/
    // gives b.
    return ShownName::ofBytes(BytePath::name(BytePath::withoutTrailingSlashes(LocalURL::path(url))));
}

QString shortened(const QString& shownName)
{
    const QString name = oneLineText(shownName);
    if (name.size() <= longestName)
        return name;
    // For a limit of 40, 39 characters are kept: 20 at the head, 19 at the tail, and the mark
    // makes 40.
    const qsizetype kept = longestName - 1;
    const qsizetype head = (kept + 1) / 2;
    return name.left(head) + u'…' + name.right(kept - head);
}

QString firstNames(const QStringList& names, qsizetype count)
{
    QStringList shown;
    for (qsizetype i = 0; i < names.size() && i < count; ++i)
        shown.append(shortened(names[i]));
    if (names.size() > count)
        shown.append(u"…"_s);
    return shown.join(u", "_s);
}

QString withLongWordsShortened(const QString& text)
{
    QString shown;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        const qsizetype length = end - start;
        if (length > longestWord) {
            // Cut between characters, never inside a surrogate pair.
            qsizetype headEnd = start + longestWord / 2;
            if (text[headEnd].isLowSurrogate())
                --headEnd;
            // With a limit of 40 the tail has 19 characters beside a head of 20. A cut that would
            // split a pair gives up one more, so the word can get shorter but not longer.
            qsizetype tailStart = end - (longestWord - 1 - longestWord / 2);
            if (text[tailStart].isLowSurrogate())
                ++tailStart;
            shown += text.mid(start, headEnd - start) + u'…' + text.mid(tailStart, end - tailStart);
        } else {
            shown += text.mid(start, length);
        }
        // Blanks are copied as they are, so line breaks and double spaces survive.
        while (end < text.size() && text[end].isSpace())
            shown += text[end++];
        start = end;
    }
    return shown;
}

QString alertTitle(const QString& message)
{
    const QString title = oneLineText(withLongWordsShortened(message));
    if (title.size() <= longestTitle)
        return title;
    // Leaves room for the mark: 79 characters and the mark make 80.
    qsizetype cut = longestTitle - 1;
    if (title[cut - 1].isHighSurrogate())
        --cut;
    return title.left(cut) + u'…';
}

} // namespace ItemNames
