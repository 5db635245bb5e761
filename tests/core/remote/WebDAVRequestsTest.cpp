/*
 * Checks the parts of the WebDAV client that need no network: how a typed address becomes a base
 * URL, how that and an item path become a request, how a server is stored as JSON, and which text
 * a status gives. An address without a usable base URL has to make the request functions return
 * nothing, so the mistake shows before anything is sent. URLs are compared in fully encoded form,
 * where a missing or doubled escape is visible. The status test replaces the text lookup shared by
 * the process and has to clear it again.
 */
#include "core/remote/WebDAVRequests.h"
#include "core/remote/WebDAVServer.h"
#include "core/remote/WebDAVStatus.h"

#include "tests/support/QtPrinters.h"

#include "core/localization/Localizer.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The start path is left empty and certificates are not trusted blindly, as neither plays a part
// in the URLs and labels tested with it.
WebDAVServer davSite(const QString& address, const QString& user = {})
{
    return WebDAVServer{address, user, {}, false};
}

std::optional<QString> baseText(const QString& address)
{
    const std::optional<QUrl> url = davSite(address).baseURL();
    if (!url)
        return std::nullopt;
    return url->toString(QUrl::FullyEncoded);
}

} // namespace

TEST(WebDAVServer, BaseURLFromEveryAddressForm)
{
    struct Case {
        QString address;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {u"cloud"_s, u"https://cloud"_s},
        {u"  cloud.example.org/dav/ \n"_s, u"https://cloud.example.org/dav"_s},
        // Host names are case-insensitive; the URL keeps them in lower case.
        {u"WebDAV://Host:8080/dav/"_s, u"http://host:8080/dav"_s},
        {u"WebDAVS://h/x"_s, u"https://h/x"_s},
        {u"davs://h/x//"_s, u"https://h/x/"_s},
        {u"DAVS://h"_s, u"https://h"_s},
        {u"HTTP://h/"_s, u"http://h"_s},
        {u"https://user:pw@h:8443/dav/?q=1#frag"_s, u"https://h:8443/dav"_s},
        {u"http://[::1]:8080/dav"_s, u"http://[::1]:8080/dav"_s},
        {u"https://h/a%20b/"_s, u"https://h/a%20b"_s},
        {u"ftp://h/dav"_s, std::nullopt},
        {u"https://"_s, std::nullopt},
        {u"https:///dav"_s, std::nullopt},
        {u"https://h h/"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"   "_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(baseText(c.address), c.expected) << c.address.toStdString();
}

TEST(WebDAVServer, Labels)
{
    struct Case {
        WebDAVServer server;
        QString display;
        QString host;
        bool plain;
        QString protocol;
    };
    // The user is put in front only when there is one, and the port is part of the display name
    // but not of the host label. A port that was typed stays even if it is the default, as in
    // h:80. An address that cannot be used is shown as typed, without the user, and does not count
    // as plain http.
    const Case cases[] = {
        {davSite(u"https://h:8443/dav"_s, u"admin"_s), u"admin@h:8443"_s, u"h"_s, false, u"WebDAV"_s},
        {davSite(u"https://h:8443/dav"_s), u"h:8443"_s, u"h"_s, false, u"WebDAV"_s},
        {davSite(u"cloud"_s, u"me"_s), u"me@cloud"_s, u"cloud"_s, false, u"WebDAV"_s},
        {davSite(u"webdavs://h"_s), u"h"_s, u"h"_s, false, u"WebDAV"_s},
        {davSite(u"webdav://h/dav"_s), u"h"_s, u"h"_s, true, u"WebDAV (http)"_s},
        {davSite(u"http://h:80"_s), u"h:80"_s, u"h"_s, true, u"WebDAV (http)"_s},
        {davSite(u"ftp://x y"_s, u"admin"_s), u"ftp://x y"_s, u"ftp://x y"_s, false, u"WebDAV"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.server.displayName(), c.display) << c.server.address.toStdString();
        EXPECT_EQ(c.server.hostLabel(), c.host) << c.server.address.toStdString();
        EXPECT_EQ(c.server.isPlainHTTP(), c.plain) << c.server.address.toStdString();
        EXPECT_EQ(c.server.protocolLabel(), c.protocol) << c.server.address.toStdString();
    }
}

TEST(WebDAVServer, JsonKeepsEveryFieldAndRequiresEveryKey)
{
    const WebDAVServer server{u"https://h/d\"av"_s, u"üser"_s, u"/docs"_s, true};
    // The text is compared whole, so the order of the keys, the compact form and the unescaped
    // UTF-8 are fixed here too.
    EXPECT_EQ(server.toJsonText(),
              R"({"address":"https://h/d\"av","user":"üser","startPath":"/docs","trustsAnyCertificate":true})"_ba);
    EXPECT_EQ(WebDAVServer::fromJson(QJsonDocument::fromJson(server.toJsonText()).object()), server);
    EXPECT_EQ(WebDAVServer::fromJson(server.toJson()), server);
    // Equal servers must hash alike, or a lookup in a QHash or QSet would miss them.
    EXPECT_EQ(qHash(server), qHash(WebDAVServer(server)));

    // The first four texts each lack one key; the last two have a value of the wrong type, the
    // string "false" and the number 1. Nothing is filled in or converted, so each is refused.
    const QByteArray broken[] = {
        R"({"user":"","startPath":"","trustsAnyCertificate":false})",
        R"({"address":"h","startPath":"","trustsAnyCertificate":false})",
        R"({"address":"h","user":"","trustsAnyCertificate":false})",
        R"({"address":"h","user":"","startPath":""})",
        R"({"address":"h","user":"","startPath":"","trustsAnyCertificate":"false"})",
        R"({"address":1,"user":"","startPath":"","trustsAnyCertificate":false})",
    };
    for (const QByteArray& text : broken)
        EXPECT_FALSE(WebDAVServer::fromJson(QJsonDocument::fromJson(text).object())) << text.toStdString();
}

TEST(WebDAVRequests, ItemURLs)
{
    struct Case {
        QString address;
        QString path;
        bool isFolder;
        std::optional<QString> expected;
    };
    // The flag, not the path, decides on the trailing slash: "docs//a b.txt/" as a file loses its
    // own, and "/docs" as a folder gains one. Doubled slashes collapse. In an item name ?, #, ;
    // and % are escaped, since a bare ? or # would end the path, while an escape already in the
    // address is not escaped again.
    const Case cases[] = {
        {u"https://h/dav"_s, u"/docs/a b.txt"_s, false, u"https://h/dav/docs/a%20b.txt"_s},
        {u"https://h/dav/"_s, u"docs//a b.txt/"_s, false, u"https://h/dav/docs/a%20b.txt"_s},
        {u"https://h/dav"_s, u"/"_s, true, u"https://h/dav/"_s},
        {u"https://h/dav"_s, u"/docs"_s, true, u"https://h/dav/docs/"_s},
        {u"https://h"_s, u""_s, false, u"https://h/"_s},
        {u"https://h"_s, u"/x"_s, false, u"https://h/x"_s},
        {u"https://h/a%20b"_s, u"/c"_s, false, u"https://h/a%20b/c"_s},
        {u"https://h/dav"_s, u"/w?x#y;z%&'+=@:!$()*,"_s, false, u"https://h/dav/w%3Fx%23y%3Bz%25&'+=@:!$()*,"_s},
        {u"https://h/dav"_s, u"/Grüße \"q\"/-lead"_s, false, u"https://h/dav/Gr%C3%BC%C3%9Fe%20%22q%22/-lead"_s},
        {u"ftp://h"_s, u"/x"_s, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QUrl> url = WebDAVRequests::url(davSite(c.address), c.path, c.isFolder);
        EXPECT_EQ(url ? std::optional<QString>(url->toString(QUrl::FullyEncoded)) : std::nullopt, c.expected)
            << c.path.toStdString();
    }
}

TEST(WebDAVRequests, PropfindBodyByteForByte)
{
    const QByteArray body = WebDAVRequests::propfindBody();
    // The three properties asked for are the ones the listing is made from: kind, size and date. A
    // new one changes both the size and the text expected here.
    EXPECT_EQ(body.size(), 154);
    EXPECT_EQ(body,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/>"
              "<d:getcontentlength/><d:getlastmodified/></d:prop></d:propfind>"_ba);
}

TEST(WebDAVRequests, MethodsHeadersAndTimeouts)
{
    const WebDAVServer server = davSite(u"https://h/dav"_s);
    struct Case {
        std::optional<WebDAVRequest> request;
        QByteArray method;
        QString url;
        // In seconds; the check below multiplies by 1000, as transferTimeout() counts
        // milliseconds.
        int timeout;
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool hasBody;
    };
    // Folder requests address the item with a trailing slash, and a folder move has one on its
    // Destination too. Destination is a full, escaped URL: "/b#.txt" becomes b%23.txt. PUT shows
    // no body because its contents are handed over when it is sent.
    const Case cases[] = {
        {WebDAVRequests::propfind(server, u"/docs"_s), "PROPFIND", u"https://h/dav/docs/"_s, 30,
         {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}}, true},
        {WebDAVRequests::mkcol(server, u"/new"_s), "MKCOL", u"https://h/dav/new/"_s, 30, {}, false},
        {WebDAVRequests::move(server, u"/a"_s, u"/b c"_s, true), "MOVE", u"https://h/dav/a/"_s, 60,
         {{"Destination", "https://h/dav/b%20c/"}, {"Overwrite", "F"}}, false},
        {WebDAVRequests::move(server, u"/a.txt"_s, u"/b#.txt"_s, false), "MOVE", u"https://h/dav/a.txt"_s, 60,
         {{"Destination", "https://h/dav/b%23.txt"}, {"Overwrite", "F"}}, false},
        {WebDAVRequests::remove(server, u"/old"_s, true), "DELETE", u"https://h/dav/old/"_s, 60, {}, false},
        {WebDAVRequests::remove(server, u"/old.txt"_s, false), "DELETE", u"https://h/dav/old.txt"_s, 60, {}, false},
        {WebDAVRequests::get(server, u"/f"_s), "GET", u"https://h/dav/f"_s, 60, {}, false},
        {WebDAVRequests::put(server, u"/f"_s), "PUT", u"https://h/dav/f"_s, 60, {}, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.request) << c.method.toStdString();
        EXPECT_EQ(c.request->method, c.method);
        EXPECT_EQ(c.request->request.url().toString(QUrl::FullyEncoded), c.url);
        EXPECT_EQ(c.request->request.transferTimeout(), c.timeout * 1000) << c.method.toStdString();
        // The loop below looks only at the headers listed in the case, so the count is what
        // catches an extra one.
        EXPECT_EQ(c.request->request.rawHeaderList().size(), c.headers.size()) << c.method.toStdString();
        for (const auto& [name, value] : c.headers)
            EXPECT_EQ(c.request->request.rawHeader(name), value) << name.toStdString();
        EXPECT_EQ(c.request->body.isEmpty(), !c.hasBody);
    }

    const WebDAVServer unusable = davSite(u"ftp://h"_s);
    EXPECT_FALSE(WebDAVRequests::propfind(unusable, u"/"_s));
    EXPECT_FALSE(WebDAVRequests::move(unusable, u"/a"_s, u"/b"_s, false));
    EXPECT_FALSE(WebDAVRequests::make(unusable, u"/a"_s, false, "GET", 60));
}

TEST(WebDAVStatus, Messages)
{
    struct Case {
        int status;
        QString expected;
    };
    // 403 and 405 share one text. 413 and 418 have none of their own and get the general text with
    // the number put in.
    const Case cases[] = {
        {401, u"The user name or password was not accepted."_s},
        {403, u"The server does not allow this here."_s},
        {405, u"The server does not allow this here."_s},
        {404, u"The file is not on the server."_s},
        {409, u"The folder it goes into is not on the server."_s},
        {412, u"An item with that name already exists on the server."_s},
        {413, u"The server answered with error 413."_s},
        {423, u"The item is locked on the server."_s},
        {507, u"The server is out of space."_s},
        {418, u"The server answered with error 418."_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebDAVStatus::message(c.status), c.expected) << c.status;

    // The star marks each text that went through the lookup. The general text is looked up with
    // its %ld still in place and the number is filled in afterwards, so a translation may move it:
    // 418 gives "Fehler 418 vom Server."
    Localizer::setLookup([](const QString& key) {
        if (key == u"The server answered with error %ld.")
            return u"Fehler %ld vom Server."_s;
        // A plural variant this language does not give is no text of its own.
        return key.contains(u'#') ? key : QString(u"*"_s + key);
    });
    EXPECT_EQ(WebDAVStatus::message(418), u"Fehler 418 vom Server."_s);
    EXPECT_EQ(WebDAVStatus::message(507), u"*The server is out of space."_s);
    // The lookup outlives this test, so later tests in the same process would otherwise get
    // starred texts. The checks above are EXPECTs, which do not return early and skip this line.
    Localizer::setLookup(nullptr);
}
