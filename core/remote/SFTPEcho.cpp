/*
 * Picks the echoed command lines out of sftp's output and, from the last one and the failure
 * message, recognises a refused plain rename.
 */
#include "SFTPEcho.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace SFTPEcho {

QStringList commands(const QString& output)
{
    static const QRegularExpression lineBreak(u"\\r\\n|[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"_s);
    const QString prompt = u"sftp> "_s;
    QStringList echoed;
    for (QStringView line : QStringView(output).split(lineBreak, Qt::SkipEmptyParts)) {
        qsizetype start = 0;
        qsizetype end = line.size();
        while (start < end && (line[start] == u' ' || line[start] == u'\t'))
            ++start;
        while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
            --end;
        const QStringView trimmed = line.sliced(start, end - start);
        // The prompt ends in a space, which trimming removes from a bare prompt, so a prompt
        // without a command adds no empty entry.
        if (trimmed.startsWith(prompt))
            echoed.append(trimmed.sliced(prompt.size()).toString());
    }
    return echoed;
}

std::optional<QString> refusedRename(const QString& output, const QString& message)
{
    const QStringList echoed = commands(output);
    // The test for empty must come first, since last() needs an element. A message ending in
    // another reason, such as "Permission denied", does not count.
    if (echoed.isEmpty() || !echoed.last().startsWith(u"rename -l "_s) || !message.endsWith(u": Failure"_s))
        return std::nullopt;
    return echoed.last();
}

} // namespace SFTPEcho
