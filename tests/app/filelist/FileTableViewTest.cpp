/*
 * These tests drive the file table the way a user does, with clicks, keys, drags and menus sent to
 * a shown window, and check what reaches the pane, the header, the pixels and the callbacks. Each
 * test first fills a scratch folder and then calls open(), which builds a pane on it and a table
 * on that pane and waits for the rows. The callbacks carry out no file action. They record it in
 * the fixture, so a test compares the record with what it expects. Listings, git status,
 * thumbnails and the end of an edit arrive later through the event loop, so the tests wait for a
 * condition before they check the result.
 */
#include "app/filelist/FileTableView.h"

#include "app/explorer/PaneModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/EditActionHandler.h"
#include "app/filelist/FileDrop.h"
#include "app/filelist/TagDotsView.h"
#include "app/filelist/Thumbnails.h"
#include "app/looks/RuduzovaPalette.h"
#include "app/looks/RuduzovaStyle.h"
#include "app/looks/WindowsHeaderView.h"

#include "core/filemodel/FinderTags.h"
#include "core/platform/AppNotifications.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// One call of the performMenu callback. Names are kept instead of whole items so that a test can
// compare them with plain literals; an empty list means that the table passed no items.
struct Performed {
    FileMenuAction action;
    QStringList names;
};

// A pane on a scratch folder and its table in a shown, active window.
class FileTableViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The delay is reached through a static call, so it belongs to no single pane and can be
        // shortened here, before open() creates one.
        PaneModel::delays().git = 10ms;
        // Symbolic links are resolved here because url() builds its addresses from root_ and the
        // tests compare them for equality with those the pane reports. A linked temporary folder
        // would otherwise give two spellings of the same place.
        root_ = QDir(TestHome::makeScratchFolder(u"table"_s)).canonicalPath();
    }

    // Opening for writing truncates, so a second call with the same name replaces the contents;
    // the git test changes its committed files that way. A name with a slash, such as
    // "sub/inner.txt", needs its folder to exist already.
    void makeFile(const QString& name, const QByteArray& bytes = "x")
    {
        QFile file(root_ + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Builds the pane and the table and returns once the table shows expectedRows rows, so the
    // files must be made before the call. A test that opens twice resets table_ first: pane_ is
    // replaced here before table_, and the old table was given a plain pointer to the old pane.
    void open(int expectedRows)
    {
        pane_ = std::make_unique<PaneModel>(QUrl::fromLocalFile(root_));
        FileTableView::Callbacks callbacks;
        callbacks.performMenu = [this](const FileMenuAction& action, const QList<FileItem>& items) {
            QStringList names;
            for (const FileItem& item : items)
                names.append(item.name);
            performed_.append({action, names});
        };
        callbacks.onDrop = [this](const QList<QUrl>& urls, const QUrl& into, TransferKind kind) {
            dropped_.append({urls, into, kind});
        };
        // Keeps the number of items the menu was asked for and answers with whatever the test has
        // put in entries_, so a test must fill that list before it has a menu built.
        callbacks.menuEntries = [this](const QList<FileItem>& items) {
            menuAskedFor_ = items.size();
            return entries_;
        };
        table_ = std::make_unique<FileTableView>(pane_.get(), callbacks);
        table_->resize(900, 400);
        table_->show();
        table_->activateWindow();
        // The window has to be active before the table can take the keyboard focus, which the key,
        // edit menu and rename tests depend on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(table_.get()));
        // The listing arrives through the event loop, so the row count is polled instead of being
        // read once. On a timeout the message shows the count that was reached.
        ASSERT_TRUE(QTest::qWaitFor([&] { return table_->model()->rowCount() == expectedRows; }, vorelWaitMilliseconds(5000)))
            << table_->model()->rowCount();
        table_->setFocus();
    }

    // Rows are looked up by name because their order depends on the pane's sort. The result is -1
    // for a name that is not shown, and the callers that pass it on to at() need the name to be
    // present.
    int row(const QString& name) const
    {
        for (int r = 0; r < table_->coordinator()->rows().size(); ++r)
            if (table_->coordinator()->rows().at(r).name == name)
                return r;
        return -1;
    }

    QUrl url(const QString& name) const { return QUrl::fromLocalFile(root_ + u'/' + name); }

    // Selects through the pane, not the view, so the table has to follow the pane for the row to
    // appear selected.
    void select(const QString& name)
    {
        pane_->setSelection({table_->coordinator()->rows().at(row(name)).url});
    }

    // The middle of the drawn text, not of the cell: a click on the icon beside the name starts no
    // rename, so the tests for slow clicks have to hit the text itself.
    QPoint namePoint(const QString& name) const { return table_->nameTextRect(row(name)).center(); }

    struct Drop {
        QList<QUrl> urls;
        QUrl into;
        TransferKind kind;
    };

    QString root_;
    std::unique_ptr<PaneModel> pane_;
    // Declared after pane_ so that it is destroyed first, since the table works on a plain pointer
    // to the pane.
    std::unique_ptr<FileTableView> table_;
    QList<Performed> performed_;
    QList<Drop> dropped_;
    QList<FileMenuEntry> entries_;
    // Starts at -1 so that a request for zero items, the folder's own menu, can be told from no
    // request at all.
    qsizetype menuAskedFor_ = -1;
};


// Rows are found with row() throughout, so the checks hold wherever the sort places the folder
// among the files.
TEST_F(FileTableViewTest, ColumnsCellsAndTheSelectionBothWays)
{
    makeFile(u"b.txt"_s, "12345");
    makeFile(u"a.txt"_s);
    ASSERT_TRUE(QDir(root_).mkdir(u"folder"_s));
    open(3);
    QHeaderView* header = table_->horizontalHeader();
    EXPECT_FALSE(header->isSectionHidden(FileTableView::nameColumn));
    EXPECT_FALSE(header->isSectionHidden(FileTableView::modifiedColumn));
    EXPECT_FALSE(header->isSectionHidden(FileTableView::kindColumn));
    EXPECT_FALSE(header->isSectionHidden(FileTableView::sizeColumn));
    EXPECT_TRUE(header->isSectionHidden(FileTableView::folderColumn)) << "only for search results";
    EXPECT_TRUE(header->isSectionHidden(FileTableView::gitColumn)) << "only with git status";
    EXPECT_EQ(header->height(), 30);
    EXPECT_EQ(table_->rowHeight(0), 24);
    EXPECT_EQ(header->minimumSectionSize(), 60);
    // The header's length is the sum of its visible sections. Being equal to the viewport's width
    // means that there is neither a gap at the right nor a need to scroll sideways.
    EXPECT_EQ(header->length(), table_->viewport()->width()) << "the name column takes the width the others leave";

    auto* model = table_->model();
    EXPECT_EQ(model->index(row(u"b.txt"_s), FileTableView::sizeColumn).data().toString(), u"5 bytes"_s);
    EXPECT_EQ(model->index(row(u"folder"_s), FileTableView::sizeColumn).data().toString(), QString()) << "no size, empty";
    // The role holds a combination of flags, so the horizontal part is masked out; a vertical flag
    // beside it does not disturb the comparison.
    EXPECT_EQ(model->headerData(FileTableView::sizeColumn, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
              int(Qt::AlignRight));
    EXPECT_EQ(model->headerData(FileTableView::modifiedColumn, Qt::Horizontal).toString(), u"Date Modified"_s);
    // A default item has no date, and its text must be empty instead of some formatted zero date.
    // The same item then gets an address under the home folder: for ~/docs/x.txt the text names
    // the parent, with the home path shortened to a tilde. It is built in memory, so no such file
    // has to exist.
    FileItem undated;
    EXPECT_EQ(table_->coordinator()->modifiedText(undated), QString());
    undated.url = QUrl::fromLocalFile(QDir::homePath() + u"/docs/x.txt"_s);
    EXPECT_EQ(table_->coordinator()->folderText(undated), u"~/docs"_s);

    // The pane's selection shows in the table, and the table's reaches the pane.
    select(u"b.txt"_s);
    EXPECT_EQ(table_->selectedRowList(), QList<int>{row(u"b.txt"_s)});
    table_->selectRow(row(u"a.txt"_s));
    EXPECT_EQ(pane_->selection(), QSet<QUrl>{url(u"a.txt"_s)});
}

TEST_F(FileTableViewTest, HeaderSortsThePaneAndShowsOneCaret)
{
    makeFile(u"a"_s);
    makeFile(u"b"_s);
    open(2);
    // Sorting by kind first makes the click on the name column a change of key, which starts
    // ascending. The second click on the same column then reverses the order. It also shows that a
    // sort set on the pane reaches the header.
    pane_->setSort({FileSort::Key::kind, true});
    WindowsHeaderView* header = table_->header();
    EXPECT_EQ(header->sortIndicatorSection(), int(FileTableView::kindColumn));
    // Fifteen is half of the header's height of 30, and 20 pixels in from the left keeps the click
    // off the border between two sections, where a header starts a resize instead of a sort.
    const auto click = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 20, 15));
    };
    click(FileTableView::nameColumn);
    EXPECT_EQ(pane_->sort(), (FileSort{FileSort::Key::name, true}));
    click(FileTableView::nameColumn);
    EXPECT_EQ(pane_->sort(), (FileSort{FileSort::Key::name, false}));
    // Location carries no sort: asking it to sort changes nothing.
    header->setSortIndicator(FileTableView::folderColumn, Qt::AscendingOrder);
    // The pane keeps its sort, and the indicator has to jump back to the name column; otherwise
    // the header would show a caret for an order the rows do not have.
    EXPECT_EQ(pane_->sort(), (FileSort{FileSort::Key::name, false}));
    EXPECT_EQ(header->sortIndicatorSection(), int(FileTableView::nameColumn));
    pane_->setSort({FileSort::Key::added, true});
    // Qt uses -1 for an indicator that stands over no section.
    EXPECT_EQ(header->sortIndicatorSection(), -1) << "no column sorts by date added";
}

