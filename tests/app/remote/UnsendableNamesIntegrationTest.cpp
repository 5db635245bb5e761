// Uploads and moves of a local folder whose names are hard to carry, to
// each of the four kinds of server (the real servers of tests/servers/):
// a name that is not UTF-8, one with a line break and a plain one. Each
// name goes up byte for byte where the protocol carries it and the pane's
// listing shows it, or is left out and named on the card; a move puts in
// the Trash only what arrived, item by item, and keeps every folder that
// holds something left out or put there while the move ran, or, over SFTP,
// something whose name the listing cannot show (nothing confirms that it
// arrived). FTP and WebDAV have no move up: "Move to Other Pane" uploads
// and the originals stay. The SFTP cases run as a throwaway
// user (ssh reads "~" from passwd), whose home holds the server folder.
#include "app/fileops/OperationCenter.h"
#include "app/fileops/ProgressJob.h"
#include "app/objectstore/ObjectStoreForm.h"
#include "app/objectstore/ObjectStoreKeychain.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/transfer/ObjectStoreQueue.h"
#include "app/remote/transfer/RemoteFolderQueue.h"
#include "app/remote/transfer/RemoteTransferJob.h"

#include "core/platform/FileOps.h"
#include "core/platform/LocalURL.h"
#include "core/platform/Trash.h"
#include "core/remote/S3Client.h"
#include "core/ssh/SSHConnectionSharing.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/SSHTestLogin.h"
#include "tests/support/StoreRuns.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServerModels.h"
#include "tests/support/TestServers.h"
#include "tests/support/WaitUntil.h"

#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <utility>

using namespace Qt::StringLiterals;

