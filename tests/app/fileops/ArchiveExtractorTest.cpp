/*
 * Checks unpacking against archives on disk. A typical case fills a staging folder, packs it with
 * zip, tar or ZipWriter into the sibling target folder, calls the extractor, and compares the
 * names and bytes it finds with what it expects. The fixture makes the folders afresh for each
 * test, and the table-driven tests also empty the target folder between rows, because a leftover
 * name would change the number the next item gets. The last test uses the asynchronous entry
 * point, where failures arrive as alerts and a success as a notification, so it has to wait for
 * both.
 */
#include "app/fileops/ArchiveExtractor.h"

#include "app/fileops/FileAlertPresenter.h"
#include "core/archive/ZipWriter.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/LocalURL.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/TreeCompare.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// No file is made under /x, so the name alone has to settle the answer.
TEST(ArchiveExtractorTest, ExtractsByTheNineSuffixesInAnyCase)
{
    for (const QString& name : {u"a.zip"_s, u"a.tar"_s, u"a.tar.gz"_s, u"a.tgz"_s, u"a.tar.bz2"_s, u"a.tbz"_s,
                                u"a.tbz2"_s, u"a.tar.xz"_s, u"a.txz"_s, u"BACKUP.TAR.GZ"_s, u"Photos.Zip"_s})
        EXPECT_TRUE(ArchiveExtractor::canExtract(QUrl::fromLocalFile(u"/x/"_s + name))) << name.toStdString();
    // Near misses: a bare .gz or .bz2 is one compressed file and not a tar inside one, "zip" has
    // no dot, and in a.zip.txt the known suffix is not at the end.
    for (const QString& name : {u"a.gz"_s, u"a.rar"_s, u"a.7z"_s, u"zip"_s, u"a.zip.txt"_s, u"a.bz2"_s})
        EXPECT_FALSE(ArchiveExtractor::canExtract(QUrl::fromLocalFile(u"/x/"_s + name))) << name.toStdString();
}