// Reads single pixels from grabbed images, masking with 0xFFFFFF to drop the alpha byte. Rows are
// 24 high and the header 30, so top + 12 and y = 15 lie halfway down.
TEST_F(FileTableViewTest, RowsAndHeadersAreDrawnInTheLook)
{
    makeFile(u"a"_s);
    makeFile(u"b"_s);
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows95);
    open(2);
    select(u"a"_s);
    const int top = table_->rowViewportPosition(row(u"a"_s));
    QImage rows = table_->viewport()->grab().toImage();
    // The very first pixel of the row is taken because a rounded or inset highlight would leave it
    // uncovered. The next check, far to the right, shows that the highlight runs on across the
    // row.
    EXPECT_EQ(rows.pixel(0, top) & 0xFFFFFF, 0x000080u) << "square navy";
    EXPECT_EQ(rows.pixel(700, top + 12) & 0xFFFFFF, 0x000080u);

    QImage header = table_->header()->viewport()->grab().toImage();
    // The width can serve as the x of the column's right edge because the name column stands
    // first, starting at 0. The last pixel of the column is therefore nameEnd - 1, and nameEnd is
    // the first pixel of its neighbour.
    const int nameEnd = table_->header()->sectionSize(FileTableView::nameColumn);
    EXPECT_EQ(header.pixel(50, 15) & 0xFFFFFF, 0xC0C0C0u);
    EXPECT_EQ(header.pixel(0, 15) & 0xFFFFFF, 0xFFFFFFu) << "raised bevel: light left edge";
    EXPECT_EQ(header.pixel(nameEnd - 1, 15) & 0xFFFFFF, 0x000000u) << "dark right edge";
    EXPECT_EQ(header.pixel(nameEnd, 15) & 0xFFFFFF, 0xFFFFFFu) << "the next column's own bevel";

    // The caret stands over the sorted column only.
    const auto caretPixels = [&](int column) {
        // Counts the pixels that differ from the grey header face in a box 11 wide and 7 high,
        // centred at the top of the section. Zero means that nothing is drawn there. The box stays
        // above the middle of the header, where y is 15.
        const int middle = table_->header()->sectionViewportPosition(column) + table_->header()->sectionSize(column) / 2;
        int count = 0;
        for (int x = middle - 5; x <= middle + 5; ++x)
            for (int y = 1; y <= 7; ++y)
                count += (header.pixel(x, y) & 0xFFFFFF) != 0xC0C0C0u;
        return count;
    };
    // No sort has been set in this test, so this relies on the pane being sorted by name when it
    // opens.
    EXPECT_GT(caretPixels(FileTableView::nameColumn), 3);
    EXPECT_EQ(caretPixels(FileTableView::kindColumn), 0);

    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windowsXP);
    // A change of style does not by itself guarantee a repaint before the grab, so both viewports
    // are asked for one.
    table_->viewport()->update();
    table_->header()->viewport()->update();
    rows = table_->viewport()->grab().toImage();
    EXPECT_EQ(rows.pixel(300, top + 12) & 0xFFFFFF, 0x316AC5u);
    EXPECT_NE(rows.pixel(0, top) & 0xFFFFFF, 0x316AC5u) << "a rounded corner";
    header = table_->header()->viewport()->grab().toImage();
    EXPECT_EQ(header.pixel(nameEnd - 1, 15) & 0xFFFFFF, 0xACA899u) << "a separator line";
    EXPECT_NE(header.pixel(nameEnd - 1, 2) & 0xFFFFFF, 0xACA899u) << "4 free at the top";

    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::windows7);
    table_->viewport()->update();
    rows = table_->viewport()->grab().toImage();
    EXPECT_EQ(rows.pixel(0, top + 12) & 0xFFFFFF, 0xFFFFFFu) << "inset by 1.5";
    // An outline inset by 1.5 falls between whole pixels and is blended with its surroundings, so
    // an exact match cannot be expected. The differences of the three channels are added and may
    // reach 60: a pixel of 8DB2DE is off by 16 in each, 48 in all, and passes.
    const QRgb outline = rows.pixel(1, top + 12);
    EXPECT_LE(std::abs(qRed(outline) - 0x7D) + std::abs(qGreen(outline) - 0xA2) + std::abs(qBlue(outline) - 0xCE), 60)
        << std::hex << outline;
    pane_->setSort({FileSort::Key::added, true});
    EXPECT_EQ(table_->header()->sortIndicatorSection(), -1);
    // The style is set through a static call and outlives this fixture, so it is put back for the
    // tests that follow.
    RuduzovaStyle::setCurrentStyle(RuduzovaStyle::macOS);
}

