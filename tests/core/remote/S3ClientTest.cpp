// The S3 client's requests and its readings of answers, against a scripted
// server: what goes out for each operation, and how statuses, bodies,
// time-outs and cancels come back.
#include "core/remote/S3Client.h"
#include "core/remote/S3XML.h"

#include "tests/support/FakeS3Server.h"
#include "ObjectStorePrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include "core/platform/Digest.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QUrlQuery>

#include <QNetworkReply>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace Qt::StringLiterals;
using Response = FakeS3Server::Response;
using Request = FakeS3Server::Request;

namespace {

// Keys go into the XML unescaped, so pass only names that need no escaping. The token tells null
// from empty: a default-constructed QByteArray writes no NextContinuationToken element, while ""
// writes an empty one. The broken-token cases further down depend on that difference.
QByteArray listingPage(const QByteArrayList& keys, bool truncated = false, const QByteArray& token = {})
{
    QByteArray body = "<ListBucketResult><Name>b</Name>";
    for (const QByteArray& key : keys)
        body += "<Contents><Key>" + key + "</Key><Size>1</Size></Contents>";
    body += "<IsTruncated>" + QByteArray(truncated ? "true" : "false") + "</IsTruncated>";
    if (!token.isNull())
        body += "<NextContinuationToken>" + token + "</NextContinuationToken>";
    return body + "</ListBucketResult>";
}

// An empty message leaves the Message element out altogether, so the expected error is then built
// without a message too, as in the AccessDenied and InvalidArgument cases.
QByteArray errorBody(const QByteArray& code, const QByteArray& message = {})
{
    return "<Error><Code>" + code + "</Code>" + (message.isEmpty() ? QByteArray() : "<Message>" + message + "</Message>")
        + "</Error>";
}

// A whole answer to a copy. The declaration alone takes 38 bytes, so the case that cuts it after
// 40 bytes leaves the root element's name unfinished.
const QByteArray copyResult = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><CopyObjectResult>"
                               "<LastModified>2024-01-02T03:04:05.000Z</LastModified><ETag>\"e\"</ETag>"
                               "</CopyObjectResult>";

// The method can't tell a copy from the creation of a folder, since both are PUT requests; only a
// copy names its source in a header. The lookup uses lower case, as the fake server's header names
// do throughout these tests.
bool isCopyRequest(const Request& request)
{
    return request.headers.contains("x-amz-copy-source");
}

// Every test gets its own server, client and scratch folder, so request counts start at zero and a
// listing of the folder shows just what that test left there.
class S3ClientFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server has to be listening before this runs, because its port becomes part of the
        // address that the client signs and sends to.
        config = ObjectStoreConfig::custom(QUrl(u"http://127.0.0.1:"_s + QString::number(server.port())),
                                           u"us-east-1"_s, u"bucket"_s, u"AKID"_s, QString());
        client = std::make_unique<S3Client>(config, u"secret"_s);
        scratch = TestHome::makeScratchFolder(u"s3"_s);
    }

    // The file is flushed and closed when the QFile goes out of scope on return, so callers can
    // hand the path straight to the client. EXPECT is used because ASSERT can't return from a
    // function that has a result.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(scratch + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // Members are destroyed in reverse order, so the client goes before the server it talks to.
    // Keep the server declared first.
    FakeS3Server server;
    ObjectStoreConfig config;
    std::unique_ptr<S3Client> client;
    QString scratch;
};