// Named: the folder's test files are built as one unit.
namespace unsendablenames {

enum class Kind { sftp, ftp, webdav, store };

// The local folder of every case: four chosen items, "plain.txt", a file
// whose name is not UTF-8, "mixed", a folder holding the three names, and
// "whole", a folder of plain files that FTP and SFTP send in one go.
const QByteArray badName = "bad\xff\xfe.txt";
const QString bad = FileOps::decodePath(badName);
const QString lineBreak = u"nl\nname.txt"_s;
// How a card shows the name that is not UTF-8.
const QString badShown = u"bad\uFFFD\uFFFD.txt"_s;

using Tree = QMap<QString, QByteArray>; // relative path (as decodePath gives it) -> bytes, "/" for a folder

const Tree everything{{u"plain.txt"_s, "plain"},
                      {bad, "chosen bad"},
                      {u"mixed"_s, "/"},
                      {u"mixed/"_s + bad, "bad"},
                      {u"mixed/"_s + lineBreak, "line break"},
                      {u"mixed/normal.txt"_s, "normal"},
                      {u"whole"_s, "/"},
                      {u"whole/"_s + bad, "whole bad"},
                      {u"whole/b.txt"_s, "whole b"}};

struct Case {
    const char* what;
    Kind kind;
    bool move;
    Tree server;          // what the server holds afterwards, below its folder
    Tree stays;           // what is still in the local folder
    QStringList trashed;  // local paths (below the local folder) found in the Trash
    bool failed = false;  // the card ends failed
    QString card;         // the card's texts: its message or detail, and its note, joined by " · "
};

const QString leftOutLineBreak = u"1 items were not uploaded: mixed/nl\nname.txt"_s;
// The names the server's listing cannot show, as the card names them.
const QString leftOutUnshown = u"3 items with names this server cannot send were left out: "_s + badShown
    + u", mixed/"_s + badShown + u", whole/"_s + badShown;
// No key can carry a name that is not UTF-8.
const Tree storeGets = [] {
    Tree tree = everything;
    tree.remove(bad);
    tree.remove(u"mixed/"_s + bad);
    tree.remove(u"whole/"_s + bad);
    return tree;
}();
// Nor does an SFTP, FTP or WebDAV upload send one: the server's listing
// cannot show it, so the pane could neither see whether the server holds
// its name nor reach it there. SFTP and FTP leave out the line break too.
const Tree sftpGets = [] {
    Tree tree = storeGets;
    tree.remove(u"mixed/"_s + lineBreak);
    return tree;
}();

const QList<Case> cases{
    {"SFTP upload: the name that is not UTF-8, which the listing cannot show, and the line break are left out and "
     "named",
     Kind::sftp, false, sftpGets, everything, {}, false, leftOutLineBreak + u". "_s + leftOutUnshown},
    {"SFTP move: what arrived goes to the Trash; the names left out stay, with the folders holding them",
     Kind::sftp, true, sftpGets,
     {{bad, "chosen bad"}, {u"mixed"_s, "/"}, {u"mixed/"_s + bad, "bad"}, {u"mixed/"_s + lineBreak, "line break"},
      {u"whole"_s, "/"}, {u"whole/"_s + bad, "whole bad"}},
     {u"plain.txt"_s, u"mixed/normal.txt"_s, u"whole/b.txt"_s}, false,
     u"The originals of what arrived were moved to the Trash. 4 items were not uploaded and stay where they are: "_s
         + badShown + u", mixed/"_s + badShown + u", mixed/nl\nname.txt, whole/"_s + badShown},
    {"FTP upload: the name that is not UTF-8, which the listing cannot show, and the line break are left out and "
     "named",
     Kind::ftp, false, sftpGets, everything, {}, false,
     u"Uploaded 3 items · "_s + leftOutLineBreak + u". "_s + leftOutUnshown},
    {"FTP move: an upload, the originals stay", Kind::ftp, true, sftpGets, everything, {}, false,
     u"Uploaded 3 items · "_s + leftOutLineBreak + u". "_s + leftOutUnshown},
    {"WebDAV upload: the line break goes, escaped in its address; the name that is not UTF-8, which the listing "
     "cannot show, is left out and named",
     Kind::webdav, false, storeGets, everything, {}, false, u"Uploaded 3 items · "_s + leftOutUnshown},
    {"WebDAV move: an upload, the originals stay", Kind::webdav, true, storeGets, everything, {}, false,
     u"Uploaded 3 items · "_s + leftOutUnshown},
    {"object store upload: no key for the name that is not UTF-8, and it is named as every server names what it "
     "cannot send",
     Kind::store, false, storeGets, everything, {}, false, u"Uploaded 3 items · "_s + leftOutUnshown},
    {"object store move: what arrived goes to the Trash, the folder stays with the name that is not UTF-8",
     Kind::store, true, storeGets,
     {{bad, "chosen bad"}, {u"mixed"_s, "/"}, {u"mixed/"_s + bad, "bad"}, {u"whole"_s, "/"},
      {u"whole/"_s + bad, "whole bad"}},
     {u"plain.txt"_s, u"mixed/"_s + lineBreak, u"mixed/normal.txt"_s, u"whole/b.txt"_s}, false,
     u"Uploaded 3 items · The originals of what arrived were moved to the Trash. 3 items were not uploaded and stay "
     u"where they are: "_s + badShown + u", mixed/"_s + badShown + u", whole/"_s + badShown},
};

// A move whose chosen folder gets a new file while the run is under way:
// "plain", which SFTP sends in one go, or "mixed", which holds a name the
// kind leaves out. The new file was never planned: it stays, and so does
// its folder, and the card names it.
const QString added = u"new.txt"_s;
const QByteArray addedBytes = "added meanwhile";

struct AddedCase {
    const char* what;
    Kind kind;
    QString folder;      // the one chosen item, a folder
    Tree server;         // what the server holds afterwards, below its folder
    Tree stays;          // what is still in the local folder
    QStringList trashed; // local paths (below the local folder) found in the Trash
    QString card;        // as Case's
};

const Tree beforeAdding{{u"plain"_s, "/"},
                        {u"plain/a.txt"_s, "a"},
                        {u"plain/b.txt"_s, "b"},
                        {u"mixed"_s, "/"},
                        {u"mixed/"_s + bad, "bad"},
                        {u"mixed/"_s + lineBreak, "line break"},
                        {u"mixed/normal.txt"_s, "normal"}};

const QString addedStays =
    u"The originals of what arrived were moved to the Trash. 1 items were added while the move ran and stay where "
    u"they are: "_s;

const QList<AddedCase> addedCases{
    {"SFTP, a folder sent in one go", Kind::sftp, u"plain"_s,
     {{u"plain"_s, "/"}, {u"plain/a.txt"_s, "a"}, {u"plain/b.txt"_s, "b"}},
     {{u"plain"_s, "/"}, {u"plain/new.txt"_s, addedBytes}}, {u"plain/a.txt"_s, u"plain/b.txt"_s},
     addedStays + u"plain/new.txt"_s},
    {"SFTP, a folder holding a line break and a name the listing cannot show", Kind::sftp, u"mixed"_s,
     {{u"mixed"_s, "/"}, {u"mixed/normal.txt"_s, "normal"}},
     {{u"mixed"_s, "/"}, {u"mixed/"_s + bad, "bad"}, {u"mixed/"_s + lineBreak, "line break"},
      {u"mixed/new.txt"_s, addedBytes}},
     {u"mixed/normal.txt"_s},
     u"The originals of what arrived were moved to the Trash. 2 items were not uploaded and stay where they are: "
     u"mixed/"_s + badShown + u", mixed/nl\nname.txt. 1 items were added while the move ran and stay where they are: "
     u"mixed/new.txt"_s},
    {"object store, a plain folder", Kind::store, u"plain"_s,
     {{u"plain"_s, "/"}, {u"plain/a.txt"_s, "a"}, {u"plain/b.txt"_s, "b"}},
     {{u"plain"_s, "/"}, {u"plain/new.txt"_s, addedBytes}}, {u"plain/a.txt"_s, u"plain/b.txt"_s},
     u"Uploaded 1 items · "_s + addedStays + u"plain/new.txt"_s},
    {"object store, a folder holding a name that is not UTF-8", Kind::store, u"mixed"_s,
     {{u"mixed"_s, "/"}, {u"mixed/"_s + lineBreak, "line break"}, {u"mixed/normal.txt"_s, "normal"}},
     {{u"mixed"_s, "/"}, {u"mixed/"_s + bad, "bad"}, {u"mixed/new.txt"_s, addedBytes}},
     {u"mixed/"_s + lineBreak, u"mixed/normal.txt"_s},
     u"Uploaded 1 items · The originals of what arrived were moved to the Trash. 1 items were not uploaded and stay "
     u"where they are: mixed/"_s + badShown +
         u". 1 items were added while the move ran and stay where they are: mixed/new.txt"_s},
};

// The case's chosen folder as it is before the run.
Tree addedCaseStart(const AddedCase& c)
{
    Tree tree;
    for (auto it = beforeAdding.cbegin(); it != beforeAdding.cend(); ++it)
        if (it.key() == c.folder || it.key().startsWith(c.folder + u'/'))
            tree.insert(it.key(), it.value());
    return tree;
}

// Writes the new file into the case's folder.
void writeAdded(const QString& local, const AddedCase& c)
{
    TestFiles::writeFile(FileOps::encodePath(local + u'/' + c.folder + u'/' + added), addedBytes);
}

// A move of the folder "plain" whose file "a.txt" another item takes the
// place of once everything went up, before the Trash step: a link to a file
// beside the folder, or a FIFO. sftp's recursive put passes over either and
// still ends well, so the item at that path is not what the plan sent: it
// stays, and so does its folder, and the card names it.
enum class Replacement { link, fifo };

struct ChangedCase {
    const char* what;
    Kind kind;
    Replacement replacement;
    QByteArray shown; // how treeBelow shows the item that took the place of "a.txt"
};

const Tree beforeChanging{{u"plain"_s, "/"}, {u"plain/a.txt"_s, "a"}, {u"plain/b.txt"_s, "b"},
                          {u"target.txt"_s, "pointed at"}};

const QList<ChangedCase> changedCases{
    {"SFTP, a file replaced by a link", Kind::sftp, Replacement::link, "-> ../target.txt"},
    {"SFTP, a file replaced by a FIFO", Kind::sftp, Replacement::fifo, "<fifo>"},
    {"object store, a file replaced by a link", Kind::store, Replacement::link, "-> ../target.txt"},
    {"object store, a file replaced by a FIFO", Kind::store, Replacement::fifo, "<fifo>"},
};

const QString changedStays =
    u"The originals of what arrived were moved to the Trash. 1 items changed while the move ran and stay where "
    u"they are: plain/a.txt"_s;

// Makes the case's item at `path`, where nothing is.
void makeReplacement(const QByteArray& path, const ChangedCase& c)
{
    if (c.replacement == Replacement::link)
        ASSERT_EQ(::symlink("../target.txt", path.constData()), 0);
    else
        ASSERT_EQ(::mkfifo(path.constData(), 0644), 0);
}

// Puts the case's item in the place of "plain/a.txt".
void replaceFile(const QString& local, const ChangedCase& c)
{
    const QByteArray path = FileOps::encodePath(local + u"/plain/a.txt"_s);
    ASSERT_EQ(::unlink(path.constData()), 0);
    makeReplacement(path, c);
}

// The local side of a changed case once the move ended.
Tree changedStaysLocally(const ChangedCase& c)
{
    return {{u"plain"_s, "/"}, {u"plain/a.txt"_s, c.shown}, {u"target.txt"_s, "pointed at"}};
}

const Tree changedServer{{u"plain"_s, "/"}, {u"plain/a.txt"_s, "a"}, {u"plain/b.txt"_s, "b"}};

// A tree as text, each name's bytes percent-encoded, for a failure's message.
std::string described(const Tree& tree)
{
    QByteArray text;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        text += FileOps::encodePath(it.key()).toPercentEncoding("/") + '=' + it.value() + "; ";
    return text.toStdString();
}

QString joined(const QStringList& texts)
{
    QStringList shown;
    for (const QString& text : texts)
        if (!text.isEmpty())
            shown.append(text);
    return shown.join(u" · "_s);
}

// The local folder of a case, made by bytes.
QString makeLocalFolder(const QString& name, const Tree& tree = everything)
{
    const QString folder = TestHome::makeScratchFolder(name);
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        const QByteArray path = FileOps::encodePath(folder + u'/' + it.key());
        if (it.value() == "/") {
            EXPECT_EQ(::mkdir(path.constData(), 0755), 0);
            continue;
        }
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, it.value().constData(), size_t(it.value().size())), it.value().size());
        ::close(fd);
    }
    return folder;
}