namespace {

// Keeps alerts in a list instead of showing them, so that a test can read what the user would have
// been told.
struct RecordingExtractAlerts : FileAlertPresenter {
    void alert(const QString& message, const QString& informativeText) override
    {
        alerts.append({message, informativeText});
    }
    QList<std::pair<QString, QString>> alerts;
};

// The three folders are siblings under one root. Tools that run in the staging folder can thus
// reach the target as ../folder, and a file that escapes through a link or an absolute path shows
// up in the outside folder.
class ArchiveExtractionTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may take the three
    // folders as given.
    void SetUp() override
    {
        root_ = TestHome::makeScratchFolder(u"extract"_s);
        folder_ = root_ + u"/folder"_s;
        stage_ = root_ + u"/stage"_s;
        outside_ = root_ + u"/outside"_s;
        for (const QString& path : {folder_, stage_, outside_})
            ASSERT_TRUE(QDir().mkpath(path));
    }
    void TearDown() override { FileAlertPresenter::install(nullptr); }

public:
    // Runs a tool in the staging folder; the test fails when it fails.
    void tool(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        process.setWorkingDirectory(stage_);
        // Standard error joins standard output, so the message for a bad exit code carries the
        // tool's own complaint.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        // A program that could not be started ends here too, as waitForFinished then returns
        // false. An ASSERT leaves only this helper; the caller goes on with the failure recorded.
        ASSERT_TRUE(process.waitForFinished(30000)) << program.toStdString();
        ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAll().toStdString();
    }
    // Makes missing parent folders. A file that is already there loses its old content, since
    // opening with WriteOnly truncates.
    void stageFile(const QString& relative, const QByteArray& data = "data") const
    {
        const QString path = stage_ + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    void makeFolderItem(const QString& name) const { ASSERT_TRUE(QDir(folder_).mkpath(name)); }

protected:
    QList<QByteArray> folderNames() const { return TreeCompare::names(folder_.toUtf8()); }
    QUrl archiveURL(const QString& name) const { return QUrl::fromLocalFile(folder_ + u'/' + name); }
    QUrl folderURL() const { return QUrl::fromLocalFile(folder_); }

    QString root_, folder_, stage_, outside_;
};

struct ArchiveCase {
    const char* label;
    QString archive;                     // made in the folder from the staging folder
    // Gets the fixture as a plain base class reference, which is why tool() is public: a test
    // class derived from the fixture may not reach protected members through such a reference.
    std::function<void(ArchiveExtractionTest&)> make;
    QStringList taken;                   // folders already in the folder
    QString result;                      // the new item's name
    QStringList inside;                  // what the new item holds when it is a folder
};


TEST_F(ArchiveExtractionTest, PlacesOneNewItemBesideTheArchive)
{
    // zip adds .zip to an archive name that has no extension, so this writes archive.zip. A name
    // with a dot in it, such as report.final, has to be spelled out in full.
    const auto zip = [](QStringList items) {
        return [items](ArchiveExtractionTest& t) {
            t.tool(u"zip"_s, QStringList{u"-qr"_s, u"../folder/archive"_s} + items);
        };
    };
    // The flags z, j and J choose the compression, not the archive's name, so a name in capitals
    // can hold an ordinary gzip stream.
    const auto tar = [](QString flags, QString name, QStringList items) {
        return [flags, name, items](ArchiveExtractionTest& t) {
            t.tool(u"tar"_s, QStringList{flags, u"../folder/"_s + name} + items);
        };
    };
    // A single top-level item comes out under its own name; several come out in a new folder named
    // after the archive without its suffix. A taken name gets the first free number from 2 on,
    // placed before the last extension: beside report and report 2 comes report 3, and
    // report.final gives report 2.final. __MACOSX and .DS_Store do not count as items, so the last
    // row still has just one folder.
    const QList<ArchiveCase> cases = {
        {"one folder", u"archive.zip"_s, zip({u"report"_s}), {}, u"report"_s, {u"a.txt"_s}},
        {"one folder, name taken twice", u"archive.zip"_s, zip({u"report"_s}), {u"report"_s, u"report 2"_s},
         u"report 3"_s, {u"a.txt"_s}},
        {"folder with a dot, name taken", u"archive.zip"_s, zip({u"report.final"_s}), {u"report.final"_s},
         u"report 2.final"_s, {u"b.txt"_s}},
        {"several items", u"report.final.zip"_s,
         [](ArchiveExtractionTest& t) { t.tool(u"zip"_s, {u"-qr"_s, u"../folder/report.final.zip"_s, u"report"_s, u"c.csv"_s}); },
         {u"report.final"_s}, u"report 2.final"_s, {u"c.csv"_s, u"report"_s}},
        {"tar.gz in capitals", u"logs.TAR.GZ"_s, tar(u"czf"_s, u"logs.TAR.GZ"_s, {u"a.log"_s, u"b.log"_s, u"c.log"_s}),
         {}, u"logs"_s, {u"a.log"_s, u"b.log"_s, u"c.log"_s}},
        {"tbz2", u"backup.tbz2"_s, tar(u"cjf"_s, u"backup.tbz2"_s, {u"a.log"_s, u"c.csv"_s}), {}, u"backup"_s,
         {u"a.log"_s, u"c.csv"_s}},
        {"txz", u"backup.txz"_s, tar(u"cJf"_s, u"backup.txz"_s, {u"a.log"_s, u"c.csv"_s}), {}, u"backup"_s,
         {u"a.log"_s, u"c.csv"_s}},
        {"other system's extras", u"archive.zip"_s, zip({u"report"_s, u"__MACOSX"_s, u".DS_Store"_s}), {}, u"report"_s,
         {u"a.txt"_s}},
    };
    for (const ArchiveCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Items of the row before would take names, so the folder starts empty. The staging folder
        // is only written over, which is enough because each row names what it packs.
        ASSERT_TRUE(QDir(folder_).removeRecursively() && QDir().mkpath(folder_));
        stageFile(u"report/a.txt"_s);
        stageFile(u"report.final/b.txt"_s);
        stageFile(u"c.csv"_s);
        stageFile(u"a.log"_s);
        stageFile(u"b.log"_s);
        stageFile(u"c.log"_s);
        stageFile(u"__MACOSX/report/._a.txt"_s);
        stageFile(u".DS_Store"_s);
        c.make(*this);
        for (const QString& name : c.taken)
            makeFolderItem(name);

        const auto outcome = ArchiveExtractor::extract(archiveURL(c.archive), folderURL());
        ASSERT_TRUE(outcome.has_value()) << outcome.error().message.toStdString();
        EXPECT_EQ(*outcome, QUrl::fromLocalFile(folder_ + u'/' + c.result));
        // The archive stays, and so do the folders that were there before. Nothing else may
        // appear, not even a temporary.
        QList<QByteArray> expected{c.archive.toUtf8(), c.result.toUtf8()};
        for (const QString& name : c.taken)
            expected.append(name.toUtf8());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folderNames(), expected);
        // Not sorted here, so a row has to list its names in byte order, the order in which
        // names() returns them.
        QList<QByteArray> inside;
        for (const QString& name : c.inside)
            inside.append(name.toUtf8());
        EXPECT_EQ(TreeCompare::names((folder_ + u'/' + c.result).toUtf8()), inside);
    }
}

