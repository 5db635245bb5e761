/*
 * Drives a compare of two texts through the model's own calls: visiting differences, copying and
 * editing with undo, replacing sides and saving. The tests of differences and undo work on texts
 * in memory; those that save write real files, load both sides, edit, often change the files as
 * another program would, and then check the bytes on disk, the unsaved state and the message.
 * Questions meant for a person go to a double that answers from queues, which have to be filled
 * before the call that asks. A save compares the file with what was last read or written, so the
 * order of loading, outside change and save matters in these tests.
 */
#include "core/compare/TextCompareModel.h"

#include "core/platform/AppNotifications.h"
#include "core/platform/BytePath.h"
#include "core/platform/FileOps.h"
#include "core/platform/PlatformError.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestFiles.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Side = TextCompareModel::Side;

namespace {

// Encodes with the iconv program, so the bytes do not come from the code being tested. Closing the
// write channel tells iconv that its input has ended; without that it would keep waiting for more,
// and waitForFinished would run into its time limit.
QByteArray cp949(const QString& text)
{
    QProcess iconv;
    iconv.start(u"iconv"_s, {u"-f"_s, u"UTF-8"_s, u"-t"_s, u"CP949"_s});
    iconv.write(text.toUtf8());
    iconv.closeWriteChannel();
    iconv.waitForFinished();
    return iconv.readAllStandardOutput();
}

QStringList lines(const char* letters)
{
    QStringList result;
    for (const char* p = letters; *p; ++p)
        result.append(QString(QChar::fromLatin1(*p)));
    return result;
}

// Both sides get the same encoding and line ending, so only their lines can differ. The models
// built from these have empty URLs and are not saved.
TextDocument document(const QStringList& lines)
{
    return TextDocument{lines, TextDocument::Encoding::utf8, TextDocument::LineEnding::lf, true};
}

// Answers the model's questions from queues and keeps what it was asked.
struct PresenterDouble {
    // Button positions counted from 0, used up from the front, one for each question. Once the
    // list is empty, each further question gets -1, which stands for a dismissed alert.
    QList<int> alertAnswers;
    // Used up from the front as well. An empty list, or an entry holding nothing, stands for a
    // panel that was cancelled.
    QList<std::optional<QUrl>> files;
    QStringList asked;
    QStringList informative;
    QList<QUrl> startFolders;
    // What other programs do while each question is open, in order.
    QList<std::function<void()>> whileAsking;

    // The callbacks keep a pointer to this double, so it has to stay alive and at the same address
    // for as long as the model may ask.
    void install(TextCompareModel& model)
    {
        model.presenter.alert = [this](const QString& message, const QString& informativeText, const QStringList& buttons) {
            // The buttons follow the message after a space, joined by slashes. A question that
            // offers no buttons is therefore kept with a space at its end, and the expected texts
            // have to carry that space too.
            asked.append(message + u" "_s + buttons.join(u'/'));
            informative.append(informativeText);
            // Runs after the question is put and before its answer is given back, so the change
            // falls into the time a person would spend reading the alert.
            if (!whileAsking.isEmpty())
                whileAsking.takeFirst()();
            return alertAnswers.isEmpty() ? -1 : alertAnswers.takeFirst();
        };
        model.presenter.chooseFile = [this](const QString& message, const QUrl& startFolder) {
            asked.append(message);
            startFolders.append(startFolder);
            return files.isEmpty() ? std::nullopt : files.takeFirst();
        };
    }
};

// Appends a line to the file from another process, as another program would.
void appendElsewhere(const QUrl& file, const QString& line)
{
    // The path and the line go in as $1 and $2 instead of being pasted into the script, so spaces
    // and quotes in them need no escaping; the second "sh" only fills $0. execute waits for the
    // shell to end, so the line is in the file when this returns.
    ASSERT_EQ(QProcess::execute(u"sh"_s, {u"-c"_s, u"printf '%s\\n' \"$2\" >> \"$1\""_s, u"sh"_s, file.toLocalFile(), line}), 0);
}

// Asks for a scratch folder as soon as it is built, so one declared inside a loop does so anew for
// each case. write gives back the URL that the model is then loaded from.
struct Files {
    QByteArray folder = TestFiles::scratch("compare");
    QUrl write(const char* name, const QByteArray& bytes)
    {
        TestFiles::writeFile(folder + "/" + name, bytes);
        return TestFiles::url(folder + "/" + name);
    }
};

} // namespace

TEST(TextCompareModelTest, EqualFilesHaveNothingToVisit)
{
    TextCompareModel model({}, document(lines("abc")), {}, document(lines("abc")));
    EXPECT_TRUE(model.hunks().isEmpty());
    EXPECT_EQ(model.currentHunk(), std::nullopt);
    EXPECT_EQ(model.scrollRequest(), std::nullopt);
    model.nextDifference();
    model.previousDifference();
    EXPECT_EQ(model.currentHunk(), std::nullopt);
    EXPECT_EQ(model.message(), std::nullopt);
    // The first compare is revision 1. Next and previous find nothing to visit and leave the
    // number alone.
    EXPECT_EQ(model.revision(), 1);
}

TEST(TextCompareModelTest, NavigationWrapsWithItsMessages)
{
    // Three differences, at rows 1, 3 and 5.
    TextCompareModel model({}, document(lines("aXbYcZd")), {}, document(lines("a1b2c3d")));
    ASSERT_EQ(model.hunks().size(), 3);
    EXPECT_EQ(model.currentHunk(), 0) << "a new compare starts on the first difference";
    // A request is a row and a serial number. The serial grows with every move, so asking for a
    // row a second time still gives a request that differs from the one before.
    EXPECT_EQ(model.scrollRequest(), (TextCompareModel::ScrollRequest{1, 1}));

    struct Step {
        void (TextCompareModel::*command)();
        int current;
        std::optional<QString> message;
        int scrollRow;
    };
    // Starts on difference 0, goes forward to 1 and 2, wraps to 0 with a message, steps back over
    // the edge to 2 with the other message, and ends on 1. The moves without a wrap expect no
    // message, so they also show that an earlier message is cleared.
    const Step steps[] = {
        {&TextCompareModel::nextDifference, 1, std::nullopt, 3},
        {&TextCompareModel::nextDifference, 2, std::nullopt, 5},
        {&TextCompareModel::nextDifference, 0, u"Back at the first difference."_s, 1},
        {&TextCompareModel::previousDifference, 2, u"Back at the last difference."_s, 5},
        {&TextCompareModel::previousDifference, 1, std::nullopt, 3},
    };
    int serial = 1;
    for (const Step& step : steps) {
        (model.*step.command)();
        EXPECT_EQ(model.currentHunk(), step.current);
        EXPECT_EQ(model.message(), step.message);
        EXPECT_EQ(model.scrollRequest(), (TextCompareModel::ScrollRequest{step.scrollRow, ++serial}));
    }
    // With nothing selected, previous takes the last without a message.
    model.setCurrentHunk(std::nullopt);
    model.previousDifference();
    EXPECT_EQ(model.currentHunk(), 2);
    EXPECT_EQ(model.message(), std::nullopt);
    // There is no difference 7. The call is ignored, not limited to the last valid index, and
    // difference 2 stays current.
    model.goToHunk(7);
    EXPECT_EQ(model.currentHunk(), 2);
}

