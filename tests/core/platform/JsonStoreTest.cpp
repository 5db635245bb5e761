/*
 * Checks how JSON files are loaded and saved in a real folder, and how the single values such
 * files hold are converted. The raw read and write helpers of the fixture go past JsonStore, so a
 * test plants and finds the bytes themselves and not what JsonStore makes of them. Saves are
 * judged from both sides: by loading again through JsonStore, and by the bytes, names and mode
 * left in the folder. The value tests need no folder and do without the fixture.
 */
#include "core/platform/JsonStore.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class JsonStoreTest : public ::testing::Test {
protected:
    void SetUp() override { folder = TestHome::makeScratchFolder(u"store"_s); }

    void writeRaw(const QString& path, const QByteArray& bytes) const
    {
        // QFile makes the file but not its folders, so the parent has to exist before the open.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // A failed ASSERT leaves only this helper, which must return void for that; the calling
        // test records the failure and goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray readRaw(const QString& path) const
    {
        // A file that can't be opened reads as empty, so comparing with non-empty text fails for a
        // missing file too.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString folder;
};

TEST_F(JsonStoreTest, LoadTellsMissingLoadedAndUnreadableApart)
{
    struct Row {
        const char* what;
        // nullopt makes no file at all, while an empty QByteArray makes a file of zero bytes; the
        // two must load as different states.
        std::optional<QByteArray> contents;
        JsonStore::LoadState state;
    };
    const Row rows[] = {
        {"missing", std::nullopt, JsonStore::LoadState::Missing},
        {"object", QByteArray(R"({"a": 1})"), JsonStore::LoadState::Loaded},
        {"array", QByteArray("[1, 2]"), JsonStore::LoadState::Loaded},
        {"truncated", QByteArray(R"({"a": )"), JsonStore::LoadState::Unreadable},
        {"empty", QByteArray(), JsonStore::LoadState::Unreadable},
        {"binary", QByteArray("\x00\xff\xfe", 3), JsonStore::LoadState::Unreadable},
    };
    // Each row has a file of its own, file0.json to file5.json, so the missing row can't find one
    // that another row wrote.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = folder + u"/file%1.json"_s.arg(n++);
        if (row.contents)
            writeRaw(path, *row.contents);
        const JsonStore::Loaded loaded = JsonStore::load(path);
        EXPECT_EQ(loaded.state, row.state);
        EXPECT_EQ(loaded.document.isNull(), row.state != JsonStore::LoadState::Loaded);
    }
    // A path that exists but is no regular file counts as Unreadable; Missing is kept for a path
    // with nothing there.
    QDir(folder).mkdir(u"a-folder.json"_s);
    EXPECT_EQ(JsonStore::load(folder + u"/a-folder.json"_s).state, JsonStore::LoadState::Unreadable);
    // A blocking open of a FIFO for reading waits for a writer, and none comes here, so a load
    // that simply opened the path would never return.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + u"/fifo.json"_s).constData(), 0600), 0);
    EXPECT_EQ(JsonStore::load(folder + u"/fifo.json"_s).state, JsonStore::LoadState::Unreadable) << "and no hang";
}

TEST_F(JsonStoreTest, SaveKeepsAnUnreadableFileAsideInsteadOfOverwritingIt)
{
    const QString path = folder + u"/rules.json"_s;
    writeRaw(path, "{ not json, but the user's only copy");
    ASSERT_TRUE(JsonStore::save(path, QJsonDocument(QJsonObject{{u"schema"_s, 2}})));

    // The new document is at the path although the old text didn't parse; the old text has to turn
    // up under a second name.
    EXPECT_EQ(JsonStore::load(path).document.object().value(u"schema"_s).toInt(), 2);
    const QStringList aside = QDir(folder).entryList({u"rules.json.unreadable-*"_s}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The stamp is a date, a space and six digits of time, as in rules.json.unreadable-2024-01-02
    // 030405. The end anchor also demands that the first file kept has no further suffix.
    EXPECT_TRUE(QRegularExpression(u"^rules\\.json\\.unreadable-\\d{4}-\\d\\d-\\d\\d \\d{6}$"_s).match(aside.first()).hasMatch())
        << aside.first().toStdString();
    EXPECT_EQ(readRaw(folder + u'/' + aside.first()), "{ not json, but the user's only copy");

    // A second bad file in the same second gets a name of its own.
    writeRaw(path, "second bad copy");
    // setAside returns the full path of the kept file and leaves nothing at the old one, so every
    // further call needs a new file written first.
    const QString first = JsonStore::setAside(path);
    writeRaw(path, "third bad copy");
    const QString second = JsonStore::setAside(path);
    EXPECT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(readRaw(second), "third bad copy");
    EXPECT_TRUE(JsonStore::setAside(path).isEmpty()) << "nothing left to set aside";
}

TEST_F(JsonStoreTest, SaveCreatesParentsWritesAtomicallyAndKeepsMode)
{
    // Neither deep nor er exists yet, so save has to make both.
    const QString path = folder + u"/deep/er/store.json"_s;
    ASSERT_TRUE(JsonStore::save(path, QJsonDocument(QJsonArray{1, 2})));
    EXPECT_EQ(JsonStore::load(path).document.array(), (QJsonArray{1, 2}));

    // An atomic save puts a new file in the old one's place, and a new file would get the default
    // mode; the narrow 0600 shows whether the old mode is carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    ASSERT_TRUE(JsonStore::save(path, QJsonDocument(QJsonArray{3}), QJsonDocument::Compact));
    EXPECT_EQ(readRaw(path), "[3]");
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // st_mode also holds the file type, which the mask removes before the comparison.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Hidden entries are listed too, or a leftover temporary whose name starts with a dot would go
    // unnoticed.
    EXPECT_EQ(QDir(folder + u"/deep/er"_s).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"store.json"_s})
        << "no temporary left behind";
}