// Everything below a folder, by the bytes of its names; ".vorel-" names
// (staging and kept items) count too, so none may be left. A link reads
// "-> " and its target, a FIFO "<fifo>".
Tree treeBelow(const QString& root, const QString& relative = {})
{
    Tree tree;
    const QString folder = relative.isEmpty() ? root : root + u'/' + relative;
    for (const QString& name : FileOps::childNames(folder).value_or(QStringList())) {
        const QString below = relative.isEmpty() ? name : relative + u'/' + name;
        struct stat info {};
        if (::lstat(FileOps::encodePath(root + u'/' + below).constData(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            tree.insert(below, "/");
            tree.insert(treeBelow(root, below));
        } else if (S_ISLNK(info.st_mode)) {
            char target[PATH_MAX];
            const ssize_t length =
                ::readlink(FileOps::encodePath(root + u'/' + below).constData(), target, sizeof target);
            tree.insert(below, "-> " + QByteArray(target, int(std::max<ssize_t>(length, 0))));
        } else if (S_ISFIFO(info.st_mode)) {
            tree.insert(below, "<fifo>");
        } else {
            tree.insert(below, FileOps::readSmallFile(FileOps::encodePath(root + u'/' + below), 1 << 20)
                                   .value_or("<unreadable>"));
        }
    }
    return tree;
}

// The paths below `folder` of the items in the Trash that came from there.
QStringList trashedFrom(const QString& folder)
{
    QStringList found;
    const QString files = FileOps::decodePath(Trash::homeTrash()) + u"/files"_s;
    const QString prefix = folder + u'/';
    for (const QString& name : FileOps::childNames(files).value_or(QStringList()))
        if (const auto entry = Trash::entry(FileOps::encodePath(files + u'/' + name))) {
            const QString original = FileOps::decodePath(entry->originalPath);
            if (original.startsWith(prefix))
                found.append(original.mid(prefix.size()));
        }
    found.sort();
    return found;
}

QList<QUrl> chosenIn(const QString& local)
{
    return {LocalURL::fromPath(FileOps::encodePath(local + u"/plain.txt"_s)),
            LocalURL::fromPath(FileOps::encodePath(local + u'/' + bad)),
            LocalURL::fromPath(FileOps::encodePath(local + u"/mixed"_s)),
            LocalURL::fromPath(FileOps::encodePath(local + u"/whole"_s))};
}

void expectLocalSide(const Tree& stays, QStringList trashed, const QString& local)
{
    EXPECT_EQ(treeBelow(local), stays) << described(treeBelow(local));
    trashed.sort();
    EXPECT_EQ(trashedFrom(local), trashed);
}

// ---- FTP, WebDAV and the object store, as the application's own user

class UnsendableNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoteFolderQueue::install();
        ObjectStoreQueue::install();
        RemoteFolderModel::services().writePassword = [](const QString&, const QString&, const QString&, QObject*,
                                                         const auto& done) { done(true); };
        ObjectStoreKeychain::Backend& backend = ObjectStoreKeychain::backend();
        backend.read = [](const QString&, QObject*, const auto& answer) { answer(std::nullopt); };
        backend.write = [](const QString&, const QString&, QObject*, const auto& done) { done(true); };
        backend.remove = [](const QString&, QObject*, const auto& done) { done(true); };
    }

    void TearDown() override
    {
        ObjectStoreModel::resetServices();
        RemoteFolderModel::resetServices();
        ObjectStoreKeychain::resetBackend();
    }

    // Hands a folder on the server's disk to the account the server writes as.
    static void giveTo(const QString& path, const QByteArray& account)
    {
        if (::geteuid() != 0)
            return;
        const passwd* owner = ::getpwnam(account.constData());
        ASSERT_NE(owner, nullptr);
        ASSERT_EQ(::lchown(FileOps::encodePath(path).constData(), owner->pw_uid, owner->pw_gid), 0);
    }

    // The server folder of a case on the server's disk, and a model showing it.
    std::unique_ptr<RemoteFolderModel> folderModel(Kind kind, const QString& name, QString& onDisk)
    {
        if (kind == Kind::ftp) {
            onDisk = TestServerModels::value(u"ftp"_s, "VOREL_FTP_PLAIN_ROOT") + u'/' + name;
            EXPECT_TRUE(QDir().mkpath(onDisk));
            giveTo(onDisk, TestServerModels::value(u"ftp"_s, "VOREL_FTP_USER").toUtf8());
            return TestServerModels::ftp(u'/' + name);
        }
        onDisk = TestServerModels::value(u"webdav"_s, "VOREL_WEBDAV_ROOT") + u'/' + name;
        EXPECT_TRUE(QDir().mkpath(onDisk));
        giveTo(onDisk, "www-data");
        return TestServerModels::webDAV(u'/' + name);
    }

    // The objects below the prefix, fetched.
    static Tree storeTree(const S3Client& client, const QString& prefix, const QString& scratch)
    {
        Tree tree;
        const auto listed = client.listRecursively(prefix);
        EXPECT_TRUE(listed.has_value());
        if (!listed)
            return tree;
        for (const ObjectStoreEntry& entry : *listed) {
            QString key = entry.key.mid(prefix.size());
            if (entry.isFolder || key.endsWith(u'/')) {
                key.chop(key.endsWith(u'/') ? 1 : 0);
                tree.insert(key, "/");
                continue;
            }
            const QString file = scratch + u"/fetched"_s;
            QFile::remove(file);
            tree.insert(key, client.download(entry.key, QUrl::fromLocalFile(file)) ? TestFiles::readFile(file)
                                                                                     : QByteArray("<missing>"));
            // A key "a/b" stands for its folder "a" too.
            for (QString folder = key.section(u'/', 0, -2); !folder.isEmpty(); folder = folder.section(u'/', 0, -2))
                tree.insert(folder, "/");
        }
        return tree;
    }

    // A bucket folder of its own for a case.
    static ObjectStoreConfig storeConfig()
    {
        const QString prefix = u"names-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'/';
        return ObjectStoreConfig::custom(QUrl(TestServerModels::value(u"s3"_s, "VOREL_S3_ENDPOINT")),
                                         TestServerModels::value(u"s3"_s, "VOREL_S3_REGION"),
                                         TestServerModels::value(u"s3"_s, "VOREL_S3_BUCKET"),
                                         TestServerModels::value(u"s3"_s, "VOREL_S3_ACCESS_KEY"), prefix);
    }

    // Everything in the bucket folder, fetched.
    static Tree storedBelow(const ObjectStoreConfig& config, const QString& name)
    {
        return storeTree(S3Client(config, TestServerModels::value(u"s3"_s, "VOREL_S3_SECRET")), config.startPrefix,
                         TestHome::makeScratchFolder(u"fetch-"_s + name));
    }

};

