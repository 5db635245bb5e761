/*
 * Checks the values and argument lists that a curl run against an FTP or FTPS site is built from,
 * without starting curl or reaching a server. The first tests cover the site itself: ports,
 * labels, the JSON form and equality. The others compare login text, options and addresses with
 * exact expected strings, so a reordered option fails as surely as a missing one. Input that
 * cannot be carried whole, such as a NUL in a password or a line break in a command, must give no
 * result at all instead of a shortened one.
 */
#include "core/remote/FTPCommands.h"
#include "core/remote/FTPServer.h"

#include "tests/support/QtPrinters.h"

#include "core/platform/JsonText.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Security = FTPServer::Security;

namespace {

// Leaving out the port lets the server choose the one that goes with its security: 990 for
// implicit TLS, 21 for the other two.
FTPServer ftpSite(Security security, std::optional<int> port = std::nullopt, bool trusts = false,
                  const QString& host = u"nas.local"_s, const QString& user = u"admin"_s)
{
    return FTPServer(host, port, user, security, u"/"_s, trusts);
}

} // namespace

TEST(FTPServer, PortsAndLabels)
{
    struct Case {
        FTPServer server;
        int port;
        QString label;
        QString protocol;
    };
    const Case cases[] = {
        {ftpSite(Security::implicitTLS), 990, u"admin@nas.local"_s, u"FTPS"_s},
        {ftpSite(Security::explicitTLS), 21, u"admin@nas.local"_s, u"FTPS"_s},
        {ftpSite(Security::plain), 21, u"admin@nas.local"_s, u"FTP"_s},
        {ftpSite(Security::implicitTLS, 21), 21, u"admin@nas.local:21"_s, u"FTPS"_s},
        {ftpSite(Security::explicitTLS, 990), 990, u"admin@nas.local:990"_s, u"FTPS"_s},
        {ftpSite(Security::plain, 2121, false, u"h"_s, {}), 2121, u"h:2121"_s, u"FTP"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.server.port, c.port);
        EXPECT_EQ(c.server.displayName(), c.label);
        EXPECT_EQ(c.server.protocolName(), c.protocol);
    }
}

// These strings are the values of the JSON "security" key, so changing one would make text written
// before unreadable. Reading them back is case-sensitive, and an unknown or empty string gives
// nothing, not a default.
TEST(FTPServer, SecurityRawValues)
{
    EXPECT_EQ(FTPServer::allSecurities(), (QList<Security>{Security::explicitTLS, Security::implicitTLS, Security::plain}));
    for (Security security : FTPServer::allSecurities())
        EXPECT_EQ(FTPServer::securityFromString(FTPServer::toString(security)), security);
    EXPECT_EQ(FTPServer::toString(Security::implicitTLS), u"implicitTLS"_s);
    EXPECT_FALSE(FTPServer::securityFromString(u"ExplicitTLS"));
    EXPECT_FALSE(FTPServer::securityFromString(u""));
}