// The code in the body outranks the status: SignatureDoesNotMatch with 400 still means
// unauthorized, and NoSuchKey with 400 means not found. A 403 for a skewed clock keeps its code
// and message, so that it isn't taken for bad credentials. Where the body is empty or no XML
// error, the status alone decides.
TEST_F(S3ClientFake, MapsStatusesAndCodes)
{
    struct Case {
        int status;
        QByteArray body;
        ObjectStoreError error;
    };
    const QList<Case> cases{
        {403, errorBody("RequestTimeTooSkewed", "The difference is too large."),
         ObjectStoreError::server(403, u"RequestTimeTooSkewed"_s, u"The difference is too large."_s)},
        {403, errorBody("AccessDenied"), ObjectStoreError::unauthorized()},
        {400, errorBody("SignatureDoesNotMatch"), ObjectStoreError::unauthorized()},
        {400, errorBody("InvalidAccessKeyId"), ObjectStoreError::unauthorized()},
        {403, {}, ObjectStoreError::unauthorized()},
        {401, "<html>no</html>", ObjectStoreError::unauthorized()},
        {404, errorBody("NoSuchBucket"), ObjectStoreError::notFound()},
        {400, errorBody("NoSuchKey"), ObjectStoreError::notFound()},
        {404, {}, ObjectStoreError::notFound()},
        {500, {}, ObjectStoreError::server(500)},
        {503, errorBody("SlowDown", "Reduce your request rate."),
         ObjectStoreError::server(503, u"SlowDown"_s, u"Reduce your request rate."_s)},
        {400, errorBody("InvalidArgument"), ObjectStoreError::server(400, u"InvalidArgument"_s)},
        // A redirect is not followed: the signature would not hold elsewhere.
        {301, errorBody("PermanentRedirect"), ObjectStoreError::server(301, u"PermanentRedirect"_s)},
    };
    for (const Case& c : cases) {
        // The answer is replaced on each round. Capturing the loop variable by reference is fine
        // because checkConnection waits for its answer before the loop moves on.
        server.respond([&](const Request&) { return Response{c.status, c.body}; });
        EXPECT_EQ(client->checkConnection().error(), c.error) << c.status << " " << c.body.toStdString();
    }
    const QList<Request> sent = server.requests();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first().method, "GET");
    // The connection check is a listing limited to one key, so it proves address, bucket and
    // signature together without fetching a full page.
    EXPECT_EQ(sent.first().target, "/bucket?list-type=2&max-keys=1");
    EXPECT_EQ(sent.first().headers.value("host"), "127.0.0.1:" + QByteArray::number(server.port()));
    // A GET has no body, yet the signature still covers a payload hash: that of zero bytes.
    EXPECT_EQ(sent.first().headers.value("x-amz-content-sha256"), SigV4Signer::emptyPayloadHash().toLatin1());
    EXPECT_TRUE(sent.first().headers.value("authorization").startsWith("AWS4-HMAC-SHA256 Credential=AKID/"));

    // A success status isn't enough for a listing; a body that can't be read as one must come back
    // as an error and not as an empty folder.
    server.respond([](const Request&) { return Response{200, "not a listing"}; });
    EXPECT_EQ(client->list(QString()).error(), ObjectStoreError::invalidResponse());
}

// Follows a listing over two pages, then checks the answers that would make paging impossible or
// endless.
TEST_F(S3ClientFake, ListsPageByPageAndStopsOnBrokenTokens)
{
    // The first request of each listing carries no token and gets the truncated page; the request
    // that brings the token back gets the last one. The second page adds a common prefix, which is
    // how S3 reports a subfolder when a delimiter is set.
    server.respond([](const Request& request) {
        if (!request.target.contains("continuation-token"))
            return Response{200, listingPage({"photos/", "photos/b10", "photos/B2"}, true, "next one")};
        return Response{200, listingPage({"photos/a"}) .replace("</ListBucketResult>",
                               "<CommonPrefixes><Prefix>photos/z/</Prefix></CommonPrefixes></ListBucketResult>")};
    });
    const auto entries = client->list(u"photos"_s);
    ASSERT_TRUE(entries) << ::testing::PrintToString(entries.error());
    QStringList names;
    for (const ObjectStoreEntry& entry : *entries)
        names.append(entry.name);
    // Folders come first, then files without regard to case and with digits compared as numbers:
    // B2 stands before b10, though plain text order would put "b10" ahead of "b2". The marker
    // "photos/" is gone, and the order spans both pages.
    EXPECT_EQ(names, (QStringList{u"z"_s, u"a"_s, u"B2"_s, u"b10"_s}));
    ASSERT_TRUE(client->list(u"photos/"_s));
    ASSERT_TRUE(client->list(QString()));

    const QList<Request> sent = server.requests();
    // Three listings of two pages each. Indexes 0, 2 and 4 are therefore the first requests of the
    // three calls.
    ASSERT_EQ(sent.size(), 6);
    EXPECT_EQ(sent[0].target, "/bucket?delimiter=%2F&list-type=2&prefix=photos%2F");
    // Parameters go out sorted by name, with a space as %20 and not as a plus sign, because the
    // signature is computed over exactly that form.
    EXPECT_EQ(sent[1].target, "/bucket?continuation-token=next%20one&delimiter=%2F&list-type=2&prefix=photos%2F");
    // "photos" and "photos/" must ask for the same thing; without the added slash the prefix would
    // also match a sibling such as "photos-old/".
    EXPECT_EQ(sent[2].target, sent[0].target);
    EXPECT_EQ(sent[4].target, "/bucket?delimiter=%2F&list-type=2");

    // The marker is left out of its own folder, but listed with everything under it.
    const auto everything = client->listRecursively(u"photos"_s);
    ASSERT_TRUE(everything);
    EXPECT_EQ(everything->first().key, u"photos/"_s);
    // Index 6 is the first request after the six above. It has no delimiter, so the server doesn't
    // fold deeper keys into common prefixes.
    EXPECT_EQ(server.requests().at(6).target, "/bucket?list-type=2&prefix=photos%2F");

    // Both pages claim that more follows but give nothing to continue with. Returning the keys
    // read so far would pass off a partial listing as a whole one.
    const QList<std::pair<const char*, QByteArray>> broken{
        {"no token", listingPage({"a"}, true)},
        {"empty token", listingPage({"a"}, true, "")},
    };
    for (const auto& [what, page] : broken) {
        server.respond([page](const Request&) { return Response{200, page}; });
        EXPECT_EQ(client->list(QString()).error(), ObjectStoreError::invalidResponse()) << what;
    }
    // The server hands out the same token forever. The first request gets "same", the second sends
    // it and gets "same" again, and the client gives up there: two requests, where a loop that
    // trusted the flag would never end.
    const qsizetype before = server.requests().size();
    server.respond([](const Request&) { return Response{200, listingPage({"a"}, true, "same")}; });
    EXPECT_EQ(client->list(QString()).error(), ObjectStoreError::invalidResponse());
    EXPECT_EQ(server.requests().size() - before, 2);
}

