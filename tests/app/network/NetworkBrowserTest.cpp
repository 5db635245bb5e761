/*
 * Checks the browser for computers on the network in three parts: turning an address into the host
 * text of a URL, merging the names reported per service into one sorted list, and behaviour when
 * the system bus can't be reached. The merging test feeds names straight in through update,
 * whereas the last test runs a search and a lookup with waits for their end. The tests share one
 * process-wide browser, so the fixture has to empty its names before a test counts computers or
 * changes.
 */
#include "app/network/NetworkBrowser.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>

using namespace Qt::StringLiterals;

using Service = NetworkBrowser::Service;

// The process's one browser: each case starts with no computers found.
class NetworkBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const Service service : NetworkBrowser::allServices())
            NetworkBrowser::shared().update(service, {});
    }
};

TEST_F(NetworkBrowserTest, HostTextsForAddresses)
{
    // An IPv6 host goes in brackets, and the percent sign before its zone is written as %25, as a
    // URL needs. The link-local fe80 address takes its zone from the interface name, or keeps the
    // one it already carries (eth1). For 2001:db8::7 the interface eth0 is dropped. Another family
    // or an empty address gives no host.
    const struct {
        int family;
        QString address;
        QString interfaceName;
        std::optional<QString> host;
    } cases[] = {
        {AF_INET, u"192.168.1.20"_s, u"eth0"_s, u"192.168.1.20"_s},
        {AF_INET6, u"fe80::1c2:3ff:fe44:5566"_s, u"en0"_s, u"[fe80::1c2:3ff:fe44:5566%25en0]"_s},
        {AF_INET6, u"fe80::1%eth1"_s, u""_s, u"[fe80::1%25eth1]"_s},
        {AF_INET6, u"2001:db8::7"_s, u"eth0"_s, u"[2001:db8::7]"_s},
        {AF_UNIX, u"/tmp/x"_s, u""_s, std::nullopt},
        {AF_INET, u""_s, u""_s, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkBrowser::hostText(c.family, c.address, c.interfaceName), c.host) << c.address.toStdString();
}

TEST_F(NetworkBrowserTest, ServicesMergeIntoComputersInNameOrder)
{
    NetworkBrowser& browser = NetworkBrowser::shared();
    int changes = 0;
    QObject listener; // the connection ends with the test, not with the process
    QObject::connect(&browser, &NetworkBrowser::computersChanged, &listener, [&] { ++changes; });
    browser.update(Service::smb, {u"studio 10"_s, u"Studio 9"_s, u"archive"_s});
    browser.update(Service::afp, {u"Studio 9"_s, u"studio 9"_s});
    const QList<NetworkBrowser::Computer> merged = {
        {u"archive"_s, {Service::smb}},
        {u"Studio 9"_s, {Service::smb, Service::afp}},
        {u"studio 9"_s, {Service::afp}}, // a name that differs at all is another computer
        {u"studio 10"_s, {Service::smb}},
    };
    // Names sort without regard to case and by the value of their digits, so 9 comes before 10.
    // The two spellings of Studio 9 may come in either order, which is why positions 1 and 2 are
    // checked together.
    QList<NetworkBrowser::Computer> computers = browser.computers();
    ASSERT_EQ(computers.size(), 4);
    EXPECT_EQ(computers.at(0), merged.at(0));
    EXPECT_EQ(computers.at(3), merged.at(3));
    EXPECT_TRUE(computers.contains(merged.at(1)) && computers.contains(merged.at(2)));
    EXPECT_EQ(changes, 2);

    browser.update(Service::afp, {u"Studio 9"_s, u"studio 9"_s});
    EXPECT_EQ(changes, 2) << "the same names change nothing";
    // An update replaces that service's whole set of names. Studio 9 stays because smb still
    // reports it, while studio 9 had afp alone and goes, taking the list from four to three.
    browser.update(Service::afp, {});
    EXPECT_EQ(browser.computers().at(1), (NetworkBrowser::Computer{u"Studio 9"_s, {Service::smb}}));
    EXPECT_EQ(browser.computers().size(), 3);
}

TEST_F(NetworkBrowserTest, WithoutADaemonThereIsAProblem)
{
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QFile::encodeName(u"unix:path="_s + TestHome::path() + u"/no-bus"_s));
    NetworkBrowser::delays().searchWindowMs = 100;
    NetworkBrowser& browser = NetworkBrowser::shared();
    browser.start();
    // The problem is known right after start, yet the search still counts as running until its
    // window of 100 ms ends.
    EXPECT_TRUE(browser.isSearching());
    ASSERT_TRUE(browser.problem().has_value());
    EXPECT_TRUE(browser.problem()->startsWith(u"Could not look for computers on the network ("_s))
        << browser.problem()->toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !browser.isSearching(); }, vorelWaitMilliseconds(5000)));
    EXPECT_TRUE(browser.computers().isEmpty());

    // The outer optional tells whether the callback has run, the inner one holds its answer, so
    // "no host found" can be told from "not answered yet".
    std::optional<std::optional<QString>> resolved;
    browser.resolve(u"anyone"_s, Service::smb, [&](std::optional<QString> host) { resolved = host; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return resolved.has_value(); }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(*resolved, std::nullopt);
}