TEST(FTPServer, JsonKeepsEveryFieldAndRequiresEveryKey)
{
    const FTPServer server(u"h\"ost"_s, 2121, u"üser"_s, Security::implicitTLS, u"/srv/it's"_s, true);
    // The whole text is compared, so key order, the lack of blanks and "ü" as plain UTF-8 all
    // count. In the raw string the backslash before the quote is part of the JSON.
    EXPECT_EQ(server.toJsonText(),
              R"({"host":"h\"ost","port":2121,"user":"üser","security":"implicitTLS","startPath":"/srv/it's","trustsAnyCertificate":true})"_ba);
    EXPECT_EQ(FTPServer::fromJson(QJsonDocument::fromJson(server.toJsonText()).object()), server);
    EXPECT_EQ(FTPServer::fromJson(server.toJson()), server);
    // A leading U+FEFF doubles as a byte order mark, which a reader may swallow at the start of
    // text. Here it belongs to the host and must survive the round trip.
    const FTPServer marked(QChar(0xFEFF) + u"host"_s, 21, {}, Security::plain, {}, false);
    EXPECT_EQ(FTPServer::fromJson(JsonText::parse(marked.toJsonText()).object()), marked);

    // The first six texts each lack one key, in the order host, port, user, security, startPath,
    // trustsAnyCertificate. The last four have every key but one unusable value: an unknown
    // security, a port as a string, a port with a fraction, and a number for a boolean. The empty
    // user and start path are not what fails them, since the server above is read back with both
    // empty.
    const QByteArray broken[] = {
        R"({"port":21,"user":"","security":"plain","startPath":"","trustsAnyCertificate":false})",
        R"({"host":"h","user":"","security":"plain","startPath":"","trustsAnyCertificate":false})",
        R"({"host":"h","port":21,"security":"plain","startPath":"","trustsAnyCertificate":false})",
        R"({"host":"h","port":21,"user":"","startPath":"","trustsAnyCertificate":false})",
        R"({"host":"h","port":21,"user":"","security":"plain","trustsAnyCertificate":false})",
        R"({"host":"h","port":21,"user":"","security":"plain","startPath":""})",
        R"({"host":"h","port":21,"user":"","security":"tls","startPath":"","trustsAnyCertificate":false})",
        R"({"host":"h","port":"21","user":"","security":"plain","startPath":"","trustsAnyCertificate":false})",
        R"({"host":"h","port":21.5,"user":"","security":"plain","startPath":"","trustsAnyCertificate":false})",
        R"({"host":"h","port":21,"user":"","security":"plain","startPath":"","trustsAnyCertificate":1})",
    };
    // Each text must stay valid JSON: a typo would parse to an empty object, and the refusal would
    // then pass for the wrong reason.
    for (const QByteArray& text : broken)
        EXPECT_FALSE(FTPServer::fromJson(QJsonDocument::fromJson(text).object())) << text.toStdString();
}

TEST(FTPServer, EqualServersHashAlike)
{
    const FTPServer a = ftpSite(Security::plain);
    FTPServer b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Trust alone sets two servers apart. Their hashes are not compared here, because unequal
    // values may share one.
    b.trustsAnyCertificate = true;
    EXPECT_NE(a, b);
}

