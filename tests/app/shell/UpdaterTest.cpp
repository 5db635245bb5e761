/*
 * Checks when the updater counts as configured and how it drives its update framework, using a
 * fake that records the calls it gets. The record lives in the test and outlasts the fake, which
 * the updater owns. Through it the test reads the counts and plays the framework's part by calling
 * the stored handler.
 */
#include "app/shell/Updater.h"

#include <QTest>

#include <thread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class FakeUpdateFramework final : public UpdateFramework {
public:
    struct Record {
        int starts = 0;
        int observers = 0;
        int checks = 0;
        bool automatic = false;
        std::function<void(bool)> canCheck;
    };
    // Keeps only a reference, so the record must outlive the updater that owns this fake.
    explicit FakeUpdateFramework(Record& record) : record_(record) {}
    void startUpdater() override { ++record_.starts; }
    void observeCanCheck(std::function<void(bool)> handler) override
    {
        ++record_.observers;
        record_.canCheck = std::move(handler);
        // Reports true during registration, so the handler has to be ready for a call before this
        // function returns.
        record_.canCheck(true);
    }
    void checkForUpdates() override { ++record_.checks; }
    bool automaticallyChecksForUpdates() const override { return record_.automatic; }
    void setAutomaticallyChecksForUpdates(bool checks) override { record_.automatic = checks; }

private:
    Record& record_;
};

} // namespace

TEST(UpdaterTest, ConfiguredOnlyWithAnHttpsFeedAndAKey)
{
    // Blanks around the feed are trimmed and a key of blanks counts as none. The scheme must be
    // lowercase "https".
    const struct {
        QString feed, key;
        bool configured;
    } cases[] = {
        {u"  https://example.org/feed.json\t"_s, u"KEY"_s, true},
        {u"http://example.org/feed.json"_s, u"KEY"_s, false},
        {u""_s, u"KEY"_s, false},
        {u"https://exa mple.org/%%"_s, u"KEY"_s, false},
        {u"example.org/feed.json"_s, u"KEY"_s, false},
        {u"HTTPS://example.org/feed.json"_s, u"KEY"_s, false},
        {u"https://example.org/feed.json"_s, u" \t "_s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Updater::isConfigured(c.feed, c.key), c.configured) << c.feed.toStdString();
    EXPECT_FALSE(Updater::shared().isConfigured()) << "our builds name no feed";
}

TEST(UpdaterTest, StartsOnceAndFollowsTheCanCheckFlag)
{
    FakeUpdateFramework::Record record;
    Updater unconfigured(std::make_unique<FakeUpdateFramework>(record), u""_s, u""_s);
    unconfigured.start();
    EXPECT_EQ(record.starts, 0);
    EXPECT_FALSE(unconfigured.canCheckForUpdates());

    Updater updater(std::make_unique<FakeUpdateFramework>(record), u"https://example.org/f"_s, u"K"_s);
    updater.start();
    updater.start();
    EXPECT_EQ(record.starts, 1);
    EXPECT_EQ(record.observers, 1);
    QTRY_VERIFY(updater.canCheckForUpdates());
    // Reports from another thread. The join ensures that the handler has returned, but the flag
    // may change only on a later event loop turn, hence the retrying check.
    std::thread([&] { record.canCheck(false); }).join();
    QTRY_VERIFY(!updater.canCheckForUpdates());

    updater.checkForUpdates();
    EXPECT_EQ(record.checks, 1);
    updater.setAutomaticChecks(true);
    EXPECT_TRUE(updater.automaticChecks());
}
