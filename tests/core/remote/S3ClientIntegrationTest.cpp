// The S3 client against a real S3-compatible server on 127.0.0.1 that checks
// every signature (tests/servers/s3). Each test works under a prefix of its
// own, since the tests of a run share the server.
#include "core/remote/S3Client.h"
#include "core/remote/S3XML.h"

#include "ObjectStorePrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// An unreadable file and an empty one give the same result, so comparing against non-empty bytes
// also fails when the file is missing.
QByteArray readFileOrEmpty(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A value the server setup did not provide becomes an empty string, so callers need no optional
// handling.
QString serverValue(const char* key)
{
    return TestServers::value(u"s3"_s, QString::fromLatin1(key)).value_or(QString());
}

// The secret is not part of the configuration: tests pass it to S3Client separately, which lets
// them pair this configuration with a wrong one. `bucketKey` names the server value that holds the
// bucket, not the bucket itself.
ObjectStoreConfig serverConfig(const char* bucketKey = "VOREL_S3_BUCKET")
{
    return ObjectStoreConfig::custom(QUrl(serverValue("VOREL_S3_ENDPOINT")), serverValue("VOREL_S3_REGION"),
                                     serverValue(bucketKey), serverValue("VOREL_S3_ACCESS_KEY"), QString());
}

// Replaces a file of the same name, since WriteOnly truncates, so tests can reuse one name. The
// QFile closes on return, which flushes the bytes before the caller hands the path to the client.
QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// The fixed seed gives the same bytes on every run. `size` must be a multiple of 4, because the
// buffer starts uninitialized and is filled in whole 32-bit words: 50 MiB takes 13,107,200 of
// them.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Keeps the listing's order, which the batch delete test relies on to rebuild each batch.
QStringList keysOf(const QList<ObjectStoreEntry>& entries)
{
    QStringList keys;
    for (const ObjectStoreEntry& entry : entries)
        keys.append(entry.key);
    return keys;
}

// QDir leaves out hidden files unless asked, so the Hidden flag lets a leftover part file show up
// even if its name starts with a dot.
QStringList partFiles(const QString& folder)
{
    return QDir(folder).entryList({u"*.vorel-part"_s}, QDir::Files | QDir::Hidden);
}

// Lines of the server's request log appended since `offset` ("METHOD URL LENGTH").
QList<QByteArrayList> requestsSince(qint64 offset)
{
    // `offset` is a requestLogSize() taken just before the calls under test. Callers read the
    // fields with value(), which gives an empty array for a line with too few of them.
    QFile log(serverValue("VOREL_S3_REQUEST_LOG"));
    QList<QByteArrayList> lines;
    if (!log.open(QIODevice::ReadOnly) || !log.seek(offset))
        return lines;
    for (const QByteArray& line : log.readAll().split('\n'))
        if (!line.isEmpty())
            lines.append(line.split(' '));
    return lines;
}

// A missing log counts as size 0, so a later requestsSince() would read it from its beginning.
qint64 requestLogSize()
{
    return QFileInfo(serverValue("VOREL_S3_REQUEST_LOG")).size();
}

// Gives each test a client on the default bucket, a key prefix and a scratch folder. Tests build
// their keys from the prefix and count or list just what lies under it, so tests sharing the
// server do not disturb each other.
class S3ClientIntegration : public ::testing::Test {
protected:
    void SetUp() override
    {
        VOREL_REQUIRE_SERVER("s3");
        client = std::make_unique<S3Client>(serverConfig(), serverValue("VOREL_S3_SECRET"));
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so tests start
        // with a client whose configuration was accepted.
        ASSERT_EQ(client->configError(), std::nullopt);
        // The trailing slash belongs to the prefix: tests append names to it directly.
        prefix = u"t-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'/';
        scratch = TestHome::makeScratchFolder(u"s3"_s);
    }

    // Uploads the same small file under every key, from several threads at once.
    void uploadAll(const S3Client& target, const QStringList& keys)
    {
        const QString source = writeFile(scratch, u"small.txt"_s, "x");
        std::atomic<qsizetype> next = 0;
        std::mutex failuresMutex;
        QStringList failures;
        // Declared after the state the workers capture by reference, so the threads are joined
        // before that state is destroyed even on an early exit.
        std::vector<std::jthread> workers;
        for (int i = 0; i < 8; ++i)
            workers.emplace_back([&] {
                // The atomic increment hands each index to exactly one worker. A worker stops at
                // its first index past the end, so an empty key list uploads nothing.
                for (qsizetype index = next++; index < keys.size(); index = next++) {
                    if (!target.upload(QUrl::fromLocalFile(source), keys.at(index))) {
                        std::lock_guard lock(failuresMutex);
                        failures.append(keys.at(index));
                    }
                }
            });
        // Destroying the jthreads joins them. This must come before `failures` is read below
        // without the lock.
        workers.clear();
        ASSERT_TRUE(failures.isEmpty()) << failures.join(u", "_s).toStdString();
    }

    std::unique_ptr<S3Client> client;
    QString prefix;
    QString scratch;
};


TEST_F(S3ClientIntegration, ListsAFolderAcrossPagesFoldersFirst)
{
    QStringList keys;
    for (int i = 1; i <= 1497; ++i)
        keys.append(prefix + u"file"_s + QString::number(i) + u".txt"_s);
    uploadAll(*client, keys);
    ASSERT_TRUE(client->createFolder(prefix)); // the folder's own marker is not its child
    // Names are given without a trailing slash, yet the listing shows them with one. They are
    // created out of order and in mixed case so that the expected order can come from sorting
    // alone.
    for (const QString& folder : {u"sub10"_s, u"Sub9"_s, u"sub1"_s})
        ASSERT_TRUE(client->createFolder(prefix + folder));
    // An object inside a subfolder: the plain listing must not show it, the recursive one must.
    ASSERT_TRUE(client->upload(QUrl::fromLocalFile(writeFile(scratch, u"n.txt"_s, "n")), prefix + u"sub1/inner.txt"_s));

    const qint64 logOffset = requestLogSize();
    // The folder is named without its trailing slash here and with it in the recursive call below;
    // both forms must work.
    const auto entries = client->list(prefix.chopped(1));
    ASSERT_TRUE(entries) << ::testing::PrintToString(entries.error());
    // 1497 files and 3 folders; neither the folder's own marker nor sub1/inner.txt is counted.
    ASSERT_EQ(entries->size(), 1500);
    // Names sort by numeric value and without regard to case: sub1, Sub9, sub10. A plain byte
    // order would put Sub9 first.
    EXPECT_EQ(entries->at(0).key, prefix + u"sub1/"_s);
    EXPECT_EQ(entries->at(1).key, prefix + u"Sub9/"_s);
    EXPECT_EQ(entries->at(2).key, prefix + u"sub10/"_s);
    EXPECT_TRUE(entries->at(2).isFolder);
    EXPECT_EQ(entries->at(3).name, u"file1.txt"_s);
    EXPECT_EQ(entries->at(4).name, u"file2.txt"_s);
    // After the three folders fileN sits at index N + 2, so file10 is at 12. A plain text sort
    // would place it right after file1.
    EXPECT_EQ(entries->at(12).name, u"file10.txt"_s);
    EXPECT_EQ(entries->last().name, u"file1497.txt"_s);
    EXPECT_EQ(entries->at(3).size, 1);
    EXPECT_TRUE(entries->at(3).modified.has_value());

    // Other tests share the server: count only the listings of this prefix.
    const QByteArray ownPrefix = "prefix=" + SigV4Signer::uriEncode(prefix, false).toLatin1();
    int pages = 0;
    for (const QByteArrayList& request : requestsSince(logOffset))
        if (request.value(0) == "GET" && request.value(1).contains(ownPrefix))
            ++pages;
    // An S3 listing page holds at most 1000 items. The 1497 files, the marker and the three
    // folders make 1501, hence two requests.
    EXPECT_EQ(pages, 2);

    const auto everything = client->listRecursively(prefix);
    ASSERT_TRUE(everything);
    // The files, the prefix's own marker, the three folder markers and inner.txt: 1502 keys.
    EXPECT_EQ(everything->size(), 1497 + 1 + 3 + 1);
    EXPECT_TRUE(keysOf(*everything).contains(prefix));
}

TEST_F(S3ClientIntegration, UploadsAndDownloadsKeepingTheBytes)
{
    const QByteArray bytes = randomBytes(50 * 1024 * 1024);
    const QString source = writeFile(scratch, u"big.bin"_s, bytes);
    // Atomics keep the test valid whichever thread the progress callback runs on. After the upload
    // they hold the last report, which must be the full size.
    std::atomic<qint64> lastSent = 0;
    std::atomic<qint64> lastTotal = 0;
    const auto uploaded = client->upload(QUrl::fromLocalFile(source), prefix + u"big.bin"_s,
                                         [&](qint64 sent, qint64 total) {
                                             lastSent = sent;
                                             lastTotal = total;
                                         });
    ASSERT_TRUE(uploaded) << ::testing::PrintToString(uploaded.error());
    EXPECT_EQ(lastSent.load(), bytes.size());
    EXPECT_EQ(lastTotal.load(), bytes.size());

    const QString destination = scratch + u"/copy.bin"_s;
    std::vector<std::pair<qint64, std::optional<qint64>>> progress;
    std::mutex progressMutex;
    const auto downloaded = client->download(prefix + u"big.bin"_s, QUrl::fromLocalFile(destination),
                                             [&](qint64 written, std::optional<qint64> expected) {
                                                 std::lock_guard lock(progressMutex);
                                                 progress.emplace_back(written, expected);
                                             });
    ASSERT_TRUE(downloaded) << ::testing::PrintToString(downloaded.error());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print both 50 MiB arrays on a
    // mismatch.
    EXPECT_TRUE(readFileOrEmpty(destination) == bytes);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.back(), std::pair(qint64(bytes.size()), std::optional<qint64>(bytes.size())));
    // Pairs compare by bytes written first, so the count must never go backwards. For equal counts
    // an unknown total sorts before a known one, so the total may become known but not be lost.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(partFiles(scratch), QStringList());

    // Over an existing file, and a missing key leaves that file alone.
    const QString existing = writeFile(scratch, u"old.txt"_s, "old contents");
    ASSERT_TRUE(client->download(prefix + u"big.bin"_s, QUrl::fromLocalFile(existing)));
    EXPECT_TRUE(readFileOrEmpty(existing) == bytes);
    const QString kept = writeFile(scratch, u"kept.txt"_s, "kept");
    EXPECT_EQ(client->download(prefix + u"missing"_s, QUrl::fromLocalFile(kept)).error(), ObjectStoreError::notFound());
    EXPECT_EQ(readFileOrEmpty(kept), "kept");
    EXPECT_EQ(partFiles(scratch), QStringList());
}

