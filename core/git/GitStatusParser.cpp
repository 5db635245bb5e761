/*
 * Splits git's output into records and turns them one after another into a GitStatus, choosing
 * between branch name, ahead and behind counts and items by how a record begins. Changed and
 * untracked items go through one helper that stores the path's code and marks the folders above it
 * as changed. An entry reports how many records it used, which keeps the walk in step. Separately,
 * the repository's root is found by climbing from a folder towards "/" until an item named ".git"
 * turns up.
 */
#include "GitStatusParser.h"

#include <QDir>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <charconv>

using namespace Qt::StringLiterals;

namespace {

// A decimal integer with an optional sign; 0 when it does not read.
qint64 integerOrZero(QStringView text)
{
    const QByteArray ascii = (text.startsWith(u'+') ? text.mid(1) : text).toLatin1();
    if (ascii.isEmpty() || ascii.startsWith('+'))
        return 0;
    qint64 value = 0;
    const auto [end, error] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    // Text that is a number only in part, such as "12x", and numbers too large for 64 bits give 0,
    // not the part that could be read.
    if (error != std::errc() || end != ascii.constData() + ascii.size())
        return 0;
    return value;
}

// The path without its last component ("a/b/c" -> "a/b", "a" -> ""). A
// leading "/" (which git never prints) ends the walk like the top level.
QString parentPath(QStringView path)
{
    while (path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    QStringView parent = path.first(slash);
    while (parent.endsWith(u'/'))
        parent.chop(1);
    return parent.toString();
}

void store(GitStatus& status, QString path, GitStatus::Code code)
{
    // An untracked folder is printed as "build/"; without its slash the key has the same form as
    // the names parentPath returns.
    if (path.endsWith(u'/'))
        path.chop(1);
    status.files.insert(path, code);
    // A folder already present came with all of its parents.
    for (QString folder = parentPath(path); !folder.isEmpty(); folder = parentPath(folder)) {
        if (status.changedFolders.contains(folder))
            break;
        status.changedFolders.insert(folder);
    }
}

void readAheadBehind(GitStatus& status, QStringView rest)
{
    for (QStringView piece : rest.split(u' ', Qt::SkipEmptyParts)) {
        // The sign tells the side and is cut off, so "+2 -3" gives ahead 2 and behind 3, not -3.
        if (piece.startsWith(u'+'))
            status.ahead = integerOrZero(piece.mid(1));
        else if (piece.startsWith(u'-'))
            status.behind = integerOrZero(piece.mid(1));
    }
}

// An ordinary ("1"), renamed or copied ("2") or unmerged ("u") entry. Returns
// how many records it used: 2 for a renamed entry (the next record holds its
// former path), else 1.
qsizetype readEntry(GitStatus& status, const QString& record)
{
    // The fields are counted, not split, because the path comes last and may itself hold spaces.
    const qsizetype fieldsBeforePath = record.startsWith(u'1') ? 8 : record.startsWith(u'2') ? 9 : 10;
    QStringView xy;
    qsizetype start = 0;
    for (qsizetype field = 0; field < fieldsBeforePath; ++field) {
        const qsizetype space = record.indexOf(u' ', start);
        if (space < 0)
            return 1;
        if (field == 1)
            xy = QStringView(record).mid(start, space - start);
        start = space + 1;
    }
    const QString path = record.mid(start);

    if (record.startsWith(u'u')) {
        store(status, path, GitStatus::Code::conflict);
        return 1;
    }
    // The former path in the next record carries no type of its own; if it were not skipped, a
    // file once named "? x" would be read as an untracked item.
    if (record.startsWith(u'2')) {
        store(status, path, GitStatus::Code::renamed);
        return 2;
    }
    // The first letter is the index, the second the work tree. "A" is tested first, so "AD" is
    // added, while "D." and ".D" are deleted and ".M" is modified.
    if (xy.startsWith(u'A'))
        store(status, path, GitStatus::Code::added);
    else if (xy.contains(u'D'))
        store(status, path, GitStatus::Code::deleted);
    else
        store(status, path, GitStatus::Code::modified);
    return 1;
}

} // namespace

namespace GitStatusParser {

GitStatus parse(const QByteArray& output)
{
    QList<QString> records;
    for (const QByteArray& piece : output.split('\0'))
        if (!piece.isEmpty())
            records << QString::fromUtf8(piece);

    GitStatus status;
    for (qsizetype index = 0; index < records.size();) {
        const QString& record = records[index];
        qsizetype used = 1;
        if (record.startsWith(u"# branch.head ")) {
            const QString branch = record.mid(14);
            status.branch = branch == u"(detached)" ? std::nullopt : std::optional(branch);
        } else if (record.startsWith(u"# branch.ab ")) {
            readAheadBehind(status, QStringView(record).mid(12));
        } else if (record.startsWith(u"? ")) {
            store(status, record.mid(2), GitStatus::Code::untracked);
        } else if (record.startsWith(u"! ")) {
            // Stored without store(), so an ignored item does not mark its parents as changed.
            status.files.insert(record.mid(2), GitStatus::Code::ignored);
        } else if (record.startsWith(u"1 ") || record.startsWith(u"2 ") || record.startsWith(u"u ")) {
            used = readEntry(status, record);
        }
        // A renamed entry at the very end can move the index one past the size; the loop's "<"
        // still ends there.
        index += used;
    }
    return status;
}

std::optional<QUrl> repositoryRoot(const QUrl& folder)
{
    if (!folder.isLocalFile())
        return std::nullopt;
    QString path = QDir::cleanPath(folder.toLocalFile());
    if (!path.startsWith(u'/'))
        return std::nullopt;
    for (;;) {
        // The top level has its own case because appending to "/" would give "//.git". From "/a/b"
        // the walk tests "/a/b/.git", "/a/.git" and "/.git", then gives up.
        if (QFileInfo::exists(path == u"/" ? u"/.git"_s : path + u"/.git"_s))
            return QUrl::fromLocalFile(path);
        if (path == u"/")
            return std::nullopt;
        path = QDir::cleanPath(path + u"/.."_s);
    }
}

} // namespace GitStatusParser