TEST(TextCompareModelTest, CopyingADifferenceReplacesTheTargetLines)
{
    struct Case {
        const char* left;
        const char* right;
        int hunk;
        Side to;
        const char* leftAfter;
        const char* rightAfter;
        // The difference that is current after the copy. A copied difference is gone, so the later
        // ones move down by one: after copying 0 of two, the former 1 is now 0 and is current.
        // Copying the only one leaves nothing current.
        std::optional<int> current;
    };
    const Case cases[] = {
        // Right-only lines copied to the left are inserted at the hunk's left position.
        {"ab", "aXYb", 0, Side::left, "aXYb", "aXYb", std::nullopt},
        // Copied to the right, a difference of right lines only deletes them.
        {"ab", "aXYb", 0, Side::right, "ab", "ab", std::nullopt},
        {"aPbQc", "aRbSc", 1, Side::right, "aPbQc", "aRbQc", 0},
        {"aPbQc", "aRbSc", 0, Side::left, "aRbQc", "aRbSc", 0},
        {"aPbQc", "aRbSc", 5, Side::left, "aPbQc", "aRbSc", 0}, // no such hunk
    };
    for (const Case& c : cases) {
        TextCompareModel model({}, document(lines(c.left)), {}, document(lines(c.right)));
        model.copyHunk(c.hunk, c.to);
        EXPECT_EQ(model.left().document.lines, lines(c.leftAfter)) << c.left << " " << c.right;
        EXPECT_EQ(model.right().document.lines, lines(c.rightAfter)) << c.left << " " << c.right;
        EXPECT_EQ(model.currentHunk(), c.current) << c.left << " " << c.right;
    }
}

TEST(TextCompareModelTest, UndoKeepsTwoHundredStepsAndANewEditEndsRedo)
{
    TextCompareModel model({}, document(lines("a")), {}, document(lines("a")));
    // Each of the 201 edits puts its own number on the left. With room for 200 steps, the step
    // from "a" to "1" is the one that falls out, so undoing everything ends at "1" and never gets
    // back to "a".
    for (int i = 1; i <= 201; ++i)
        model.applyEdit({QString::number(i)}, {u"a"_s});
    EXPECT_TRUE(model.canUndo());
    int undone = 0;
    while (model.canUndo()) {
        model.undo();
        ++undone;
    }
    EXPECT_EQ(undone, 200);
    EXPECT_EQ(model.left().document.lines, QStringList{u"1"_s}) << "the oldest step was dropped";
    // Redoes a single step, from "1" to "2". The other 199 are still waiting, so the new edit
    // below really has something to throw away.
    model.redo();
    EXPECT_EQ(model.left().document.lines, QStringList{u"2"_s});
    EXPECT_TRUE(model.canRedo());
    model.applyEdit({u"new"_s}, {u"a"_s});
    EXPECT_FALSE(model.canRedo());
    // The undo takes back only "new" and lands on "2", the text that stood before it, so the steps
    // older than the edit have survived.
    model.undo();
    EXPECT_EQ(model.left().document.lines, QStringList{u"2"_s});
    // An edit that changes nothing records nothing and clears the pending flag.
    model.setHasPendingEdit(true);
    const int revision = model.revision();
    model.applyEdit(model.left().document.lines, model.right().document.lines);
    EXPECT_FALSE(model.hasPendingEdit());
    EXPECT_EQ(model.revision(), revision);
}

TEST(TextCompareModelTest, OptionsRecomputeAndKeepTheCurrentDifferenceInRange)
{
    // Two differences to begin with: "A" against "a", and "B" against "b" with a space after it.
    // Ignoring case settles only the first; the second lasts until whitespace is ignored too.
    TextCompareModel model({}, document({u"A"_s, u"x"_s, u"B"_s}), {}, document({u"a"_s, u"x"_s, u"b "_s}));
    ASSERT_EQ(model.hunks().size(), 2);
    model.goToHunk(1);
    model.setIgnoresCase(true);
    EXPECT_EQ(model.hunks().size(), 1);
    // Difference 1 was current and only one is left, so the current index comes down to 0 and does
    // not point past the end.
    EXPECT_EQ(model.currentHunk(), 0);
    model.setIgnoresWhitespace(true);
    EXPECT_TRUE(model.hunks().isEmpty());
    EXPECT_EQ(model.currentHunk(), std::nullopt);
    // One entry for each of the three rows, all empty: equal rows keep their place in the list and
    // belong to no difference.
    EXPECT_EQ(model.rowHunk(), (QList<std::optional<int>>(3)));
}

TEST(TextCompareModelTest, IntralineRangesAreKeptPerRowUntilTheNextRecompute)
{
    TextCompareModel model({}, document({u"same"_s, u"Hello"_s}), {}, document({u"same"_s, u"hello!"_s}));
    const DiffRow changed = model.rows()[1];
    // A range holds its first position and the one after its last. "H" against "h" gives 0 to 1 on
    // both sides, and the added "!" gives 5 to 6 on the right alone, where the left has nothing to
    // mark.
    EXPECT_EQ(model.inlineRanges(changed), (std::pair{QList<IndexRange>{{0, 1}}, QList<IndexRange>{{0, 1}, {5, 6}}}));
    EXPECT_EQ(model.inlineRanges(model.rows()[0]), (std::pair<QList<IndexRange>, QList<IndexRange>>{}));
    model.setIgnoresCase(true);
    // The row still differs because of the "!", but with case ignored the range for the first
    // letter has to go. Ranges kept from before the option changed would still show it.
    EXPECT_EQ(model.inlineRanges(model.rows()[1]), (std::pair{QList<IndexRange>{}, QList<IndexRange>{{5, 6}}}));
}

TEST(TextCompareModelTest, CP949FilesTakeAnEditAndACopyAndSaveOnlyWhatChanged)
{
    Files files;
    // The second line differs and the right side has a fifth line the left lacks, which makes two
    // differences. The lines end in CR LF, and the bytes checked after saving show that these
    // endings are kept.
    const QString leftText = u"첫째 줄\r\n둘째 줄\r\n셋째 줄\r\n넷째 줄\r\n"_s;
    const QString rightText = u"첫째 줄\r\n둘째 바뀜\r\n셋째 줄\r\n넷째 줄\r\n다섯째\r\n"_s;
    const QUrl leftURL = files.write("left.txt", cp949(leftText));
    const QUrl rightURL = files.write("right.txt", cp949(rightText));
    TextCompareModel model(leftURL, *TextDocument::load(leftURL), rightURL, *TextDocument::load(rightURL));
    // Nothing but the URL is handed to load, so the encoding has to be found from the bytes.
    ASSERT_EQ(model.left().document.encoding, TextDocument::Encoding::korean);
    ASSERT_EQ(model.hunks().size(), 2);

    // An edit on the left, taken back; then the first difference copied to the left.
    QStringList edited = model.left().document.lines;
    edited[3] = u"고친 줄"_s;
    model.applyEdit(edited, model.right().document.lines);
    EXPECT_TRUE(model.hasUnsavedChanges());
    model.undo();
    // Being unsaved depends on the text and not on whether edits were made: once the undo brings
    // back the lines as read, there is nothing to save.
    EXPECT_FALSE(model.hasUnsavedChanges());
    model.copyHunk(0, Side::left);

    // The notifications come from one shared object, so the spy is set up right before the two
    // saves. Only the left save writes, hence a single notice, and it names the folder and not the
    // file.
    QSignalSpy notified(&AppNotifications::shared(), &AppNotifications::folderContentsChanged);
    model.save(Side::left);
    model.save(Side::right); // unchanged: nothing written, no message of its own
    EXPECT_EQ(TestFiles::readFile(leftURL.toLocalFile()), cp949(u"첫째 줄\r\n둘째 바뀜\r\n셋째 줄\r\n넷째 줄\r\n"_s));
    EXPECT_EQ(TestFiles::readFile(rightURL.toLocalFile()), cp949(rightText));
    EXPECT_EQ(model.message(), u"Saved “left.txt”."_s);
    EXPECT_FALSE(model.left().hasUnsavedChanges());
    ASSERT_EQ(notified.count(), 1);
    EXPECT_EQ(notified.at(0).at(0).toStringList(), QStringList{QString::fromLocal8Bit(files.folder)});

    // A character CP949 cannot hold: nothing is written and the side stays unsaved.
    QStringList thai = model.left().document.lines;
    thai[0] += u"ก"_s;
    model.applyEdit(thai, model.right().document.lines);
    // No presenter is installed in this test, so the offer to write UTF-8 cannot be put to anyone
    // and the refusal is told by the message alone.
    model.save(Side::left);
    EXPECT_EQ(model.message(), u"Could not save: the text cannot be written in CP949."_s);
    EXPECT_TRUE(model.left().hasUnsavedChanges());
    EXPECT_EQ(TestFiles::readFile(leftURL.toLocalFile()), cp949(u"첫째 줄\r\n둘째 바뀜\r\n셋째 줄\r\n넷째 줄\r\n"_s));
}