// A folder is deleted by listing all keys under it and posting them in batches of at most 1000,
// the limit S3 sets for one delete request. The 1001 keys make one full batch and one of a single
// key.
TEST_F(S3ClientFake, DeletesInBatches)
{
    QByteArrayList keys;
    for (int i = 0; i < 1001; ++i)
        keys.append("f/k" + QByteArray::number(i));
    server.respond([&](const Request& request) {
        if (request.method == "GET")
            return Response{200, listingPage(keys)};
        return Response{200, "<DeleteResult></DeleteResult>"};
    });
    ASSERT_TRUE(client->deleteFolder(u"f"_s));

    const QList<Request> sent = server.requests();
    ASSERT_EQ(sent.size(), 3);
    // S3 wants a checksum with a delete request, so the MD5 header must match the very bytes sent,
    // as must the SHA-256 that goes into the signature.
    for (const Request& post : {sent[1], sent[2]}) {
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(post.target, "/bucket?delete=");
        EXPECT_EQ(post.headers.value("content-md5"), Digest::md5(post.body).toBase64());
        EXPECT_EQ(post.headers.value("content-type"), "application/xml");
        EXPECT_EQ(post.headers.value("x-amz-content-sha256"), SigV4Signer::sha256Hex(post.body).toLatin1());
    }
    EXPECT_EQ(sent[1].body.count("<Object>"), 1000);
    // Keys run from f/k0 to f/k1000 and the first 1000 fill batch one, which leaves just the last.
    // This also shows that order is kept and no key is sent twice.
    EXPECT_EQ(sent[2].body, S3XML::deleteBody({u"f/k1000"_s}));

    // A refusal inside a successful answer stops the batches.
    server.respond([&](const Request& request) {
        if (request.method == "GET")
            return Response{200, listingPage({"g/a", "g/b"})};
        // S3 reports failures of single keys inside a 200 answer. The client has to read the body
        // and map the inner code as it would an error status, here to unauthorized.
        return Response{200, "<DeleteResult><Error><Key>g/a</Key><Code>AccessDenied</Code></Error></DeleteResult>"};
    });
    EXPECT_EQ(client->deleteFolder(u"g/"_s).error(), ObjectStoreError::unauthorized());
    // An empty prefix would match every key in the bucket, so it is refused as a configuration
    // error and not taken to mean the top folder.
    EXPECT_EQ(client->deleteFolder(QString()).error(), ObjectStoreError::invalidConfiguration(u"prefix"_s));
}