// Checks the letters first as a plain function of item and code, which needs no repository, and
// then the cells of a real one. Where git is missing, the first half has still run before the
// skip.
TEST_F(FileTableViewTest, GitLettersColoursAndTooltips)
{
    using Code = GitStatus::Code;
    FileItem file;
    FileItem folder;
    folder.kind = ItemKind::folder;
    // The same code gives different text for a file and a folder: a modified file shows M, a
    // modified folder a dot. The entries refer to the two items above by reference, so those must
    // outlive the table. No code at all gives empty text.
    const struct {
        std::optional<Code> code;
        const FileItem& item;
        QString text;
    } letters[] = {
        {Code::modified, file, u"M"_s}, {Code::modified, folder, u"•"_s}, {Code::added, file, u"A"_s},
        {Code::deleted, file, u"D"_s},  {Code::renamed, file, u"R"_s},   {Code::untracked, file, u"?"_s},
        {Code::ignored, file, u"!"_s},  {Code::conflict, file, u"U"_s},  {std::nullopt, file, QString()},
    };
    for (const auto& entry : letters) {
        // gitText takes the code as an optional int, so the enum value is converted while an
        // absent code stays absent.
        const std::optional<int> code = entry.code ? std::optional(int(*entry.code)) : std::nullopt;
        EXPECT_EQ(FileTableView::Coordinator::gitText(entry.item, code), entry.text);
    }

    if (QStandardPaths::findExecutable(u"git"_s).isEmpty())
        GTEST_SKIP() << "git is not installed";
    // Passing a name and an address with -c lets the commit succeed on a machine where no git
    // identity is configured. The result is false when the program does not start, does not finish
    // in time or exits with an error.
    const auto git = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(root_);
        process.start(u"git"_s, QStringList{u"-c"_s, u"user.name=t"_s, u"-c"_s, u"user.email=t@t"_s} + arguments);
        return process.waitForFinished() && process.exitCode() == 0;
    };
    makeFile(u"tracked.txt"_s);
    ASSERT_TRUE(QDir(root_).mkpath(u"sub"_s));
    makeFile(u"sub/inner.txt"_s);
    ASSERT_TRUE(git({u"init"_s, u"-q"_s}));
    ASSERT_TRUE(git({u"add"_s, u"."_s}));
    ASSERT_TRUE(git({u"commit"_s, u"-qm"_s, u"one"_s}));
    // The files are changed after the commit, so git sees them as modified, and new.txt is made
    // after the add, so it stays untracked. The change inside sub gives the folder row its dot.
    // The three rows are tracked.txt, new.txt and sub.
    makeFile(u"tracked.txt"_s, "changed");
    makeFile(u"sub/inner.txt"_s, "changed");
    makeFile(u"new.txt"_s);
    open(3);
    // The git column is hidden until a status is there, and the status comes later than the rows.
    // Its appearance is the sign that the cells can be read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !table_->isColumnHidden(FileTableView::gitColumn); }, vorelWaitMilliseconds(5000)));
    auto* model = table_->model();
    const auto cell = [&](const QString& name, int role) {
        return model->index(row(name), FileTableView::gitColumn).data(role);
    };
    EXPECT_EQ(cell(u"tracked.txt"_s, Qt::DisplayRole).toString(), u"M"_s);
    EXPECT_EQ(cell(u"tracked.txt"_s, Qt::ToolTipRole).toString(), u"Changed"_s);
    EXPECT_EQ(cell(u"tracked.txt"_s, Qt::ForegroundRole).value<QColor>(),
              PaletteColor::system(PaletteColor::Role::orange).resolved(false));
    EXPECT_EQ(cell(u"sub"_s, Qt::DisplayRole).toString(), u"•"_s);
    EXPECT_EQ(cell(u"new.txt"_s, Qt::DisplayRole).toString(), u"?"_s);
    EXPECT_EQ(cell(u"new.txt"_s, Qt::ForegroundRole).value<QColor>(),
              PaletteColor::system(PaletteColor::Role::secondaryLabel).resolved(false));
    EXPECT_EQ(cell(u"new.txt"_s, Qt::ToolTipRole).toString(), u"Not tracked"_s);
}

