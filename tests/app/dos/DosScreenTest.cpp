/*
 * Checks the DOS screen at three levels: its static layout and text functions with plain values,
 * its behaviour over folders on disk, and the shapes it draws. The static tests need no fixture;
 * they use a fixed character width and items that exist only in memory. Tests over real folders
 * let the listing finish before they compare entries, cursor and line texts. For drawing, the
 * screen is rendered into DrawnShapes, whose engine turns the painter's calls into lists of texts
 * and fills, and the test measures these against the cells.
 */
#include "DosFixture.h"

#include "app/dos/DosPalette.h"

#include <QDateTime>
#include <QPaintEngine>
#include <QTextItem>

using namespace Qt::StringLiterals;

namespace {

class DosScreenTest : public DosFixture {};

// What a widget draws, in its own coordinates: every run of text (its
// text, left end and width) and every filled rectangle with its colour.
class DrawnShapes final : public QPaintDevice {
public:
    // The left end and the baseline are mapped through the painter's transform; the width is the
    // text item's own and is not scaled.
    struct Text {
        QString text;
        qreal left = 0;
        qreal width = 0;
        qreal baseline = 0;
    };
    struct Fill {
        QRectF rect;
        QColor color;
    };

    explicit DrawnShapes(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }

    QList<Text> texts;
    QList<Fill> fills;

protected:
    // With 96 dpi and a pixel ratio of 1, one recorded unit is one logical pixel, so the shapes
    // can be compared directly with the screen's cell rectangles.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        // Qt reads the ratio also in this scaled form; it has to say the same as the plain ratio
        // of 1 above.
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        // Claiming all features keeps QPainter from emulating any of them itself. The transform
        // then arrives as state, and the engine has to map the coordinates.
        explicit Engine(DrawnShapes& shapes) : QPaintEngine(AllFeatures), shapes_(shapes) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        // Just the parts flagged as dirty have changed, so the transform and brush are kept
        // between calls and used by the draw calls that follow.
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & DirtyTransform)
                transform_ = state.transform();
            if (state.state() & DirtyBrush)
                brush_ = state.brush();
        }
        // The base class requires this method; pixmaps are left out of the record.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        // A rectangle is recorded when its brush is solid; outlines and patterned fills leave no
        // trace in the list.
        void drawRects(const QRectF* rects, int count) override
        {
            for (int i = 0; i < count; ++i)
                if (brush_.style() == Qt::SolidPattern)
                    shapes_.fills.append({transform_.mapRect(rects[i]), brush_.color()});
        }
        // The point is the left end of the run on its baseline, not a top corner, which is why
        // rows are later told apart by the baseline.
        void drawTextItem(const QPointF& point, const QTextItem& item) override
        {
            const QPointF at = transform_.map(point);
            shapes_.texts.append({item.text(), at.x(), item.width(), at.y()});
        }

    private:
        DrawnShapes& shapes_;
        QTransform transform_;
        QBrush brush_;
    };

    QSize size_;
    // Mutable because paintEngine() is const but has to hand out an engine that the painter can
    // change. The engine keeps a reference to this device, so both live and end together.
    mutable Engine engine_{*const_cast<DrawnShapes*>(this)};
};