// Keys are opaque to the store: double slashes, leading dots and trailing slashes count and must
// reach the server unchanged apart from percent-encoding.
TEST_F(S3ClientFake, SendsKeysAsTheyAre)
{
    server.respond([](const Request& request) { return Response{200, isCopyRequest(request) ? copyResult : ""}; });
    ASSERT_TRUE(client->deleteObject(u"a//b/.c d+é"_s));
    ASSERT_TRUE(client->createFolder(u"new folder"_s));
    ASSERT_TRUE(client->copy(u"src dir/a&b"_s, u"dst"_s));
    const QList<Request> sent = server.requests();
    ASSERT_EQ(sent.size(), 3);
    // The double slash survives, the space becomes %20, the plus %2B, and é its two UTF-8 bytes
    // %C3%A9. Slashes stay bare, as they separate the path.
    EXPECT_EQ(sent[0].target, "/bucket/a//b/.c%20d%2B%C3%A9");
    EXPECT_EQ(sent[1].method, "PUT");
    EXPECT_EQ(sent[1].target, "/bucket/new%20folder/");
    // A folder is nothing but an empty object whose key ends in a slash; the name was passed
    // without one, so the client adds it.
    EXPECT_EQ(sent[1].headers.value("content-length"), "0");
    EXPECT_EQ(sent[2].headers.value("x-amz-copy-source"), "/bucket/src%20dir/a%26b");
    // The source header must be among the signed headers, since S3 expects every x-amz header of a
    // request to be covered by the signature.
    EXPECT_TRUE(sent[2].headers.value("authorization").contains("x-amz-copy-source"));

    const ObjectStoreError badKey = ObjectStoreError::invalidConfiguration(u"key"_s);
    // S3 keys may be at most 1024 bytes of UTF-8. Each k is one byte, so 1025 of them are one too
    // many.
    EXPECT_EQ(client->deleteObject(QString(1025, u'k')).error(), badKey);
    EXPECT_EQ(client->deleteObject(QString()).error(), badKey);
    EXPECT_EQ(client->createFolder(QString()).error(), badKey);
    EXPECT_EQ(client->copy(QString(), u"x"_s).error(), badKey);
    // Qt would send these to another address than the one signed.
    EXPECT_EQ(client->deleteObject(u"a/../b"_s).error(), badKey);
    EXPECT_EQ(client->download(u"./b"_s, QUrl::fromLocalFile(scratch + u"/x"_s)).error(), badKey);
    EXPECT_EQ(client->presignedURL(u"a/.."_s, 60).error(), badKey);
    // Still the three requests from the top: every bad key was refused before anything went out,
    // whichever operation it was given to.
    EXPECT_EQ(server.requests().size(), 3);

    // S3 can send 200 for a copy and report the failure only in the body. The error keeps that
    // status along with code and message.
    server.respond([](const Request&) { return Response{200, errorBody("InternalError", "copy failed")}; });
    EXPECT_EQ(client->copy(u"a"_s, u"b"_s).error(),
              ObjectStoreError::server(200, u"InternalError"_s, u"copy failed"_s));
}

// A rename copies every key to the new prefix and then deletes the old ones. With the target
// inside the source, the new copies would lie under the prefix being cleared; with an empty prefix
// the whole bucket would be source or target.
TEST_F(S3ClientFake, RefusesFolderRenamesIntoThemselves)
{
    const ObjectStoreError refused = ObjectStoreError::invalidConfiguration(u"prefix"_s);
    EXPECT_EQ(client->rename(u"a/"_s, u"a/b/"_s).error(), refused);
    // Once the slash is added, both names are "a/", so this is a rename onto itself.
    EXPECT_EQ(client->rename(u"a"_s, u"a/"_s).error(), refused);
    EXPECT_EQ(client->rename(QString(), u"b"_s).error(), refused);
    EXPECT_EQ(client->rename(u"a"_s, QString()).error(), refused);
    EXPECT_TRUE(server.requests().isEmpty());

    // Lets the marker's copy succeed and fails the copy of a/x, to stop the rename half way
    // through.
    server.respond([](const Request& request) {
        if (request.method == "GET")
            return Response{200, listingPage({"a/", "a/x"})};
        if (request.headers.value("x-amz-copy-source") == "/bucket/a/x")
            return Response{500, {}};
        return Response{200, copyResult};
    });
    EXPECT_EQ(client->rename(u"a"_s, u"b"_s).error(), ObjectStoreError::server(500));
    const QList<Request> sent = server.requests();
    ASSERT_EQ(sent.size(), 3); // the list, the marker's copy, the failed copy: nothing deleted
    // Each key keeps what follows the old prefix: "a/" becomes "b/" and "a/x" becomes "b/x". Since
    // deleting waits for all copies, a failure leaves the source complete.
    EXPECT_EQ(sent[1].target, "/bucket/b/");
    EXPECT_EQ(sent[2].target, "/bucket/b/x");
}