TEST_F(UnsendableNames, FTPWebDAVAndTheObjectStoreCarryEachNameOrNameIt)
{
    VOREL_REQUIRE_SERVER("ftp");
    VOREL_REQUIRE_SERVER("webdav");
    VOREL_REQUIRE_SERVER("s3");
    int index = 0;
    for (const Case& c : cases) {
        if (c.kind == Kind::sftp)
            continue;
        SCOPED_TRACE(c.what);
        const QString name = u"names-%1-%2"_s.arg(index++).arg(::getpid());
        const QString local = makeLocalFolder(u"local-"_s + name);
        const QList<std::shared_ptr<ProgressJob>> before = OperationCenter::shared().progressJobs();
        Tree server;
        if (c.kind == Kind::store) {
            const ObjectStoreConfig config = storeConfig();
            ObjectStoreModel model;
            StoreRuns::connect(model, config);
            ASSERT_TRUE(model.isConnected()) << model.error().value_or(QString()).toStdString();
            model.upload(chosenIn(local), c.move);
            const auto job = StoreRuns::endedJob(before);
            ASSERT_TRUE(job);
            EXPECT_EQ(job->status().kind == ProgressJob::Status::Kind::failed, c.failed);
            EXPECT_EQ(joined({job->status().message, job->detail().value_or(QString()), job->note().value_or(QString())}),
                      c.card);
            VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
            server = storedBelow(config, name);
        } else {
            QString onDisk;
            const auto model = folderModel(c.kind, name, onDisk);
            ASSERT_TRUE(model->isConnected());
            // "Move to Other Pane" into an FTP or WebDAV folder is this upload.
            model->upload(chosenIn(local));
            const auto job = StoreRuns::endedJob(before);
            ASSERT_TRUE(job);
            EXPECT_EQ(job->status().kind == ProgressJob::Status::Kind::failed, c.failed);
            EXPECT_EQ(joined({job->status().message, job->detail().value_or(QString()), job->note().value_or(QString())}),
                      c.card);
            VOREL_WAIT_UNTIL(!model->isBusy(), 30000);
            server = treeBelow(onDisk);
        }
        EXPECT_EQ(server, c.server) << described(server);
        expectLocalSide(c.stays, c.trashed, local);
    }
}

