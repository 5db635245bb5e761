/*
 * Checks which drops are accepted, whether a drop copies or moves, and how file URLs are read out
 * of mime data. The fixture builds a real folder tree for each test, because the answers depend on
 * links, parent folders and volumes on disk. Tables of short relative paths, turned into URLs by
 * url() and urls(), drive canDrop() and transferKind(). The pasteboard reader and collectURLs()
 * get hand-made QMimeData instead, and collectURLs() also needs the event loop to run, since its
 * answer comes later.
 */
#include "app/filelist/FileDrop.h"
#include "app/platform/Pasteboard.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class FileDropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = TestHome::makeScratchFolder(u"drop"_s);
        // mkpath() makes the parents too, so "a/b/sub" also creates a and a/b. The folder a/bc is
        // there because its path starts with the same letters as a/b without lying inside it.
        for (const char* folder : {"a/b/sub", "a/bc", "x"})
            ASSERT_TRUE(QDir().mkpath(root_ + u'/' + QString::fromLatin1(folder)));
        for (const char* file : {"a/f1", "x/f2"}) {
            QFile made(root_ + u'/' + QString::fromLatin1(file));
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        }
        // A relative link target is resolved from the folder that holds the link, so L leads to
        // a/b below root_.
        ASSERT_EQ(::symlink("a/b", QFile::encodeName(root_ + u"/L"_s).constData()), 0);
    }

    QUrl url(const char* relative) const
    {
        // Only joins the strings. A trailing slash or ".." in a table row reaches the tested code
        // as written, which those rows depend on.
        return QUrl::fromLocalFile(root_ + u'/' + QString::fromUtf8(relative));
    }

    QList<QUrl> urls(std::initializer_list<const char*> relatives) const
    {
        QList<QUrl> list;
        for (const char* relative : relatives)
            list.append(url(relative));
        return list;
    }

    QString root_;
};


TEST_F(FileDropTest, CanDrop)
{
    // An initializer_list does not own its elements. The braces in rows keep them alive as long as
    // rows itself, so no Row may be kept beyond it.
    struct Row {
        std::initializer_list<const char*> sources;
        const char* into;
        bool copyAllowed;
        bool moveAllowed;
    };
    // Two rules meet here. A folder cannot go into itself or below itself, whether copied or
    // moved, and a move needs at least one source that lies elsewhere. For {a/f1, x/f2} into a, f1
    // is already there but f2 is not, so the move is allowed. An empty list gives the same answers
    // as sources that all lie in the target: copy yes, move no.
    const Row rows[] = {
        {{"a/b"}, "a/b", false, false},             // a folder onto itself
        {{"a/b"}, "a/b/sub", false, false},         // into its own subfolder
        {{"a/b"}, "a/b/", false, false},            // spelled with a trailing slash
        {{"a/b/../b"}, "a/b/sub", false, false},    // standardized before comparing
        {{"a/b"}, "L", false, false},               // through a link to the folder itself
        {{"a/b"}, "L/sub", false, false},           // through a link into its subfolder
        {{"a/b"}, "a/bc", true, true},              // /a/bc does not lie inside /a/b
        {{"a/bc"}, "a/b", true, true},
        {{"a/f1"}, "a", true, false},               // moving where it already is does nothing
        {{"a/f1", "x/f2"}, "a", true, true},        // a mixture moves
        {{"a/b/sub"}, "a/b", true, false},
        {{"L"}, "a/b/sub", true, true},             // the link itself is copied as a link
        {{}, "a", true, false},
    };
    for (const Row& row : rows) {
        std::string sources;
        for (const char* source : row.sources)
            sources += std::string(source) + " ";
        // Names the row in each failure message, since both checks below are shared by all rows.
        SCOPED_TRACE(sources + "into " + row.into);
        // The last argument selects the question: false asks about a copy, true about a move.
        EXPECT_EQ(FileDrop::canDrop(urls(row.sources), url(row.into), false), row.copyAllowed);
        EXPECT_EQ(FileDrop::canDrop(urls(row.sources), url(row.into), true), row.moveAllowed);
    }
}

