/*
 * Checks the dialog that lets a user pick an application, from the pure row filter to a launch
 * through the window's menu action. The fixture installs four recording programs, waits until GIO
 * reports them and empties the shared catalogue, so each test starts with a dialog that has to
 * scan. Where the dialog is opened by a blocking call, a timer queued beforehand drives it from
 * inside its event loop. What was chosen is then read from the recording programs or from the
 * dialog's chosen entry.
 */
#include "app/quickbar/AppChooserDialog.h"

#include "tests/support/FakeDesktopApp.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include "app/explorer/RuduzovaModel.h"
#include "app/platform/SystemBeep.h"
#include "app/quickbar/AppCatalog.h"
#include "core/platform/AppPaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Recording programs that are the only applications GIO knows, named as a
// user would see them: a PDF reader (the desktop's default for PDF files), a
// slide viewer that also opens PDF files, a hex tool for files of unknown
// type and a word pad for text.
class AppChooserDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the four programs are made, as do the removals below: a leftover entry or
        // default would upset the exact count and order awaited further down.
        FakeDesktopApp::useOnlyTestApplications();
        // Programs other tests of this process left behind go first.
        QDir(AppPaths::dataHome() + u"/applications"_s).removeRecursively();
        QFile::remove(AppPaths::configHome() + u"/mimeapps.list"_s);
        reader = make(u"reader.desktop"_s, u"Paper Reader"_s, u"application/pdf"_s, true);
        viewer = make(u"viewer.desktop"_s, u"Slide Viewer"_s, u"application/pdf"_s, false);
        hex = make(u"hex.desktop"_s, u"Hex Tool"_s, u"application/octet-stream"_s, true);
        pad = make(u"pad.desktop"_s, u"Word Pad"_s, u"text/plain"_s, true);
        // The hook captures this fixture, so TearDown has to clear it, or a later beep would reach
        // a destroyed object.
        SystemBeep::setHook([this] { ++beeps; });
        files = QDir(TestHome::makeScratchFolder(u"chooser"_s)).canonicalPath();
        // GIO notices changed entries on its own thread, a moment later.
        const QUrl pdf = QUrl::fromLocalFile(files + u"/any.pdf"_s);
        // Waits for both views of GIO, all four entries and the PDF programs with the default
        // first. Either may still be stale just after the files are written.
        VOREL_WAIT_UNTIL(names(AppCatalog::scan()).size() == 4
                         && names(AppCatalog::applications(pdf)) == QStringList({u"Paper Reader"_s, u"Slide Viewer"_s}));
        forgetCatalogue();
    }
    void TearDown() override { SystemBeep::setHook({}); }

    // A recording program whose entry carries `name`.
    static std::unique_ptr<FakeDesktopApp> make(const QString& id, const QString& name, const QString& type,
                                                bool asDefault)
    {
        // %F hands all files to one process, which the check for a single launch with both paths
        // depends on.
        auto app = std::make_unique<FakeDesktopApp>(id, u"%F"_s, QStringList{type}, asDefault);
        const QString path = AppPaths::dataHome() + u"/applications/"_s + id;
        QFile entry(path);
        EXPECT_TRUE(entry.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(entry.readAll());
        entry.close();
        // Relies on the entry being written with the name "Fake " and its id. If that text
        // differed, nothing would be replaced and the wait in SetUp would not see the expected
        // names.
        text.replace(u"Name=Fake "_s + id, u"Name="_s + name);
        EXPECT_TRUE(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
        entry.write(text.toUtf8());
        return app;
    }

    // The shared catalogue as never scanned, so the next look finds these programs.
    static void forgetCatalogue()
    {
        AppCatalog& catalog = AppCatalog::shared();
        // A scan still running would fill the catalogue again after it was cleared, so it has to
        // end first. A failed assertion leaves only this function, not the calling test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !catalog.isScanning; }, vorelWaitMilliseconds(10000)));
        catalog.apps.clear();
        // Without a scan time the one-minute limit does not apply, and the next dialog scans at
        // once.
        catalog.scannedAt.reset();
    }

    QString file(const QString& name) const
    {
        const QString path = files + u'/' + name;
        QFile out(path);
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x");
        return path;
    }

    static QStringList names(const QList<AppEntry>& entries)
    {
        QStringList found;
        for (const AppEntry& entry : entries)
            found.append(entry.name);
        return found;
    }

    // The chooser on screen once it lists `rows` rows; none (and any other
    // modal window closed) when it never does.
    static AppChooserDialog* openChooser(qsizetype rows)
    {
        // Meant to be called from a timer while a modal dialog blocks the test. Waiting keeps
        // events flowing, so the dialog can appear and its rows can arrive from the scan.
        AppChooserDialog* dialog = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                dialog = qobject_cast<AppChooserDialog*>(QApplication::activeModalWidget());
                return dialog && dialog->shownRows().size() == rows;
            },
            vorelWaitMilliseconds(10000));
        // After a timeout `dialog` may still point to a chooser with the wrong number of rows, so
        // the condition is tested again.
        if (dialog && dialog->shownRows().size() == rows)
            return dialog;
        // Closing the window lets the blocking call in the test return. Otherwise a failure here
        // would leave the test hanging.
        if (QWidget* other = QApplication::activeModalWidget())
            other->close();
        return nullptr;
    }

    std::unique_ptr<FakeDesktopApp> reader, viewer, hex, pad;
    QString files;
    int beeps = 0;
};