TEST_F(FileTableViewTest, TagDotsAndBadges)
{
    // One dot is 10 wide and each further one adds 6. Tags without a colour take no space: red,
    // none and blue give two dots, 10 + 6 = 16, and three colours give 22. A list with nothing but
    // colourless tags is as wide as an empty one.
    const struct {
        QList<FinderTag::Color> colors;
        double width;
    } dots[] = {
        {{FinderTag::Color::red, FinderTag::Color::none, FinderTag::Color::blue}, 16},
        {{}, 0},
        {{FinderTag::Color::none}, 0},
        {{FinderTag::Color::green}, 10},
        {{FinderTag::Color::gray, FinderTag::Color::green, FinderTag::Color::orange}, 22},
    };
    makeFile(u"a"_s);
    open(1);
    for (const auto& entry : dots) {
        FileItem item;
        for (FinderTag::Color color : entry.colors)
            item.tags.append(FinderTag{u"t"_s, color});
        EXPECT_EQ(TagDotsView{table_->coordinator()->tagColors(item)}.intrinsicSize().width(), entry.width);
    }

    using Badge = FileTableView::Coordinator::Badge;
    // The cloud state wins over missing write permission: an item that is both in the cloud only
    // and not writable shows the cloud badge, and readOnly appears just for an item without a
    // cloud state.
    const struct {
        CloudState cloud;
        bool writable;
        Badge badge;
    } badges[] = {
        {CloudState::none, true, Badge::none},
        {CloudState::none, false, Badge::readOnly},
        {CloudState::cloudOnly, false, Badge::cloud},
        {CloudState::cloudOnly, true, Badge::cloud},
    };
    for (const auto& entry : badges) {
        FileItem item;
        item.cloudState = entry.cloud;
        item.isWritable = entry.writable;
        EXPECT_EQ(FileTableView::Coordinator::badge(item), entry.badge);
    }
    EXPECT_EQ(FileTableView::Coordinator::badgeToolTip(Badge::readOnly),
              u"Read-only: you do not have permission to change it."_s);
    EXPECT_EQ(FileTableView::Coordinator::badgeToolTip(Badge::cloud), u"In iCloud only"_s);
    EXPECT_FALSE(FileTableView::Coordinator::badgeImage(Badge::readOnly).isNull());
}

// Complements the widths checked on items built in memory: here the tags are written to the file
// and must come back through the pane's listing. They are written before open() so that the first
// listing already finds them. The colourless tag again adds nothing, which leaves two dots and a
// width of 16.
TEST_F(FileTableViewTest, ATaggedFileShowsItsDotsFromDisk)
{
    makeFile(u"tagged"_s);
    // Writing fails on a file system without user attributes, which says nothing about the table,
    // so the test is skipped there.
    if (!FinderTags::write({FinderTag{u"Red"_s, FinderTag::Color::red}, FinderTag{u"Plain"_s, FinderTag::Color::none},
                            FinderTag{u"Blue"_s, FinderTag::Color::blue}},
                           url(u"tagged"_s)))
        GTEST_SKIP() << "no user attributes here";
    open(1);
    const FileItem& item = table_->coordinator()->rows().first();
    EXPECT_EQ(TagDotsView{table_->coordinator()->tagColors(item)}.intrinsicSize().width(), 16);
}

TEST_F(FileTableViewTest, ColumnOrderAndWidthsSurviveARestart)
{
    makeFile(u"a"_s);
    open(1);
    table_->horizontalHeader()->resizeSection(FileTableView::kindColumn, 222);
    // moveSection takes visual positions, while resizeSection takes the logical column. The
    // current visual position of the size column therefore has to be looked up before it is moved
    // to the front.
    table_->horizontalHeader()->moveSection(table_->horizontalHeader()->visualIndex(FileTableView::sizeColumn), 0);
    // Destroying the table stands in for quitting. The next open() makes a new pane as well, so
    // the layout can only come back from somewhere outside these two objects.
    table_.reset();
    open(1);
    EXPECT_EQ(table_->horizontalHeader()->sectionSize(FileTableView::kindColumn), 222);
    EXPECT_EQ(table_->horizontalHeader()->visualIndex(FileTableView::sizeColumn), 0);
    // Restoring the layout must not bring a column into view that has nothing to show, as this
    // folder is no repository.
    EXPECT_TRUE(table_->horizontalHeader()->isSectionHidden(FileTableView::gitColumn));
}

TEST_F(FileTableViewTest, AThumbnailForARowNoLongerShownIsDropped)
{
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(root_ + u"/red.png"_s));
    ASSERT_TRUE(QDir(root_).mkdir(u"other"_s));
    open(2);
    const int shown = row(u"red.png"_s);
    const FileItem item = table_->coordinator()->rows().at(shown);
    // The key is worked out while the item is still in the rows. It is what lets the test watch
    // the shared cache later, when the table no longer knows the file.
    const QString key = Thumbnails::cacheKey(item, 16);

    // Has to exist before the picture is requested, or a signal sent early would go uncounted.
    QSignalSpy changed(table_->model(), &QAbstractItemModel::dataChanged);
    table_->model()->index(shown, FileTableView::nameColumn).data(Qt::UserRole + 1); // asks for it
    // The rows are replaced before the picture can arrive.
    const QList<FileItem> others{table_->coordinator()->rows().at(row(u"other"_s))};
    // No event loop runs between the request above and this line, so the rows change while the
    // request is still open.
    pane_->applyItems(others, {});
    ASSERT_EQ(table_->model()->rowCount(), 1);
    // Waiting for the cache proves that the picture was really made. Without this, a count of zero
    // could just mean that it had not arrived yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Thumbnails::shared().cached(key).has_value(); }, vorelWaitMilliseconds(5000)));
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0) << "the picture of a row no longer shown is not put anywhere";

    // Lists the folder from disk again, which brings the picture's row back beside the folder. The
    // cell must then have an image on the first request, with no further wait.
    pane_->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table_->model()->rowCount() == 2; }, vorelWaitMilliseconds(5000)));
    const QVariant cached = table_->model()->index(row(u"red.png"_s), FileTableView::nameColumn).data(Qt::UserRole + 1);
    EXPECT_FALSE(cached.value<QImage>().isNull()) << "a cached picture shows at once";
}