TEST_F(S3ClientIntegration, CancelledDownloadLeavesTheOldFile)
{
    const QByteArray bytes = randomBytes(50 * 1024 * 1024);
    ASSERT_TRUE(client->upload(QUrl::fromLocalFile(writeFile(scratch, u"big.bin"_s, bytes)), prefix + u"big.bin"_s));
    const QByteArray old = "the file as it was before";
    const QString destination = writeFile(scratch, u"target.bin"_s, old);

    CancelToken cancel;
    std::atomic<qint64> cancelledAt = 0;
    const auto downloaded = client->download(
        prefix + u"big.bin"_s, QUrl::fromLocalFile(destination),
        [&](qint64 written, std::optional<qint64>) {
            // Cancels from inside the transfer once half of it, 26,214,400 bytes, is written. The
            // isCancelled() check keeps `cancelledAt` at the first such point if further reports
            // arrive.
            if (written >= bytes.size() / 2 && !cancel.isCancelled()) {
                cancelledAt = written;
                cancel.cancel();
            }
        },
        cancel);
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), ObjectStoreError::cancelled());
    // Shows that the callback did reach the halfway point, so the cancellation happened with data
    // already written.
    EXPECT_GT(cancelledAt.load(), 0);
    EXPECT_EQ(readFileOrEmpty(destination), old);
    EXPECT_EQ(partFiles(scratch), QStringList());
}