// The new file is written when the worker starts sending, after its walk
// planned the run and before anything goes to the Trash.
TEST_F(UnsendableNames, AMoveToTheObjectStoreKeepsWhatWasAddedMeanwhile)
{
    VOREL_REQUIRE_SERVER("s3");
    int index = 0;
    for (const AddedCase& c : addedCases) {
        if (c.kind != Kind::store)
            continue;
        SCOPED_TRACE(c.what);
        const QString name = u"added-%1-%2"_s.arg(index++).arg(::getpid());
        const QString local = makeLocalFolder(u"local-"_s + name, addedCaseStart(c));
        StoreRuns::watch([local, c](ObjectStoreModel::TransferProgress& watched) {
            watched.setDetail = [progress = watched, local, c,
                                 written = std::make_shared<bool>(false)](const QString& detail) {
                if (!std::exchange(*written, true))
                    writeAdded(local, c);
                progress.setDetail(detail);
            };
        });
        const QList<std::shared_ptr<ProgressJob>> before = OperationCenter::shared().progressJobs();
        const ObjectStoreConfig config = storeConfig();
        ObjectStoreModel model;
        StoreRuns::connect(model, config);
        ASSERT_TRUE(model.isConnected()) << model.error().value_or(QString()).toStdString();
        model.upload({LocalURL::fromPath(FileOps::encodePath(local + u'/' + c.folder))}, true);
        const auto job = StoreRuns::endedJob(before);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->status().kind, ProgressJob::Status::Kind::finished);
        EXPECT_EQ(joined({job->status().message, job->detail().value_or(QString()), job->note().value_or(QString())}),
                  c.card);
        VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
        const Tree server = storedBelow(config, name);
        EXPECT_EQ(server, c.server) << described(server);
        expectLocalSide(c.stays, c.trashed, local);
        ObjectStoreQueue::install();
    }
}

