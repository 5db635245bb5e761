// The About window's update check against a local HTTPS feed on 127.0.0.1,
// its certificate made here and trusted alone.
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"
#include "app/release/AboutView.h"
#include "app/release/AppVersion.h"
#include "app/release/VersionChecker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Drives the About window's update check through real HTTPS requests to a Python server started
// anew for each test. SetUp makes the key and certificate, starts the server, reads the port it
// prints and then overrides the app version and the URL opener, which TearDown puts back along
// with the feed. A test calls useFeed before it shows a view, waits in settles, then compares the
// row's text, the opened addresses or the server's request log.
class AboutViewIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here still runs TearDown, which is why that checks whether the server ever
        // started.
        if (QStandardPaths::findExecutable(u"openssl"_s).isEmpty() ||
            QStandardPaths::findExecutable(u"python3"_s).isEmpty())
            GTEST_SKIP() << "no openssl or python3";
        folder = TestHome::makeScratchFolder(u"feed"_s);
        QProcess openssl;
        openssl.setWorkingDirectory(folder);
        // The key stays unencrypted so that the server can load it without a passphrase. The
        // subjectAltName has to list the IP address, since the feed's URL names the host that way.
        openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s,
                                     u"key.pem"_s, u"-out"_s, u"cert.pem"_s, u"-days"_s, u"2"_s, u"-subj"_s,
                                     u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s});
        ASSERT_TRUE(openssl.waitForFinished(60000));
        ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();
        const QList<QSslCertificate> trusted = QSslCertificate::fromPath(folder + u"/cert.pem"_s);
        ASSERT_EQ(trusted.size(), 1);

        server.start(u"python3"_s, {QStringLiteral(VOREL_SOURCE_DIR "/tests/app/release/feed-server.py"),
                                    folder + u"/cert.pem"_s, folder + u"/key.pem"_s, logPath()});
        // The server's first output is its port, so waiting for it also shows that the server came
        // up. Text that is no number turns into 0 and fails the check below.
        ASSERT_TRUE(server.waitForReadyRead(20000)) << server.readAllStandardError().constData();
        port = server.readLine().trimmed().toInt();
        ASSERT_GT(port, 0);
        certificates = trusted;
        AppVersion::overrideShortVersion(u"1.2"_s);
        // The lambda holds this fixture's pointer, so it must be cleared before the fixture is
        // destroyed.
        AboutView::openURL = [this](const QUrl& url) { opened.append(url); };
    }

    void TearDown() override
    {
        VersionChecker::setFeed({});
        AboutView::openURL = {};
        AppVersion::overrideShortVersion(std::nullopt);
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    QString logPath() const { return folder + u"/requests.log"_s; }
    // Reads the whole log afresh, one line per request, so counts add up over a test. A log that
    // can't be opened counts as no requests.
    QStringList requests() const
    {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    void useFeed(int status, const QString& body)
    {
        QUrl url(u"https://127.0.0.1:%1/feed"_s.arg(port));
        QUrlQuery query;
        query.addQueryItem(u"status"_s, QString::number(status));
        // Encoded first, so that quotes, spaces or an ampersand in the body can't break up the
        // query; a space travels as %20.
        query.addQueryItem(u"body"_s, QString::fromUtf8(QUrl::toPercentEncoding(body)));
        url.setQuery(query);
        VersionChecker::setFeed(url, certificates);
    }

    // Runs the event loop while it waits, which the network reply needs. False means the time ran
    // out; with no check under way it returns true at once, so show the view first.
    static bool settles(const AboutView& view)
    {
        return QTest::qWaitFor([&] { return view.checker().state().kind != VersionChecker::Kind::checking; }, vorelWaitMilliseconds(20000));
    }

    QString folder;
    QProcess server;
    int port = 0;
    QList<QSslCertificate> certificates;
    QList<QUrl> opened;
};

// Both values go into the JSON unescaped, so they must not contain quotes or backslashes.
QString feedBody(const QString& version, const QString& url = u"https://vorel-ruduzova.org/download/latest"_s)
{
    return u"{\"version\": \"%1\", \"url\": \"%2\", \"notes\": \"Faster.\"}"_s.arg(version, url);
}

// Each answer of the feed gives its row: newer, the same (also with one more
// zero) and every kind of failure.
TEST_F(AboutViewIntegrationTest, EachFeedAnswerGivesItsRow)
{
    const QString available = u"Version 1.10 is available."_s;
    const QString latest = u"You have the latest version."_s;
    const QString failed = u"Could not check for the latest version."_s;
    // 1.10 beats 1.2 because its parts compare as numbers, 10 over 2, and the spaces around it are
    // ignored. The 9.0 rows would be newer, but the status, the plain http scheme or the foreign
    // host makes them fail.
    const struct {
        int status;
        QString body;
        QString row;
    } cases[] = {
        {200, feedBody(u" 1.10 "_s), available},
        {200, feedBody(u"1.2"_s), latest},
        {200, feedBody(u"1.2.0"_s), latest},
        {200, feedBody(u"1.1.9"_s), latest},
        {204, {}, failed},
        {304, {}, failed},
        {500, feedBody(u"9.0"_s), failed},
        {200, u"not json"_s, failed},
        {200, feedBody(u"9.0"_s, u"http://vorel-ruduzova.org/download"_s), failed},
        {200, feedBody(u"9.0"_s, u"https://elsewhere.example/download"_s), failed},
    };
    for (const auto& c : cases) {
        useFeed(c.status, c.body);
        AboutView view;
        view.show();
        EXPECT_EQ(view.statusText(), u"Checking for the latest version…"_s);
        ASSERT_TRUE(settles(view)) << c.body.toStdString();
        EXPECT_EQ(view.statusText(), c.row) << c.status << " " << c.body.toStdString();
    }
    const QStringList seen = requests();
    // One request per view shows that the failure rows, too, come from an answer and not from a
    // failed connection.
    ASSERT_EQ(seen.size(), int(std::size(cases)));
    for (const QString& line : seen)
        EXPECT_TRUE(line.endsWith(u"\tVorelRuduzova/1.2"_s)) << line.toStdString();
}

// "Download" opens the feed's address and leaves the row; "Check Now" asks
// the feed once more, through the checking row.
TEST_F(AboutViewIntegrationTest, DownloadOpensTheFeedsAddressAndCheckNowAsksAgain)
{
    useFeed(200, feedBody(u"2.0"_s, u"https://www.vorel-ruduzova.org/download/2.0"_s));
    AboutView view;
    view.show();
    ASSERT_TRUE(settles(view));
    ASSERT_NE(view.statusButton(), nullptr);
    EXPECT_EQ(view.statusButton()->text(), u"Download"_s);
    view.statusButton()->click();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(u"https://www.vorel-ruduzova.org/download/2.0"_s)}));
    EXPECT_EQ(view.checker().state().kind, VersionChecker::Kind::available);

    for (int status : {500, 200}) {
        useFeed(status, feedBody(u"1.2"_s));
        AboutView again;
        again.show();
        ASSERT_TRUE(settles(again));
        // Counted after the first check has settled, so the click alone adds to it: 2 becomes 3 in
        // the first round, 4 becomes 5 in the second.
        const int before = int(requests().size());
        ASSERT_NE(again.statusButton(), nullptr);
        EXPECT_EQ(again.statusButton()->text(), u"Check Now"_s);
        again.statusButton()->click();
        EXPECT_EQ(again.statusText(), u"Checking for the latest version…"_s);
        again.checker().check(); // a second press while checking starts nothing
        ASSERT_TRUE(settles(again));
        EXPECT_EQ(int(requests().size()), before + 1);
    }
}

} // namespace