TEST_F(S3ClientIntegration, CopyMoveAndRenameLeaveTheExpectedKeys)
{
    const QString source = writeFile(scratch, u"a.txt"_s, "alpha");
    ASSERT_TRUE(client->upload(QUrl::fromLocalFile(source), prefix + u"a.txt"_s));
    ASSERT_TRUE(client->copy(prefix + u"a.txt"_s, prefix + u"b.txt"_s));
    ASSERT_TRUE(client->move(prefix + u"b.txt"_s, prefix + u"c.txt"_s));
    // Moving a key onto itself must succeed and keep the object; a bare copy followed by a delete
    // would lose it. The listing below still expects c.txt.
    ASSERT_TRUE(client->move(prefix + u"c.txt"_s, prefix + u"c.txt"_s));
    EXPECT_EQ(client->copy(prefix + u"none.txt"_s, prefix + u"d.txt"_s).error(), ObjectStoreError::notFound());

    ASSERT_TRUE(client->createFolder(prefix + u"old"_s));
    ASSERT_TRUE(client->upload(QUrl::fromLocalFile(source), prefix + u"old/x.txt"_s));
    ASSERT_TRUE(client->upload(QUrl::fromLocalFile(source), prefix + u"old/deep/y.txt"_s));
    // The target lacks the trailing slash but the keys must still end up under "new/", nested ones
    // included.
    ASSERT_TRUE(client->rename(prefix + u"old/"_s, prefix + u"new"_s));

    auto all = client->listRecursively(prefix);
    ASSERT_TRUE(all);
    QStringList keys = keysOf(*all);
    keys.sort();
    // Besides the keys present, this proves the absences: b.txt and everything under old/ are
    // gone, and the failed copy left no d.txt.
    EXPECT_EQ(keys, (QStringList{prefix + u"a.txt"_s, prefix + u"c.txt"_s, prefix + u"new/"_s,
                                 prefix + u"new/deep/y.txt"_s, prefix + u"new/x.txt"_s}));
    const QString back = scratch + u"/back.txt"_s;
    ASSERT_TRUE(client->download(prefix + u"new/deep/y.txt"_s, QUrl::fromLocalFile(back)));
    EXPECT_EQ(readFileOrEmpty(back), "alpha");

    // A folder holding only its marker moves with it; a folder with nothing under it is not found.
    ASSERT_TRUE(client->createFolder(prefix + u"empty/"_s));
    ASSERT_TRUE(client->rename(prefix + u"empty/"_s, prefix + u"moved/"_s));
    EXPECT_EQ(keysOf(*client->listRecursively(prefix + u"moved"_s)), QStringList{prefix + u"moved/"_s});
    EXPECT_EQ(client->rename(prefix + u"nothing/"_s, prefix + u"else/"_s).error(), ObjectStoreError::notFound());
}