// The item takes the file's place once every file went up (the bar is
// full), before the worker goes on to the Trash step.
TEST_F(UnsendableNames, AMoveToTheObjectStoreKeepsWhatChangedMeanwhile)
{
    VOREL_REQUIRE_SERVER("s3");
    int index = 0;
    for (const ChangedCase& c : changedCases) {
        if (c.kind != Kind::store)
            continue;
        SCOPED_TRACE(c.what);
        const QString name = u"changed-%1-%2"_s.arg(index++).arg(::getpid());
        const QString local = makeLocalFolder(u"local-"_s + name, beforeChanging);
        StoreRuns::watch([local, c](ObjectStoreModel::TransferProgress& watched) {
            // Both the upload's own reports and the worker's report after it may fill the
            // bar; the worker's waits for the other's replacement to end.
            watched.setFraction = [progress = watched, local, c,
                                   once = std::make_shared<std::once_flag>()](double fraction) {
                if (fraction >= 1.0)
                    std::call_once(*once, [&] { replaceFile(local, c); });
                progress.setFraction(fraction);
            };
        });
        const QList<std::shared_ptr<ProgressJob>> before = OperationCenter::shared().progressJobs();
        const ObjectStoreConfig config = storeConfig();
        ObjectStoreModel model;
        StoreRuns::connect(model, config);
        ASSERT_TRUE(model.isConnected()) << model.error().value_or(QString()).toStdString();
        model.upload({LocalURL::fromPath(FileOps::encodePath(local + u"/plain"_s))}, true);
        const auto job = StoreRuns::endedJob(before);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->status().kind, ProgressJob::Status::Kind::finished);
        EXPECT_EQ(joined({job->status().message, job->detail().value_or(QString()), job->note().value_or(QString())}),
                  u"Uploaded 1 items · "_s + changedStays);
        VOREL_WAIT_UNTIL(!model.isBusy(), 30000);
        const Tree server = storedBelow(config, name);
        EXPECT_EQ(server, changedServer) << described(server);
        expectLocalSide(changedStaysLocally(c), {u"plain/b.txt"_s}, local);
        ObjectStoreQueue::install();
    }
}

// ---- SFTP, as a throwaway user

// An upload of the chosen items of the local folder (empty: chosenIn's).
std::shared_ptr<RemoteTransferJob> sftpUpload(const QString& local, const QString& remote, bool move,
                                              const QList<QUrl>& chosen = {})
{
    RemoteTransferJob::Request request;
    request.direction = AbstractRemoteTransferJob::Direction::upload;
    request.kind = move ? TransferKind::move : TransferKind::copy;
    request.server = SSHTestLogin::keyServer();
    request.remoteFolder = remote;
    request.localSources = chosen.isEmpty() ? chosenIn(local) : chosen;
    request.localFolder = LocalURL::fromPath(FileOps::encodePath(local));
    return RemoteTransferJob::make(request);
}

// A move of the local folder's chosen `folder` up to `remote` that calls
// `meanwhile` once its batch has ended, before anything goes to the Trash
// (and `before`, when given, once the batch is planned, before it is sent);
// the job once it ended (none when it did not).
std::shared_ptr<RemoteTransferJob> sftpMoveMeanwhile(const QString& local, const QString& remote, const QString& folder,
                                                     const std::function<void()>& meanwhile,
                                                     const std::function<void()>& before = {})
{
    const auto job = sftpUpload(local, remote, true, {LocalURL::fromPath(FileOps::encodePath(local + u'/' + folder))});
    job->onSending = before;
    bool called = false;
    job->onServerChanged = [&] {
        if (!std::exchange(called, true))
            meanwhile();
    };
    OperationCenter center;
    center.appendRemoteJob(job);
    center.startRemoteTransferJobs();
    const bool ended = QTest::qWaitFor([&] { return !job->isActive(); }, vorelWaitMilliseconds(60000));
    job->onServerChanged = nullptr;
    job->onSending = nullptr;
    EXPECT_TRUE(ended);
    EXPECT_TRUE(called);
    return ended ? job : nullptr;
}

TEST(UnsendableNamesAsUser, SFTPCarriesEachNameOrNamesIt)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"UnsendableNamesChild.DISABLED_SFTP"_s, user);
}

