#include "NameEdit.h"

#include <algorithm>

namespace {

// A lone surrogate: the lossless form's stand-in for a byte that is not UTF-8.
bool nameEditIsStray(const QString& name, qsizetype i)
{
    const QChar c = name.at(i);
    if (c.isLowSurrogate())
        return i == 0 || !name.at(i - 1).isHighSurrogate();
    if (c.isHighSurrogate())
        return i + 1 == name.size() || !name.at(i + 1).isLowSurrogate();
    return false;
}

// `name` with `edited` laid over it: the first `kept` characters and the last
// `keptAtEnd` come from the name, the rest from the field.
QString nameEditSplice(const QString& name, const QString& edited, qsizetype kept, qsizetype keptAtEnd)
{
    return name.left(kept) + QStringView(edited).mid(kept, edited.size() - kept - keptAtEnd) + name.right(keptAtEnd);
}

} // namespace

namespace NameEdit {

QString shown(const QString& name, const StandIn& standIn)
{
    QString out = name;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (nameEditIsStray(name, i))
            out[i] = QChar::ReplacementCharacter;
        else if (standIn)
            out[i] = standIn(name.at(i));
    }
    return out;
}

std::optional<QString> apply(const QString& name, const QString& edited, const StandIn& standIn)
{
    const QString before = shown(name, standIn);
    if (before == name)
        return edited; // nothing in it but UTF-8
    if (edited == before)
        return name;

    // The changed stretch, found from the front first and from the back
    // first: where characters shown alike border it, the two differ.
    const qsizetype limit = std::min(before.size(), edited.size());
    auto sameFromFront = [&](qsizetype most) {
        qsizetype n = 0;
        while (n < most && before.at(n) == edited.at(n))
            ++n;
        return n;
    };
    auto sameFromBack = [&](qsizetype most) {
        qsizetype n = 0;
        while (n < most && before.at(before.size() - 1 - n) == edited.at(edited.size() - 1 - n))
            ++n;
        return n;
    };
    const qsizetype front = sameFromFront(limit);
    const qsizetype back = sameFromBack(limit - front);
    const qsizetype backFirst = sameFromBack(limit);
    const qsizetype frontSecond = sameFromFront(limit - backFirst);

    const QString result = nameEditSplice(name, edited, front, back);
    if (result != nameEditSplice(name, edited, frontSecond, backFirst))
        return std::nullopt;
    // A stand-in typed or kept inside the changed stretch cannot be told from
    // what it stands for.
    const QStringView changed = QStringView(edited).mid(front, edited.size() - front - back);
    for (qsizetype i = 0; i < name.size(); ++i)
        if (before.at(i) != name.at(i) && changed.contains(before.at(i)))
            return std::nullopt;
    return result;
}

} // namespace NameEdit
