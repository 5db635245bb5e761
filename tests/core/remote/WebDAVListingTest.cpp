/*
 * Pins down how WebDAV answers become entries of a listing, using fixed texts and no server. Dates
 * are checked on their own; XML bodies go through responses() for the raw fields, through parse()
 * or read() for the children of a base URL, and through a Reader when they come in pieces. Faulty
 * XML must give no entries at all, while an odd field in well-formed XML loses only its own value.
 * Tests that expect a converted date call useIndiaTime() first, because the result depends on the
 * time zone of the process.
 */
#include "core/remote/HTTPDate.h"
#include "core/remote/WebDAVListing.h"

#include "RemotePrinters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

using namespace Qt::StringLiterals;
using Kind = RemoteEntry::Kind;

namespace {

RemoteEntry davItem(const QString& name, Kind kind, qint64 size, const QString& modified = {})
{
    return RemoteEntry{name, kind, size, modified, {}, {}, {}};
}

// Local time is India's (UTC+05:30, no summer time), so a shown date proves
// the conversion from GMT, minutes included.
void useIndiaTime()
{
    // The variable has to be set before tzset() reads it. The change lasts for the rest of the
    // process, since nothing sets the old zone back.
    qputenv("TZ", "Asia/Kolkata");
    tzset();
}

} // namespace

TEST(HTTPDate, ThreeForms)
{
    const QDateTime moment(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc());
    struct Case {
        QString text;
        std::optional<QDateTime> expected;
    };
    // The accepted texts up to the leap day name one moment in different ways: 09:49:37 at +0100
    // and 03:19:37 at GMT-05:30 are both 08:49:37 GMT. Case, outer white space and a one-digit day
    // do not matter, and the two-digit years 94 and 70 mean 1994 and 1970. Refused are days and
    // hours that do not exist, a missing or unknown zone, trailing text, and mixtures of two forms
    // such as a full weekday name before a date with spaces.
    const Case cases[] = {
        {u"Sun, 06 Nov 1994 08:49:37 GMT"_s, moment},
        {u" \tsun, 6 nov 1994 08:49:37 gmt\r\n"_s, moment},
        {u"Sun, 06 Nov 1994 09:49:37 +0100"_s, moment},
        {u"Sun, 06 Nov 1994 03:19:37 GMT-05:30"_s, moment},
        {u"Sun, 06 Nov 1994 08:49:37 UTC"_s, moment},
        {u"Sunday, 06-Nov-94 08:49:37 GMT"_s, moment},
        {u"Sun Nov  6 08:49:37 1994"_s, moment},
        {u"Sun Nov 06 08:49:37 1994"_s, moment},
        {u"Thu, 29 Feb 2024 23:59:59 GMT"_s, QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), QTimeZone::utc())},
        {u"Thursday, 01-Jan-70 00:00:00 GMT"_s, QDateTime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc())},
        {u"Sun, 31 Feb 1994 08:49:37 GMT"_s, std::nullopt},
        {u"Sun, 06 Nov 1994 24:49:37 GMT"_s, std::nullopt},
        {u"Sun, 06 Nov 1994 08:49:37"_s, std::nullopt},
        {u"Sun, 06 Nov 1994 08:49:37 GMT junk"_s, std::nullopt},
        {u"Sun, 06 Nov 1994 08:49:37 PST"_s, std::nullopt},
        {u"Sunday, 06 Nov 1994 08:49:37 GMT"_s, std::nullopt},
        {u"Sun Nov  6 08:49:37 1994 GMT"_s, std::nullopt},
        {u"2024-01-02T03:04:05Z"_s, std::nullopt},
        {u"yesterday"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTTPDate::parse(c.text), c.expected) << c.text.toStdString();
}

TEST(WebDAVListing, DisplayDates)
{
    useIndiaTime();
    // 08:49 GMT plus 5:30 is 14:19, and the seconds are dropped. In the next case 20:49 plus 5:30
    // passes midnight, so the day changes as well. A text that is no date is shown as it came.
    EXPECT_EQ(WebDAVListing::displayDate(u"Sun, 06 Nov 1994 08:49:37 GMT"_s), u"1994-11-06 14:19"_s);
    EXPECT_EQ(WebDAVListing::displayDate(u"Sun Nov  6 20:49:37 1994"_s), u"1994-11-07 02:19"_s);
    EXPECT_EQ(WebDAVListing::displayDate(u"yesterday"_s), u"yesterday"_s);
}