TEST(UnsendableNamesChild, DISABLED_SFTP)
{
    ASSERT_TRUE(SSHTestLogin::isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    int index = 0;
    for (const Case& c : cases) {
        if (c.kind != Kind::sftp)
            continue;
        SCOPED_TRACE(c.what);
        const QString local = makeLocalFolder(u"local-%1"_s.arg(index));
        const QString remote = TestHome::makeScratchFolder(u"remote-%1"_s.arg(index++));
        OperationCenter center;
        const auto job = sftpUpload(local, remote, c.move);
        center.appendRemoteJob(job);
        center.startRemoteTransferJobs();
        VOREL_WAIT_UNTIL(!job->isActive(), 60000);
        EXPECT_EQ(job->status().kind == AbstractRemoteTransferJob::Status::Kind::failed, c.failed);
        EXPECT_EQ(joined({job->status().message, job->note().value_or(QString())}), c.card);
        EXPECT_EQ(treeBelow(remote), c.server) << described(treeBelow(remote));
        expectLocalSide(c.stays, c.trashed, local);
    }
    SSHConnectionSharing::stopMaster(server);
}

// The new file is written when the batch has ended, before the job puts
// anything in the Trash.
TEST(UnsendableNamesAsUser, AnSFTPMoveKeepsWhatWasAddedMeanwhile)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"UnsendableNamesChild.DISABLED_SFTPMoveWithAFileAdded"_s, user);
}

TEST(UnsendableNamesChild, DISABLED_SFTPMoveWithAFileAdded)
{
    ASSERT_TRUE(SSHTestLogin::isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    int index = 0;
    for (const AddedCase& c : addedCases) {
        if (c.kind != Kind::sftp)
            continue;
        SCOPED_TRACE(c.what);
        const QString local = makeLocalFolder(u"local-%1"_s.arg(index), addedCaseStart(c));
        const QString remote = TestHome::makeScratchFolder(u"remote-%1"_s.arg(index++));
        const auto job = sftpMoveMeanwhile(local, remote, c.folder, [&] { writeAdded(local, c); });
        ASSERT_TRUE(job);
        EXPECT_EQ(job->status().kind, AbstractRemoteTransferJob::Status::Kind::finished);
        EXPECT_EQ(joined({job->status().message, job->note().value_or(QString())}), c.card);
        EXPECT_EQ(treeBelow(remote), c.server) << described(treeBelow(remote));
        expectLocalSide(c.stays, c.trashed, local);
    }
    SSHConnectionSharing::stopMaster(server);
}

// The item takes the file's place while the move runs, before the job puts
// anything in the Trash: once the batch has ended (the item at that path is
// not what the plan sent), or only while sftp sends it, the same file back
// by the Trash step. sftp's recursive put of the folder passes over a link
// or a FIFO, says so and still ends well: the file never went up. A single
// put of the chosen file follows the link without a word, so the server
// holds what it pointed at; the file back in its place was renamed
// meanwhile. Either way it stays and is named, and so does a chosen folder
// holding it.
TEST(UnsendableNamesAsUser, AnSFTPMoveKeepsWhatChangedMeanwhile)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"UnsendableNamesChild.DISABLED_SFTPMoveWithAFileReplaced"_s, user);
}