TEST_F(S3ClientIntegration, DeletesAFolderInBatchesOfAThousand)
{
    // A bucket apart from the other tests' lets the log filter below pick out these delete
    // requests by their path.
    S3Client deletes(serverConfig("VOREL_S3_BUCKET_DELETES"), serverValue("VOREL_S3_SECRET"));
    QStringList keys;
    for (int i = 0; i < 2500; ++i)
        keys.append(prefix + u"k"_s + QString::number(i));
    uploadAll(deletes, keys);
    const auto listed = deletes.listRecursively(prefix);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2500);
    // The batches follow the listing, not the order of creation, and key lengths differ, so the
    // expected bodies must be built from this order.
    const QStringList order = keysOf(*listed);

    const qint64 logOffset = requestLogSize();
    ASSERT_TRUE(deletes.deleteFolder(prefix));
    QList<QByteArray> postLengths;
    for (const QByteArrayList& request : requestsSince(logOffset))
        if (request.value(0) == "POST" && request.value(1).startsWith("/vorel-deletes?"))
            postLengths.append(request.value(2));
    // The log holds only body lengths, so each is compared with the size of a body rebuilt from
    // the matching slice: 1000, 1000 and 500 keys. This checks the number of requests and how the
    // keys are split.
    EXPECT_EQ(postLengths, (QList<QByteArray>{QByteArray::number(S3XML::deleteBody(order.mid(0, 1000)).size()),
                                              QByteArray::number(S3XML::deleteBody(order.mid(1000, 1000)).size()),
                                              QByteArray::number(S3XML::deleteBody(order.mid(2000)).size())}));
    EXPECT_EQ(deletes.listRecursively(prefix)->size(), 0);
    // An empty prefix would match the whole bucket, so it must be refused as a configuration
    // error.
    EXPECT_EQ(deletes.deleteFolder(QString()).error(), ObjectStoreError::invalidConfiguration(u"prefix"_s));
    // Deleting a key that does not exist counts as success, as S3 defines it.
    EXPECT_TRUE(deletes.deleteObject(prefix + u"never-there"_s));
}