TEST_F(AppChooserDialogTest, TheFilesTypeLeadsAndTypingFilters)
{
    const QList<AppEntry> installed = AppCatalog::scan();
    // The PDF programs head the list in this order, default first, and the remaining applications
    // follow by name. A query removes rows but leaves that order, as "e" shows by keeping Hex Tool
    // last.
    const QList<AppEntry> forPDF = AppCatalog::applications(QUrl::fromLocalFile(file(u"a.pdf"_s)));
    struct Case {
        const char* query;
        QStringList expected;
    };
    const Case cases[] = {
        {"", {u"Paper Reader"_s, u"Slide Viewer"_s, u"Hex Tool"_s, u"Word Pad"_s}},
        {" \t", {u"Paper Reader"_s, u"Slide Viewer"_s, u"Hex Tool"_s, u"Word Pad"_s}},
        {"pad", {u"Word Pad"_s}},
        {"VIEW", {u"Slide Viewer"_s}},
        {"wp", {u"Word Pad"_s}},                                         // the initials
        {"d", {u"Paper Reader"_s, u"Slide Viewer"_s, u"Word Pad"_s}}, // one letter: anywhere in a key
        {"x", {u"Hex Tool"_s}},
        {"e", {u"Paper Reader"_s, u"Slide Viewer"_s, u"Hex Tool"_s}}, // the file's programs before the others
        {"zzz", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(AppChooserDialog::rows(installed, forPDF, QString::fromUtf8(c.query))), c.expected)
            << c.query;
    EXPECT_EQ(names(AppChooserDialog::rows(installed, {}, QString())),
              (QStringList{u"Hex Tool"_s, u"Paper Reader"_s, u"Slide Viewer"_s, u"Word Pad"_s}))
        << "without a file: every application by name";
}

TEST_F(AppChooserDialogTest, ChooseAnotherAppOpensTheItemsWithTheRowPickedByKeys)
{
    const QString a = file(u"a.pdf"_s);
    const QString b = file(u"b.pdf"_s);
    const QList<FileItem> items{FileItem::fromURL(QUrl::fromLocalFile(a), false),
                                FileItem::fromURL(QUrl::fromLocalFile(b), false)};
    RuduzovaModel window(QUrl::fromLocalFile(files), QUrl::fromLocalFile(files));

    // Escape leaves without opening anything.
    bool cancelled = false;
    // Has to be queued before perform, which does not return until the dialog is closed. The timer
    // fires once the dialog's event loop runs.
    QTimer::singleShot(0, [&] {
        AppChooserDialog* dialog = openChooser(4);
        if (!dialog)
            return;
        QTest::keyClick(dialog->searchField(), Qt::Key_Escape);
        // Stays false if the chooser never appeared, so the check after perform catches that case
        // too.
        cancelled = !dialog->isVisible();
    });
    window.perform(FileMenuAction::Kind::chooseOpenWith, items, 0);
    EXPECT_TRUE(cancelled);

    // Typing filters, the arrows move while the field keeps the keys, Return opens.
    QStringList shown;
    QTimer::singleShot(0, [&] {
        AppChooserDialog* dialog = openChooser(4);
        if (!dialog)
            return;
        for (int row = 0; row < dialog->list()->count(); ++row) {
            // The texts are copied now because the dialog is finished by the time they are
            // compared.
            shown.append(dialog->list()->item(row)->text());
            EXPECT_FALSE(dialog->list()->item(row)->icon().isNull()) << row;
        }
        // Leaves Paper Reader, Slide Viewer and Word Pad as rows 0 to 2. The keys go from 0 to 1,
        // 2 and 2 again, then up to 1 and down to 2, which is Word Pad. A list that wrapped round
        // would end elsewhere.
        QTest::keyClicks(dialog->searchField(), u"d"_s);
        EXPECT_EQ(dialog->list()->count(), 3);
        QTest::keyClick(dialog->searchField(), Qt::Key_Down);
        QTest::keyClick(dialog->searchField(), Qt::Key_Down);
        QTest::keyClick(dialog->searchField(), Qt::Key_Down); // stays on the last row
        QTest::keyClick(dialog->searchField(), Qt::Key_Up);
        QTest::keyClick(dialog->searchField(), Qt::Key_Down);
        EXPECT_EQ(dialog->list()->currentItem()->text(), u"Word Pad"_s);
        // The arrow keys went to the search field, so this shows that they moved the row without
        // touching the typed text.
        EXPECT_EQ(dialog->searchField()->text(), u"d"_s);
        QTest::keyClick(dialog->searchField(), Qt::Key_Return);
    });
    window.perform(FileMenuAction::Kind::chooseOpenWith, items, 0);
    EXPECT_EQ(shown, (QStringList{u"Paper Reader"_s, u"Slide Viewer"_s, u"Hex Tool"_s, u"Word Pad"_s}));
    // The first element is not a file and is skipped below; the paths follow it in the order of
    // the items.
    const QStringList run = pad->waitForRun();
    ASSERT_FALSE(run.isEmpty()) << "the chosen program never ran";
    EXPECT_EQ(run.mid(1), (QStringList{a, b})) << "all items in one launch";
    // The reader is the default for PDF files, so a launch that ignored the choice would show up
    // here. It also covers the cancelled round above.
    EXPECT_FALSE(reader->hasRun());
    EXPECT_FALSE(viewer->hasRun());
    EXPECT_EQ(beeps, 0);
}

TEST_F(AppChooserDialogTest, TheListFillsWhenTheFirstScanLands)
{
    // Without a file there are no preferred programs, so the rows come from the scan alone.
    AppChooserDialog dialog(u"Pick one."_s, std::nullopt, u"Choose"_s);
    dialog.show();
    ASSERT_TRUE(AppCatalog::shared().isScanning) << "the dialog asks the catalogue to look";
    EXPECT_TRUE(dialog.shownRows().isEmpty());
    EXPECT_TRUE(dialog.emptyLabel()->isVisible());
    EXPECT_EQ(dialog.emptyLabel()->text(), u"Looking for applications…"_s);
    EXPECT_FALSE(dialog.acceptButton()->isEnabled());

    // Typed before waiting for the rows, so the filter has to be applied again when the scan's
    // result arrives.
    QTest::keyClicks(dialog.searchField(), u"slide"_s);
    VOREL_WAIT_UNTIL(!dialog.shownRows().isEmpty());
    EXPECT_EQ(names(dialog.shownRows()), QStringList{u"Slide Viewer"_s}) << "the typed text still filters";
    EXPECT_TRUE(dialog.acceptButton()->isEnabled());
    QTest::keyClick(dialog.searchField(), Qt::Key_Return);
    ASSERT_TRUE(dialog.chosen());
    EXPECT_EQ(dialog.chosen()->name, u"Slide Viewer"_s);

    // The catalogue is filled by now, so the empty list is due to the query and the label must say
    // so instead of announcing a search.
    AppChooserDialog none(u"Pick one."_s, std::nullopt, u"Choose"_s);
    none.show();
    QTest::keyClicks(none.searchField(), u"zzz"_s);
    EXPECT_EQ(none.emptyLabel()->text(), u"No Matching Applications"_s);
    QTest::keyClick(none.searchField(), Qt::Key_Return);
    EXPECT_FALSE(none.chosen()) << "Return on an empty list chooses nothing";
    // Return with nothing to choose must leave the dialog open, so the user can correct the query.
    EXPECT_TRUE(none.isVisible());
}

} // namespace