TEST(UnsendableNamesChild, DISABLED_SFTPMoveWithAFileReplaced)
{
    ASSERT_TRUE(SSHTestLogin::isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    Tree passedOverLocally = beforeChanging;
    passedOverLocally.remove(u"plain/b.txt"_s);
    struct Timing {
        const char* what;
        QString chosen;             // the one chosen item
        bool onlyWhileSent;         // the file is back in its place by the Trash step
        bool fifo;                  // a FIFO too (a single put would wait on one)
        QString card;               // the card's message and note, joined by " · "
        Tree server;                // below the server folder
        std::optional<Tree> stays;  // the local folder afterwards; none: changedStaysLocally
        QStringList trashed;        // local paths found in the Trash
    };
    const QList<Timing> timings{
        {"the folder, once the batch ended", u"plain"_s, false, true, changedStays, changedServer, std::nullopt,
         {u"plain/b.txt"_s}},
        {"the folder, only while sftp sends it", u"plain"_s, true, true,
         u"The originals of what arrived were moved to the Trash. 1 items were not uploaded and stay where they are: "
         u"plain/a.txt"_s,
         {{u"plain"_s, "/"}, {u"plain/b.txt"_s, "b"}}, passedOverLocally, {u"plain/b.txt"_s}},
        {"the file alone, only while sftp sends it", u"plain/a.txt"_s, true, false,
         u"1 items changed while the move ran and stay where they are: plain/a.txt"_s,
         {{u"a.txt"_s, "pointed at"}}, beforeChanging, {}},
    };
    int index = 0;
    for (const Timing& timing : timings) {
        for (const ChangedCase& c : changedCases) {
            if (c.kind != Kind::sftp || (c.replacement == Replacement::fifo && !timing.fifo))
                continue;
            SCOPED_TRACE(std::string(c.what) + ", " + timing.what);
            const QString local = makeLocalFolder(u"local-changed-%1"_s.arg(index), beforeChanging);
            const QString remote = TestHome::makeScratchFolder(u"remote-changed-%1"_s.arg(index++));
            const QByteArray file = FileOps::encodePath(local + u"/plain/a.txt"_s);
            const QByteArray aside = FileOps::encodePath(local + u"/a.txt.aside"_s);
            std::function<void()> before;
            std::function<void()> after = [&] { replaceFile(local, c); };
            if (timing.onlyWhileSent) {
                before = [&] {
                    // So that the renames give the file another change time.
                    TestFiles::waitPastChangeTime(file);
                    ASSERT_EQ(::rename(file.constData(), aside.constData()), 0);
                    makeReplacement(file, c);
                };
                after = [&] {
                    ASSERT_EQ(::unlink(file.constData()), 0);
                    ASSERT_EQ(::rename(aside.constData(), file.constData()), 0);
                };
            }
            const auto job = sftpMoveMeanwhile(local, remote, timing.chosen, after, before);
            ASSERT_TRUE(job);
            EXPECT_EQ(job->status().kind, AbstractRemoteTransferJob::Status::Kind::finished);
            EXPECT_EQ(joined({job->status().message, job->note().value_or(QString())}), timing.card);
            EXPECT_EQ(treeBelow(remote), timing.server) << described(treeBelow(remote));
            expectLocalSide(timing.stays.value_or(changedStaysLocally(c)), timing.trashed, local);
        }
    }
    SSHConnectionSharing::stopMaster(server);
}

// A folder inside the chosen one that another program moves away while
// sftp sends it, a file in its place, and puts back once the batch ended:
// sftp sends the file without a word, so the folder's content never went
// up. It stays with everything inside, and is named; what arrived beside it
// goes to the Trash. So it does when a name was made and removed inside it
// since (an editor's lock file), which leaves the folder's times as a name
// added or removed leaves them: the server shows a file where the folder was
// planned. A folder whose name the listing cannot show (one holding a
// DEL) is never sent, as nothing the listing gives would tell what arrived
// under that name: it stays either way, named.
TEST(UnsendableNamesAsUser, AnSFTPMoveKeepsAFolderSwappedForAFileMeanwhile)
{
    VOREL_MAKE_SSH_USER(user);
    SSHTestLogin::runAsThrowawayUser(u"UnsendableNamesChild.DISABLED_SFTPMoveWithAFolderSwapped"_s, user);
}

TEST(UnsendableNamesChild, DISABLED_SFTPMoveWithAFolderSwapped)
{
    ASSERT_TRUE(SSHTestLogin::isRunningAsChild());
    const SFTPServer server = SSHTestLogin::keyServer();
    SSHTestLogin::trustServerKey(server);
    struct Swap {
        const char* what;
        QString sub;
        bool lockFile;
    };
    const QList<Swap> swaps{
        {"back as it was", u"sub"_s, false},
        {"a name made and removed inside it once back", u"sub"_s, true},
        {"its name holding a DEL, back as it was", u"sub\x7f"_s, false},
        {"its name holding a DEL, a name made and removed inside it once back", u"sub\x7f"_s, true},
    };
    int index = 0;
    for (const Swap& swap : swaps) {
        SCOPED_TRACE(swap.what);
        const QString inTop = u"top/"_s + swap.sub;
        const Tree before{{u"top"_s, "/"}, {u"top/a.txt"_s, "a"}, {inTop, "/"}, {inTop + u"/b.txt"_s, "b"},
                          {inTop + u"/c.txt"_s, "c"}};
        const QString local = makeLocalFolder(u"local-swapped-%1"_s.arg(index), before);
        const QString remote = TestHome::makeScratchFolder(u"remote-swapped-%1"_s.arg(index++));
        const QByteArray folder = FileOps::encodePath(local + u'/' + inTop);
        const QByteArray aside = FileOps::encodePath(local + u"/sub.aside"_s);
        const QByteArray lock = folder + "/.~lock.b.txt#";
        const auto job = sftpMoveMeanwhile(
            local, remote, u"top"_s,
            [&] {
                ASSERT_EQ(::unlink(folder.constData()), 0);
                ASSERT_EQ(::rename(aside.constData(), folder.constData()), 0);
                if (!swap.lockFile)
                    return;
                TestFiles::waitPastChangeTime(folder);
                TestFiles::writeFile(lock, "lock");
                ASSERT_EQ(::unlink(lock.constData()), 0);
            },
            [&] {
                // So that the renames give the folder another change time.
                TestFiles::waitPastChangeTime(folder);
                ASSERT_EQ(::rename(folder.constData(), aside.constData()), 0);
                TestFiles::writeFile(folder, "in its place");
            });
        ASSERT_TRUE(job);
        EXPECT_EQ(job->status().kind, AbstractRemoteTransferJob::Status::Kind::finished);
        const bool shown = swap.sub == u"sub"_s;
        const QString stayed = shown ? u"1 items changed while the move ran and stay where they are: "_s
                                     : u"1 items were not uploaded and stay where they are: "_s;
        EXPECT_EQ(joined({job->status().message, job->note().value_or(QString())}),
                  u"The originals of what arrived were moved to the Trash. "_s + stayed + inTop);
        Tree arrived{{u"top"_s, "/"}, {u"top/a.txt"_s, "a"}};
        if (shown)
            arrived.insert(inTop, "in its place");
        EXPECT_EQ(treeBelow(remote), arrived) << described(treeBelow(remote));
        Tree stays = before;
        stays.remove(u"top/a.txt"_s);
        expectLocalSide(stays, {u"top/a.txt"_s}, local);
    }
    SSHConnectionSharing::stopMaster(server);
}

} // namespace unsendablenames