TEST(TextCompareModelTest, ATextTheEncodingCannotHoldIsWrittenOnlyAsUtf8AndOnlyWhenChosen)
{
    struct Case {
        const char* name;
        QByteArray onDisk; // the file as read
        QStringList edited;
        QString asked;
        QString where;
        int answer; // "Save as UTF-8", "Cancel"; -1 dismissed
        QByteArray written; // empty: the file stays as it was
    };
    // Half of a surrogate pair. A QString can hold it, but it is no character by itself and has no
    // valid form in UTF-8.
    const QString lone = QString(QChar(0xDC00));
    // Lines are counted from 1, and the character is told by its code point: 😀 takes two units in
    // a QString yet is named as U+1F600. The CP949 case also shows that switching to UTF-8 changes
    // the encoding only, since its CR LF endings are written again.
    const QList<Case> cases{
        {"Latin-1, cancelled", "caf\xE9\nprice\n", {u"café"_s, u"price 5 €"_s},
         u"“side.txt” cannot be saved in Latin-1. Save as UTF-8/Cancel"_s,
         u"Line 2 holds “€” (U+20AC), which Latin-1 cannot hold."_s, 1, {}},
        {"Latin-1, dismissed", "caf\xE9\nprice\n", {u"café"_s, u"price 5 €"_s},
         u"“side.txt” cannot be saved in Latin-1. Save as UTF-8/Cancel"_s,
         u"Line 2 holds “€” (U+20AC), which Latin-1 cannot hold."_s, -1, {}},
        {"Latin-1, as UTF-8", "caf\xE9\nprice\n", {u"café"_s, u"price 5 €"_s},
         u"“side.txt” cannot be saved in Latin-1. Save as UTF-8/Cancel"_s,
         u"Line 2 holds “€” (U+20AC), which Latin-1 cannot hold."_s, 0, u"café\nprice 5 €\n"_s.toUtf8()},
        {"CP949, as UTF-8", cp949(u"한국어\r\n둘\r\n"_s), {u"한국어"_s, u"둘 😀"_s},
         u"“side.txt” cannot be saved in CP949. Save as UTF-8/Cancel"_s,
         u"Line 2 holds “😀” (U+1F600), which CP949 cannot hold."_s, 0, u"한국어\r\n둘 😀\r\n"_s.toUtf8()},
        // UTF-8 cannot hold it either: told, nothing offered.
        {"lone surrogate", "a\n", {u"a"_s + lone}, u"“side.txt” cannot be saved in UTF-8. "_s,
         u"Line 1 holds the character U+DC00, which UTF-8 cannot hold."_s, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        const QUrl url = files.write("side.txt", c.onDisk);
        const QUrl other = files.write("other.txt", "x\n");
        TextCompareModel model(url, *TextDocument::load(url), other, *TextDocument::load(other));
        // Kept from before the save, because saving as UTF-8 changes the side's encoding, while a
        // refused save has to leave it as it was.
        const TextDocument::Encoding encoding = model.left().document.encoding;
        PresenterDouble presenter;
        presenter.install(model);
        model.applyEdit(c.edited, model.right().document.lines);

        // For the lone surrogate the answer is 0 although no button was offered. The file must
        // stay untouched all the same, so 0 may not be taken as consent there.
        presenter.alertAnswers = {c.answer};
        model.save(Side::left);
        EXPECT_EQ(presenter.asked, QStringList{c.asked});
        ASSERT_EQ(presenter.informative.size(), 1);
        // Only the start is compared: the place and the character. What the alert says after that
        // is left open.
        EXPECT_TRUE(presenter.informative.first().startsWith(c.where)) << presenter.informative.first().toStdString();
        if (c.written.isEmpty()) {
            EXPECT_EQ(TestFiles::readFile(url.toLocalFile()), c.onDisk) << "the file stays byte for byte";
            EXPECT_TRUE(model.left().hasUnsavedChanges());
            EXPECT_EQ(model.left().document.encoding, encoding);
            EXPECT_EQ(model.message(), u"Could not save: the text cannot be written in %1."_s.arg(TextDocument::displayName(encoding)));
            continue;
        }
        EXPECT_EQ(TestFiles::readFile(url.toLocalFile()), c.written);
        EXPECT_FALSE(model.left().hasUnsavedChanges());
        EXPECT_EQ(model.left().document.encoding, TextDocument::Encoding::utf8);
        EXPECT_EQ(model.message(), u"Saved “side.txt”."_s);
        // Read back, the file is the text as edited; the next save asks nothing.
        EXPECT_EQ(TextDocument::load(url)->lines, c.edited);
        presenter.asked.clear();
        // Neither Latin-1 nor CP949 could hold this character. The side has been UTF-8 since the
        // last save, so it is written without another question.
        model.applyEdit(c.edited + QStringList{u"ก"_s}, model.right().document.lines);
        model.save(Side::left);
        EXPECT_EQ(presenter.asked, QStringList{});
        EXPECT_FALSE(model.left().hasUnsavedChanges());
    }
}

TEST(TextCompareModelTest, SavingThroughALinkKeepsTheLinkModeAndAttributes)
{
    Files files;
    const QUrl target = files.write("target.txt", "one\ntwo\n");
    const QByteArray targetPath = files.folder + "/target.txt";
    const QByteArray linkPath = files.folder + "/link.txt";
    ASSERT_EQ(::symlink("target.txt", linkPath.constData()), 0);
    ASSERT_EQ(::chmod(targetPath.constData(), 0755), 0);
    // Some file systems take no user attributes, so the check further down is made only where one
    // could be set here.
    const bool attributes = ::setxattr(targetPath.constData(), "user.note", "kept", 4, 0) == 0;

    const QUrl link = TestFiles::url(linkPath);
    // Both sides lead to the same file, the left through the link and the right directly. Only the
    // left is edited and saved.
    TextCompareModel model(link, *TextDocument::load(link), target, *TextDocument::load(target));
    model.applyEdit({u"one"_s, u"2"_s}, model.right().document.lines);
    int flushed = 0;
    model.flushEditor = [&] { ++flushed; };
    model.save(Side::left);
    EXPECT_EQ(flushed, 1);
    EXPECT_EQ(model.message(), u"Saved “link.txt”."_s);

    struct stat info {};
    // lstat tells about the link itself, while stat further down follows it to the file. With stat
    // in both places, a link that had been replaced by a plain file would go unnoticed.
    ASSERT_EQ(::lstat(linkPath.constData(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
    ASSERT_EQ(::stat(targetPath.constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(TestFiles::readFile(QString::fromLocal8Bit(targetPath)), "one\n2\n");
    if (attributes) {
        // The attribute is stored as four bytes without an ending zero. The zeroed buffer supplies
        // it, so the value can be compared as a C string.
        char value[16] = {};
        EXPECT_EQ(::getxattr(targetPath.constData(), "user.note", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
    // No temporary is left behind.
    EXPECT_EQ(QDir(QString::fromLocal8Bit(files.folder)).entryList(QDir::Hidden | QDir::Files | QDir::System).size(), 2);
}

// A save that fails is told as a failure, naming what refused: the file's
// folder where it took no new entry (the save's temporary) or went away,
// the file where its disk is full. The side stays unsaved, the file as it
// was, and no temporary is left.
TEST(TextCompareModelTest, AFailedWriteIsToldAsAFailureNamingWhatRefused)
{
    struct Case {
        const char* name;
        // Makes the save fail in the file's folder once both files are read;
        // why not where it cannot here.
        std::function<QString(const QByteArray& folder)> refuse;
        // Undoes it, so that the folder can be looked at and removed.
        std::function<void(const QByteArray& folder)> restore;
        std::function<QString(const QString& folder, const QString& file)> expected;
        // Puts a file system of 64k over the case's folder, small enough to be filled. Where it
        // cannot be mounted, the case is skipped with its reason.
        bool onASmallDisk = false;
    };
    // Declared ahead of the cases because one restore step captures it by reference and lets go of
    // the mount by resetting it.
    std::unique_ptr<ScratchMount> disk;
    const QList<Case> cases{
        {"its folder was removed",
         [](const QByteArray& folder) {
             return QDir(QString::fromLocal8Bit(folder)).removeRecursively() ? QString() : u"cannot remove"_s;
         },
         [](const QByteArray&) {},
         [](const QString& folder, const QString&) { return u"The folder “%1” no longer exists."_s.arg(folder); }},
        {"its folder takes no new entries",
         [](const QByteArray& folder) {
             return TestFiles::refuseNewEntries(folder, true) ? QString()
                                                              : u"no way to close a folder here (the immutable flag)"_s;
         },
         [](const QByteArray& folder) { TestFiles::refuseNewEntries(folder, false); },
         [](const QString& folder, const QString&) {
             return u"You don’t have permission to add, rename or delete items in the folder “%1”."_s.arg(folder);
         }},
        {"its disk is full",
         [](const QByteArray& folder) {
             // Writes blocks of 4096 bytes until a write gets nothing in. The 8192 characters
             // saved later then find no room.
             const int filler = ::open(QByteArray(folder + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             const QByteArray block(4096, 'f');
             while (::write(filler, block.constData(), size_t(block.size())) > 0) {
             }
             ::close(filler);
             return QString();
         },
         [&](const QByteArray&) { disk.reset(); },
         [](const QString&, const QString& file) {
             return u"The file “%1” couldn’t be saved because there isn’t enough space on the volume."_s.arg(file);
         },
         true},
    };
    // Cases that cannot be set up on this machine are collected with their reasons. The others
    // still run, and the test reports itself as skipped only at its very end.
    QStringList skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        if (c.onASmallDisk) {
            // Mounted before the two files are written, so that they land on the small disk and
            // not in the folder beneath it.
            disk = std::make_unique<ScratchMount>(files.folder, "64k");
            if (!disk->mounted()) {
                skipped.append(QString::fromLatin1(c.name) + u": "_s + disk->reason());
                continue;
            }
        }
        const QUrl left = files.write("note.txt", "a\n");
        const QUrl right = files.write("other.txt", "b\n");
        TextCompareModel model(left, *TextDocument::load(left), right, *TextDocument::load(right));
        // Has to come after both files are loaded: the model needs a text it has read, and only
        // the save is meant to meet the obstacle.
        if (const QString why = c.refuse(files.folder); !why.isEmpty()) {
            // Also called when the obstacle could not be put up, since part of it may be in place
            // and the folder has to be removable.
            c.restore(files.folder);
            skipped.append(QString::fromLatin1(c.name) + u": "_s + why);
            continue;
        }
        model.applyEdit({u"a"_s, QString(8192, u'x')}, {u"b"_s});
        model.save(Side::left);
        // The file and the list of entries are read before restore runs, because for the full disk
        // restore takes the mount away, and what lies on it with it.
        const QByteArray after = TestFiles::readFile(left.toLocalFile());
        const QStringList entries =
            QDir(QString::fromLocal8Bit(files.folder)).entryList(QDir::Hidden | QDir::Files | QDir::System);
        c.restore(files.folder);
        EXPECT_TRUE(model.left().hasUnsavedChanges());
        EXPECT_EQ(model.message(), c.expected(QString::fromLocal8Bit(files.folder), left.toLocalFile()));
        EXPECT_TRUE(model.messageIsFailure());
        // Where the folder was removed, the file went with it and there is no text left to
        // compare.
        if (!QByteArray(c.name).contains("removed")) {
            EXPECT_EQ(after, "a\n");
        }
        for (const QString& entry : entries)
            EXPECT_FALSE(entry.startsWith(u".vorel-save-"_s)) << entry.toStdString();
    }

    // A save that works is no failure; one side's failed save stays told
    // while the other side saves after it (Save All), until that side saves.
    Files files;
    // The left file gets a folder of its own, so closing that one does not keep the right file,
    // which lies one level higher, from being saved.
    const QByteArray closed = files.folder + "/closed";
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(closed)));
    TestFiles::writeFile(closed + "/note.txt", "a\n");
    const QUrl left = TestFiles::url(closed + "/note.txt");
    const QUrl right = files.write("other.txt", "b\n");
    TextCompareModel model(left, *TextDocument::load(left), right, *TextDocument::load(right));
    model.applyEdit({u"a2"_s}, {u"b2"_s});
    ASSERT_TRUE(TestFiles::refuseNewEntries(closed, true));
    model.save(Side::left);
    model.save(Side::right);
    // Opened again before the checks, since the left side's second save further down has to
    // succeed.
    ASSERT_TRUE(TestFiles::refuseNewEntries(closed, false));
    EXPECT_EQ(TestFiles::readFile(right.toLocalFile()), "b2\n");
    const QString refusal =
        u"You don’t have permission to add, rename or delete items in the folder “%1”."_s.arg(QString::fromLocal8Bit(closed));
    EXPECT_EQ(model.message(), refusal);
    EXPECT_TRUE(model.messageIsFailure());
    model.save(Side::left);
    EXPECT_EQ(model.message(), u"Saved “note.txt”."_s);
    EXPECT_FALSE(model.messageIsFailure());
    EXPECT_EQ(TestFiles::readFile(left.toLocalFile()), "a2\n");
    if (!skipped.isEmpty())
        GTEST_SKIP() << "SKIPPED LOUDLY: " << skipped.join(u"; "_s).toStdString();
}

TEST(TextCompareModelTest, ReplacingSwappingAndReadingAgain)
{
    Files files;
    const QUrl leftURL = files.write("left.txt", "a\nb\n");
    const QUrl rightURL = files.write("right.txt", "a\nc\n");
    const QUrl otherURL = files.write("other.txt", "a\nb\n");
    // The length is given because the first byte is zero: taken as a C string, the text would be
    // empty.
    const QUrl binaryURL = files.write("binary.bin", QByteArray("\0\1", 2));
    TextCompareModel model(leftURL, *TextDocument::load(leftURL), rightURL, *TextDocument::load(rightURL));
    PresenterDouble presenter;
    presenter.install(model);

    // Unsaved left: asking first; "Cancel" leaves everything.
    model.applyEdit({u"a"_s, u"edited"_s}, model.right().document.lines);
    presenter.alertAnswers = {1};
    model.chooseFile(Side::left);
    // A single entry means that the file panel was not opened after "Cancel"; its question would
    // have been kept in the same list.
    EXPECT_EQ(presenter.asked, QStringList{u"Replace this side without saving? Replace/Cancel"_s});
    EXPECT_EQ(model.left().document.lines, (QStringList{u"a"_s, u"edited"_s}));

    // The swap carries the unsaved state with its side.
    model.swapSides();
    EXPECT_TRUE(model.right().hasUnsavedChanges());
    EXPECT_FALSE(model.left().hasUnsavedChanges());
    // The swap ends the undo history although the edit itself is still there, now on the right.
    EXPECT_FALSE(model.canUndo());
    EXPECT_EQ(model.left().url, rightURL);
    // Swapped back, so that the left side again holds left.txt with the unsaved edit the next
    // steps rely on.
    model.swapSides();

    // A file that is not text: the message, and the side stays.
    presenter.asked.clear();
    presenter.alertAnswers = {0};
    presenter.files = {binaryURL};
    model.chooseFile(Side::left);
    // The last entry, because the question about replacing the unsaved side came before it. The
    // panel starts in the folder of the file the side shows now.
    EXPECT_EQ(presenter.asked.last(), u"Choose the file for the left side."_s);
    EXPECT_EQ(presenter.startFolders.last(), TestFiles::url(files.folder));
    EXPECT_EQ(model.message(), u"This is not a text file."_s);
    EXPECT_EQ(model.left().url, leftURL);

    // "Replace" and a text file: a fresh side, history and first difference.
    presenter.alertAnswers = {0};
    presenter.files = {otherURL};
    model.chooseFile(Side::left);
    EXPECT_EQ(model.left().url, otherURL);
    EXPECT_FALSE(model.hasUnsavedChanges());
    EXPECT_FALSE(model.canUndo());
    // The message from the binary file is gone as well: a replacement that works clears what an
    // earlier attempt left behind.
    EXPECT_EQ(model.message(), std::nullopt);
    EXPECT_EQ(model.currentHunk(), 0);

    // A side without changes is replaced without asking; a cancelled panel changes nothing.
    presenter.asked.clear();
    // The double's list of files is empty by now, so the panel answers as if it had been
    // cancelled.
    model.chooseFile(Side::right);
    EXPECT_EQ(presenter.asked, QStringList{u"Choose the file for the right side."_s});
    EXPECT_EQ(model.right().url, rightURL);

    // Reading again after the left file went away: the message, texts kept.
    model.applyEdit({u"x"_s}, model.right().document.lines);
    ASSERT_EQ(::unlink(LocalURL::path(otherURL).constData()), 0);
    model.reload();
    EXPECT_EQ(model.message(), u"The file could not be read."_s);
    EXPECT_EQ(model.left().document.lines, QStringList{u"x"_s});
    EXPECT_TRUE(model.canUndo());

    TestFiles::writeFile(LocalURL::path(otherURL), "fresh\n");
    // This time the file can be read, so the edit "x" is given up for the text on disk, and the
    // history and the message go with it.
    model.reload();
    EXPECT_EQ(model.left().document.lines, QStringList{u"fresh"_s});
    EXPECT_FALSE(model.hasUnsavedChanges());
    EXPECT_FALSE(model.canUndo());
    EXPECT_EQ(model.message(), std::nullopt);
}

TEST(TextCompareModelTest, LoadErrorTexts)
{
    EXPECT_EQ(TextCompareModel::message(TextDocument::LoadError::tooLarge),
              u"The file is larger than 20 MB, which is too big to compare."_s);
    EXPECT_EQ(TextCompareModel::message(TextDocument::LoadError::notText), u"This is not a text file."_s);
    EXPECT_EQ(TextCompareModel::message(TextDocument::LoadError::unreadable), u"The file could not be read."_s);
}

TEST(TextCompareModelTest, SavingOverAFileChangedSinceItWasReadAsksFirst)
{
    struct Case {
        const char* name;
        int answer; // Overwrite, Reload, Cancel; -1 dismissed
        QByteArray onDisk;
        QStringList lines;
        bool unsaved;
        std::optional<QString> message;
    };
    // The other program adds a line while the right side holds "mine". Cancel and a dismissed
    // alert keep both: the added line on disk and the unsaved text in the model. Overwrite gives
    // up the added line, and Reload gives up "mine".
    const QList<Case> cases{
        {"Cancel", 2, "a\nb\nadded\n", {u"a"_s, u"mine"_s}, true, std::nullopt},
        {"dismissed", -1, "a\nb\nadded\n", {u"a"_s, u"mine"_s}, true, std::nullopt},
        {"Overwrite", 0, "a\nmine\n", {u"a"_s, u"mine"_s}, false, u"Saved “right.txt”."_s},
        {"Reload", 1, "a\nb\nadded\n", {u"a"_s, u"b"_s, u"added"_s}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        const QUrl leftURL = files.write("left.txt", "a\nb\n");
        const QUrl rightURL = files.write("right.txt", "a\nb\n");
        TextCompareModel model(leftURL, *TextDocument::load(leftURL), rightURL, *TextDocument::load(rightURL));
        PresenterDouble presenter;
        presenter.install(model);
        // Both sides are edited, so an answer for the right side that also touched the left would
        // show up as a lost left edit.
        model.applyEdit({u"a"_s, u"left edit"_s}, {u"a"_s, u"mine"_s});
        appendElsewhere(rightURL, u"added"_s);

        presenter.alertAnswers = {c.answer};
        model.save(Side::right);
        EXPECT_EQ(presenter.asked,
                  QStringList{u"“right.txt” was changed by another program after it was read. Overwrite/Reload/Cancel"_s});
        EXPECT_EQ(TestFiles::readFile(rightURL.toLocalFile()), c.onDisk);
        EXPECT_EQ(model.right().document.lines, c.lines);
        EXPECT_EQ(model.right().hasUnsavedChanges(), c.unsaved);
        EXPECT_EQ(model.message(), c.message);
        // The other side keeps its edit; a file nobody else touched saves without a question.
        EXPECT_EQ(model.left().document.lines, (QStringList{u"a"_s, u"left edit"_s}));
        presenter.asked.clear();
        model.save(Side::left);
        EXPECT_EQ(presenter.asked, QStringList{});
        EXPECT_EQ(TestFiles::readFile(leftURL.toLocalFile()), "a\nleft edit\n");
        // Only the cases in which the conflict was settled go on; after Cancel the side and the
        // file still disagree.
        if (!c.unsaved) {
            // What was written or read is what the next save compares with.
            model.applyEdit(model.left().document.lines, {u"again"_s});
            model.save(Side::right);
            EXPECT_EQ(presenter.asked, QStringList{});
            EXPECT_EQ(TestFiles::readFile(rightURL.toLocalFile()), "again\n");
        }
    }
}

TEST(TextCompareModelTest, WhatAnotherProgramDoesWhileASaveAsksIsAskedAboutInTurn)
{
    const QString removed = u"“right.txt” was removed by another program after it was read. Save/Cancel"_s;
    const QString changed = u"“right.txt” was changed by another program after it was read. Overwrite/Reload/Cancel"_s;
    enum class Before { removed, changed };
    struct Case {
        const char* name;
        Before before; // what happened before Save was pressed
        // Runs while the first question is open, after the model has already looked at the file
        // once. The answer is therefore given to a state that may no longer hold.
        std::function<void(const QByteArray& path)> whileAsked; // during the first question
        QList<int> answers;
        QStringList questions;
        QByteArray onDisk; // "<missing>": no file
        QStringList lines;
        bool unsaved;
    };
    // Gives back an action that runs later and keeps its own copy of the text, because the
    // argument is gone by the time the action is called.
    const auto write = [](const QByteArray& text) {
        return [text](const QByteArray& path) { TestFiles::writeFile(path, text); };
    };
    const auto remove = [](const QByteArray& path) { ASSERT_EQ(::unlink(path.constData()), 0); };
    // The same number means different buttons in the two questions: after "removed", 0 is Save and
    // 1 is Cancel; after "changed", 0 is Overwrite, 1 is Reload and 2 is Cancel. In "made again,
    // then Reload" the answers 0 and 1 first agree to save where no file is, then meet a new file
    // there and read it, so the side ends with "theirs".
    const QList<Case> cases{
        {"made again, then Cancel", Before::removed, write("theirs\n"), {0, 2}, {removed, changed},
         "theirs\n", {u"mine"_s}, true},
        {"made again, then Overwrite", Before::removed, write("theirs\n"), {0, 0}, {removed, changed},
         "mine\n", {u"mine"_s}, false},
        {"made again, then Reload", Before::removed, write("theirs\n"), {0, 1}, {removed, changed},
         "theirs\n", {u"theirs"_s}, false},
        {"changed again, then Cancel", Before::changed, write("again\n"), {0, 2}, {changed, changed},
         "again\n", {u"mine"_s}, true},
        {"changed again, then Overwrite", Before::changed, write("again\n"), {0, 0}, {changed, changed},
         "mine\n", {u"mine"_s}, false},
        {"removed, then Cancel", Before::changed, remove, {0, 1}, {changed, removed},
         "<missing>", {u"mine"_s}, true},
        {"removed, then Save", Before::changed, remove, {0, 0}, {changed, removed},
         "mine\n", {u"mine"_s}, false},
        {"nothing more", Before::removed, [](const QByteArray&) {}, {0}, {removed}, "mine\n", {u"mine"_s}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        const QUrl leftURL = files.write("left.txt", "a\n");
        const QUrl rightURL = files.write("right.txt", "a\n");
        const QByteArray rightPath = LocalURL::path(rightURL);
        TextCompareModel model(leftURL, *TextDocument::load(leftURL), rightURL, *TextDocument::load(rightURL));
        PresenterDouble presenter;
        presenter.install(model);
        model.applyEdit(model.left().document.lines, {u"mine"_s});
        if (c.before == Before::removed)
            ASSERT_EQ(::unlink(rightPath.constData()), 0);
        else
            TestFiles::writeFile(rightPath, "theirs\n");

        // Holds one action, for the first question only. During the second question nothing
        // changes any more, so that answer is carried out and no third question follows.
        presenter.whileAsking = {[&] { c.whileAsked(rightPath); }};
        presenter.alertAnswers = c.answers;
        model.save(Side::right);
        EXPECT_EQ(presenter.asked, c.questions);
        EXPECT_EQ(TestFiles::readFile(QString::fromLocal8Bit(rightPath)), c.onDisk);
        EXPECT_EQ(model.right().document.lines, c.lines);
        EXPECT_EQ(model.right().hasUnsavedChanges(), c.unsaved);
        // "Saved" is told only where the side's own text was written. After Reload there are no
        // unsaved changes either, but the lines are "theirs", so that message must not appear.
        EXPECT_EQ(model.message() == u"Saved “right.txt”."_s, !c.unsaved && c.lines == QStringList{u"mine"_s});
    }
}

namespace {

// What stands at a path: a link's text, a folder, or the file's bytes.
QByteArray standingAt(const QByteArray& path)
{
    // Asked first, because readlink fails on anything that is no link and the checks below then
    // take over. It writes no ending zero, so the length it returns has to be passed on.
    char link[256];
    if (const ssize_t length = ::readlink(path.constData(), link, sizeof link); length >= 0)
        return "-> " + QByteArray(link, length);
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return "<folder>";
    if (::lstat(path.constData(), &info) == 0 && S_ISFIFO(info.st_mode))
        return "<pipe>";
    if (::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode))
        return "<socket>";
    // Reached only once links, folders, pipes and sockets are ruled out. Opening a pipe that
    // nobody writes to would block the test.
    return TestFiles::readFile(QString::fromLocal8Bit(path));
}

} // namespace

TEST(TextCompareModelTest, ASaveWritesOnlyIntoTheFileItRead)
{
    const QString linkQuestion =
        u"“right.txt” was replaced by a link to “victim.txt” after it was read. Overwrite/Reload/Cancel"_s;
    const QString changed = u"“right.txt” was changed by another program after it was read. Overwrite/Reload/Cancel"_s;
    const QString folder = u"“right.txt” was replaced by a folder after it was read. "_s;
    const QString notAFile = u"“right.txt” was replaced by something other than a file after it was read. "_s;
    const QString repointed =
        u"“right.txt” now leads to “other.txt”, not to the file that was read. Overwrite/Reload/Cancel"_s;
    struct Case {
        const char* name;
        bool readThroughLink; // right.txt was a link to victim.txt when read
        std::function<void(const QByteArray& path, const QByteArray& victim)> meanwhile; // after reading
        QList<int> answers;
        QStringList questions;
        QByteArray atPath; // what stands at right.txt afterwards
        QByteArray victim; // victim.txt afterwards
        bool unsaved;
        QByteArray other = "other\n"; // other.txt afterwards
    };
    // Renames the file instead of deleting it. The file that was read lives on under another name,
    // so its inode number cannot be given to whatever takes its place.
    const auto moveAway = [](const QByteArray& path) {
        ASSERT_EQ(::rename(path.constData(), QByteArray(path + ".moved").constData()), 0);
    };
    const auto linkAppears = [moveAway](const QByteArray& path, const QByteArray&) {
        moveAway(path);
        ASSERT_EQ(::symlink("victim.txt", path.constData()), 0);
    };
    // Removes victim.txt before the link is made, so the link names a file that does not exist.
    // The question is the same as for a link that leads somewhere.
    const auto danglingLinkAppears = [linkAppears](const QByteArray& path, const QByteArray& victim) {
        ASSERT_EQ(::unlink(victim.constData()), 0);
        linkAppears(path, victim);
    };
    // Same size, in place, its date set back to what was read: only the change time tells.
    const auto rewrittenWithItsDate = [](const QByteArray& path, const QByteArray&) {
        struct stat before {};
        ASSERT_EQ(::stat(path.constData(), &before), 0);
        // File times move in steps, so a write made at once could get the same change time as the
        // one before it, and nothing would tell the two apart.
        TestFiles::waitPastChangeTime(path);
        TestFiles::writeFile(path, "b\n");
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        // Puts back the access and modification times. The call itself moves the change time
        // forward, and that one cannot be set, so it is the only trace left of the new text.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    };
    const auto folderAppears = [moveAway](const QByteArray& path, const QByteArray&) {
        moveAway(path);
        ASSERT_EQ(::mkdir(path.constData(), 0755), 0);
    };
    const auto pipeAppears = [moveAway](const QByteArray& path, const QByteArray&) {
        moveAway(path);
        ASSERT_EQ(::mkfifo(path.constData(), 0644), 0);
    };
    const auto socketAppears = [moveAway](const QByteArray& path, const QByteArray&) {
        moveAway(path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less, so that one byte stays free after the path. The address was zeroed, and
        // that byte ends the name.
        ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        // bind is what makes the entry at the path. It stays there after the descriptor is closed,
        // so the save finds a socket that nobody listens on.
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    };
    const auto nothing = [](const QByteArray&, const QByteArray&) {};
    // The link read through now names another file.
    const auto linkRepointed = [](const QByteArray& path, const QByteArray&) {
        // The old link has to go first, as symlink does not replace a name that is already taken.
        ASSERT_EQ(::unlink(path.constData()), 0);
        ASSERT_EQ(::symlink("other.txt", path.constData()), 0);
    };
    // Takes other.txt away before the link is pointed at it. The case therefore expects other.txt
    // to be missing afterwards, which also shows that Overwrite did not create it through the
    // link.
    const auto linkRepointedAtNothing = [linkRepointed](const QByteArray& path, const QByteArray& victim) {
        ASSERT_EQ(::unlink(QByteArray(BytePath::parent(path) + "/other.txt").constData()), 0);
        linkRepointed(path, victim);
    };
    // An editor's save of the file the link names: a new file under its name.
    const auto savedAnewInItsPlace = [](const QByteArray&, const QByteArray& victim) {
        TestFiles::writeFile(victim + ".new", "theirs\n");
        // rename puts a different file under the old name in one step. The link still leads to the
        // same path, so the question speaks of a changed file and not of a link that leads
        // elsewhere.
        ASSERT_EQ(::rename(QByteArray(victim + ".new").constData(), victim.constData()), 0);
    };
    // Overwrite on a link that appeared or was pointed elsewhere since the reading puts a plain
    // file in the link's place and leaves what the link names alone. A link that was there at the
    // reading and still names the same path is written through and stays. A folder, a pipe or a
    // socket brings an alert without buttons, and nothing is saved even though the answer is 0.
    const QList<Case> cases{
        {"a link appeared, Overwrite", false, linkAppears, {0}, {linkQuestion}, "mine\n", "victim\n", false},
        {"a link appeared, Cancel", false, linkAppears, {2}, {linkQuestion}, "-> victim.txt", "victim\n", true},
        {"a link to nothing appeared, Overwrite", false, danglingLinkAppears, {0}, {linkQuestion}, "mine\n",
         "<missing>", false},
        {"rewritten the same size with its date set back", false, rewrittenWithItsDate, {2}, {changed}, "b\n",
         "victim\n", true},
        {"a folder in its place", false, folderAppears, {0}, {folder}, "<folder>", "victim\n", true},
        {"a pipe in its place", false, pipeAppears, {0}, {notAFile}, "<pipe>", "victim\n", true},
        {"a socket in its place", false, socketAppears, {0}, {notAFile}, "<socket>", "victim\n", true},
        {"read through a link", true, nothing, {}, {}, "-> victim.txt", "mine\n", false},
        {"read through a link pointed at another file since, Overwrite", true, linkRepointed, {0}, {repointed},
         "mine\n", "victim\n", false},
        {"read through a link pointed at another file since, Cancel", true, linkRepointed, {2}, {repointed},
         "-> other.txt", "victim\n", true},
        {"read through a link pointed at nothing since, Overwrite", true, linkRepointedAtNothing, {0}, {repointed},
         "mine\n", "victim\n", false, "<missing>"},
        {"read through a link whose file was saved anew in its place, Overwrite", true, savedAnewInItsPlace, {0},
         {u"“right.txt” was changed by another program after it was read. Overwrite/Reload/Cancel"_s},
         "-> victim.txt", "mine\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        const QUrl leftURL = files.write("left.txt", "a\n");
        const QByteArray rightPath = files.folder + "/right.txt", victimPath = files.folder + "/victim.txt";
        TestFiles::writeFile(victimPath, "victim\n");
        TestFiles::writeFile(files.folder + "/other.txt", "other\n");
        if (c.readThroughLink)
            ASSERT_EQ(::symlink("victim.txt", rightPath.constData()), 0);
        else
            TestFiles::writeFile(rightPath, "a\n");
        const QUrl rightURL = TestFiles::url(rightPath);
        TextCompareModel model(leftURL, *TextDocument::load(leftURL), rightURL, *TextDocument::load(rightURL));
        PresenterDouble presenter;
        presenter.install(model);
        model.applyEdit(model.left().document.lines, {u"mine"_s});
        // Comes after loading and editing and before the save, so the model still remembers the
        // earlier state of the path.
        c.meanwhile(rightPath, victimPath);

        presenter.alertAnswers = c.answers;
        model.save(Side::right);
        EXPECT_EQ(presenter.asked, c.questions);
        EXPECT_EQ(standingAt(rightPath), c.atPath);
        EXPECT_EQ(TestFiles::readFile(QString::fromLocal8Bit(victimPath)), c.victim);
        // Checked in every case, since a link may point at this file by now and a save that
        // followed it would write here.
        EXPECT_EQ(TestFiles::readFile(QString::fromLocal8Bit(files.folder + "/other.txt")), c.other);
        EXPECT_EQ(model.right().hasUnsavedChanges(), c.unsaved);
        // Being told of a folder or a pipe, or cancelling, leaves no message behind; the alert has
        // already said what there was to say.
        EXPECT_EQ(model.message(), c.unsaved ? std::nullopt : std::optional(u"Saved “right.txt”."_s));
    }
}

// A side read as proj/right.txt with proj a link to a; another program points
// proj at b. The question names the file the path leads to now, and only
// Overwrite writes there; a/right.txt, the file read, is never touched.
TEST(TextCompareModelTest, ASaveThroughAFolderLinkPointedElsewhereNamesTheFileItLeadsToNow)
{
    struct Case {
        const char* name;
        bool bHoldsTheFile; // b/right.txt exists when proj is pointed at b
        int answer;
        QByteArray inB; // b/right.txt afterwards
        bool unsaved;
    };
    const QList<Case> cases{
        {"another file there, Overwrite", true, 0, "mine\n", false},
        {"another file there, Cancel", true, 2, "theirs\n", true},
        {"nothing there, Overwrite", false, 0, "mine\n", false},
        {"nothing there, Cancel", false, 2, "<missing>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Files files;
        const QUrl leftURL = files.write("left.txt", "a\n");
        ASSERT_EQ(::mkdir(QByteArray(files.folder + "/a").constData(), 0755), 0);
        ASSERT_EQ(::mkdir(QByteArray(files.folder + "/b").constData(), 0755), 0);
        TestFiles::writeFile(files.folder + "/a/right.txt", "a\n");
        if (c.bHoldsTheFile)
            TestFiles::writeFile(files.folder + "/b/right.txt", "theirs\n");
        const QByteArray project = files.folder + "/proj";
        // The link's text is relative, so it is resolved from the folder that holds the link and
        // names the folder a beside it.
        ASSERT_EQ(::symlink("a", project.constData()), 0);
        const QUrl rightURL = TestFiles::url(project + "/right.txt");
        TextCompareModel model(leftURL, *TextDocument::load(leftURL), rightURL, *TextDocument::load(rightURL));
        PresenterDouble presenter;
        presenter.install(model);
        model.applyEdit(model.left().document.lines, {u"mine"_s});
        // Only the folder link is exchanged; neither copy of right.txt is touched. The change can
        // be seen only by following the whole path anew.
        ASSERT_EQ(::unlink(project.constData()), 0);
        ASSERT_EQ(::symlink("b", project.constData()), 0);

        presenter.alertAnswers = {c.answer};
        model.save(Side::right);
        // Resolves the folder b and adds the name afterwards, because right.txt itself may not
        // exist there. It also resolves any links in the path of the scratch folder, as the
        // expected question names the resolved path.
        const QString leadsTo = FileOps::decodePath(FileOps::canonicalPath(files.folder + "/b") + "/right.txt");
        EXPECT_EQ(presenter.asked,
                  QStringList{u"“right.txt” now leads to “%1”, not to the file that was read. Overwrite/Reload/Cancel"_s.arg(leadsTo)});
        EXPECT_EQ(TestFiles::readFile(QString::fromLocal8Bit(files.folder + "/a/right.txt")), "a\n");
        EXPECT_EQ(TestFiles::readFile(QString::fromLocal8Bit(files.folder + "/b/right.txt")), c.inB);
        // Unlike a link in the file's own place, a link among the folders is kept: Overwrite
        // writes through it to the file in b.
        EXPECT_EQ(standingAt(project), "-> b");
        EXPECT_EQ(model.right().hasUnsavedChanges(), c.unsaved);
    }
}

TEST(TextCompareModelTest, FilesWhoseNamesAreNotUtf8AreComparedAndSavedUnderTheirOwnNames)
{
    // Each name breaks UTF-8 in its own way: a lead byte without the bytes that should follow,
    // bytes that never occur in UTF-8, a two-byte character cut in half, and a surrogate written
    // out as if it were a character.
    const QList<QByteArray> names{"caf\xe9.txt", "\xff\xfe.txt", "half\xc3.txt", "\xed\xa0\x80 surrogate.txt"};
    for (const QByteArray& name : names) {
        // Shown in hex, since these names cannot be printed as text.
        SCOPED_TRACE(name.toHex().toStdString());
        const QByteArray folder = TestFiles::scratch("names");
        const QByteArray leftPath = folder + "/" + name, rightPath = folder + "/plain.txt";
        TestFiles::writeFile(leftPath, "one\ntwo\n");
        TestFiles::writeFile(rightPath, "one\n2\n");
        const QUrl leftURL = TestFiles::url(leftPath), rightURL = TestFiles::url(rightPath);
        const auto leftDocument = TextDocument::load(leftURL);
        // Stops here when the file cannot be loaded, because the document is used directly from
        // the next line on.
        ASSERT_TRUE(leftDocument) << "load error " << int(leftDocument.error());
        EXPECT_EQ(leftDocument->lines, (QStringList{u"one"_s, u"two"_s}));

        TextCompareModel model(leftURL, *leftDocument, rightURL, *TextDocument::load(rightURL));
        PresenterDouble presenter;
        presenter.install(model);
        EXPECT_EQ(model.hunks().size(), 1);
        model.applyEdit({u"one"_s, u"two"_s, u"three"_s}, model.right().document.lines);
        model.save(Side::left);
        EXPECT_EQ(presenter.asked, QStringList{});
        EXPECT_FALSE(model.left().hasUnsavedChanges());
        // Read by its byte path, as the name's exact bytes are what matters here. The limit of 100
        // is well above the 14 bytes expected.
        EXPECT_EQ(FileOps::readSmallFile(leftPath, 100), QByteArray("one\ntwo\nthree\n"));
        QStringList expected{FileOps::decodePath(name), u"plain.txt"_s};
        // Whether a decoded name comes before or after plain.txt depends on its first character,
        // so the expected list is sorted and not written out in order.
        expected.sort();
        EXPECT_EQ(FileOps::childNames(FileOps::decodePath(folder)), expected)
            << "saved under its own name, nothing beside it";
    }
}

TEST(TextCompareModelTest, AFileChangedWhileOpenIsOfferedForReadingAgain)
{
    Files files;
    const QUrl leftURL = files.write("left.txt", "a\n");
    const QUrl rightURL = files.write("right.txt", "a\n");
    TextCompareModel model(leftURL, *TextDocument::load(leftURL), rightURL, *TextDocument::load(rightURL));
    QSignalSpy offers(&model, &TextCompareModel::fileChangedOnDisk);

    appendElsewhere(rightURL, u"b"_s);
    // wait runs the event loop until the signal comes. Ten seconds is only the upper limit, so a
    // quick notice does not slow the test down.
    ASSERT_TRUE(offers.wait(10000));
    // Taking the entry out empties the spy, so the later count covers only what came after this
    // point.
    EXPECT_EQ(offers.takeFirst().value(0).value<Side>(), Side::right);
    EXPECT_TRUE(model.changedOnDisk(Side::right));
    EXPECT_FALSE(model.changedOnDisk(Side::left));
    // The offer follows its side through a swap.
    model.swapSides();
    EXPECT_TRUE(model.changedOnDisk(Side::left));
    model.swapSides();

    // Reads the right side alone, which takes in the added line and withdraws the offer for that
    // side.
    model.reload(Side::right);
    EXPECT_FALSE(model.changedOnDisk(Side::right));
    EXPECT_EQ(model.right().document.lines, (QStringList{u"a"_s, u"b"_s}));

    // Our own save offers nothing: the next offer is for the left file,
    // changed after the save.
    model.applyEdit(model.left().document.lines, {u"mine"_s});
    model.save(Side::right);
    EXPECT_EQ(TestFiles::readFile(rightURL.toLocalFile()), "mine\n");
    appendElsewhere(leftURL, u"b"_s);
    ASSERT_TRUE(offers.wait(10000));
    // Exactly one: an offer caused by the model's own save of the right side would have been
    // counted here as well.
    ASSERT_EQ(offers.size(), 1);
    EXPECT_EQ(offers.takeFirst().value(0).value<Side>(), Side::left);
    EXPECT_FALSE(model.changedOnDisk(Side::right));

    // Dismissed, it stays dismissed until the file changes again.
    model.dismissChangeOnDisk(Side::left);
    EXPECT_FALSE(model.changedOnDisk(Side::left));
    appendElsewhere(leftURL, u"c"_s);
    ASSERT_TRUE(offers.wait(10000));
    EXPECT_TRUE(model.changedOnDisk(Side::left));
}

