#include "DosFixture.h"

#include "app/dos/DosPalette.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace {

class DosScreenTest : public DosFixture {};

FileItem dosItem(const QString& name, ItemKind kind, std::optional<qint64> size = std::nullopt)
{
    FileItem item;
    item.url = QUrl::fromLocalFile(u"/x/"_s + name);
    item.name = name;
    item.kind = kind;
    item.byteSize = size;
    return item;
}

TEST(DosGridTest, ColumnsRowsAndCellFieldsFollowTheSize)
{
    const qreal cw = 8;
    const struct {
        const char* what;
        qreal width;
        qreal height;
        DosScreen::Grid grid;
    } grids[] = {
        {"2.5 × 36 characters: two columns", 2.5 * 36 * cw, 200, {10, 2, (2.5 * 36 * cw - 8) / 2}},
        {"just under 72 characters: one", 72 * cw - 1, 200, {10, 1, 72 * cw - 9}},
        {"exactly 72 characters: two", 72 * cw, 27, {1, 2, (72 * cw - 8) / 2}},
        {"very wide: never above four", 40 * 36 * cw, 8 + 3 * 19, {3, 4, (40 * 36 * cw - 8) / 4}},
        {"tiny: one row, one column", 10, 5, {1, 1, 2}},
    };
    for (const auto& c : grids)
        EXPECT_EQ(DosScreen::gridFor(c.width, c.height, cw), c.grid) << c.what;

    const struct {
        const char* what;
        qreal columnChars;
        DosScreen::CellLayout cell;
    } cells[] = {
        {"43 characters: no date, the name all but 17", 43, {26 * cw, false}},
        {"44 characters: the date, the name all but 26", 44, {18 * cw, true}},
        {"22 characters: the name at least 6", 22, {6 * cw, false}},
    };
    for (const auto& c : cells)
        EXPECT_EQ(DosScreen::cellLayoutFor(c.columnChars * cw, cw), c.cell) << c.what;

    // 3 rows × 2 columns: cursor 5 shows 0 to 5, cursor 6 shows 6 to 11.
    EXPECT_EQ(DosScreen::pageStart(5, 3, 2), 0);
    EXPECT_EQ(DosScreen::pageStart(6, 3, 2), 6);
    EXPECT_EQ(DosScreen::pageStart(11, 3, 2), 6);
}

TEST(DosGridTest, LabelsNamesAndColoursOfEntries)
{
    const FileItem tar = dosItem(u"Archive.tar.gz"_s, ItemKind::file, 1536);
    const FileItem photo = dosItem(u"photo.JPG"_s, ItemKind::file, 1);
    const FileItem script = dosItem(u"run.command"_s, ItemKind::file);
    const FileItem folder = dosItem(u"Pictures.png"_s, ItemKind::folder);
    const FileItem desktop = dosItem(u"editor.desktop"_s, ItemKind::application);
    const FileItem package = dosItem(u"bundle.zip"_s, ItemKind::package);
    const FileItem link = dosItem(u"link.py"_s, ItemKind::symlink, 12);
    const FileItem plain = dosItem(u"notes"_s, ItemKind::file, 1234567);
    const struct {
        const char* what;
        DosEntry entry;
        QString name;
        QString extension;
        QString label;
        QColor color;
    } cases[] = {
        {"parent", {QUrl::fromLocalFile(u"/x"_s), nullptr}, u".."_s, {}, u"<UP-DIR>"_s, DosPalette::white()},
        {"archive", {tar.url, &tar}, u"Archive.tar"_s, u"gz"_s, DosScreen::bytesText(1536), DosPalette::brightMagenta()},
        {"image in capitals", {photo.url, &photo}, u"photo"_s, u"JPG"_s, u"1"_s, DosPalette::brightCyan()},
        {"script without a size", {script.url, &script}, u"run"_s, u"command"_s, {}, DosPalette::brightGreen()},
        {"folder with an image's name", {folder.url, &folder}, u"Pictures.png"_s, {}, u"<SUB-DIR>"_s,
         DosPalette::white()},
        {"desktop entry", {desktop.url, &desktop}, u"editor"_s, u"desktop"_s, u"<APP>"_s, DosPalette::brightGreen()},
        {"package: its extension's colour", {package.url, &package}, u"bundle"_s, u"zip"_s, u"<APP>"_s,
         DosPalette::brightMagenta()},
        {"symbolic link", {link.url, &link}, u"link"_s, u"py"_s, u"12"_s, DosPalette::brightGreen()},
        {"plain file", {plain.url, &plain}, u"notes"_s, {}, DosScreen::bytesText(1234567), DosPalette::lightGray()},
    };
    for (const auto& c : cases) {
        const auto [name, extension] = DosScreen::entryNameAndExtension(c.entry);
        EXPECT_EQ(name, c.name) << c.what;
        EXPECT_EQ(extension, c.extension) << c.what;
        EXPECT_EQ(DosScreen::entryLabel(c.entry), c.label) << c.what;
        EXPECT_EQ(DosScreen::entryColor(c.entry), c.color) << c.what;
    }
    // The cursor bar's text is black even on a marked entry; a mark elsewhere is yellow.
    const DosEntry archive{tar.url, &tar};
    EXPECT_EQ(DosScreen::cellTextColor(archive, true, true), DosPalette::black());
    EXPECT_EQ(DosScreen::cellTextColor(archive, false, true), DosPalette::brightYellow());
    EXPECT_EQ(DosScreen::cellTextColor(archive, false, false), DosPalette::brightMagenta());

    EXPECT_EQ(DosScreen::truncatedMiddle(u"abcdefghij"_s, 6), u"abc…ij"_s);
    EXPECT_EQ(DosScreen::truncatedMiddle(u"abcdef"_s, 6), u"abcdef"_s);
    EXPECT_EQ(DosScreen::keyBarItems().size(), 10);
    EXPECT_EQ(DosScreen::keyBarItems().last().first, u"10"_s);
}