// No answer is scripted here, so the uploads rely on the fake server's default being a success.
TEST_F(S3ClientFake, UploadsWithTypeAndWithinTheLimit)
{
    ASSERT_TRUE(client->upload(QUrl::fromLocalFile(writeFile(u"data.json"_s, "{}")), u"data.json"_s));
    ASSERT_TRUE(client->upload(QUrl::fromLocalFile(writeFile(u"README"_s, "r")), u"README"_s));
    const QList<Request> sent = server.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].headers.value("content-type"), "application/json");
    // The body isn't hashed for the signature; this fixed word takes the place of the hash, so a
    // large file needn't be read twice.
    EXPECT_EQ(sent[0].headers.value("x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
    EXPECT_EQ(sent[0].body, "{}");
    // README has no extension that names a type, so the general binary type is sent.
    EXPECT_EQ(sent[1].headers.value("content-type"), "application/octet-stream");

    // A sparse file one byte over 5 GiB is refused before any request.
    QFile huge(scratch + u"/huge.bin"_s);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // Resizing sets the length without writing data, which costs little disk space where the file
    // system supports sparse files.
    ASSERT_TRUE(huge.resize(S3Client::maxUploadSize + 1));
    huge.close();
    EXPECT_EQ(client->upload(QUrl::fromLocalFile(huge.fileName()), u"huge"_s).error(),
              ObjectStoreError::invalidConfiguration(u"file larger than 5 GiB"_s));
    const auto missing = client->upload(QUrl::fromLocalFile(scratch + u"/missing"_s), u"m"_s);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ObjectStoreError::Kind::File);
    // Neither the oversized nor the missing file reached the network; the count is still that of
    // the two uploads.
    EXPECT_EQ(server.requests().size(), 2);
}

// The body of a failed download is an error report, not the object. It has to be parsed for its
// code and must never end up in the user's file.
TEST_F(S3ClientFake, FailedDownloadsLeaveTheDestination)
{
    const QString destination = writeFile(u"keep.txt"_s, "keep");
    // The trailing spaces keep the XML well-formed but make the body about 200 kB, so it is likely
    // to arrive in several pieces and the code must still be found.
    server.respond([](const Request&) { return Response{404, errorBody("NoSuchKey") + QByteArray(200000, ' ')}; });
    EXPECT_EQ(client->download(u"k"_s, QUrl::fromLocalFile(destination)).error(), ObjectStoreError::notFound());
    server.respond([](const Request&) { return Response{403, errorBody("RequestTimeTooSkewed", "skew")}; });
    EXPECT_EQ(client->download(u"k"_s, QUrl::fromLocalFile(destination)).error(),
              ObjectStoreError::server(403, u"RequestTimeTooSkewed"_s, u"skew"_s));
    QFile kept(destination);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep");
    // Hidden files are listed as well, so that a partial download left under a dotted name would
    // be noticed.
    EXPECT_EQ(QDir(scratch).entryList(QDir::Files | QDir::Hidden), QStringList{u"keep.txt"_s});
    EXPECT_EQ(server.requests().first().headers.value("x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
}

// A key "p/.." would list as "..", and "p//" as a folder without a name:
// acting on either would reach another item than the one shown. They are
// left out, named by their keys.
TEST_F(S3ClientFake, ListingLeavesOutNamesThatAreNotOneItem)
{
    // What follows "p/" is "..", "/", "." and "ok". Only the last can serve as the name of one
    // item.
    server.respond([](const Request&) { return Response{200, listingPage({"p/..", "p//", "p/.", "p/ok"})}; });
    const auto entries = client->list(u"p"_s);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1);
    EXPECT_EQ(entries->first().name, u"ok"_s);
    const auto listed = client->listing(u"p"_s);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->entries, *entries);
    // The full keys are reported in the order of the answer, so a caller can say what is absent.
    // The entries of both calls are the same.
    EXPECT_EQ(listed->leftOut, (QStringList{u"p/.."_s, u"p//"_s, u"p/."_s}));
}