TEST_F(FileTableViewTest, DropsLandInTheFolderOrOnAFolderRowAndRefuseMovesInPlace)
{
    makeFile(u"a.txt"_s);
    ASSERT_TRUE(QDir(root_).mkdir(u"box"_s));
    open(2);
    // Plays a drag in the order Qt delivers it, enter, move and then possibly drop, and returns
    // the action the table settled on, or nothing when it refused. Without addresses the enter
    // event alone decides. Both copy and move are offered, so the choice between them is the
    // table's.
    const auto dragOver = [&](const QList<QUrl>& urls, const QPoint& at, Qt::KeyboardModifiers modifiers, bool drop) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(table_->viewport(), &enter);
        if (urls.isEmpty())
            return enter.isAccepted() ? std::optional(enter.dropAction()) : std::nullopt;
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(table_->viewport(), &move);
        // The optional's type is spelled out because every return of a lambda with a deduced
        // result must have the same type. Leaving here also means that a refused move is not
        // followed by a drop.
        if (!move.isAccepted())
            return std::optional<Qt::DropAction>();
        if (drop) {
            QDropEvent dropEvent(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, modifiers);
            QApplication::sendEvent(table_->viewport(), &dropEvent);
        }
        return std::optional(move.dropAction());
    };
    const QPoint onBox(400, table_->rowViewportPosition(row(u"box"_s)) + 12);
    // Two rows of 24 end at 48, so y = 350 is well below them and still inside the viewport, about
    // 370 high once the header's 30 are taken from 400.
    const QPoint below(400, 350);
    const QList<QUrl> file{url(u"a.txt"_s)};

    // The result is an optional, so this tests that the drag was refused, not which action it
    // carries.
    EXPECT_FALSE(dragOver(file, below, {}, false)) << "a move into the folder it is in";
    EXPECT_EQ(dragOver(file, below, Qt::ControlModifier, false), Qt::CopyAction) << "Ctrl copies";
    EXPECT_EQ(dragOver(file, onBox, {}, true), Qt::MoveAction);
    ASSERT_EQ(dropped_.size(), 1);
    EXPECT_EQ(dropped_.first().into, url(u"box"_s));
    EXPECT_EQ(dropped_.first().kind, TransferKind::move);
    EXPECT_FALSE(dragOver({url(u"box"_s)}, onBox, {}, false)) << "a folder onto its own row drops into the pane's folder, where it is";
    EXPECT_FALSE(dragOver({}, onBox, {}, false)) << "nothing to drop";
    // A folder cannot be dropped into itself, so its own row does not count as a target and the
    // destination falls back to the folder the pane shows.
    EXPECT_EQ(table_->dropDestination(onBox, {url(u"box"_s)}), QUrl::fromLocalFile(root_));
}

TEST_F(FileTableViewTest, KeysActOnTheSelectionAndTheHistory)
{
    makeFile(u"a.txt"_s);
    ASSERT_TRUE(QDir(root_).mkdir(u"sub"_s));
    open(2);
    using Kind = FileMenuAction::Kind;
    // In this table a key is handled exactly when it performs an action; the others are left for
    // the rest of the program. The keypad flag makes no difference to Ctrl+Backspace, while an
    // extra Shift, Alt or Meta can turn a known key into an unknown one.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<Kind> performs;
        bool handled;
    } keys[] = {
        {Qt::Key_V, Qt::ControlModifier | Qt::AltModifier, Kind::pasteMoving, true},
        {Qt::Key_Space, {}, Kind::quickLook, true},
        {Qt::Key_Backspace, Qt::ControlModifier, Kind::moveToTrash, true},
        {Qt::Key_Delete, Qt::ControlModifier, Kind::moveToTrash, true},
        {Qt::Key_Backspace, Qt::ControlModifier | Qt::AltModifier, Kind::deletePermanently, true},
        {Qt::Key_Backspace, Qt::ControlModifier | Qt::KeypadModifier, Kind::moveToTrash, true},
        {Qt::Key_Return, Qt::ShiftModifier, std::nullopt, false},
        {Qt::Key_Space, Qt::AltModifier, std::nullopt, false},
        {Qt::Key_Up, Qt::ControlModifier | Qt::MetaModifier, std::nullopt, false},
        {Qt::Key_Delete, {}, Kind::moveToTrash, true},
        {Qt::Key_Delete, Qt::ShiftModifier, Kind::deletePermanently, true},
        {Qt::Key_Delete, Qt::AltModifier, std::nullopt, false},
        {Qt::Key_C, Qt::ControlModifier, Kind::copyToPasteboard, true},
        {Qt::Key_X, Qt::ControlModifier, Kind::cutToPasteboard, true},
        {Qt::Key_V, Qt::ControlModifier, Kind::paste, true},
        {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, std::nullopt, false},
        {Qt::Key_A, {}, std::nullopt, false},
    };
    for (const auto& entry : keys) {
        performed_.clear();
        // Calling handleKey directly gives its return value, which a key sent to the widget would
        // not. Nothing is selected at this point, so actions have to be reported even with an
        // empty list of items.
        QKeyEvent event(QEvent::KeyPress, entry.key, entry.modifiers);
        EXPECT_EQ(table_->coordinator()->handleKey(&event), entry.handled) << entry.key;
        if (entry.performs) {
            ASSERT_EQ(performed_.size(), 1) << entry.key;
            EXPECT_EQ(performed_.first().action.kind, *entry.performs);
            EXPECT_TRUE(performed_.first().names.isEmpty()) << "also with nothing selected";
        } else {
            EXPECT_TRUE(performed_.isEmpty()) << entry.key;
        }
    }

    // Keypad Enter opens the selection; plain Backspace goes back, never deletes.
    select(u"sub"_s);
    QTest::keyClick(table_.get(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane_->url() == url(u"sub"_s); }, vorelWaitMilliseconds(5000)));
    // The address changes before the new rows are certain to be there. The folder is empty, so
    // zero rows show that its listing has replaced the old one before the next key is sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return table_->model()->rowCount() == 0; }, vorelWaitMilliseconds(5000)));
    performed_.clear();
    QTest::keyClick(table_.get(), Qt::Key_Backspace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane_->url() == QUrl::fromLocalFile(root_); }, vorelWaitMilliseconds(5000)));
    EXPECT_TRUE(performed_.isEmpty());
    // Walks the history: Backspace went back from sub to the root, so Ctrl+] goes forward to sub
    // again. Ctrl+Up then opens the parent as a new step, which is why Ctrl+[ after it returns to
    // sub. Each step is awaited, since the next key acts on the folder then shown.
    QTest::keyClick(table_.get(), Qt::Key_BracketRight, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane_->url() == url(u"sub"_s); }, vorelWaitMilliseconds(5000)));
    QTest::keyClick(table_.get(), Qt::Key_Up, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane_->url() == QUrl::fromLocalFile(root_); }, vorelWaitMilliseconds(5000)));
    QTest::keyClick(table_.get(), Qt::Key_BracketLeft, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane_->url() == url(u"sub"_s); }, vorelWaitMilliseconds(5000)));
}