// Makes an item without touching the disk. Left without a size, it stands for an entry whose size
// is not known.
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
    // A grid is rows, columns and column width. The expected values take 8 pixels off each side
    // length and give a row 19: 200 high makes (200 - 8) / 19 = 10 whole rows. 720 wide is 90
    // characters, or 2.5 times 36, so two columns of (720 - 8) / 2 = 356. One pixel under 72
    // characters falls back to one column, and the tiny size still gets one row and one column.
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

    // A cell layout is the name's width and whether the date is shown. 43 characters leave 43 - 17
    // = 26 for the name; one more brings in the date and leaves 44 - 26 = 18. At 22 the rest would
    // be 5, so the minimum of 6 applies.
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
    // The page start is the cursor rounded down to a whole page of 3 × 2 = 6 entries, so it stays
    // at 6 up to the page's last entry.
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
        // An entry is built from a URL and the address of its item, so the items above are named
        // locals that outlast the table. The parent entry has no item.
        DosEntry entry;
        QString name;
        // The name is split at its last dot, so Archive.tar.gz gives Archive.tar and gz. A
        // folder's name stays whole, while a package's is split.
        QString extension;
        // Files and links show their size, and nothing when it is missing; folders, applications
        // and packages show what they are instead.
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
    // The two flags are cursor and mark, in that order. With neither set, the entry's own colour
    // remains, here that of an archive.
    EXPECT_EQ(DosScreen::cellTextColor(archive, false, false), DosPalette::brightMagenta());

    // The mark counts towards the six characters, which leaves five letters: three from the front
    // and two from the end. A text of exactly six, as in the next check, is not cut.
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
    // The parent, the folder and the five files.
    ASSERT_EQ(all.size(), 7);
    EXPECT_TRUE(all.first().isParent());
    EXPECT_EQ(all.first().url, url(QString()));
    EXPECT_EQ(model->activePaneIndex(), 0);
    EXPECT_EQ(cursorName(), u".."_s);
    EXPECT_EQ(model->panelCursors[0], std::nullopt) << "no published cursor on the parent entry";

    // A click moves the cursor and publishes it.
    const qsizetype last = indexOf(u"e.txt"_s);
    // The place to click comes from the screen's own cell rectangle, so the test does not depend
    // on font or column width.
    QTest::mouseClick(screen(), Qt::LeftButton, Qt::NoModifier, screen()->cellRect(last).center().toPoint());
    EXPECT_EQ(screen()->cursor(), last);
    EXPECT_EQ(model->panelCursors[0], url(u"w/e.txt"_s));

    // A shorter reload pulls the cursor back to the new last entry.
    for (const QString& name : {u"c.txt"_s, u"d.txt"_s, u"e.txt"_s})
        ASSERT_TRUE(QFile::remove(path(u"w/"_s + name)));
    pane().refresh();
    // The parent, the folder and two files are left. The cursor stood on the seventh entry, so it
    // has to move to index 3, and the published cursor has to follow it.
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
    // Uses the machine's real root, since no folder lies above it. Nothing is assumed about its
    // contents except that there are some. The model and view are made by hand because the test's
    // other folders lie below the fixture's own.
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
    // The model is made before the view, so that the marks and the active pane are already set
    // when the screen first appears.
    model = std::make_unique<RuduzovaModel>(url(u"w"_s), url(u"w"_s));
    VOREL_WAIT_UNTIL(!pane().isLoading() && pane().items().size() == 3);
    // The marks are given as c, then b, but the cursor has to land on b: the first marked item in
    // the listing counts, not the first one named.
    pane().setSelection({url(u"w/c"_s), url(u"w/b"_s)});
    // Starting on pane 1 shows that making the DOS view brings the activity back to pane 0.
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
    // The old screen's address is compared but never followed, since that screen may be gone once
    // the tab has changed.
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
    // Without marks there is no text at all, rather than a count of zero. The line above counts
    // the link as a third file, but the bytes are just 1000 + 2500 = 3500.
    EXPECT_FALSE(screen()->markedText());

    makeFile(u"w/big"_s, 2048);
    pane().refresh();
    // The new file has to be listed before it can be marked and counted.
    VOREL_WAIT_UNTIL(indexOf(u"big"_s) >= 0);
    pane().setSelection({url(u"w/big"_s)});
    EXPECT_EQ(screen()->markedText(), u"  Marked 1: "_s + DosScreen::bytesText(2048) + u" Byte(s)"_s);
    // The amount of free space depends on the disk, so just the end of the text is fixed.
    EXPECT_TRUE(screen()->freeText().endsWith(u" Byte(s) free "_s));

    // The text names the sort key alone: the flag beside it differs for the date, yet nothing in
    // the text shows it.
    const struct {
        FileSort sort;
        QString text;
    } sorts[] = {
        {{FileSort::Key::kind, true}, u" Sort: Ext "_s},
        {{FileSort::Key::modified, false}, u" Sort: Date "_s},
        {{FileSort::Key::size, true}, u" Sort: Size "_s},
        {{FileSort::Key::name, true}, u" Sort: Name "_s},
    };
    // The text is read straight after the sort is set, without a wait, so it has to follow the
    // pane's setting and not the finished listing.
    for (const auto& c : sorts) {
        pane().setSort(c.sort);
        EXPECT_EQ(screen()->sortText(), c.text);
    }
    EXPECT_EQ(screen()->titleText(), u" DOS Mode  Vorel Ruduzova "_s);
    // Parsing proves the shape of the clock's text, spaces included, without comparing it with the
    // current time, which could change between two reads.
    EXPECT_TRUE(QDateTime::fromString(screen()->clockText(), u"yyyy-MM-dd HH:mm "_s).isValid());
    EXPECT_EQ(screen()->promptLineText().first, folderPrompt(u"w"_s));
}

