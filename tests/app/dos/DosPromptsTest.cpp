#include "DosFixture.h"

#include "core/platform/FileStat.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class DosPromptsTest : public DosFixture {
protected:
    void SetUp() override
    {
        DosFixture::SetUp();
        makeFolder(u"w/sub"_s);
        makeFile(u"w/a.txt"_s, 3);
        makeFile(u"w/b.txt"_s, 4);
    }

    void cursorTo(const QString& name)
    {
        const qsizetype index = indexOf(name);
        ASSERT_GE(index, 0) << name.toStdString();
        screen()->setCursor(index);
    }

    // F2 on the item, the keys and the text a user gives its field, then
    // Return; `shown` is the field as it showed the name.
    void renameInField(const QString& name, const QList<Qt::Key>& keys, const QString& typed, QString& shown)
    {
        VOREL_WAIT_UNTIL(indexOf(name) >= 0);
        cursorTo(name);
        press(Qt::Key_F2);
        ASSERT_TRUE(screen()->prompt());
        shown = screen()->answer();
        VOREL_WAIT_UNTIL(screen()->answerField()->hasFocus());
        for (Qt::Key key : keys)
            press(key);
        // Each character as a key event of its own text, as a keyboard
        // layout or an input method gives one that has no key of its own.
        // A control character has no key that types it: it comes pasted.
        if (typed.contains(u'\t')) {
            QGuiApplication::clipboard()->setText(typed);
            QTest::keyClick(screen()->answerField(), Qt::Key_V, Qt::ControlModifier);
        } else {
            for (const QChar c : typed)
                QTest::sendKeyEvent(QTest::Click, screen()->answerField(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        press(Qt::Key_Return);
        VOREL_WAIT_UNTIL(screen()->keyCatcher()->hasFocus());
    }
};

TEST_F(DosPromptsTest, CopyAndMoveTargetsAreResolvedTrimmedAndRemembered)
{
    show(u"w"_s);
    cursorTo(u"a.txt"_s);
    const struct {
        const char* what;
        Qt::Key key;
        QString typed;
        QString call;      // empty: nothing transferred
        QString message;   // empty: none
        QString offered;   // what the next prompt offers
    } cases[] = {
        {"home", Qt::Key_F5, u"~"_s, u"copy a.txt to "_s + QDir::homePath(), {}, u"~"_s},
        {"parent", Qt::Key_F5, u".."_s, u"copy a.txt to "_s + root, {}, u".."_s},
        {"trimmed subfolder, moved", Qt::Key_F6, u" sub "_s, u"move a.txt to "_s + path(u"w/sub"_s), {}, u"sub"_s},
        {"missing", Qt::Key_F5, u"nowhere"_s, {}, u"Path not found: nowhere"_s, u"sub"_s},
        {"a file is no folder", Qt::Key_F5, u"b.txt"_s, {}, u"Path not found: b.txt"_s, u"sub"_s},
    };
    QString offered = path(u"w"_s);
    for (const auto& c : cases) {
        operations.calls.clear();
        press(c.key);
        ASSERT_TRUE(screen()->prompt()) << c.what;
        EXPECT_EQ(screen()->prompt()->text(), c.key == Qt::Key_F5 ? u"Copy “a.txt” to:"_s : u"Move “a.txt” to:"_s);
        EXPECT_EQ(screen()->answer(), offered) << c.what;
        answer(c.typed);
        EXPECT_FALSE(screen()->prompt()) << c.what;
        EXPECT_EQ(operations.calls, c.call.isEmpty() ? QStringList() : QStringList{c.call}) << c.what;
        EXPECT_EQ(screen()->message().value_or(QString()), c.message) << c.what;
        EXPECT_EQ(screen()->lastTarget(), c.offered) << c.what;
        offered = c.offered;
    }

    // Marked items go together; the letter opens the same prompt.
    pane().setSelection({url(u"w/a.txt"_s), url(u"w/b.txt"_s)});
    type(u"c"_s);
    ASSERT_TRUE(screen()->prompt());
    EXPECT_EQ(screen()->prompt()->text(), u"Copy 2 items (a.txt, b.txt) to:"_s);
    VOREL_WAIT_UNTIL(screen()->answerField()->hasFocus());
    press(Qt::Key_Escape);
    EXPECT_FALSE(screen()->prompt());
    VOREL_WAIT_UNTIL(screen()->keyCatcher()->hasFocus());
    EXPECT_EQ(screen()->promptLineText().first, folderPrompt(u"w"_s));
}

TEST_F(DosPromptsTest, RenameChangesTheNameOnlyWhenItIsNewAndFree)
{
    show(u"w"_s);
    const struct {
        const char* what;
        QString typed;
        QStringList names;   // the folder's files afterwards
        bool refused = false;
    } cases[] = {
        {"the same name", u"a.txt"_s, {u"a.txt"_s, u"b.txt"_s}, false},
        {"an empty name", u""_s, {u"a.txt"_s, u"b.txt"_s}, false},
        {"a taken name", u"b.txt"_s, {u"a.txt"_s, u"b.txt"_s}, true},
        {"a slash", u"x/y"_s, {u"a.txt"_s, u"b.txt"_s}, true},
        {"two dots", u".."_s, {u"a.txt"_s, u"b.txt"_s}, true},
        {"a new name", u"c.txt"_s, {u"b.txt"_s, u"c.txt"_s}, false},
    };
    for (const auto& c : cases) {
        VOREL_WAIT_UNTIL(indexOf(u"a.txt"_s) >= 0 || indexOf(u"c.txt"_s) >= 0);
        cursorTo(u"a.txt"_s);
        press(Qt::Key_F2);
        ASSERT_TRUE(screen()->prompt()) << c.what;
        EXPECT_EQ(screen()->prompt()->text(), u"New name:"_s);
        EXPECT_EQ(screen()->answer(), u"a.txt"_s);
        answer(c.typed);
        EXPECT_EQ(screen()->message().has_value(), c.refused) << c.what;
        QStringList files = QDir(path(u"w"_s)).entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(files, c.names) << c.what;
        EXPECT_TRUE(QDir(path(u"w/sub"_s)).isEmpty()) << c.what << ": nothing moved into the folder";
        EXPECT_EQ(QFileInfo(path(u"w/b.txt"_s)).size(), 4) << c.what << ": the other file is kept";
    }
    // The cursor goes to the new name once the pane has listed it again; it is not marked.
    VOREL_WAIT_UNTIL(cursorName() == u"c.txt"_s);
    EXPECT_TRUE(marked().isEmpty());
}

// The answer field shows a stray byte as U+FFFD; the bytes the user leaves
// alone stay, and an edit that cannot keep them exactly is refused.
TEST_F(DosPromptsTest, RenameKeepsTheBytesOfANameThatIsNotUtf8)
{
    const QByteArray folder = QFile::encodeName(path(u"odd"_s));
    ASSERT_TRUE(QDir().mkpath(path(u"odd"_s)));
    const struct {
        QByteArray name;
        QList<Qt::Key> keys;
        QString typed;
        QByteArray renamed; // empty: refused
    } cases[] = {
        {"caf\xe9.txt", {Qt::Key_End}, u"2"_s, "caf\xe9.txt2"},
        {"a\xe9\xe8" "b.txt", {Qt::Key_Home, Qt::Key_Right, Qt::Key_Delete}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toHex().toStdString());
        const int fd = ::open(QByteArray(folder + '/' + c.name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    show(u"odd"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toHex().toStdString());
        QString shown;
        ASSERT_NO_FATAL_FAILURE(renameInField(QFile::decodeName(c.name), c.keys, c.typed, shown));
        EXPECT_EQ(shown, QFile::decodeName(c.name));
        if (c.renamed.isEmpty()) {
            EXPECT_TRUE(screen()->message().value_or(QString()).contains(u"can’t be shown"_s));
            EXPECT_TRUE(FileStat::exists(folder + '/' + c.name));
        } else {
            EXPECT_FALSE(screen()->message().has_value());
            EXPECT_TRUE(FileStat::exists(folder + '/' + c.renamed));
            EXPECT_FALSE(FileStat::exists(folder + '/' + c.name));
        }
    }
}

// The answer field shows a line break or a tab as its mark, as the listing
// does; the rename keeps each one the user leaves alone, and an edit whose
// changed part holds a mark while the name holds what it stands for is
// refused, never guessed. Spaces and tabs typed at the ends of the answer
// are trimmed and the item takes the rest; a line break at an end stays.
TEST_F(DosPromptsTest, RenameShowsLineBreaksAndTabsAsMarksAndKeepsThem)
{
    ASSERT_TRUE(QDir().mkpath(path(u"marks"_s)));
    const struct {
        QString name;
        QString shown;
        QList<Qt::Key> keys;
        QString typed;
        QString renamed; // empty: refused; the name itself: left as it is
    } cases[] = {
        {u"two\nlines.txt"_s, u"two⏎lines.txt"_s, {Qt::Key_End}, u"2"_s, u"two\nlines.txt2"_s},
        {u"a\tb.txt"_s, u"a⇥b.txt"_s, {Qt::Key_Home, Qt::Key_Right, Qt::Key_Right}, u"c"_s, u"a\tcb.txt"_s},
        {u"x\ny.txt"_s, u"x⏎y.txt"_s, {Qt::Key_Home, Qt::Key_Right, Qt::Key_Delete}, {}, u"xy.txt"_s},
        {u"m\nn.txt"_s, u"m⏎n.txt"_s, {Qt::Key_End}, u"⏎"_s, {}},
        // A tab (it comes in pasted) or a space at an end is trimmed.
        {u"tab.txt"_s, u"tab.txt"_s, {Qt::Key_Home}, u"\tb"_s, u"btab.txt"_s},
        {u"end.txt"_s, u"end.txt"_s, {Qt::Key_End}, u" "_s, u"end.txt"_s},
        {u"both.txt"_s, u"both.txt"_s, {Qt::Key_End}, u"2 \t"_s, u"both.txt2"_s},
        // Line breaks at the ends are the name's own and stay.
        {u"tail\n"_s, u"tail⏎"_s, {Qt::Key_Home}, u"a"_s, u"atail\n"_s},
        {u"\nhead.txt"_s, u"⏎head.txt"_s, {Qt::Key_End}, u"2 "_s, u"\nhead.txt2"_s},
    };
    for (const auto& c : cases)
        makeFile(u"marks/"_s + c.name, 1);
    show(u"marks"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        QString shown;
        ASSERT_NO_FATAL_FAILURE(renameInField(c.name, c.keys, c.typed, shown));
        EXPECT_EQ(shown, c.shown);
        if (c.renamed.isEmpty()) {
            EXPECT_TRUE(screen()->message().value_or(QString()).contains(u"shown as marks"_s))
                << screen()->message().value_or(QString()).toStdString();
            EXPECT_TRUE(QFileInfo::exists(path(u"marks/"_s + c.name)));
        } else {
            EXPECT_FALSE(screen()->message().has_value()) << screen()->message().value_or(QString()).toStdString();
            EXPECT_TRUE(QFileInfo::exists(path(u"marks/"_s + c.renamed)))
                << QDir(path(u"marks"_s)).entryList(QDir::Files).join(u'|').toStdString();
            if (c.renamed != c.name) {
                EXPECT_FALSE(QFileInfo::exists(path(u"marks/"_s + c.name)));
            }
        }
    }
}

TEST_F(DosPromptsTest, MakeFolderAndTheYesOrNoQuestions)
{
    show(u"w"_s);
    press(Qt::Key_F7);
    ASSERT_TRUE(screen()->prompt());
    EXPECT_EQ(screen()->prompt()->text(), u"Make folder:"_s);
    answer(QString());
    EXPECT_EQ(QDir(path(u"w"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{u"sub"_s});
    type(u"k"_s);
    answer(u"a/b"_s);
    EXPECT_EQ(screen()->message(), u"Folder names cannot contain “/”."_s);
    type(u"k"_s);
    answer(u"new"_s);
    VOREL_WAIT_UNTIL(QFileInfo(path(u"w/new"_s)).isDir());
    EXPECT_FALSE(screen()->message());

    // The Trash question: only y or Y moves; n, Escape and Return cancel.
    cursorTo(u"a.txt"_s);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool trashes;
    } answers[] = {
        {Qt::Key_N, Qt::NoModifier, false},      {Qt::Key_Escape, Qt::NoModifier, false},
        {Qt::Key_Return, Qt::NoModifier, false}, {Qt::Key_Y, Qt::ShiftModifier, true},
        {Qt::Key_Y, Qt::NoModifier, true},
    };
    for (const auto& a : answers) {
        operations.calls.clear();
        press(Qt::Key_Delete);
        ASSERT_TRUE(screen()->prompt());
        EXPECT_EQ(screen()->prompt()->text(), u"Move “a.txt” to the Trash? (Y/N)"_s);
        EXPECT_FALSE(screen()->answerField()->isVisible());
        if (a.modifiers == Qt::ShiftModifier)
            press(Qt::Key_Shift, Qt::ShiftModifier); // the modifier's own press does not answer
        press(a.key, a.modifiers);
        EXPECT_FALSE(screen()->prompt()) << a.key;
        EXPECT_EQ(operations.calls, a.trashes ? QStringList{u"trash a.txt"_s} : QStringList()) << a.key;
    }
}

TEST_F(DosPromptsTest, CtrlLGoesToATypedFolder)
{
    show(u"w"_s);
    pane().requestAddressEditing(); // what Ctrl+L in the window's menu asks
    ASSERT_TRUE(screen()->prompt());
    EXPECT_EQ(screen()->answer(), path(u"w"_s));
    answer(u"sub"_s);
    VOREL_WAIT_UNTIL(pane().url() == url(u"w/sub"_s));
}

} // namespace