// A store or proxy that ignores the listing's prefix answers with keys of the
// whole bucket: deleting or renaming a folder must stop before it touches any.
TEST_F(S3ClientFake, FolderOperationsRefuseListedKeysOutsideTheFolder)
{
    struct Case {
        const char* what;
        QByteArrayList listed;
        QString outside;
    };
    // The second case shows why the check needs the slash: "photos-old/b.jpg" starts with "photos"
    // but not with "photos/". In the third, the bare key "photos" is an object beside the folder,
    // not in it.
    const QList<Case> cases{
        {"prefix ignored", {"photos/", "photos/a.jpg", "taxes/2023.pdf"}, u"taxes/2023.pdf"_s},
        {"a sibling sharing the start", {"photos/a.jpg", "photos-old/b.jpg"}, u"photos-old/b.jpg"_s},
        {"the folder without its slash", {"photos"}, u"photos"_s},
    };
    for (const Case& c : cases) {
        server.respond([&](const Request& request) {
            if (request.method == "GET")
                return Response{200, listingPage(c.listed)};
            // Copies and deletes would succeed here. If the client went on in spite of the stray
            // key, nothing would fail on the server side and the loop over the methods below would
            // catch it.
            return Response{200, isCopyRequest(request) ? copyResult : "<DeleteResult></DeleteResult>"};
        });
        const qsizetype before = server.requests().size();
        // The error names the first key outside the folder. In the first case two good keys come
        // before it, and they too must stay untouched.
        EXPECT_EQ(client->deleteFolder(u"photos"_s).error(), ObjectStoreError::invalidResponse(c.outside)) << c.what;
        EXPECT_EQ(client->rename(u"photos/"_s, u"pictures/"_s).error(), ObjectStoreError::invalidResponse(c.outside))
            << c.what;
        const QList<Request> sent = server.requests().mid(before);
        for (const Request& request : sent)
            EXPECT_EQ(request.method, "GET") << c.what << ": " << request.target.toStdString();
    }
}

// A store that sends a success status and then drops the connection, or
// answers a copy with anything but a whole copy result, has not done the work:
// nothing may be replaced or deleted on the strength of it.
TEST_F(S3ClientFake, CutOrIncompleteAnswersFailAndReplaceOrDeleteNothing)
{
    const QString destination = writeFile(u"keep.txt"_s, "keep");
    const QByteArray object(100000, 'o');
    // The optional size is what a listing gave for the object. It catches answers that are
    // complete as HTTP but shorter than the object should be, here 100000 bytes where 200000 were
    // listed.
    struct DownloadCase {
        const char* what;
        Response answer;
        std::optional<qint64> listedSize;
    };
    const QList<DownloadCase> downloads{
        {"cut after 100 bytes", Response{200, object, false, 100}, std::nullopt},
        {"cut after the headers", Response{200, object, false, 0}, std::nullopt},
        {"whole answer, shorter than listed", Response{200, object, false, std::nullopt}, 200000},
    };
    for (const DownloadCase& c : downloads) {
        server.respond([&](const Request&) { return c.answer; });
        EXPECT_FALSE(client->download(u"k"_s, QUrl::fromLocalFile(destination), {}, {}, c.listedSize)) << c.what;
        QFile kept(destination);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The old content must survive a success status too, so the destination can only be
        // replaced once the whole body has arrived and its size has been checked.
        EXPECT_EQ(kept.readAll(), "keep") << c.what;
        EXPECT_EQ(QDir(scratch).entryList(QDir::Files | QDir::Hidden), QStringList{u"keep.txt"_s}) << c.what;
    }
    // The listed size, when it matches, lets the whole body through.
    server.respond([&](const Request&) { return Response{200, object}; });
    ASSERT_TRUE(client->download(u"k"_s, QUrl::fromLocalFile(destination), {}, {}, object.size()));
    // The 100000 bytes have replaced the four of "keep", which proves that the refusals above came
    // from the bad answers and not from the size argument itself.
    EXPECT_EQ(QFileInfo(destination).size(), object.size());

    struct CopyCase {
        const char* what;
        Response answer;
    };
    const QList<CopyCase> copies{
        {"copy result cut", Response{200, copyResult, false, 40}},
        {"empty success", Response{200, {}}},
        {"not a copy result", Response{200, "<ListBucketResult></ListBucketResult>"}},
    };
    // Copy, move and rename share one rule: the source may be deleted only after a copy result was
    // read in full. The delete answer is a success, so a premature delete would show up among the
    // requests and not as an error.
    for (const CopyCase& c : copies) {
        server.respond([&](const Request& request) {
            if (request.method == "GET")
                return Response{200, listingPage({"f/", "f/x"})};
            if (isCopyRequest(request))
                return c.answer;
            return Response{200, "<DeleteResult></DeleteResult>"};
        });
        const qsizetype before = server.requests().size();
        EXPECT_FALSE(client->copy(u"a"_s, u"b"_s)) << c.what;
        EXPECT_FALSE(client->move(u"a"_s, u"b"_s)) << c.what;
        EXPECT_FALSE(client->rename(u"f"_s, u"g"_s)) << c.what;
        const QList<Request> sent = server.requests().mid(before);
        for (const Request& request : sent)
            EXPECT_TRUE(request.method == "GET" || isCopyRequest(request))
                << c.what << ": " << request.method.toStdString() << ' ' << request.target.toStdString();
    }
}

