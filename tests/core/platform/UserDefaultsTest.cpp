/*
 * Checks a settings store that keeps typed values in a JSON file, by way of its setters and
 * getters, the bytes on disk and its change signal. A fixture supplies the file path. Tests either
 * write that file by hand before a store is constructed, or let one store write it and construct a
 * second on the same path, so that the answers come from the disk and not from memory. Later tests
 * set values from several threads, and read one while its write is held up.
 */
#include "core/platform/UserDefaults.h"

#include "core/platform/AppPaths.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>

#include "tests/support/QtPrinters.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    // The settings folder is only named here, not created, so a store's first write has to cope
    // with a missing parent folder.
    void SetUp() override { path = TestHome::makeScratchFolder(u"defaults"_s) + u"/settings/defaults.json"_s; }

    QJsonObject fileContents() const
    {
        // ASSERT macros cannot be used in a function that returns a value, hence EXPECT. A file
        // that does not parse gives an empty object.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    void writeFile(const QByteArray& bytes) const
    {
        // QFile creates a file but not its folders. The file closes when the helper returns, so a
        // store constructed afterwards sees all the bytes.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QString path;
};

TEST_F(UserDefaultsTest, EachTypeRoundTripsThroughTheFile)
{
    {
        UserDefaults defaults(path);
        defaults.setBool(u"b"_s, true);
        defaults.setInt(u"i"_s, 9007199254740993); // beyond a double's exact range
        defaults.setDouble(u"d"_s, 0.25);
        defaults.setString(u"ruduzova.viewMode"_s, u"details"_s);
        defaults.setStringList(u"l"_s, {u"a"_s, u"“b”"_s});
        defaults.setIntList(u"n"_s, {3, 0, -1, 9007199254740993});
        // The length is given because the first byte is a NUL, which would end a C string at once:
        // NUL, 0xff and the six characters of " bytes" make 8.
        defaults.setData(u"x"_s, QByteArray("\0\xff bytes", 8));
        defaults.setDictionary(u"o"_s, QJsonObject{{u"k"_s, 1}});
    }
    // On disk a value is an object with one key that names its type. The hand-written files in the
    // other tests depend on this form.
    EXPECT_EQ(fileContents().value(u"ruduzova.viewMode"_s).toObject(), (QJsonObject{{u"string"_s, u"details"_s}}));

    const UserDefaults reread(path);
    EXPECT_EQ(reread.boolValue(u"b"_s), true);
    // This is 2^53 + 1. A pass through a double would give 9007199254740992, so equality shows
    // that the number keeps all its digits in JSON.
    EXPECT_EQ(reread.intValue(u"i"_s), 9007199254740993);
    EXPECT_EQ(reread.doubleValue(u"d"_s), 0.25);
    EXPECT_EQ(reread.stringValue(u"ruduzova.viewMode"_s), u"details"_s);
    EXPECT_EQ(reread.stringListValue(u"l"_s), (QStringList{u"a"_s, u"“b”"_s}));
    EXPECT_EQ(reread.intListValue(u"n"_s), (QList<qint64>{3, 0, -1, 9007199254740993}));
    EXPECT_EQ(reread.dataValue(u"x"_s), QByteArray("\0\xff bytes", 8));
    EXPECT_EQ(reread.dictionaryValue(u"o"_s), (QJsonObject{{u"k"_s, 1}}));
    EXPECT_TRUE(reread.contains(u"b"_s));
    EXPECT_FALSE(reread.contains(u"missing"_s));
    EXPECT_EQ(reread.filePath(), path);
}

TEST_F(UserDefaultsTest, AValueOfAnotherTypeReadsAsAbsent)
{
    // "two" carries two type keys and "bare" none, and both read as absent. A list with one
    // element of the wrong type is absent as a whole, not shortened.
    writeFile(R"({
        "s": {"string": "5"},
        "i": {"int": 5},
        "f": {"int": 1.5},
        "two": {"string": "a", "int": 1},
        "bare": "details",
        "list": {"stringList": ["a", 1]},
        "numbers": {"intList": [1, "2"]},
        "fractions": {"intList": [1, 2.5]},
        "noList": {"intList": 1},
        "data": {"data": "not base64!"}
    })");
    const UserDefaults defaults(path);
    EXPECT_EQ(defaults.stringValue(u"s"_s), u"5"_s);
    EXPECT_FALSE(defaults.intValue(u"s"_s));
    EXPECT_FALSE(defaults.boolValue(u"s"_s));
    EXPECT_EQ(defaults.intValue(u"i"_s), 5);
    // There is no conversion between types, not even one without loss: the int 5 is not offered as
    // a double, nor the text "5" as an int.
    EXPECT_FALSE(defaults.doubleValue(u"i"_s));
    EXPECT_FALSE(defaults.stringValue(u"i"_s));
    EXPECT_FALSE(defaults.intValue(u"f"_s)) << "an int that is not whole";
    EXPECT_FALSE(defaults.stringValue(u"two"_s));
    EXPECT_FALSE(defaults.stringValue(u"bare"_s));
    EXPECT_FALSE(defaults.stringListValue(u"list"_s));
    EXPECT_FALSE(defaults.intListValue(u"list"_s));
    EXPECT_FALSE(defaults.intListValue(u"numbers"_s)) << "an element that is a text";
    EXPECT_FALSE(defaults.intListValue(u"fractions"_s));
    EXPECT_FALSE(defaults.intListValue(u"noList"_s));
    EXPECT_FALSE(defaults.dataValue(u"data"_s));
    EXPECT_FALSE(defaults.stringValue(u"missing"_s));
}