// Home and End go to the first and last item; with Shift they select up to it.
TEST_F(FileTableViewTest, HomeAndEndGoToTheFirstAndLastItem)
{
    for (const QString& name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s, u"d.txt"_s})
        makeFile(name);
    open(4);
    // Starting on the second of four rows means that both End and Home have to move.
    select(u"b.txt"_s);
    const int last = table_->model()->rowCount() - 1;
    QTest::keyClick(table_.get(), Qt::Key_End);
    EXPECT_EQ(table_->currentIndex().row(), last);
    EXPECT_EQ(table_->selectedRowList(), QList<int>{last});
    QTest::keyClick(table_.get(), Qt::Key_Home);
    EXPECT_EQ(table_->currentIndex().row(), 0);
    EXPECT_EQ(table_->selectedRowList(), QList<int>{0});
    // Home has left the selection's starting point on row 0, so extending to the last row takes in
    // all of them: last is 3 and four rows are selected.
    QTest::keyClick(table_.get(), Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(table_->selectedRowList().size(), last + 1);
}

TEST_F(FileTableViewTest, EditMenuCopyAndPasteReachTheFocusedTable)
{
    makeFile(u"a.txt"_s);
    open(1);
    select(u"a.txt"_s);
    table_->setFocus();
    // Takes the route of the Edit menu instead of a key press. With a row selected, copy must
    // carry its name, and the result true says that the table took the command.
    ASSERT_TRUE(routeEditAction("copy", table_.get()));
    ASSERT_TRUE(routeEditAction("paste", table_.get()));
    ASSERT_EQ(performed_.size(), 2);
    EXPECT_EQ(performed_.at(0).action.kind, FileMenuAction::Kind::copyToPasteboard);
    EXPECT_EQ(performed_.at(0).names, QStringList{u"a.txt"_s});
    EXPECT_EQ(performed_.at(1).action.kind, FileMenuAction::Kind::paste);

    // Being taken and having an effect are separate: a table without a handler still claims the
    // command, so the routing stops there, while a plain widget leaves it unclaimed.
    KeyHandlingTableView bare;
    EXPECT_TRUE(routeEditAction("copy", &bare)) << "taken, and nothing happens without a handler";
    QWidget plain;
    EXPECT_FALSE(routeEditAction("copy", &plain)) << "no widget takes it";
}

TEST_F(FileTableViewTest, ContextMenuTargetsTheClickedRowOrTheSelection)
{
    makeFile(u"a"_s);
    makeFile(u"b"_s);
    makeFile(u"c"_s);
    open(3);
    // The entries form a small menu with one submenu. The group mark on the second one adds a
    // separator before it, so two entries become three actions: open at 0, the separator at 1 and
    // the tags at 2.
    FileMenuEntry open{FileMenuAction::Kind::open, u"Open"_s};
    FileMenuEntry tags{FileMenuAction::Kind::tagsMenu, u"Tags"_s};
    tags.startsGroup = true;
    FileMenuEntry red{FileMenuAction::toggleTag(FinderTag{u"Red"_s, FinderTag::Color::red}, true), u"Red"_s};
    red.tint = QColor(Qt::red);
    // Stands for a tag that some of the selected items have and others do not.
    red.state = Qt::PartiallyChecked;
    tags.children = {red};
    entries_ = {open, tags};

    pane_->setSelection({url(u"a"_s), url(u"b"_s)});
    QMenu menu;
    // Builds the menu for a click on one of the two selected rows. The later calls use the same
    // menu object again with another row, so each call has to work out its targets anew.
    table_->coordinator()->menuNeedsUpdate(menu, row(u"b"_s));
    EXPECT_EQ(table_->coordinator()->menuTargets().size(), 2) << "a row of the selection keeps it";
    ASSERT_EQ(menu.actions().size(), 3) << "open, separator, tags";
    EXPECT_TRUE(menu.actions().at(1)->isSeparator());
    ASSERT_TRUE(menu.actions().at(2)->menu());
    EXPECT_FALSE(menu.actions().at(2)->menu()->actions().first()->icon().isNull()) << "a tag dot";
    EXPECT_EQ(menu.actions().at(2)->menu()->actions().first()->property("checkState").toInt(), Qt::PartiallyChecked)
        << "a mixed mark beside the dot";
    EXPECT_EQ(table_->coordinator()->menuActions().size(), 2);
    // Choosing the entry in the submenu must report the action it was built with, together with
    // both selected files, not just the clicked one.
    menu.actions().at(2)->menu()->actions().first()->trigger();
    ASSERT_EQ(performed_.size(), 1);
    EXPECT_EQ(performed_.first().action, red.action);
    EXPECT_EQ(performed_.first().names.size(), 2);
    // Two menu actions are held, so 7 is beyond them and must be ignored instead of being used as
    // an index.
    table_->coordinator()->menuItemChosen(7);
    EXPECT_EQ(performed_.size(), 1) << "an unknown tag does nothing";

    table_->coordinator()->menuNeedsUpdate(menu, row(u"c"_s));
    EXPECT_EQ(pane_->selection(), QSet<QUrl>{url(u"c"_s)}) << "an unselected row is selected alone";
    // Row -1 stands for a click on the empty area. The menu is then asked for with no items,
    // although c was still selected from the call before.
    table_->coordinator()->menuNeedsUpdate(menu, -1);
    EXPECT_EQ(menuAskedFor_, 0) << "below the rows: the folder's own menu";
}

TEST_F(FileTableViewTest, ALookChangeReloadsTheRows)
{
    makeFile(u"a"_s);
    open(1);
    select(u"a"_s);
    // Counted straight after the notification with no wait, so the table has to react within the
    // call. Exactly one reset is expected. A model reset clears a view's selection, so the check
    // after it shows that the table puts the selection back.
    QSignalSpy reset(table_->model(), &QAbstractItemModel::modelReset);
    AppNotifications::shared().postIconStyleChanged();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(table_->selectedRowList(), QList<int>{0}) << "the selection stays";
}

