/*
 * Checks the value type that describes an sftp server: the text it gives for connecting and for
 * display, its JSON form in both directions, and its equality with the matching hash. The last
 * test covers the small predicate that tells whether a text holds a line break.
 */
#include "core/remote/LineBreak.h"
#include "core/remote/SFTPServer.h"

#include "tests/support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(SFTPServer, DestinationAndLabel)
{
    struct Case {
        SFTPServer server;
        QString destination;
        QString label;
    };
    // The port shows only in the label, and only when it is not 22. An empty user drops the "@"
    // too, and spaces around a host are kept.
    const Case cases[] = {
        {{u"example.org"_s, u"admin"_s, 22, {}}, u"admin@example.org"_s, u"admin@example.org"_s},
        {{u"example.org"_s, u"admin"_s, 2222, {}}, u"admin@example.org"_s, u"admin@example.org:2222"_s},
        {{u"example.org"_s, {}, 22, u"/srv"_s}, u"example.org"_s, u"example.org"_s},
        {{u" host "_s, {}, 22, {}}, u" host "_s, u" host "_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.server.destination(), c.destination);
        EXPECT_EQ(c.server.displayName(), c.label);
    }
}

TEST(SFTPServer, JsonKeepsEveryFieldAndRequiresEveryKey)
{
    const SFTPServer server{u"h\"ost"_s, u"üser"_s, 2200, u"/srv/it's"_s};
    // The exact bytes matter here, key order included: QJsonObject sorts its keys, which would put
    // port before user.
    EXPECT_EQ(server.toJsonText(), R"({"host":"h\"ost","user":"üser","port":2200,"startPath":"/srv/it's"})"_ba);
    EXPECT_EQ(SFTPServer::fromJson(QJsonDocument::fromJson(server.toJsonText()).object()), server);
    EXPECT_EQ(SFTPServer::fromJson(server.toJson()), server);

    // The first four each lack one key. The others have a wrong type, a fraction, a number beyond
    // any port, or no object at all.
    const QByteArray broken[] = {
        R"({"user":"u","port":22,"startPath":""})",
        R"({"host":"h","port":22,"startPath":""})",
        R"({"host":"h","user":"u","startPath":""})",
        R"({"host":"h","user":"u","port":22})",
        R"({"host":"h","user":"u","port":"22","startPath":""})",
        R"({"host":"h","user":"u","port":22.5,"startPath":""})",
        R"({"host":"h","user":"u","port":1e300,"startPath":""})",
        R"({"host":1,"user":"u","port":22,"startPath":""})",
        R"(["h","u",22,""])",
    };
    for (const QByteArray& text : broken) {
        const QJsonDocument document = QJsonDocument::fromJson(text);
        // Calling object() on an array document gives an empty object, which would only repeat the
        // missing key cases.
        const QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        EXPECT_FALSE(SFTPServer::fromJson(value)) << text.toStdString();
    }
}

TEST(SFTPServer, EqualServersHashAlike)
{
    const SFTPServer a{u"h"_s, u"u"_s, 22, u"/"_s};
    SFTPServer b = a;
    EXPECT_EQ(qHash(a), qHash(b));
    b.startPath = u"/x"_s;
    EXPECT_NE(a, b);
}

TEST(LineBreak, OnlyLineFeedAndCarriageReturnCount)
{
    struct Case {
        QString text;
        bool expected;
    };
    // Other separators, such as U+2028 or a vertical tab, do not count here, although
    // SFTPProgressParser::parseAll splits at them.
    const Case cases[] = {
        {u""_s, false},          {u"plain name"_s, false}, {u"a\nb"_s, true},   {u"end\r"_s, true},
        {u"\u2028sep"_s, false}, {u"tab\tv\vf\f"_s, false}, {QString(u'\0'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(containsLineBreak(c.text), c.expected) << c.text.toStdString();
}