// What Compress wrote comes back under the same names, UTF-8 or not.
TEST_F(ArchiveExtractionTest, AnArchiveCompressWroteComesBackByteForByte)
{
    // Raw bytes and POSIX calls are used because names that are not valid UTF-8 would not survive
    // a trip through QString.
    const QByteArray stage = QFile::encodeName(stage_);
    const QByteArray top = stage + "/Mappe \xc3\xbc";
    ASSERT_EQ(::mkdir(top.constData(), 0755), 0);
    // 0xff and 0xfe never occur in UTF-8, and a final 0xe9 is an incomplete sequence. The second
    // literal is split because the e of "e.txt" would otherwise be read as another digit of \x9f.
    const QList<QByteArray> names = {"\xff\xfe odd", "Gr\xc3\xbc\xc3\x9f" "e.txt", "caf\xe9", "plain.txt"};
    for (const QByteArray& name : names) {
        const int fd = ::open(QByteArray(top + '/' + name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // Each file holds its own name as content, so the comparison at the end also notices two
        // names that were swapped.
        ASSERT_EQ(::write(fd, name.constData(), size_t(name.size())), name.size());
        ::close(fd);
    }
    const QByteArray archive = QFile::encodeName(folder_) + "/names.zip";
    const int fd = ::open(archive.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const auto written = ZipWriter::write(fd, stage, {"Mappe \xc3\xbc"}, CancelToken());
    ::close(fd);
    ASSERT_TRUE(written.has_value()) << written.error().message.toStdString();

    const auto outcome = ArchiveExtractor::extract(archiveURL(u"names.zip"_s), folderURL());
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message.toStdString();
    const QByteArray back = QFile::encodeName(folder_) + "/Mappe \xc3\xbc";
    QList<QByteArray> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TreeCompare::names(back), expected);
    for (const QByteArray& name : names)
        EXPECT_EQ(TreeCompare::contents(back + '/' + name), name);
}

TEST_F(ArchiveExtractionTest, ASingleFileTakesTheNextFreeNameEvenBesideADanglingLink)
{
    stageFile(u"data.csv"_s, "1,2\n");
    tool(u"zip"_s, {u"-q"_s, u"../folder/data.zip"_s, u"data.csv"_s});
    // A link to nothing still holds the name.
    ASSERT_EQ(::symlink("nowhere", (folder_ + u"/data.csv"_s).toUtf8().constData()), 0);

    // A check that followed the link would find nothing there and take data.csv for a free name.
    const auto outcome = ArchiveExtractor::extract(archiveURL(u"data.zip"_s), folderURL());
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message.toStdString();
    EXPECT_EQ(*outcome, archiveURL(u"data 2.csv"_s));
    EXPECT_EQ(TreeCompare::contents((folder_ + u"/data 2.csv"_s).toUtf8()), "1,2\n");
    // The data.csv in this list is still the link. The numbered name comes first because a blank
    // sorts before a dot.
    EXPECT_EQ(folderNames(), (QList<QByteArray>{"data 2.csv", "data.csv", "data.zip"}));
}

TEST_F(ArchiveExtractionTest, ANameThatComesTwiceKeepsItsLastContents)
{
    stageFile(u"notes.txt"_s, "first");
    tool(u"tar"_s, {u"cf"_s, u"../folder/notes.tar"_s, u"notes.txt"_s});
    stageFile(u"notes.txt"_s, "second");
    // The r flag appends a second entry and leaves the first in place, so the archive now holds
    // notes.txt twice.
    tool(u"tar"_s, {u"rf"_s, u"../folder/notes.tar"_s, u"notes.txt"_s});

    const auto outcome = ArchiveExtractor::extract(archiveURL(u"notes.tar"_s), folderURL());
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message.toStdString();
    // Two entries of one name still count as a single item: the file lands beside the archive and
    // not in a folder called notes.
    EXPECT_EQ(TreeCompare::contents((folder_ + u"/notes.txt"_s).toUtf8()), "second");
}

TEST_F(ArchiveExtractionTest, RefusedArchivesLeaveNothingBehind)
{
    // Points into the outside folder, so an extractor that obeyed the absolute path would leave a
    // visible trace.
    const QString absolute = outside_ + u"/abs/x"_s;
    struct Refusal {
        const char* label;
        QString archive;
        std::function<void()> make;
        QString message; // empty: libarchive's own text
    };
    const QString outsideText = u"The archive holds items outside of its own folder."_s;
    const QList<Refusal> cases = {
        {"only .DS_Store", u"empty.zip"_s,
         [&] { tool(u"zip"_s, {u"-q"_s, u"../folder/empty.zip"_s, u".DS_Store"_s}); }, u"The archive is empty."_s},
        {"corrupt", u"bad.zip"_s,
         [&] {
             // Begins like a zip and goes on as plain text, so neither the suffix nor the first
             // bytes give it away.
             QFile file(folder_ + u"/bad.zip"_s);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray("PK\x03\x04 this is no archive at all", 30));
         },
         {}},
        {"password", u"secret.zip"_s,
         [&] { tool(u"zip"_s, {u"-q"_s, u"-P"_s, u"pw"_s, u"../folder/secret.zip"_s, u"a.log"_s}); }, {}},
        {"dot-dot zip", u"up.zip"_s,
         [&] {
             // tool() runs in the staging folder itself. This has to run one level deeper, so that
             // ../a.log exists and is stored with its dot-dot.
             QProcess process;
             process.setWorkingDirectory(stage_ + u"/sub"_s);
             process.start(u"zip"_s, {u"-q"_s, u"../../folder/up.zip"_s, u"../a.log"_s});
             ASSERT_TRUE(process.waitForFinished() && process.exitCode() == 0);
         },
         outsideText},
        {"dot-dot tar", u"up.tar"_s,
         [&] {
             QProcess process;
             process.setWorkingDirectory(stage_ + u"/sub"_s);
             // P keeps tar from stripping the leading ../ from the stored name; in the absolute
             // row it keeps the leading slash.
             process.start(u"tar"_s, {u"cPf"_s, u"../../folder/up.tar"_s, u"../a.log"_s});
             ASSERT_TRUE(process.waitForFinished() && process.exitCode() == 0);
         },
         outsideText},
        {"absolute tar", u"abs.tar.gz"_s,
         [&] {
             QDir().mkpath(outside_ + u"/abs"_s);
             QFile(absolute).open(QIODevice::WriteOnly);
             tool(u"tar"_s, {u"czPf"_s, u"../folder/abs.tar.gz"_s, absolute});
             // Only the archive needs the file. It goes away again because each row ends by
             // checking that the outside folder is empty.
             ASSERT_TRUE(QDir(outside_ + u"/abs"_s).removeRecursively());
         },
         outsideText},
        {"file through a link", u"link.tar"_s,
         [&] {
             // The archive is built in two steps: first link goes in as a symbolic link to the
             // outside folder, then a real folder takes its place on disk and link/x is appended.
             // Written entry by entry without a check, x would pass through the link and land
             // outside.
             ASSERT_EQ(::symlink(outside_.toUtf8().constData(), (stage_ + u"/link"_s).toUtf8().constData()), 0);
             tool(u"tar"_s, {u"cf"_s, u"../folder/link.tar"_s, u"link"_s});
             ASSERT_EQ(::unlink((stage_ + u"/link"_s).toUtf8().constData()), 0);
             stageFile(u"link/x"_s);
             tool(u"tar"_s, {u"rf"_s, u"../folder/link.tar"_s, u"link/x"_s});
         },
         outsideText},
        {"file through a link, zip", u"link.zip"_s,
         [&] {
             ASSERT_EQ(::symlink(outside_.toUtf8().constData(), (stage_ + u"/link"_s).toUtf8().constData()), 0);
             // y stores the link itself and not what it points to. The second zip call adds link/x
             // to the archive that this one makes.
             tool(u"zip"_s, {u"-qy"_s, u"../folder/link.zip"_s, u"link"_s});
             ASSERT_EQ(::unlink((stage_ + u"/link"_s).toUtf8().constData()), 0);
             stageFile(u"link/x"_s);
             tool(u"zip"_s, {u"-q"_s, u"../folder/link.zip"_s, u"link/x"_s});
         },
         outsideText},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        // The first link row leaves a real folder called link in the staging folder, on which
        // symlink would fail in the second. The dot-dot rows run in sub.
        ASSERT_TRUE(QDir(stage_).removeRecursively() && QDir().mkpath(stage_ + u"/sub"_s));
        ASSERT_TRUE(QDir(folder_).removeRecursively() && QDir().mkpath(folder_));
        stageFile(u".DS_Store"_s);
        stageFile(u"a.log"_s);
        c.make();

        const auto outcome = ArchiveExtractor::extract(archiveURL(c.archive), folderURL());
        ASSERT_FALSE(outcome.has_value());
        if (c.message.isEmpty())
            EXPECT_FALSE(outcome.error().message.isEmpty());
        else
            EXPECT_EQ(outcome.error().message, c.message);
        // An escaped entry could land in several places, so three are checked: the folder, the
        // root above it, which ../a.log reaches from there, and the outside folder.
        EXPECT_EQ(folderNames(), QList<QByteArray>{c.archive.toUtf8()});
        EXPECT_EQ(TreeCompare::names(root_.toUtf8()), (QList<QByteArray>{"folder", "outside", "stage"}));
        EXPECT_TRUE(TreeCompare::names(outside_.toUtf8()).isEmpty());
    }
}

TEST_F(ArchiveExtractionTest, OpeningReportsFailuresAndAnnouncesTheNewItem)
{
    RecordingExtractAlerts alerts;
    FileAlertPresenter::install(&alerts);
    for (const QString& name : {u"one.zip"_s, u"two.zip"_s, u"three.zip"_s}) {
        QFile file(folder_ + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("damaged");
    }
    stageFile(u"report/a.txt"_s);
    tool(u"zip"_s, {u"-qr"_s, u"../folder/good.zip"_s, u"report"_s});

    // Connected before the first task starts, so that no announcement can be missed.
    QSignalSpy announced(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);
    for (const QString& name : {u"one.zip"_s, u"two.zip"_s, u"three.zip"_s, u"good.zip"_s})
        ArchiveExtractor::extractInTask(archiveURL(name));
    // The four tasks may end in any order, so the wait asks for all three alerts and the one
    // announcement together.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.alerts.size() == 3 && announced.size() == 1; }, vorelWaitMilliseconds(20000)));

    QStringList titles;
    for (const auto& [message, informative] : alerts.alerts) {
        titles.append(message);
        EXPECT_FALSE(informative.isEmpty());
    }
    // Sorting takes out the order in which the tasks happened to fail; by letters it is one,
    // three, two.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{u"“one.zip” could not be extracted."_s, u"“three.zip” could not be extracted."_s,
                                   u"“two.zip” could not be extracted."_s}));
    // The first argument lists the changed folders, the second the new items in them.
    EXPECT_EQ(announced.first().at(0).toStringList(), QStringList{folder_});
    EXPECT_EQ(announced.first().at(1).toStringList(), QStringList{folder_ + u"/report"_s});
}

} // namespace