TEST_F(DosScreenTest, AFolderThatCannotBeListedShowsItsErrorAndNoFreeSpace)
{
    // Declared before the screen that points to it, so the screen is destroyed first.
    PaneModel missing(url(u"missing"_s));
    DosScreen lone(nullptr, &missing);
    VOREL_WAIT_UNTIL(!missing.isLoading());
    ASSERT_FALSE(missing.freeSpace());
    // The pane knows no free space at all here; the screen still writes it as 0 so that the line
    // keeps its form.
    EXPECT_EQ(lone.freeText(), u"0 Byte(s) free "_s);
    EXPECT_EQ(lone.filesText(), u" 0 File(s)  0 Byte(s)  0 Dir(s)"_s);
    ASSERT_TRUE(missing.errorMessage());
    // The error takes the place of the folder prompt, in bright red and after one space. The
    // assertion above guards the dereference.
    EXPECT_EQ(lone.promptLineText(), std::pair(QString(u' ' + *missing.errorMessage()), DosPalette::brightRed()));
}

// A line break or a tab in a name is drawn as its mark on every line of the
// screen: the grid's name and extension, the path, the folder prompt and
// the copy question.
TEST_F(DosScreenTest, LineBreaksAndTabsInNamesShowAsTheirMarks)
{
    // The file's name holds two tabs: one in the name proper and one in the extension, which is t,
    // a tab and xt. The folder's name holds the line break.
    makeFile(u"two\nlines/tab\tname.t\txt"_s, 3);
    show(u"two\nlines"_s);
    VOREL_WAIT_UNTIL(screen()->entries().size() == 2);
    const qsizetype file = indexOf(u"tab\tname.t\txt"_s);
    ASSERT_GE(file, 0);
    EXPECT_EQ(DosScreen::entryNameAndExtension(screen()->entries().at(file)),
              std::pair(u"tab⇥name"_s, u"t⇥xt"_s));
    EXPECT_TRUE(screen()->pathText().endsWith(u"/two⏎lines"_s)) << screen()->pathText().toStdString();
    EXPECT_TRUE(screen()->promptLineText().first.endsWith(u"/two⏎lines>"_s));

    // End goes to the last entry, and with just the parent and the file listed that is the file.
    press(Qt::Key_End);
    ASSERT_EQ(cursorName(), u"tab\tname.t\txt"_s);
    press(Qt::Key_F5);
    ASSERT_TRUE(screen()->prompt());
    EXPECT_EQ(screen()->prompt()->text(), u"Copy “tab⇥name.t⇥xt” to:"_s);
    press(Qt::Key_Escape);
}