TEST_F(UserDefaultsTest, ChangedIsSignalledOncePerRealChange)
{
    UserDefaults defaults(path);
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    defaults.setString(u"k"_s, u"a"_s);
    defaults.setString(u"k"_s, u"a"_s); // same value: nothing happens
    defaults.setInt(u"k"_s, 1);         // same key, other type: a change
    defaults.remove(u"k"_s);
    defaults.remove(u"k"_s);
    // The three are the first set, the change to an int and the first remove. No event loop runs
    // before the count, so each signal must be out when its call returns.
    ASSERT_EQ(spy.count(), 3);
    for (const auto& call : spy)
        EXPECT_EQ(call.at(0).toString(), u"k"_s);
    EXPECT_FALSE(fileContents().contains(u"k"_s));
}

TEST_F(UserDefaultsTest, ReloadPicksUpAnotherWriterAndSignalsWhatDiffers)
{
    UserDefaults defaults(path);
    defaults.setString(u"same"_s, u"x"_s);
    defaults.setString(u"gone"_s, u"x"_s);
    writeFile(R"({"same": {"string": "x"}, "new": {"bool": false}})");
    // The spy starts after the two setters, so their own signals are not counted.
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    defaults.reload();
    QStringList keys;
    for (const auto& call : spy)
        keys.append(call.at(0).toString());
    EXPECT_EQ(keys, (QStringList{u"gone"_s, u"new"_s}));
    EXPECT_EQ(defaults.boolValue(u"new"_s), false);
    EXPECT_FALSE(defaults.contains(u"gone"_s));
}

TEST_F(UserDefaultsTest, AFileThatIsNotSettingsIsKeptAsideBeforeTheFirstWrite)
{
    for (const QByteArray& bad : {QByteArray("{\"truncated\": {\"str"), QByteArray("[1, 2, 3]")}) {
        SCOPED_TRACE(bad.constData());
        // Without this, the file kept aside in the first round would still be there in the second,
        // and two would be found instead of one.
        QDir(QFileInfo(path).path()).removeRecursively();
        writeFile(bad);
        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.contains(u"truncated"_s));
        defaults.setBool(u"b"_s, true);
        EXPECT_EQ(UserDefaults(path).boolValue(u"b"_s), true);

        const QStringList aside = QDir(QFileInfo(path).path()).entryList({u"defaults.json.unreadable-*"_s});
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QFileInfo(path).path() + u'/' + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bad);
    }
}

TEST_F(UserDefaultsTest, WritesFromManyThreadsAllLand)
{
    UserDefaults defaults(path);
    std::vector<std::thread> writers;
    // The 4 × 25 keys are all different, so no write may replace another. A save made from an
    // older state would lose a key, which the reread would show.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                defaults.setInt(u"k%1.%2"_s.arg(t).arg(i), i);
        });
    for (auto& w : writers)
        w.join();
    const UserDefaults reread(path);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reread.intValue(u"k%1.%2"_s.arg(t).arg(i)), i);
}

// A setter waits for its write; a getter on another thread (the GUI) never
// waits for the disk, and sees the new value at once.
TEST_F(UserDefaultsTest, GettersNeverWaitForTheDisk)
{
    std::promise<void> diskFree;
    std::shared_future<void> slowDisk = diskFree.get_future().share();
    std::atomic<int> writes{0};
    // The store calls this function to write. It blocks until the promise is fulfilled, which
    // holds the setter in the middle of its write.
    UserDefaults defaults(path, [&](const QString&, const QJsonObject&) {
        ++writes;
        slowDisk.wait();
    });
    std::jthread writer([&] { defaults.setBool(u"slow"_s, true); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return writes.load() == 1; }, vorelWaitMilliseconds(5000)));

    auto read = std::async(std::launch::async, [&] { return defaults.boolValue(u"slow"_s); });
    const bool answered = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // The disk is released before the result is checked, because read.get() and writer.join()
    // would otherwise wait forever if the getter did block.
    diskFree.set_value();
    EXPECT_TRUE(answered) << "a getter waited for the disk";
    EXPECT_EQ(read.get(), true);
    writer.join();
    EXPECT_EQ(writes.load(), 1);
}

TEST(UserDefaultsStandard, LivesInTheConfigFolder)
{
    EXPECT_EQ(UserDefaults::standard().filePath(), AppPaths::appConfig() + u"/defaults.json"_s);
    // Keeps the shared instance of a test run away from the settings of whoever runs the tests.
    EXPECT_TRUE(UserDefaults::standard().filePath().startsWith(TestHome::path()));
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::standard());
}

} // namespace