// ---------------------------------------------------------------- rename

TEST_F(FileTableViewTest, RenameSelectsTheBaseNameAndCommitsAsTyped)
{
    makeFile(u"photo.tar.gz"_s);
    ASSERT_TRUE(QDir(root_).mkdir(u"notes.d"_s));
    makeFile(u"Ünïcødé 𝄞.txt"_s);
    open(3);
    // For a file the selection stops before the last dot, so photo.tar.gz leaves just .gz out,
    // while a folder's name is selected whole even with a dot in it. The third name holds a
    // character outside the basic plane that takes two QString units: seven letters, a blank and
    // these two make 10 units, and a wrong count would cut it in half.
    const struct {
        QString name;
        QString selected;
    } selections[] = {
        {u"photo.tar.gz"_s, u"photo.tar"_s},
        {u"notes.d"_s, u"notes.d"_s},
        {u"Ünïcødé 𝄞.txt"_s, u"Ünïcødé 𝄞"_s},
    };
    for (const auto& entry : selections) {
        ASSERT_TRUE(pane_->beginInlineRename(url(entry.name))) << entry.name.toStdString();
        // A second request during an edit is refused, also for the same file. That is why each
        // round waits for isEditing() to turn false before the next begins.
        EXPECT_FALSE(pane_->beginInlineRename(url(entry.name))) << "one edit at a time";
        QLineEdit* editor = table_->coordinator()->renameEditor();
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->selectedText(), entry.selected);
        EXPECT_GE(editor->width(), FileTableView::renameMinimumWidth);
        QTest::keyClick(editor, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !table_->coordinator()->isEditing(); }, vorelWaitMilliseconds(5000)));
    }
    EXPECT_TRUE(performed_.isEmpty()) << "Escape renames nothing";
    EXPECT_FALSE(pane_->beginInlineRename(url(u"missing"_s)));

    // Nothing is reported for an unchanged name or one made of blanks. Otherwise the text is
    // passed on untrimmed, so the blank at the end of the third name is kept.
    const struct {
        QString typed;
        std::optional<QString> renamedTo;
    } commits[] = {
        {u"photo.tar.gz"_s, std::nullopt},       // unchanged
        {u"   "_s, std::nullopt},                // blanks only
        {u"holiday.tar.gz "_s, u"holiday.tar.gz "_s}, // passed on as typed
    };
    for (const auto& entry : commits) {
        performed_.clear();
        // Each round can start from the same name because the callback just records the rename and
        // leaves the file on disk as it is.
        ASSERT_TRUE(pane_->beginInlineRename(url(u"photo.tar.gz"_s)));
        QLineEdit* editor = table_->coordinator()->renameEditor();
        editor->setText(entry.typed);
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !table_->coordinator()->isEditing(); }, vorelWaitMilliseconds(5000)));
        // Lets a late report still arrive, so that an empty record really means that no rename was
        // sent.
        QCoreApplication::processEvents();
        if (entry.renamedTo) {
            ASSERT_EQ(performed_.size(), 1);
            EXPECT_EQ(performed_.first().action, FileMenuAction::renameTo(*entry.renamedTo));
            EXPECT_EQ(performed_.first().names, QStringList{u"photo.tar.gz"_s});
        } else {
            EXPECT_TRUE(performed_.isEmpty()) << entry.typed.toStdString();
        }
    }
    // After the editor is gone the keyboard must be back with the table, or the next key would go
    // nowhere useful.
    EXPECT_TRUE(table_->hasFocus());
}

TEST_F(FileTableViewTest, TheRenameFieldShowsThePartThatTypingReplaces)
{
    makeFile(u"photo.tar.gz"_s);
    open(1);
    ASSERT_TRUE(pane_->beginInlineRename(url(u"photo.tar.gz"_s)));
    QLineEdit* editor = table_->coordinator()->renameEditor();
    ASSERT_TRUE(editor);
    // The active highlight colour is compared below, so the field has to have the focus before it
    // is grabbed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }, vorelWaitMilliseconds(5000)));
    ASSERT_EQ(editor->selectedText(), u"photo.tar"_s);

    // The selected name lies on the highlight; the extension after it does not.
    const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    const QImage image = editor->grab().toImage();
    // The cursor stands at the end of the selected part, so its rectangle gives the x where the
    // highlight should stop, without measuring the text.
    const int selectionEnd = editor->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    // Counts pixels of exactly the highlight colour in the columns from up to, but not including,
    // to. Both ends are limited to the image.
    const auto highlighted = [&](int from, int to) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = std::max(0, from); x < std::min(to, image.width()); ++x)
                count += image.pixelColor(x, y) == highlight;
        return count;
    };
    // Asks for more than four highlighted pixels per column on average: a selection that ends at x
    // = 60 needs more than 240. The bar is low because letters, blended edges and the field's
    // margin take pixels away.
    EXPECT_GT(highlighted(0, selectionEnd), selectionEnd * 4) << "no visible selection";
    // Two pixels are skipped so that the cursor itself and the edge of the selection do not count.
    EXPECT_EQ(highlighted(selectionEnd + 2, image.width()), 0);

    // Typing replaces the selected photo.tar and leaves the rest, so beach in front of .gz gives
    // beach.gz.
    QTest::keyClicks(editor, u"beach"_s);
    EXPECT_EQ(editor->text(), u"beach.gz"_s);
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !table_->coordinator()->isEditing(); }, vorelWaitMilliseconds(5000)));
}