TEST_F(S3ClientIntegration, AwkwardKeysRoundTrip)
{
    // s3rver keeps objects as files, whose names hold at most 255 bytes: the
    // 1024-byte key has several segments. It cannot route "a//b" (the request
    // the client sends for it is checked against the fake server).
    QString longKey = prefix;
    // The prefix is 39 bytes, and the key grows to 240, 441, 642, 843 and then 1025, the last step
    // adding 181 letters and a slash. Dropping the slash gives 1024, the z makes 1025 and the cut
    // returns it to 1024. Had the loop ended on exactly 1024, the z would take the slash's place.
    // Cutting by characters works because the key is plain ASCII.
    while (longKey.toUtf8().size() < 1024)
        longKey += QString(qMin<qsizetype>(200, 1024 - longKey.toUtf8().size()), u'l') + u'/';
    longKey.chop(1);
    longKey += u'z';
    longKey = longKey.left(longKey.size() - (longKey.toUtf8().size() - 1024));
    ASSERT_EQ(longKey.toUtf8().size(), 1024);

    // These names hold characters with a meaning in URLs, query strings or XML, along with
    // repeated blanks, a tab and non-ASCII text, so a slip in encoding or signing shows up as a
    // failed request or a wrong key.
    const QStringList names{u"two  blanks .txt"_s, u"a+b"_s,      u"100%"_s,    u"#hash"_s,
                            u"why?"_s,             u"this&that"_s, u"<tag>"_s,  u"a=b"_s,
                            u"café ünï 日本"_s,    u"it's (1)!"_s, u"tab\there"_s};
    QStringList keys;
    for (const QString& name : names)
        keys.append(prefix + name);
    keys.append(longKey);
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        // Each object holds its own key as contents, so a request that reached another key's
        // object would be noticed.
        const QByteArray contents = key.toUtf8();
        const auto uploaded = client->upload(QUrl::fromLocalFile(writeFile(scratch, u"in"_s, contents)), key);
        ASSERT_TRUE(uploaded) << ::testing::PrintToString(uploaded.error());
        const QString out = scratch + u"/out"_s;
        const auto downloaded = client->download(key, QUrl::fromLocalFile(out));
        ASSERT_TRUE(downloaded) << ::testing::PrintToString(downloaded.error());
        EXPECT_EQ(readFileOrEmpty(out), contents);
    }
    // s3rver escapes "&", "<", ">" and "'" twice in its listings, so those
    // keys come back altered from it; the others must list as they are.
    const auto listed = client->listRecursively(prefix);
    ASSERT_TRUE(listed);
    QStringList got = keysOf(*listed);
    // Both lists are sorted the same way because the server's order need not match QString's.
    got.sort();
    keys.sort();
    const QRegularExpression escapedTwice(u"[&<>']"_s);
    got.removeIf([&](const QString& key) { return key.contains(escapedTwice); });
    keys.removeIf([&](const QString& key) { return key.contains(escapedTwice); });
    // Eleven names and the long key make 12; the three holding an ampersand, angle brackets or an
    // apostrophe drop out. The count guards against the filter removing more than that.
    EXPECT_EQ(keys.size(), 9);
    EXPECT_EQ(got, keys);
}