TEST_F(FileDropTest, TransferKindByModifiersAndVolume)
{
    // The folder is made in shared memory to get files on a second volume; QTemporaryDir fills in
    // the X letters and removes the folder at the end.
    QTemporaryDir elsewhere(u"/dev/shm/vorel-drop-XXXXXX"_s);
    struct stat here {};
    struct stat there {};
    // Two paths are on the same volume when their device numbers are equal. Then the foreign rows
    // would test nothing, so the test is skipped instead of failing.
    if (!elsewhere.isValid() || ::stat(QFile::encodeName(root_).constData(), &here) != 0
        || ::stat(QFile::encodeName(elsewhere.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "/dev/shm is not another volume here";
    const QString shmFile = elsewhere.filePath(u"f3"_s);
    {
        // The inner block closes the file before it is used as a source.
        QFile made(shmFile);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    const QList<QUrl> local = urls({"a/f1", "a/b"});
    const QList<QUrl> foreign{QUrl::fromLocalFile(shmFile)};
    const QList<QUrl> mixed{url("a/f1"), QUrl::fromLocalFile(shmFile)};
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;

    struct Row {
        const char* name;
        QList<QUrl> sources;
        Qt::KeyboardModifiers modifiers;
        bool allowsMove;
        TransferKind kind;
    };
    // Ctrl copies, even together with Shift. Shift moves, even across volumes, unless the source
    // permits only copying. With no key held, a single foreign item is enough: mixed has one local
    // and one foreign file, and the whole drop becomes a copy. An empty list counts as a move.
    const Row rows[] = {
        {"same volume", local, none, true, TransferKind::move},
        {"same volume, Ctrl", local, Qt::ControlModifier, true, TransferKind::copy},
        {"same volume, Shift", local, Qt::ShiftModifier, true, TransferKind::move},
        {"same volume, Ctrl and Shift", local, both, true, TransferKind::copy},
        {"same volume, source permits only copying", local, none, false, TransferKind::copy},
        {"Shift, source permits only copying", local, Qt::ShiftModifier, false, TransferKind::copy},
        {"other volume", foreign, none, true, TransferKind::copy},
        {"other volume, Shift", foreign, Qt::ShiftModifier, true, TransferKind::move},
        {"other volume, Ctrl", foreign, Qt::ControlModifier, true, TransferKind::copy},
        {"other volume, Ctrl and Shift", foreign, both, true, TransferKind::copy},
        {"one item from another volume", mixed, none, true, TransferKind::copy},
        {"Alt plays no part", local, Qt::AltModifier, true, TransferKind::move},
        {"nothing", {}, none, true, TransferKind::move},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FileDrop::transferKind(row.sources, url("x"), row.allowsMove, row.modifiers), row.kind)
            << row.name;

    // A destination whose volume cannot be read: copy.
    EXPECT_EQ(FileDrop::transferKind(local, url("missing"), true, none), TransferKind::copy);
}

TEST_F(FileDropTest, ReadsLocalFileURLsOnly)
{
    QMimeData mime;
    EXPECT_TRUE(Pasteboard::localFileURLs(&mime).isEmpty());
    mime.setText(u"/etc/passwd"_s);
    // The text looks like a path, but only URLs count as files.
    EXPECT_TRUE(Pasteboard::localFileURLs(&mime).isEmpty()) << "plain text is no file";
    EXPECT_TRUE(Pasteboard::localFileURLs(nullptr).isEmpty());

    mime.setUrls({url("x/f2"), QUrl(u"https://example.invalid/a"_s), url("a/f1"), QUrl(u"sftp://host/x"_s)});
    // Four URLs go in; the web and sftp ones are left out, and the two local files keep their
    // given order.
    EXPECT_EQ(Pasteboard::localFileURLs(&mime), urls({"x/f2", "a/f1"}));

    // A name that is not UTF-8 arrives percent-encoded and keeps its bytes.
    QMimeData raw;
    // The list is written as raw bytes because %E9 alone is not valid UTF-8. Slashes are excluded
    // from the encoding so that the path keeps its parts, and the line ends with CR LF as the
    // uri-list format asks.
    raw.setData(u"text/uri-list"_s, "file://" + QUrl::toPercentEncoding(root_, "/") + "/caf%E9\r\n");
    const QList<QUrl> read = Pasteboard::localFileURLs(&raw);
    ASSERT_EQ(read.size(), 1);
    EXPECT_TRUE(read.constFirst().isLocalFile());
}

TEST_F(FileDropTest, CollectedURLsArriveOnceInALaterTurn)
{
    // Held by a pointer so that the test can destroy it before the answer arrives.
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls({url("a/f1"), url("x/f2")});
    int calls = 0;
    QList<QUrl> got;
    // The callback refers to local variables, so it has to run before the test returns; the wait
    // below sees to that.
    FileDrop::collectURLs(mime.get(), [&](QList<QUrl> list) {
        ++calls;
        got = list;
    });
    // Destroyed before the event loop turns, so the URLs must have been taken out during the call
    // itself.
    mime.reset();
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, vorelWaitMilliseconds(5000)));
    // One more turn of the event loop gives an unwanted second call the chance to show up in the
    // count.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, urls({"a/f1", "x/f2"}));

    QMimeData empty;
    calls = 0;
    FileDrop::collectURLs(&empty, [&](QList<QUrl> list) {
        ++calls;
        got = list;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(calls, 1);
    // Data without URLs is still answered, with an empty list. got held two URLs from the first
    // part, so its being empty shows that the callback replaced it.
    EXPECT_TRUE(got.isEmpty());
}

} // namespace