// The answer's third field makes the server take the request and stay silent, so the only ways out
// are the time-out and the cancel.
TEST_F(S3ClientFake, TimesOutAndCancels)
{
    server.respond([](const Request&) { return Response{200, {}, true}; });
    client->setTransferTimeout(std::chrono::milliseconds(300));
    const auto timedOut = client->checkConnection();
    ASSERT_FALSE(timedOut);
    EXPECT_EQ(timedOut.error().kind, ObjectStoreError::Kind::Network);
    EXPECT_EQ(timedOut.error().networkCode, int(QNetworkReply::TimeoutError)) << "the browser words time-outs by it";

    // Raised well above what the test needs, so that the download below can only end through the
    // cancel.
    client->setTransferTimeout(std::chrono::minutes(1));
    CancelToken cancel;
    // Request one is the connection check that timed out, so a count of two means the download has
    // reached the server. Only then is the cancel a cancel of a running transfer. The jthread
    // joins when the test ends, before the token it refers to is destroyed.
    std::jthread canceller([&] {
        while (server.requests().size() < 2)
            std::this_thread::yield();
        cancel.cancel();
    });
    const QString destination = writeFile(u"d.txt"_s, "before");
    EXPECT_EQ(client->download(u"k"_s, QUrl::fromLocalFile(destination), {}, cancel).error(),
              ObjectStoreError::cancelled());
    EXPECT_EQ(QDir(scratch).entryList(QDir::Files | QDir::Hidden), QStringList{u"d.txt"_s});

    // A token cancelled before the call, and a client without a secret, send nothing.
    const qsizetype before = server.requests().size();
    // The token stays cancelled after use, so a second call with it ends before a request is made.
    EXPECT_EQ(client->checkConnection(cancel).error(), ObjectStoreError::cancelled());
    S3Client noSecret(config, QString());
    EXPECT_EQ(noSecret.checkConnection().error(), ObjectStoreError::invalidConfiguration(u"secretAccessKey"_s));
    EXPECT_EQ(server.requests().size(), before);
}