TEST_F(S3ClientIntegration, PresignedAddressServesTheObject)
{
    ASSERT_TRUE(client->upload(QUrl::fromLocalFile(writeFile(scratch, u"p.txt"_s, "presigned")), prefix + u"p q.txt"_s));
    const auto url = client->presignedURL(prefix + u"p q.txt"_s, 3600);
    ASSERT_TRUE(url);
    QProcess curl;
    // curl is given nothing but the address, so the signature in it has to be enough. The encoded
    // form keeps the blank in the key percent-encoded, and --fail turns an HTTP error status into
    // a non-zero exit code.
    curl.start(u"curl"_s, {u"-sS"_s, u"--fail"_s, QString::fromUtf8(url->toEncoded())});
    ASSERT_TRUE(curl.waitForFinished(30000));
    EXPECT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
    EXPECT_EQ(curl.readAllStandardOutput(), "presigned");

    // The same address with its signature changed is refused.
    QString forged = QString::fromUtf8(url->toEncoded());
    // Swaps the last character for one that surely differs: a final 0 becomes 1, anything else
    // becomes 0.
    forged.replace(forged.size() - 1, 1, forged.endsWith(u'0') ? u"1"_s : u"0"_s);
    curl.start(u"curl"_s, {u"-s"_s, u"--fail"_s, forged});
    ASSERT_TRUE(curl.waitForFinished(30000));
    EXPECT_NE(curl.exitCode(), 0);
}

TEST_F(S3ClientIntegration, RefusedCredentials)
{
    // A known access key with the wrong secret: listing, the connection check and uploading must
    // report the same error.
    S3Client wrongSecret(serverConfig(), u"not the secret"_s);
    EXPECT_EQ(wrongSecret.list(QString()).error(), ObjectStoreError::unauthorized());
    EXPECT_EQ(wrongSecret.checkConnection().error(), ObjectStoreError::unauthorized());
    const QString file = writeFile(scratch, u"f.txt"_s, "f");
    EXPECT_EQ(wrongSecret.upload(QUrl::fromLocalFile(file), prefix + u"f.txt"_s).error(),
              ObjectStoreError::unauthorized());

    ObjectStoreConfig unknownKey = serverConfig();
    unknownKey.accessKeyID = u"NOBODY"_s;
    EXPECT_EQ(S3Client(unknownKey, u"S3RVER"_s).checkConnection().error(), ObjectStoreError::unauthorized());

    // The client can still be constructed with a bad configuration; configError() and the calls
    // then return the same error.
    S3Client emptySecret(serverConfig(), QString());
    const ObjectStoreError noSecret = ObjectStoreError::invalidConfiguration(u"secretAccessKey"_s);
    EXPECT_EQ(emptySecret.configError(), noSecret);
    EXPECT_EQ(emptySecret.list(QString()).error(), noSecret);
    EXPECT_EQ(emptySecret.presignedURL(u"k"_s, 60).error(), noSecret);

    // With valid credentials, a missing bucket must be told apart from a refusal.
    ObjectStoreConfig missingBucket = serverConfig();
    missingBucket.bucket = u"no-such-bucket"_s;
    EXPECT_EQ(S3Client(missingBucket, serverValue("VOREL_S3_SECRET")).checkConnection().error(),
              ObjectStoreError::notFound());
    // The counterpart to the cases above: the unaltered configuration is accepted, so the errors
    // come from the changed settings.
    EXPECT_TRUE(client->checkConnection());
}

} // namespace
