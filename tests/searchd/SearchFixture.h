/*
 * Builds the tree that the engine tests search and turns the engine's callback interface into
 * plain calls. Each wrapper hands the engine a callback that fills a promise, then blocks on its
 * future until the answer is there. Replies arrive as JSON with the paths beside it, and both are
 * gathered in one Reply. The counts and sizes the tests expect follow from this tree, so a change
 * to it means changing them too.
 */
#pragma once
// Helpers of the search service tests: a small tree on disk with known
// names, sizes, dates and tags, and synchronous wrappers around the engine.

#include "searchd/SearchEngine.h"
#include "core/platform/FileOps.h"
#include "core/filemodel/FinderTags.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace SearchFixture {

// Makes missing parent folders and replaces what the file held. The file is closed on return, so
// the bytes have been handed to the system by then. A failed ASSERT leaves only this helper, not
// the calling test.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

inline void setModified(const QString& path, int64_t secondsSince1970)
{
    // The first entry is the access time, the second the modification time; both get the same
    // value.
    const timespec times[2] = {{secondsSince1970, 0}, {secondsSince1970, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Each label must be one that fromStoredLabel can read, as its result is dereferenced without a
// check.
inline bool setTags(const QString& path, const QStringList& labels)
{
    QList<FinderTag> tags;
    for (const QString& label : labels)
        tags.append(*FinderTag::fromStoredLabel(label));
    return FinderTags::write(tags, QUrl::fromLocalFile(path)).has_value();
}

// The standard tree below `root`; returns whether tags could be set (some
// file systems keep no user attributes).
inline bool makeTree(const QString& root)
{
    writeFile(root + "/Documents/report.txt", "the quarterly numbers\n");
    writeFile(root + "/Documents/Report Final.pdf", QByteArray(2000, 'p'));
    writeFile(root + "/Documents/notes.md", "notes");
    // Midnight UTC. The local date is 31 December 2009 or 1 January 2010 depending on the time
    // zone, so a query for dates up to 2010/01/01 holds in both cases.
    setModified(root + "/Documents/notes.md", 1262304000); // 2010-01-01
    writeFile(root + "/Photos/IMG_001.JPG", QByteArray(5000, 'j'));
    writeFile(root + "/Photos/img_002.jpg", QByteArray(100, 'j'));
    writeFile(root + "/Photos/holiday/beach.png", QByteArray(10, 'b'));
    writeFile(root + "/Projects/src/main.cpp", "int main() {}\n");
    // In capitals, unlike the word in report.txt, so that a content search must ignore case to
    // find both.
    writeFile(root + "/Projects/src/report.cpp", "// QUARTERLY\n");
    writeFile(root + "/Excluded/secret.txt", "secret");
    writeFile(root + "/My Files/report.txt", "nothing here");
    writeFile(root + "/tagged.txt", "tagged");
    QFile::link(root + "/Documents", root + "/link");
    return setTags(root + "/tagged.txt", {"Red", "Work\n6"});
}

struct Reply {
    QString status;
    // Stays at -1 when the reply has no total, which keeps that apart from a search with 0
    // matches.
    qint64 total = -1;
    QStringList paths;
    QString message;
};

// Text that is not a JSON object gives an empty status and a total of -1, so a check for "ok"
// fails instead of the parser.
inline Reply parseReply(const QByteArray& json)
{
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    Reply r{o.value("status").toString(), o.value("total").toInteger(-1), {}, o.value("message").toString()};
    for (const QJsonValue& v : o.value("paths").toArray())
        r.paths.append(v.toString());
    return r;
}

inline std::pair<bool, quint64> openSync(SearchEngine& engine, const QString& root, const QStringList& excludes = {},
                                         const QString& cache = {}, const QStringList& includes = {})
{
    // Lives on this stack and is captured by reference, so the function must not return before the
    // callback has run; get() sees to that. The other wrappers work the same way.
    std::promise<std::pair<bool, quint64>> done;
    IndexSettings settings{QFile::encodeName(root), {}, {}};
    for (const QString& e : excludes)
        settings.excludes.append(QFile::encodeName(e));
    for (const QString& i : includes)
        settings.includes.append(QFile::encodeName(i));
    engine.open(settings, cache, [&done](bool ok, quint64 count) { done.set_value({ok, count}); });
    return done.get_future().get();
}

// The paths found come as bytes beside the reply text; they are shown here
// in the form file URLs hold (FileOps::decodePath).
inline Reply searchSync(SearchEngine& engine, const QString& query, qint64 limit = 100, const QString& id = {})
{
    std::promise<std::pair<QByteArray, QByteArrayList>> done;
    // An empty id is replaced by a fresh one, so that a cancel meant for one search cannot hit
    // another.
    engine.search(FileOps::encodePath(query), limit, true,
                  id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : id,
                  [&done](QByteArray json, QByteArrayList paths) { done.set_value({json, paths}); });
    const auto [json, paths] = done.get_future().get();
    Reply reply = parseReply(json);
    for (const QByteArray& path : paths)
        reply.paths.append(FileOps::decodePath(path));
    return reply;
}

inline bool saveSync(SearchEngine& engine)
{
    std::promise<bool> done;
    engine.save([&done](bool ok) { done.set_value(ok); });
    return done.get_future().get();
}

inline quint64 rescanSync(SearchEngine& engine)
{
    std::promise<quint64> done;
    engine.rescan([&done](quint64 count) { done.set_value(count); });
    return done.get_future().get();
}

} // namespace SearchFixture