TEST_F(JsonStoreTest, SaveWritesThroughALinkAndReportsFailures)
{
    const QString real = folder + u"/real.json"_s;
    const QString link = folder + u"/link.json"_s;
    writeRaw(real, "{}");
    // The target is relative and so resolves against the link's folder, not the working directory
    // of the test.
    ASSERT_EQ(::symlink("real.json", QFile::encodeName(link).constData()), 0);
    ASSERT_TRUE(JsonStore::writeAtomically(link, "[7]"));
    // A rename onto the link's own path would leave real.json at {} and turn the link into a plain
    // file; the target has to be resolved before writing.
    EXPECT_EQ(readRaw(real), "[7]");
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    writeRaw(folder + u"/plain-file"_s, "x");
    // A plain file stands where the parent folder should be, so the write fails for root as well,
    // whom mode bits alone wouldn't stop.
    const auto failed = JsonStore::writeAtomically(folder + u"/plain-file/store.json"_s, "{}");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().domain, ErrorDomain::Posix);
    EXPECT_FALSE(failed.error().path.isEmpty());
}

TEST(JsonStoreValues, UuidTextIsUpperCaseAndReadInEitherCase)
{
    const QUuid uuid = QUuid::fromString(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s);
    EXPECT_EQ(JsonStore::uuidText(uuid), u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s);
    EXPECT_EQ(JsonStore::parseUuid(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s), uuid);
    EXPECT_EQ(JsonStore::parseUuid(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s), uuid);
    EXPECT_EQ(JsonStore::parseUuid(u"{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"_s), uuid);
    // The nil UUID is a parsed value that happens to equal a null QUuid; it must stay apart from
    // the nullopt given for text that is no UUID.
    EXPECT_EQ(JsonStore::parseUuid(u"00000000-0000-0000-0000-000000000000"_s), QUuid());
    EXPECT_FALSE(JsonStore::parseUuid(u"not-a-uuid"_s));
    EXPECT_FALSE(JsonStore::parseUuid(QString()));
}

TEST(JsonStoreValues, IsoDates)
{
    const QDateTime expected(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    EXPECT_EQ(JsonStore::isoDate(expected), u"2024-01-02T03:04:05Z"_s);
    // An offset of 3600 seconds shows the same instant as 04:04:05+01:00, and the text has to
    // return to UTC.
    EXPECT_EQ(JsonStore::isoDate(expected.toOffsetFromUtc(3600)), u"2024-01-02T03:04:05Z"_s);
    EXPECT_EQ(JsonStore::isoDate(QDateTime()), QString());

    struct Row {
        const char* text;
        std::optional<QDateTime> date;
    };
    // Text with an offset is converted: 05:04:05+02:00 is 03:04:05 in UTC. Fractions of a second
    // are kept, so .250 adds 250 ms.
    const Row rows[] = {
        {"2024-01-02T03:04:05Z", expected},
        {"2024-01-02T03:04:05.250Z", expected.addMSecs(250)},
        {"2024-01-02T05:04:05+02:00", expected},
        {"2024-01-02T03:04:05", expected}, // no offset: stores mean UTC
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        const auto parsed = JsonStore::parseIsoDate(QString::fromUtf8(row.text));
        EXPECT_EQ(parsed, row.date) << row.text;
        if (parsed) {
            // QDateTime compares instants whatever the time spec, so the equality above doesn't
            // show that the result is held in UTC.
            EXPECT_EQ(parsed->timeSpec(), Qt::UTC) << row.text;
        }
    }
}

TEST(JsonStoreValues, LenientArraysSkipOnlyTheBadElements)
{
    const QJsonArray array{1, u"two"_s, 3, QJsonObject{}, 5};
    const QList<int> decoded = JsonStore::decodeLenient<int>(array, [](const QJsonValue& v) -> std::optional<int> {
        // Qt stores every JSON number as a double type, whole ones included, so this turns down
        // just the string and the object.
        if (!v.isDouble())
            return std::nullopt;
        return v.toInt();
    });
    EXPECT_EQ(decoded, (QList<int>{1, 3, 5}));
}

TEST(JsonStoreValues, WholeNumbersOnly)
{
    struct Row {
        const char* what;
        QJsonValue value;
        std::optional<qint64> expected;
    };
    // 1 << 40 is too large for int but fits qint64, while 1e20 lies above the qint64 limit of
    // about 9.2e18. Strings and booleans are refused and not converted.
    const Row rows[] = {
        {"zero", QJsonValue(0), 0},
        {"one", QJsonValue(1), 1},
        {"negative", QJsonValue(-42), -42},
        {"beyond 32 bits", QJsonValue(qint64(1) << 40), qint64(1) << 40},
        {"a fraction", QJsonValue(1.5), std::nullopt},
        {"beyond 64 bits", QJsonValue(1e20), std::nullopt},
        {"a string of digits", QJsonValue(u"7"_s), std::nullopt},
        {"a boolean", QJsonValue(true), std::nullopt},
        {"null", QJsonValue(), std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(JsonStore::wholeNumber(row.value), row.expected) << row.what;
}

} // namespace