TEST_F(DosScreenTest, ListsTheParentThenTheItemsAndPublishesTheCursor)
{
    makeFolder(u"w/sub"_s);
    for (const QString& name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s, u"d.txt"_s, u"e.txt"_s})
        makeFile(u"w/"_s + name, 10);
    show(u"w"_s);
    const QList<DosEntry>& all = screen()->entries();
    ASSERT_EQ(all.size(), 7);
    EXPECT_TRUE(all.first().isParent());
    EXPECT_EQ(all.first().url, url(QString()));
    EXPECT_EQ(model->activePaneIndex(), 0);
    EXPECT_EQ(cursorName(), u".."_s);
    EXPECT_EQ(model->panelCursors[0], std::nullopt) << "no published cursor on the parent entry";

    // A click moves the cursor and publishes it.
    const qsizetype last = indexOf(u"e.txt"_s);
    QTest::mouseClick(screen(), Qt::LeftButton, Qt::NoModifier, screen()->cellRect(last).center().toPoint());
    EXPECT_EQ(screen()->cursor(), last);
    EXPECT_EQ(model->panelCursors[0], url(u"w/e.txt"_s));

    // A shorter reload pulls the cursor back to the new last entry.
    for (const QString& name : {u"c.txt"_s, u"d.txt"_s, u"e.txt"_s})
        ASSERT_TRUE(QFile::remove(path(u"w/"_s + name)));
    pane().refresh();
    VOREL_WAIT_UNTIL(screen()->entries().size() == 4);
    EXPECT_EQ(cursorName(), u"b.txt"_s);
    EXPECT_EQ(model->panelCursors[0], url(u"w/b.txt"_s));

    // A double click on a folder enters it.
    const qsizetype sub = indexOf(u"sub"_s);
    QTest::mouseDClick(screen(), Qt::LeftButton, Qt::NoModifier, screen()->cellRect(sub).center().toPoint());
    VOREL_WAIT_UNTIL(pane().url() == url(u"w/sub"_s));
}

TEST_F(DosScreenTest, TheRootHasNoParentEntry)
{
    model = std::make_unique<RuduzovaModel>(QUrl::fromLocalFile(u"/"_s), QUrl::fromLocalFile(u"/"_s));
    view = std::make_unique<DosView>(model.get());
    view->resize(1000, 600);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    waitForListing();
    ASSERT_FALSE(screen()->entries().isEmpty());
    EXPECT_FALSE(screen()->entries().first().isParent());
    EXPECT_FALSE(screen()->parentURL());
}

TEST_F(DosScreenTest, AppearingPutsTheCursorOnTheFirstMarkedItem)
{
    for (const QString& name : {u"a"_s, u"b"_s, u"c"_s})
        makeFile(u"w/"_s + name);
    model = std::make_unique<RuduzovaModel>(url(u"w"_s), url(u"w"_s));
    VOREL_WAIT_UNTIL(!pane().isLoading() && pane().items().size() == 3);
    pane().setSelection({url(u"w/c"_s), url(u"w/b"_s)});
    model->setActivePaneIndex(1);
    view = std::make_unique<DosView>(model.get());
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_EQ(cursorName(), u"b"_s);
    EXPECT_EQ(model->activePaneIndex(), 0);
    EXPECT_EQ(model->panelCursors[0], url(u"w/b"_s));

    // Another tab gets a screen of its own, from its first marked item or the top.
    DosScreen* first = screen();
    model->pane(0).addTab(url(u"w"_s), {}, true);
    VOREL_WAIT_UNTIL(screen() != first);
    EXPECT_EQ(screen()->cursor(), 0);
}