// An empty password still leaves the colon in place, since curl asks for a password when the user
// value has none.
TEST(FTPCommands, ConfigText)
{
    struct Case {
        QString user;
        QString password;
        QString expected;
    };
    const Case cases[] = {
        {u"admin"_s, u"secret"_s, u"user = \"admin:secret\"\n"_s},
        {{}, u"pw"_s, u"user = \"anonymous:pw\"\n"_s},
        {u"admin"_s, {}, u"user = \"admin:\"\n"_s},
        // The backslash is doubled first, so the one added before the quote stays single.
        {u"a"_s, u"x\\y\"z"_s, u"user = \"a:x\\\\y\\\"z\"\n"_s},
        // Line breaks and tabs stay inside the quoted value: no second directive.
        {u"a"_s, u"pw\nurl = \"file:///etc/hostname\""_s,
         u"user = \"a:pw\\nurl = \\\"file:///etc/hostname\\\"\"\n"_s},
        {u"a\r"_s, u"\t"_s, u"user = \"a\\r:\\t\"\n"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FTPCommands::configText(c.user, c.password), c.expected) << c.password.toStdString();

    // The literal keeps its length, so this password really holds three characters with the NUL in
    // the middle. The user is checked in the same way below.
    EXPECT_FALSE(FTPCommands::configText(u"a"_s, u"p\0w"_s));
    EXPECT_FALSE(FTPCommands::configText(QString(u'\0'), u"pw"_s));
}

TEST(FTPCommands, BaseAndProgressArguments)
{
    // "-q" has to come first, because curl skips its default configuration file only when that is
    // the first argument.
    const QStringList base{u"-q"_s,          u"-sS"_s,                u"-K"_s,  u"-"_s,
                           u"--ftp-pasv"_s, u"--connect-timeout"_s, u"15"_s, u"--globoff"_s};
    struct Case {
        FTPServer server;
        QStringList extra;
    };
    // Explicit TLS begins on an unencrypted connection, so "--ssl-reqd" makes curl fail if the
    // server will not switch. Implicit TLS needs no option, as its address starts with "ftps".
    // "-k" follows the trust flag alone, even on a plain site.
    const Case cases[] = {
        {ftpSite(Security::explicitTLS), {u"--ssl-reqd"_s}},
        {ftpSite(Security::explicitTLS, std::nullopt, true), {u"--ssl-reqd"_s, u"-k"_s}},
        {ftpSite(Security::implicitTLS), {}},
        {ftpSite(Security::implicitTLS, std::nullopt, true), {u"-k"_s}},
        {ftpSite(Security::plain, std::nullopt, true), {u"-k"_s}},
    };
    for (const Case& c : cases) {
        const QStringList arguments = FTPCommands::baseArguments(c.server);
        EXPECT_EQ(arguments, base + c.extra);
        QStringList progress = arguments;
        // Slot 1 holds "-sS", whose silence would hide the bar. It is the one argument that
        // differs between the two lists, so this line depends on its position.
        progress[1] = u"--progress-bar"_s;
        EXPECT_EQ(FTPCommands::progressArguments(c.server), progress);
    }
}

TEST(FTPCommands, Addresses)
{
    struct Case {
        FTPServer server;
        QString path;
        bool isFolder;
        QString expected;
    };
    // Runs of slashes shrink to one, and the final slash depends on the folder flag, not on the
    // path: "//a///b.txt/" as a file ends in "/a/b.txt", while "/docs" as a folder ends in
    // "/docs/". Characters with a meaning in an address, such as "#" and "?", are percent-encoded,
    // and other text goes byte by byte as UTF-8, so "ü" becomes "%C3%BC". An IPv6 host gets
    // brackets once, whether or not it came with them.
    const Case cases[] = {
        {ftpSite(Security::plain), u"/a/b.txt"_s, false, u"ftp://nas.local:21/a/b.txt"_s},
        {ftpSite(Security::plain), u"//a///b.txt/"_s, false, u"ftp://nas.local:21/a/b.txt"_s},
        {ftpSite(Security::implicitTLS), u"/docs"_s, true, u"ftps://nas.local:990/docs/"_s},
        {ftpSite(Security::explicitTLS), u"/docs/"_s, true, u"ftp://nas.local:21/docs/"_s},
        {ftpSite(Security::plain), {}, true, u"ftp://nas.local:21/"_s},
        {ftpSite(Security::plain), {}, false, u"ftp://nas.local:21/"_s},
        {ftpSite(Security::plain), u"/a b#c;d?e%f"_s, false, u"ftp://nas.local:21/a%20b%23c%3Bd%3Fe%25f"_s},
        {ftpSite(Security::plain), u"/-o x/Grüße"_s, false, u"ftp://nas.local:21/-o%20x/Gr%C3%BC%C3%9Fe"_s},
        {ftpSite(Security::plain), u"/!$&'()*+,=:@~._-"_s, false, u"ftp://nas.local:21/!$&'()*+,=:@~._-"_s},
        {ftpSite(Security::plain), u"/{a}[b]\"\\"_s, false, u"ftp://nas.local:21/%7Ba%7D%5Bb%5D%22%5C"_s},
        {ftpSite(Security::plain, 2121, false, u"fe80::1"_s), u"/x"_s, false, u"ftp://[fe80::1]:2121/x"_s},
        {ftpSite(Security::plain, 2121, false, u"[fe80::1]"_s), u"/x"_s, false, u"ftp://[fe80::1]:2121/x"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FTPCommands::url(c.server, c.path, c.isFolder), c.expected) << c.path.toStdString();
}

TEST(FTPCommands, OperationLists)
{
    const FTPServer server = ftpSite(Security::explicitTLS);
    // Both option lists come from the functions checked above, so this test fixes only what each
    // operation adds after them.
    const QStringList base = FTPCommands::baseArguments(server);
    const QStringList progress = FTPCommands::progressArguments(server);

    const QStringList list = FTPCommands::listArguments(server, u"/docs"_s);
    EXPECT_EQ(list, base + QStringList{u"ftp://nas.local:21/docs/"_s});
    // The local path is an argument of its own and stays as it is, blank included; only the
    // address is encoded.
    const QStringList download = FTPCommands::downloadArguments(server, u"/docs/-o x"_s, u"/tmp/-o x"_s);
    EXPECT_EQ(download, progress + QStringList({u"-o"_s, u"/tmp/-o x"_s, u"ftp://nas.local:21/docs/-o%20x"_s}));
    const QStringList upload = FTPCommands::uploadArguments(server, u"/tmp/a.txt"_s, u"/new/a.txt"_s);
    EXPECT_EQ(upload, progress + QStringList({u"--ftp-create-dirs"_s, u"-T"_s, u"/tmp/a.txt"_s,
                                              u"ftp://nas.local:21/new/a.txt"_s}));
    // Each command gets its own "-Q" and the order is kept, since a server accepts RNTO only
    // straight after RNFR.
    const std::optional<QStringList> rename =
        FTPCommands::quoteArguments(server, {u"RNFR /docs/a"_s, u"RNTO /docs/b"_s}, u"/docs"_s);
    const QStringList renameTail{u"-Q"_s, u"RNFR /docs/a"_s, u"-Q"_s, u"RNTO /docs/b"_s, u"ftp://nas.local:21/docs/"_s};
    EXPECT_EQ(rename, base + renameTail);
    // The rename after an upload rides on the upload's run, sent once the file is there.
    const std::optional<QStringList> staged = FTPCommands::uploadThenQuoteArguments(
        server, u"/tmp/a.txt"_s, u"/new/.a.txt.part"_s, {u"RNFR /new/.a.txt.part"_s, u"RNTO /new/a.txt"_s});
    // The dash put before each command tells curl to send it after the transfer. A bare "RNFR
    // /new/.a.txt.part" would go out first and name a file not yet uploaded.
    EXPECT_EQ(staged, progress + QStringList({u"--ftp-create-dirs"_s, u"-T"_s, u"/tmp/a.txt"_s, u"-Q"_s,
                                              u"-RNFR /new/.a.txt.part"_s, u"-Q"_s, u"-RNTO /new/a.txt"_s,
                                              u"ftp://nas.local:21/new/.a.txt.part"_s}));
}

TEST(FTPCommands, CommandsWithLineBreaksBuildNothing)
{
    const FTPServer server = ftpSite(Security::plain);
    // NUL would end the argument early: "DELE /keep\0.tmp" would delete "/keep".
    for (const QString& name : {u"b\n"_s, u"b\rDELE /x"_s, u"\nb"_s, QString(u"keep"_s + QChar(0) + u".tmp"_s)}) {
        // A line break ends an FTP command, so "b\rDELE /x" could carry a second one. One bad
        // command refuses the whole list, which keeps the good RNFR from being sent alone.
        EXPECT_FALSE(FTPCommands::quoteArguments(server, {u"RNFR /a"_s, u"RNTO /"_s + name}, u"/"_s));
        EXPECT_FALSE(
            FTPCommands::uploadThenQuoteArguments(server, u"/tmp/a"_s, u"/a"_s, {u"RNFR /a"_s, u"RNTO /"_s + name}));
    }
    // A tab does not end a command, so the name is accepted: the refusal must not spread to every
    // control character.
    EXPECT_TRUE(FTPCommands::quoteArguments(server, {u"MKD /a\tb"_s}, u"/"_s));
}