TEST(WebDAVListing, ChildrenOfTheListedFolder)
{
    useIndiaTime();
    // Seven responses, of which four are children. The folder itself, the response without an href
    // and the one ending in ".." give no entry. The first href of a response counts, with the
    // white space around it removed.
    const QByteArray body = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:" xmlns:x="urn:other">
  <D:response>
    <D:href>/dav/My%20Docs/</D:href>
    <D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>
      <D:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</D:getlastmodified></D:prop></D:propstat>
  </D:response>
  <D:response>
    <D:href>
      https://h/dav/My%20Docs/a%20b%23c.txt
    </D:href>
    <D:href>/ignored/second</D:href>
    <D:propstat><D:prop><D:resourcetype/>
      <D:getcontentlength>1234</D:getcontentlength>
      <D:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</D:getlastmodified></D:prop></D:propstat>
  </D:response>
  <D:response>
    <D:href>/dav/My%20Docs/Sub/</D:href>
    <D:propstat><D:prop><D:resourcetype><x:collection/></D:resourcetype>
      <D:getcontentlength>4096</D:getcontentlength></D:prop></D:propstat>
  </D:response>
  <response xmlns="urn:any">
    <href>/dav/My%20Docs/Gr%C3%BC%C3%9Fe &amp; more</href>
    <getcontentlength>12k</getcontentlength>
    <getlastmodified>last week</getlastmodified>
  </response>
  <D:response><D:propstat/></D:response>
  <D:response><D:href>/dav/My%20Docs/..</D:href></D:response>
  <D:response><D:href>/dav/My Docs/raw name</D:href></D:response>
</D:multistatus>)"_ba;
    // Elements are matched by local name whatever their namespace: x:collection makes Sub a
    // folder, and the response in urn:any is read like the others. Sub gets size 0 in spite of its
    // 4096, and "12k" is no number and gives 0 too.
    const QList<RemoteEntry> expected{
        davItem(u"a b#c.txt"_s, Kind::file, 1234, u"1994-11-06 14:19"_s),
        davItem(u"Sub"_s, Kind::folder, 0),
        davItem(u"Grüße & more"_s, Kind::file, 0, u"last week"_s),
        davItem(u"raw name"_s, Kind::file, 0),
    };
    // The folder has to recognise itself in its own listing whether the base ends in no slash, one
    // or several.
    for (const QUrl& base : {QUrl(u"https://h/dav/My%20Docs/"_s), QUrl(u"https://h/dav/My%20Docs"_s),
                             QUrl(u"https://h/dav/My%20Docs///"_s)})
        EXPECT_EQ(WebDAVListing::parse(body, base), expected) << base.toString().toStdString();
}

// A name whose bytes are not UTF-8 would decode to another name: left out,
// and named as it decodes.
TEST(WebDAVListing, NamesThatAreNotUTF8AreLeftOut)
{
    const QByteArray body = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:">
  <D:response><D:href>/dav/caf%E9.txt</D:href></D:response>
  <D:response><D:href>/dav/bad%FF%FE/</D:href>
    <D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop></D:propstat></D:response>
  <D:response><D:href>/dav/caf%C3%A9.txt</D:href></D:response>
</D:multistatus>)"_ba;
    // read() returns the entries together with the names it left out. Each invalid byte becomes
    // one U+FFFD, so bad%FF%FE ends in two of them, and the slash of the folder is not part of the
    // name.
    EXPECT_EQ(WebDAVListing::read(body, QUrl(u"https://h/dav/"_s)),
              (WebDAVListing::Listing{{davItem(u"café.txt"_s, Kind::file, 0)},
                                      {u"caf\uFFFD.txt"_s, u"bad\uFFFD\uFFFD"_s}}));
}

TEST(WebDAVListing, ResponsesAsRead)
{
    // The href outside a response must not leak into the first one. The 20-digit length does not
    // fit into 64 bits and becomes 0, and a date of blanks counts as none.
    const QByteArray body = R"(<multistatus xmlns="DAV:"><href>/outside</href>
<response><href>/a</href><resourcetype><collection/></resourcetype><getcontentlength> 7 </getcontentlength></response>
<response><getcontentlength>99999999999999999999</getcontentlength><getlastmodified>  </getlastmodified></response>
</multistatus>)"_ba;
    const std::optional<QList<WebDAVListing::Response>> read = WebDAVListing::responses(body);
    ASSERT_TRUE(read);
    // Without a base URL nothing is filtered, so the response that has no href stays in the list,
    // with an empty optional in its place.
    const QList<WebDAVListing::Response> expected{{u"/a"_s, true, 7, std::nullopt},
                                                  {std::nullopt, false, 0, std::nullopt}};
    EXPECT_EQ(*read, expected);
}

TEST(WebDAVListing, MalformedBodiesGiveNothing)
{
    const QUrl base(u"https://h/dav/"_s);
    const QByteArray bodies[] = {
        "",
        "not xml at all",
        // A whole response before the fault still gives nothing.
        "<multistatus xmlns='DAV:'><response><href>/dav/a</href></response><response>",
        "<multistatus xmlns='DAV:'><response><href>/dav/a</href></response></multistatus><extra/>",
        "<d:multistatus><d:response><d:href>/dav/a</d:href></d:response></d:multistatus>",
    };
    for (const QByteArray& body : bodies)
        EXPECT_TRUE(WebDAVListing::parse(body, base).isEmpty()) << body.toStdString();
    // parse() gives an empty list for a broken body and for an empty folder alike; responses()
    // tells them apart by returning no value.
    EXPECT_FALSE(WebDAVListing::responses("<a><b></a>"));
}

