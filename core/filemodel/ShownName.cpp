/*
 * Swaps each lone surrogate for U+FFFD, one for one, so the shown text keeps the length of the
 * lossless form.
 */
#include "ShownName.h"

#include "core/platform/FileOps.h"

namespace ShownName {

QString of(const QString& name)
{
    const qsizetype size = name.size();
    QString shown = name;
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < size && name.at(i + 1).isLowSurrogate()) {
            ++i; // a character beyond the first plane, whole
            continue;
        }
        // Paired halves were stepped over above, so a surrogate seen here stands alone.
        if (c.isSurrogate())
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

QString ofBytes(QByteArrayView bytes)
{
    return of(FileOps::decodePath(bytes.toByteArray()));
}

} // namespace ShownName