// A name that is not UTF-8 keeps the grid's character cells: each stray byte
// is one mark of the grid's size in a cell of its own (a box holding "?"),
// and the letters after it start at the next cell.
TEST_F(DosScreenTest, EachStrayByteOfANameIsOneMarkInACellOfItsOwn)
{
    const QByteArray folder = QFile::encodeName(path(u"bytes"_s));
    ASSERT_TRUE(QDir().mkpath(path(u"bytes"_s)));
    // Each \x escape ends where it should because the character after it is not a hexadecimal
    // digit; a letter from a to f there would become part of the byte's value.
    for (const QByteArray& name : {QByteArray("caf\xe9\xff.txt"), QByteArray("bad\xffname.h\xfeml")}) {
        QFile file(QFile::decodeName(folder + '/' + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    }
    show(u"bytes"_s);
    VOREL_WAIT_UNTIL(screen()->entries().size() == 3);
    const qreal cw = DosPalette::cellWidth();

    struct Case {
        QString shownName;         // the item's name as listed
        QList<int> nameMarks;      // cells of the name field holding a mark
        QList<int> extensionMarks; // cells of the extension field holding a mark
        QString after;             // the letters right after the name's last mark, "" for none
    };
    // Cells count from 0 within each field. In the first name, caf fills cells 0 to 2 and the
    // marks take 3 and 4; what follows belongs to the extension. In the second, the mark is in
    // cell 3 and name starts at 4, while h in the extension puts its mark in cell 1.
    const QList<Case> cases{
        {u"caf\uFFFD\uFFFD.txt"_s, {3, 4}, {}, u""_s},
        {u"bad\uFFFDname.h\uFFFDml"_s, {3}, {1}, u"name"_s},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.shownName.toStdString());
        const qsizetype index = indexOf(row.shownName);
        ASSERT_GE(index, 0);
        const QRectF cell = screen()->cellRect(index);
        DrawnShapes drawn(screen()->size());
        // Rendering runs the widget's real painting into the recorder, which has the same size, so
        // positions match those of cellRect().
        screen()->render(&drawn);
        const auto inRow = [&](qreal y) { return y > cell.top() && y < cell.bottom(); };

        for (const DrawnShapes::Text& text : drawn.texts)
            if (inRow(text.baseline)) {
                EXPECT_FALSE(text.text.contains(QChar::ReplacementCharacter)) << "the font's own mark drawn";
            }
        // The name starts one character in from the cell's left edge, and the extension field
        // begins where the name's width ends.
        const qreal nameLeft = cell.left() + cw;
        const qreal extensionLeft = nameLeft + DosScreen::cellLayoutFor(cell.width(), cw).nameWidth;
        QList<std::pair<qreal, QString>> expected;
        for (int mark : row.nameMarks)
            expected.append({nameLeft + mark * cw, u"name field"_s});
        for (int mark : row.extensionMarks)
            expected.append({extensionLeft + mark * cw, u"extension field"_s});
        for (const auto& [left, field] : expected) {
            SCOPED_TRACE(field.toStdString());
            const QRectF markCell(left, cell.top(), cw, cell.height());
            int boxes = 0;
            // A box counts when it lies within the one cell, give or take 0.1 sideways, and nearly
            // fills its width. A bar across the whole row is too wide to be contained, and small
            // fills fail the width or height limit.
            for (const DrawnShapes::Fill& fill : drawn.fills)
                if (markCell.adjusted(-0.1, 0, 0.1, 0).contains(fill.rect) && fill.rect.width() >= cw - 1.5
                    && fill.rect.height() >= 12)
                    ++boxes;
            EXPECT_EQ(boxes, 1) << "one box as wide as the cell at " << left;
            int questionMarks = 0;
            // The question mark has to lie wholly within the cell's width, so one drawn across the
            // edge into the next cell does not count.
            for (const DrawnShapes::Text& text : drawn.texts)
                if (text.text == u"?"_s && inRow(text.baseline) && text.left >= markCell.left() - 0.1
                    && text.left + text.width <= markCell.right() + 0.1)
                    ++questionMarks;
            EXPECT_EQ(questionMarks, 1) << "one \"?\" inside the box at " << left;
        }
        if (!row.after.isEmpty()) {
            // For the second name the last mark is in cell 3, so the letters have to start at
            // nameLeft + 4 × cw.
            const qreal next = nameLeft + (row.nameMarks.last() + 1) * cw;
            bool found = false;
            // The run may hold more than these letters, so its start is compared, and half a pixel
            // is allowed for rounding. One matching run is enough.
            for (const DrawnShapes::Text& text : drawn.texts)
                found |= inRow(text.baseline) && text.text.startsWith(row.after) && std::abs(text.left - next) < 0.5;
            EXPECT_TRUE(found) << "the letters after the mark start at the next cell";
        }
    }
}

} // namespace