// Names as they come out of hrefs with and without escapes, queries,
// fragments and hosts: the same rule decides a name however it was sent.
TEST(WebDAVListing, NamesOfEveryFormOfHref)
{
    struct Case {
        QByteArray href;
        QString name;
    };
    // A query or fragment is cut off before escapes are decoded: "q?x=1" gives q, but "x%3Fy"
    // keeps its question mark. The scheme need not match the base, as the http href shows. A
    // trailing slash alone does not make a folder, so "sub//" is listed as a file.
    const Case cases[] = {
        {"/dav/a!$&amp;'()*+,;=:@b-_.~Z9.txt", u"a!$&'()*+,;=:@b-_.~Z9.txt"_s},
        {"/dav/a%21%24%26b", u"a!$&b"_s},
        {"/dav/x%3Fy", u"x?y"_s},
        {"/dav/q?x=1", u"q"_s},
        {"/dav/r#frag", u"r"_s},
        {"/dav/%41b", u"Ab"_s},
        {"/dav/sp ace", u"sp ace"_s},
        {"/dav/[v]", u"[v]"_s},
        {"//h/dav/host", u"host"_s},
        {"http://h/dav/abs", u"abs"_s},
        {"/dav/caf%C3%A9", u"café"_s},
        {"/dav/café", u"café"_s},
        {"/dav/sub//", u"sub"_s},
    };
    for (const Case& c : cases) {
        const QByteArray body = "<multistatus xmlns='DAV:'><response><href>" + c.href
            + "</href></response></multistatus>";
        EXPECT_EQ(WebDAVListing::parse(body, QUrl(u"https://h/dav/"_s)),
                  (QList<RemoteEntry>{davItem(c.name, Kind::file, 0)}))
            << c.href.toStdString();
    }
}

// An answer read piece by piece, cut anywhere (inside a tag, an escape or
// a character of several bytes), gives what the whole answer gives.
TEST(WebDAVListing, PiecesGiveWhatTheWholeAnswerGives)
{
    useIndiaTime();
    const QByteArray body = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:">
<D:response><D:href>/dav/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop></D:propstat></D:response>
<D:response><D:href>/dav/Gr%C3%BC%C3%9Fe</D:href><D:propstat><D:prop><D:resourcetype/>
<D:getcontentlength>12</D:getcontentlength><D:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</D:getlastmodified></D:prop></D:propstat></D:response>
<D:response><D:href>/dav/日本 &amp; more</D:href><D:propstat><D:prop><D:resourcetype/>
<D:getcontentlength>7</D:getcontentlength><D:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</D:getlastmodified></D:prop></D:propstat></D:response>
<D:response><D:href><![CDATA[/dav/kept]]></D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>
<D:getlastmodified>Mon, 07 Nov 1994 08:49:37 GMT</D:getlastmodified></D:prop></D:propstat></D:response>
</D:multistatus>)"_ba;
    const QList<RemoteEntry> expected{
        davItem(u"Grüße"_s, Kind::file, 12, u"1994-11-06 14:19"_s),
        davItem(u"日本 & more"_s, Kind::file, 7, u"1994-11-06 14:19"_s),
        davItem(u"kept"_s, Kind::folder, 0, u"1994-11-07 14:19"_s),
    };
    const QUrl base(u"https://h/dav/"_s);
    // The whole body is checked first, so a failure in the loop below can only come from the
    // cutting.
    ASSERT_EQ(WebDAVListing::parse(body, base), expected);
    const QByteArrayView whole(body);
    // Both pieces hold at least one byte, and each cut gets new readers because a reader keeps
    // what it has been given.
    for (qsizetype cut = 1; cut < body.size(); ++cut) {
        WebDAVListing::Reader reader(base);
        reader.add(whole.first(cut));
        reader.add(whole.sliced(cut));
        ASSERT_EQ(reader.entries(), expected) << "cut at " << cut;
        // Asked for the listing order, the same entries come sorted.
        WebDAVListing::Reader sorting(base, WebDAVListing::Order::listing);
        sorting.add(whole.first(cut));
        sorting.add(whole.sliced(cut));
        ASSERT_EQ(sorting.entries(), RemoteEntry::sortForListing(expected)) << "cut at " << cut;
    }
    // A reader without a base is asked for responses() rather than entries, so the folder's own
    // response is compared as well.
    WebDAVListing::Reader byteByByte;
    for (qsizetype at = 0; at < body.size(); ++at)
        byteByByte.add(whole.sliced(at, 1));
    const std::optional<QList<WebDAVListing::Response>> read = byteByByte.responses();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, *WebDAVListing::responses(body));

    // A fault in a later piece still gives nothing.
    WebDAVListing::Reader faulty(base);
    // The last 20 bytes are the closing multistatus tag, the line break before it and "se>" of the
    // last response tag. The input therefore breaks off inside a tag, and what follows makes it
    // malformed after three complete responses.
    faulty.add(whole.first(body.size() - 20));
    faulty.add("</D:response><oops>");
    EXPECT_TRUE(faulty.entries().isEmpty());
}
