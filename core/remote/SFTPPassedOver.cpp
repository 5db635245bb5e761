#include "SFTPPassedOver.h"

#include "SFTPProgressParser.h"

#include "core/platform/FileOps.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

const QString passedOverEnd = u": not a regular file"_s;
const QString entering = u"Entering "_s;
const QString prompt = u"sftp> "_s;

void appendOctal(QString& text, unsigned char byte)
{
    text += u'\\';
    text += QChar(u'0' + ((byte >> 6) & 7));
    text += QChar(u'0' + ((byte >> 3) & 7));
    text += QChar(u'0' + (byte & 7));
}

// The length of the valid UTF-8 sequence at `at`, else 0.
qsizetype utf8Length(const QByteArray& bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
    const unsigned lead = byte(at);
    const auto continues = [&](qsizetype i, unsigned low = 0x80, unsigned high = 0xBF) {
        return byte(i) >= low && byte(i) <= high;
    };
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continues(at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return continues(at + 1, low, high) && continues(at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return continues(at + 1, low, high) && continues(at + 2) && continues(at + 3) ? 4 : 0;
    }
    return 0;
}

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? u"/"_s : path.left(slash);
}

QString nameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

namespace SFTPPassedOver {

QString loggedName(const QByteArray& name)
{
    QString shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\')
            shown += u"\\\\"_s;
        else if ((byte > 0x20 && byte < 0x7F) || byte == ' ' || byte == '\t' || byte == '\n' || byte == '\a'
                 || byte == '\b' || byte == '\r')
            shown += QChar(byte);
        else
            appendOctal(shown, byte);
    }
    return shown;
}

QString shownPath(const QByteArray& path)
{
    QString shown;
    for (qsizetype at = 0; at < path.size();) {
        const auto byte = static_cast<unsigned char>(path[at]);
        const qsizetype length = utf8Length(path, at);
        if (length == 0 || (byte < 0x20 && byte != '\t') || byte == 0x7F) {
            appendOctal(shown, byte);
            ++at;
            continue;
        }
        shown += QString::fromUtf8(path.mid(at, length));
        at += length;
    }
    return shown;
}

Found read(const QString& output, const QStringList& planned)
{
    // Planned paths by the name sftp's line shows, and planned folders (every
    // parent of a planned path too) by the path its "Entering" line shows.
    QHash<QString, QStringList> byName;
    QHash<QString, QStringList> folders;
    QSet<QString> known;
    for (const QString& path : planned) {
        byName[loggedName(FileOps::encodePath(nameOf(path)))].append(path);
        for (QString folder = path; !known.contains(folder); folder = parentOf(folder)) {
            known.insert(folder);
            folders[shownPath(FileOps::encodePath(folder))].append(folder);
            if (folder == u"/"_s)
                break;
        }
    }

    Found found;
    QSet<QString> taken;
    QStringList context; // the folders sftp may be in; empty: not known
    QStringList roots;   // the folders the command sends, which sftp never goes above
    for (const QString& line : SFTPProgressParser::parseAll(output)) {
        if (line.startsWith(prompt)) {
            context.clear();
            roots.clear();
            continue;
        }
        if (line.startsWith(entering)) {
            QString folder = line.mid(entering.size());
            if (folder.size() > 1 && folder.endsWith(u'/'))
                folder.chop(1);
            context = folders.value(folder);
            if (roots.isEmpty())
                roots = context;
            continue;
        }
        if (!line.endsWith(passedOverEnd))
            continue;
        const QString name = line.chopped(passedOverEnd.size());
        const QStringList named = byName.value(name);
        QSet<QString> around; // the folders of the context and those above them up to the command's
        for (const QString& folder : context)
            for (QString at = folder; !around.contains(at); at = parentOf(at)) {
                around.insert(at);
                if (roots.contains(at))
                    break;
            }
        QStringList matched;
        for (const QString& path : named)
            if (around.contains(parentOf(path)))
                matched.append(path);
        if (matched.isEmpty())
            matched = named;
        if (matched.isEmpty())
            found.unmatched.append(name);
        for (const QString& path : matched) {
            if (taken.contains(path))
                continue;
            taken.insert(path);
            found.paths.append(path);
        }
    }
    return found;
}

} // namespace SFTPPassedOver