// A call to a silent server ends at once as cancelled however its cancel or
// the client's end meets the request: before the call, racing its start, or
// while it waits for the answer. Each way runs many times so that the moments
// between the caller, the network thread and the cancel all come up.
TEST_F(S3ClientFake, ACancelOrTheClientsEndAlwaysEndsAWaitingCall)
{
    server.respond([](const Request&) { return Response{200, {}, true}; });
    enum class When { beforeTheCall, racingTheStart, whileWaiting, clientDestroyed };
    struct Case {
        const char* what{};
        When when{};
        int runs{};
    };
    // The race gets the most runs because its outcome depends on timing; the other cases wait for
    // a known state first and need fewer.
    const Case cases[] = {
        {"cancelled before the call", When::beforeTheCall, 10},
        {"cancelled while the call starts", When::racingTheStart, 200},
        {"cancelled while the call waits", When::whileWaiting, 20},
        {"client destroyed while the call waits", When::clientDestroyed, 20},
    };
    using namespace std::chrono_literals;
    for (const Case& c : cases) {
        for (int run = 0; run < c.runs; ++run) {
            // A new client for each run, since one case destroys it while its call is waiting.
            auto caller = std::make_unique<S3Client>(config, u"secret"_s);
            // Far beyond the 30 seconds allowed below, so a call that ends in time can't have been
            // ended by the time-out.
            caller->setTransferTimeout(10min);
            CancelToken cancel;
            if (c.when == When::beforeTheCall)
                cancel.cancel();
            // Taken before the thread starts, so that any growth means this run's own request has
            // arrived.
            const qsizetype asked = server.requests().size();
            std::promise<S3Client::Result<QList<ObjectStoreEntry>>> promise;
            auto listed = promise.get_future();
            // The thread uses this plain pointer because the main thread may reset the unique_ptr
            // meanwhile; reading it from both sides would be a data race.
            const S3Client* calling = caller.get();
            std::thread call([&] { promise.set_value(calling->list(u"slow/"_s, cancel)); });
            switch (c.when) {
            case When::beforeTheCall:
                break;
            // The delay grows with the run and starts over every 30: run 0 yields no time, run 1
            // yields 200 times, run 29 yields 5800 times and run 30 none again.
            case When::racingTheStart:
                // From nothing up to a little while: the cancel lands before,
                // during and after the request leaves.
                for (int spin = 0; spin < (run % 30) * 200; ++spin)
                    std::this_thread::yield();
                cancel.cancel();
                break;
            case When::whileWaiting:
            case When::clientDestroyed:
                EXPECT_TRUE(QTest::qWaitFor([&] { return server.requests().size() > asked; },
                                            vorelWaitMilliseconds(30000)))
                    << c.what << ", run " << run << ": the request never came";
                if (c.when == When::whileWaiting)
                    cancel.cancel();
                else
                    caller.reset();
                break;
            }
            const bool ended = listed.wait_for(30s) == std::future_status::ready;
            if (!ended) {
                // Let the thread go before failing, so the run does not hang.
                cancel.cancel();
                caller.reset();
            }
            // Has to come before the ASSERT, which returns on failure: destroying a thread that is
            // still joinable ends the whole program, and the thread refers to locals of this
            // scope.
            call.join();
            ASSERT_TRUE(ended) << c.what << ", run " << run;
            const auto result = listed.get();
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error(), ObjectStoreError::cancelled()) << c.what << ", run " << run;
            caller.reset();
        }
    }
}

// Presigning is pure computation on key, time and secret; the lifetime may be 1 to 604800 seconds,
// seven days of 86400.
TEST_F(S3ClientFake, PresignsWithinSevenDays)
{
    const ObjectStoreError expires = ObjectStoreError::invalidConfiguration(u"expires"_s);
    for (qint64 lifetime : {0LL, -1LL, 604801LL})
        EXPECT_EQ(client->presignedURL(u"k"_s, lifetime).error(), expires) << lifetime;
    EXPECT_EQ(client->presignedURL(QString(), 60).error(), ObjectStoreError::invalidConfiguration(u"key"_s));
    for (qint64 lifetime : {1LL, 604800LL}) {
        const auto url = client->presignedURL(u"a b/c"_s, lifetime);
        ASSERT_TRUE(url);
        // The slash inside the key stays a separator while the space is encoded, the same form as
        // in direct requests.
        EXPECT_EQ(url->path(QUrl::FullyEncoded), u"/bucket/a%20b/c"_s);
        const QUrlQuery query(*url);
        EXPECT_EQ(query.queryItemValue(u"X-Amz-Expires"_s), QString::number(lifetime));
        EXPECT_EQ(query.queryItemValue(u"X-Amz-SignedHeaders"_s), u"host"_s);
        // The link is meant to be passed on, so it may carry the signature but not the secret it
        // was made with.
        EXPECT_FALSE(url->toString().contains(u"secret"_s));
    }
    EXPECT_TRUE(server.requests().isEmpty());

    S3Client aws(ObjectStoreConfig::awsS3(u"eu-west-1"_s, u"b"_s, u"AKID"_s, {}), u"secret"_s);
    EXPECT_EQ(aws.hostValue(), u"s3.eu-west-1.amazonaws.com"_s);
    // The bucket goes in the path and not in the host name on AWS as well, just as with the custom
    // address.
    EXPECT_TRUE(aws.presignedURL(u"k"_s, 3600)->toString().startsWith(u"https://s3.eu-west-1.amazonaws.com/b/k?"_s));
}

} // namespace