TEST_F(FileTableViewTest, AClickElsewhereCancelsAndAReloadWaits)
{
    makeFile(u"a.txt"_s);
    makeFile(u"b.txt"_s);
    open(2);
    ASSERT_TRUE(pane_->beginInlineRename(url(u"a.txt"_s)));
    QLineEdit* editor = table_->coordinator()->renameEditor();
    editor->setText(u"typed"_s);

    // A new file arrives while the name is edited: the table waits.
    makeFile(u"c.txt"_s);
    pane_->refresh();
    // Waiting on the pane's items shows that the new listing has arrived. The table still has two
    // rows at that moment because it holds the update back: replacing the rows would pull the
    // editor away from under the typed text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane_->items().size() == 3; }, vorelWaitMilliseconds(5000)));
    EXPECT_EQ(table_->model()->rowCount(), 2);
    EXPECT_TRUE(table_->coordinator()->isEditing());

    // A click on another row cancels the edit and selects that row.
    const QPoint onB = namePoint(u"b.txt"_s);
    QTest::mouseClick(table_->viewport(), Qt::LeftButton, {}, onB);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !table_->coordinator()->isEditing(); }, vorelWaitMilliseconds(5000)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(performed_.isEmpty()) << "cancelled, even though the focus left the field" << (performed_.isEmpty() ? std::string() : toString(performed_.first().action).toStdString());
    // The held listing is applied once the edit is over, without another refresh.
    EXPECT_EQ(table_->model()->rowCount(), 3) << "caught up after the edit";
    EXPECT_EQ(pane_->selection(), QSet<QUrl>{url(u"b.txt"_s)});

    // A right-click in another window cancels too.
    ASSERT_TRUE(pane_->beginInlineRename(url(u"a.txt"_s)));
    table_->coordinator()->renameEditor()->setText(u"other"_s);
    // A separate top-level window, so the click does not pass through the table or its viewport.
    // The edit must end all the same, and the changed text must not be sent as a rename.
    QWidget elsewhere;
    elsewhere.resize(50, 50);
    elsewhere.show();
    QTest::mouseClick(&elsewhere, Qt::RightButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !table_->coordinator()->isEditing(); }, vorelWaitMilliseconds(5000)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(performed_.isEmpty());
}

TEST_F(FileTableViewTest, SlowClickRenamesDoubleClickOpensDragDoesNeither)
{
    makeFile(u"a.txt"_s);
    makeFile(u"locked.txt"_s);
    // Mode 0444 removes write permission for everyone, which makes the row read-only for the
    // table.
    ASSERT_EQ(::chmod(QFile::encodeName(root_ + u"/locked.txt"_s).constData(), 0444), 0);
    ASSERT_TRUE(QDir(root_).mkdir(u"sub"_s));
    open(3);
    select(u"a.txt"_s);
    table_->setFocus();
    // The rename waits for the double-click interval plus an extra margin, since until then a
    // second click could still make it a double click. The test adds 2000 ms to this for its own
    // limit.
    const int pause = QApplication::styleHints()->mouseDoubleClickInterval() + KeyHandlingTableView::slowClickExtraMs;

    // A click on the icon or another column starts nothing.
    QTest::mouseClick(table_->viewport(), Qt::LeftButton, {}, QPoint(8, table_->rowViewportPosition(row(u"a.txt"_s)) + 12));
    EXPECT_FALSE(table_->hasPendingRename());
    QTest::mouseClick(table_->viewport(), Qt::LeftButton, {},
                      QPoint(table_->columnViewportPosition(FileTableView::kindColumn) + 10,
                             table_->rowViewportPosition(row(u"a.txt"_s)) + 12));
    EXPECT_FALSE(table_->hasPendingRename());

    // A press, a drag of more than 3 pixels and a release start no rename.
    const QPoint onA = namePoint(u"a.txt"_s);
    QTest::mousePress(table_->viewport(), Qt::LeftButton, {}, onA);
    // The event is built by hand so that it carries the left button as held, which makes it a
    // drag. It moves 5 pixels, past the limit of 3.
    QMouseEvent move(QEvent::MouseMove, QPointF(onA + QPoint(5, 0)), table_->viewport()->mapToGlobal(QPointF(onA + QPoint(5, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table_->viewport(), &move);
    QTest::mouseRelease(table_->viewport(), Qt::LeftButton, {}, onA + QPoint(5, 0));
    EXPECT_FALSE(table_->hasPendingRename());

    // The slow click renames after the pause.
    select(u"a.txt"_s);
    QTest::mouseClick(table_->viewport(), Qt::LeftButton, {}, onA);
    EXPECT_TRUE(table_->hasPendingRename());
    EXPECT_FALSE(table_->coordinator()->isEditing()) << "not before the pause";
    ASSERT_TRUE(QTest::qWaitFor([&] { return table_->coordinator()->isEditing(); }, vorelWaitMilliseconds(pause + 2000)));
    QTest::keyClick(table_->coordinator()->renameEditor(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !table_->coordinator()->isEditing(); }, vorelWaitMilliseconds(5000)));

    // A read-only row is not renamed (root may write anything).
    if (::geteuid() != 0) {
        select(u"locked.txt"_s);
        // Calls the step behind the slow click directly, so there is no pause to wait for and the
        // refusal can be checked at once.
        table_->coordinator()->nameClicked(row(u"locked.txt"_s));
        EXPECT_FALSE(table_->coordinator()->isEditing());
    }

    // A double click opens instead.
    select(u"sub"_s);
    const QPoint onSub = namePoint(u"sub"_s);
    // The first click of a double click looks just like a slow click and schedules a rename. The
    // double click that follows has to cancel it, or the editor would open after the folder has
    // been entered.
    QTest::mouseClick(table_->viewport(), Qt::LeftButton, {}, onSub);
    EXPECT_TRUE(table_->hasPendingRename());
    QTest::mouseDClick(table_->viewport(), Qt::LeftButton, {}, onSub);
    EXPECT_FALSE(table_->hasPendingRename());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane_->url() == url(u"sub"_s); }, vorelWaitMilliseconds(5000)));
    EXPECT_FALSE(table_->coordinator()->isEditing());
}

TEST_F(FileTableViewTest, DismantlingLeavesAnotherOwnersRenameHookAlone)
{
    makeFile(u"a"_s);
    open(1);
    // The hook and its owner are two fields of the pane. The owner is what tells a table that is
    // being destroyed whether the hook is still its own.
    EXPECT_EQ(pane_->inlineRenameOwner, table_->coordinator());
    table_.reset();
    // The hook itself is tested for being empty here, not called. It has to be cleared because the
    // pane outlives the table.
    EXPECT_FALSE(pane_->beginInlineRename) << "the table's own hook goes with it";

    open(1);
    QObject other;
    // Another owner takes over the hook while the table still exists. The table must compare the
    // owner before clearing anything, so both fields have to survive its destruction.
    pane_->beginInlineRename = [](const QUrl&) { return true; };
    pane_->inlineRenameOwner = &other;
    table_.reset();
    EXPECT_TRUE(pane_->beginInlineRename);
    EXPECT_EQ(pane_->inlineRenameOwner, &other);
}

} // namespace