TEST_F(DosScreenTest, StatusLineCountsFilesBytesFoldersMarksAndFreeSpace)
{
    makeFolder(u"w/one"_s);
    makeFolder(u"w/two"_s);
    makeFile(u"w/a"_s, 1000);
    makeFile(u"w/b"_s, 2500);
    ASSERT_TRUE(QFile::link(path(u"w/a"_s), path(u"w/link"_s))); // a file without a size
    show(u"w"_s);
    // Byte counts are grouped as the locale does it ("3,500" in English).
    EXPECT_EQ(screen()->filesText(), u" 3 File(s)  "_s + DosScreen::bytesText(3500) + u" Byte(s)  2 Dir(s)"_s);
    EXPECT_FALSE(screen()->markedText());

    makeFile(u"w/big"_s, 2048);
    pane().refresh();
    VOREL_WAIT_UNTIL(indexOf(u"big"_s) >= 0);
    pane().setSelection({url(u"w/big"_s)});
    EXPECT_EQ(screen()->markedText(), u"  Marked 1: "_s + DosScreen::bytesText(2048) + u" Byte(s)"_s);
    EXPECT_TRUE(screen()->freeText().endsWith(u" Byte(s) free "_s));

    const struct {
        FileSort sort;
        QString text;
    } sorts[] = {
        {{FileSort::Key::kind, true}, u" Sort: Ext "_s},
        {{FileSort::Key::modified, false}, u" Sort: Date "_s},
        {{FileSort::Key::size, true}, u" Sort: Size "_s},
        {{FileSort::Key::name, true}, u" Sort: Name "_s},
    };
    for (const auto& c : sorts) {
        pane().setSort(c.sort);
        EXPECT_EQ(screen()->sortText(), c.text);
    }
    EXPECT_EQ(screen()->titleText(), u" DOS Mode  Vorel Ruduzova "_s);
    EXPECT_TRUE(QDateTime::fromString(screen()->clockText(), u"yyyy-MM-dd HH:mm "_s).isValid());
    EXPECT_EQ(screen()->promptLineText().first, folderPrompt(u"w"_s));
}

TEST_F(DosScreenTest, AFolderThatCannotBeListedShowsItsErrorAndNoFreeSpace)
{
    PaneModel missing(url(u"missing"_s));
    DosScreen lone(nullptr, &missing);
    VOREL_WAIT_UNTIL(!missing.isLoading());
    ASSERT_FALSE(missing.freeSpace());
    EXPECT_EQ(lone.freeText(), u"0 Byte(s) free "_s);
    EXPECT_EQ(lone.filesText(), u" 0 File(s)  0 Byte(s)  0 Dir(s)"_s);
    ASSERT_TRUE(missing.errorMessage());
    EXPECT_EQ(lone.promptLineText(), std::pair(QString(u' ' + *missing.errorMessage()), DosPalette::brightRed()));
}

// A line break or a tab in a name is drawn as its mark on every line of the
// screen: the grid's name and extension, the path, the folder prompt and
// the copy question.
TEST_F(DosScreenTest, LineBreaksAndTabsInNamesShowAsTheirMarks)
{
    makeFile(u"two\nlines/tab\tname.t\txt"_s, 3);
    show(u"two\nlines"_s);
    VOREL_WAIT_UNTIL(screen()->entries().size() == 2);
    const qsizetype file = indexOf(u"tab\tname.t\txt"_s);
    ASSERT_GE(file, 0);
    EXPECT_EQ(DosScreen::entryNameAndExtension(screen()->entries().at(file)),
              std::pair(u"tab⇥name"_s, u"t⇥xt"_s));
    EXPECT_TRUE(screen()->pathText().endsWith(u"/two⏎lines"_s)) << screen()->pathText().toStdString();
    EXPECT_TRUE(screen()->promptLineText().first.endsWith(u"/two⏎lines>"_s));

    press(Qt::Key_End);
    ASSERT_EQ(cursorName(), u"tab\tname.t\txt"_s);
    press(Qt::Key_F5);
    ASSERT_TRUE(screen()->prompt());
    EXPECT_EQ(screen()->prompt()->text(), u"Copy “tab⇥name.t⇥xt” to:"_s);
    press(Qt::Key_Escape);
}

} // namespace
