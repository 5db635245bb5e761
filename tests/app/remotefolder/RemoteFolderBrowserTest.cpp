// The generic server folder browser over a model whose state the test sets:
// banner, toolbar enabling, rows, status line, selection, double clicks,
// drops, the new-folder alert and the rename sheet, driven by real clicks
// and keys. The model records what the browser asks of it.
#include "app/remotefolder/RemoteFolderBrowser.h"

#include "app/filelist/ListDates.h"

#include "app/fileops/FileAlertPresenter.h"
#include "app/looks/PaletteColor.h"
#include "app/looks/RuduzovaPalette.h"
#include "core/localization/ByteCount.h"

#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Kind = RemoteEntry::Kind;

namespace {

// Takes the place of a server. Each request becomes one line of text in calls, in the order it
// came, so a test can compare a whole run of clicks with a few strings. The entries are not
// touched: after a recorded delete or rename the rows are still as they were.
class RecordingFolderModel final : public RemoteFolderModel {
public:
    QString title() const override { return titleText; }
    std::optional<QString> securityWarning() const override { return warning; }
    // The callback is dropped and the flag is not recorded, so a listing asked for here never
    // arrives. A test that needs one calls applyListing itself.
    void list(const QString& path, bool, std::function<void()>) override { calls.append(u"list "_s + path); }
    // Records the local paths in the order given. An upload of nothing reads "upload []", which
    // keeps it apart from no upload at all.
    void upload(const QList<QUrl>& items) override
    {
        QStringList names;
        for (const QUrl& item : items)
            names.append(item.toLocalFile());
        calls.append(u"upload ["_s + names.join(u',') + u']');
    }
    void download(const QList<RemoteEntry>& entries) override { calls.append(u"download "_s + namesOf(entries)); }
    void createFolder(const QString& named) override { calls.append(u"mkdir "_s + named); }
    // The new name goes in as it came, so spaces around it, or an empty name after the arrow, can
    // be seen in the record.
    void rename(const RemoteEntry& entry, const QString& to) override
    {
        calls.append(u"rename "_s + entry.name + u" -> "_s + to);
    }
    void deleteEntries(const QList<RemoteEntry>& entries) override { calls.append(u"delete "_s + namesOf(entries)); }

    // Keeps the order of the entries it is given, so the recorded text also checks the order in
    // which the browser passes them.
    static QString namesOf(const QList<RemoteEntry>& entries)
    {
        QStringList names;
        for (const RemoteEntry& entry : entries)
            names.append(entry.name);
        return names.join(u',');
    }

    using RemoteFolderModel::EntryOrder;
    using RemoteFolderModel::applyListing;
    using RemoteFolderModel::setBusy;
    using RemoteFolderModel::setConnected;
    using RemoteFolderModel::setEntries;
    using RemoteFolderModel::setError;
    using RemoteFolderModel::setStatus;
    // The browser reads the title and the warning through the getters above, so both are set
    // before the signal goes out. Without the signal it would not know to read them again.
    void setHeader(const QString& title, const std::optional<QString>& securityWarning)
    {
        titleText = title;
        warning = securityWarning;
        Q_EMIT headerChanged();
    }

    QString titleText = u"FTPS · ann@host · /pub"_s;
    std::optional<QString> warning;
    QStringList calls;
};

// Answers the new-folder alert; records it.
class AnsweringPresenter final : public FileAlertPresenter {
public:
    void alert(const QString&, const QString&) override {}
    // Answers within the call, so a test can look at the result as soon as the action returns.
    // With nothing typed, the question's own proposal goes back, as if the user had only pressed
    // the button; a question without a field gets an empty text.
    void ask(QWidget*, const FileQuestion& question, Answer answer) override
    {
        asked.append(question);
        if (answer)
            answer(confirm, typed.value_or(question.field.value_or(QString())));
    }
    // When false, the answer still carries the text, so the browser has to go by this flag and not
    // by whether there is a name.
    bool confirm = true;
    std::optional<QString> typed;
    QList<FileQuestion> asked;
};

// The browser is declared after the model and the presenter, so it is destroyed before both. Tests
// may replace it, but the model with its entries and recorded calls stays the same throughout a
// test.
class RemoteFolderBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileAlertPresenter::install(&presenter);
        // Rows 0, 1 and 2 of the tests: a folder, a file and a link. Their dates come in three
        // forms, and the last one has neither a year nor a time.
        model.setEntries({{u"docs"_s, Kind::folder, 0, u"2024-01-02 10:00"_s, {}, {}, {}},
                          {u"a.txt"_s, Kind::file, 2048, u"Jan 2 10:00"_s, {}, {}, {}},
                          {u"link"_s, Kind::link, 12, u"Jan 3"_s, {}, {}, {}}});
        makeBrowser(true);
    }
    // The installed pointer is to a member of this fixture, so it has to be taken back before the
    // fixture goes.
    void TearDown() override { FileAlertPresenter::install(nullptr); }

    // Builds the new browser over the same model before the old one is destroyed. The callback is
    // what Disconnect runs; it is counted here because it does not go through the model's calls.
    void makeBrowser(bool canUpload)
    {
        browser = std::make_unique<RemoteFolderBrowser>(&model, canUpload, [this] { ++disconnects; });
        browser->resize(700, 400);
        browser->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(browser.get()));
    }

    // Gives null for a row that is not there, and the callers do not check, so the number of rows
    // has to be known first.
    QTreeWidgetItem* row(int i) const { return browser->list()->topLevelItem(i); }
    // The click goes to the viewport, not to the list: item rectangles are in the viewport's
    // coordinates, and that is where an item view gets its mouse events.
    void click(int i, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QRect rect = browser->list()->visualItemRect(row(i));
        QTest::mouseClick(browser->list()->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    RecordingFolderModel model;
    AnsweringPresenter presenter;
    std::unique_ptr<RemoteFolderBrowser> browser;
    int disconnects = 0;
};

TEST_F(RemoteFolderBrowserTest, BannerAndStatusLineFollowTheModel)
{
    struct Case {
        const char* what;
        std::optional<QString> warning;
        std::optional<QString> error;
        std::optional<QString> status;
        bool banner;
        std::optional<QString> line;
    };
    const QList<Case> cases{
        {"encrypted, idle", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt},
        {"plain, working", u"Plain FTP: unencrypted."_s, std::nullopt, u"Opening /…"_s, true, u"Opening /…"_s},
        {"error wins over status", std::nullopt, u"Refused."_s, u"Opening /…"_s, false, u"Refused."_s},
    };
    // One browser goes through all the cases, so each of them also has to undo the one before: the
    // banner of the second case must be gone in the third.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.setHeader(u"FTP · host · /"_s, c.warning);
        model.setError(c.error);
        model.setStatus(c.status);
        EXPECT_EQ(browser->banner()->isVisible(), c.banner);
        if (c.banner) {
            EXPECT_EQ(browser->bannerText()->text(), *c.warning);
        }
        EXPECT_EQ(browser->statusLine()->isVisible(), c.line.has_value());
        if (c.line) {
            EXPECT_EQ(browser->statusLine()->text(), *c.line);
            // The red is resolved for the look in use, light or dark, so the comparison holds in
            // both. It has to be absent too: a plain status line must not look like an error.
            const bool red = browser->statusLine()->palette().color(QPalette::WindowText) ==
                             PaletteColor::system(PaletteColor::Role::red).resolved(RuduzovaPalette::drawsDark());
            EXPECT_EQ(red, c.error.has_value());
        }
    }
    // The fixture's model began with another title, so this one can only have come through
    // setHeader.
    EXPECT_EQ(browser->titleLabel()->accessibleName(), u"FTP · host · /"_s);
}

TEST_F(RemoteFolderBrowserTest, ItemsEnableBySelectionOnlyEvenWhileBusy)
{
    model.setBusy(true);
    EXPECT_TRUE(browser->busyIndicator()->isVisible());
    struct Case {
        QSet<QString> selection;
        bool download;
        bool rename;
        bool remove;
    };
    // With nothing selected the three items are off, with one entry all are on. With two, rename
    // goes off again, because it takes a single entry, while download and delete take several.
    const QList<Case> cases{{{}, false, false, false},
                            {{u"a.txt"_s}, true, true, true},
                            {{u"a.txt"_s, u"docs"_s}, true, false, true}};
    for (const Case& c : cases) {
        model.setSelection(c.selection);
        EXPECT_EQ(browser->downloadButton()->isEnabled(), c.download);
        EXPECT_EQ(browser->renameAction()->isEnabled(), c.rename);
        EXPECT_EQ(browser->deleteAction()->isEnabled(), c.remove);
        // These do not depend on the selection, so they stay on in every case, the empty selection
        // included.
        EXPECT_TRUE(browser->newFolderAction()->isEnabled());
        EXPECT_TRUE(browser->disconnectAction()->isEnabled());
        for (QToolButton* button : {browser->backButton(), browser->upButton(), browser->reloadButton()})
            EXPECT_TRUE(button->isEnabled());
        EXPECT_TRUE(browser->uploadButton()->isEnabled());
    }
    model.setBusy(false);
    EXPECT_FALSE(browser->busyIndicator()->isVisible());

    // Without an upload source the button stays off whatever is selected.
    makeBrowser(false);
    model.setSelection({u"a.txt"_s});
    EXPECT_FALSE(browser->uploadButton()->isEnabled());
}

// Dates show in the folder panes' form whatever form the server gave
// (WebDAV's and an "ls -l" one here); a form that cannot be read shows as given.
TEST_F(RemoteFolderBrowserTest, RowsShowSizesOfFilesOnlyAndTheModelsDatesInTheListForm)
{
    // The loop below reads three rows without a null check, so the count has to be right before
    // it.
    ASSERT_EQ(browser->list()->topLevelItemCount(), 3);
    // "Jan 2 10:00" lies in this year unless that is more than a day ahead.
    QDateTime january2(QDate(QDate::currentDate().year(), 1, 2), QTime(10, 0));
    // Follows the same rule as the code that reads the date. On January 1 at 12:00 the date is 22
    // hours ahead and stays in this year; at 09:00 it is 25 hours ahead and means last year's
    // January 2.
    if (january2 > QDateTime::currentDateTime().addDays(1))
        january2 = january2.addYears(-1);
    // The folder's size column is empty, not zero, while a link shows its size as a file does.
    // "Jan 3" is the form that cannot be read.
    const QList<std::tuple<QString, QString, QString>> expected{
        {u"docs"_s, QString(), ListDates::text(QDateTime(QDate(2024, 1, 2), QTime(10, 0)))},
        {u"a.txt"_s, ByteCount::fileStyle(2048), ListDates::text(january2)},
        {u"link"_s, ByteCount::fileStyle(12), u"Jan 3"_s},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(row(i)->text(0), std::get<0>(expected[i]));
        EXPECT_EQ(row(i)->text(1), std::get<1>(expected[i]));
        EXPECT_EQ(row(i)->text(2), std::get<2>(expected[i]));
    }
}

// A name draws on one line with its marks, as in every other list, and the
// idle status line says why the listing left items out: names this server
// cannot send, and names its listing shows more than once.
TEST_F(RemoteFolderBrowserTest, RowsShowNamesOnOneLineAndTheStatusSaysWhyItemsWereLeftOut)
{
    // The banner test never connects and expects the idle line to be hidden. Here the model is
    // connected and has a listing, so there is something to sum up.
    model.setConnected(true);
    model.applyListing(u"/pub"_s,
                       {{u"tab\there.txt"_s, Kind::file, 1, u"Jan 3"_s, {}, {}, {}},
                        {u"plain.txt"_s, Kind::file, 1, u"Jan 3"_s, {}, {}, {}}},
                       false, {u"bad↵name"_s}, RecordingFolderModel::EntryOrder::server, {u"report.txt"_s});
    ASSERT_EQ(browser->list()->topLevelItemCount(), 2);
    // The call passed plain.txt second, yet it has to be row 0: the rows do not keep the order of
    // the call.
    EXPECT_EQ(row(0)->text(0), u"plain.txt"_s);
    EXPECT_EQ(row(1)->text(0), u"tab⇥here.txt"_s);
    EXPECT_EQ(row(1)->toolTip(0), u"tab\there.txt"_s) << "the tooltip has the name as it is";
    // The count is of the rows shown, so the two names left out are not part of the 2. Each reason
    // is a part of its own, and the full text is read because a line this long may not fit a
    // browser 700 pixels wide.
    EXPECT_EQ(browser->statusLine()->fullText(),
              u"2 items | 1 items with names this server cannot send were left out: bad↵name | The server's "
              u"listing shows these names more than once, so they were left out: report.txt"_s);
}

TEST_F(RemoteFolderBrowserTest, ClicksSelectAndDoubleClicksOpen)
{
    click(1);
    EXPECT_EQ(model.selection(), QSet<QString>{u"a.txt"_s});
    // Control adds to the selection instead of replacing it. The model keeps a set of names, so
    // the order of the clicks is lost: a.txt was clicked first, yet the calls recorded below name
    // docs first.
    click(0, Qt::ControlModifier);
    EXPECT_EQ(model.selection(), (QSet<QString>{u"a.txt"_s, u"docs"_s}));

    // Toolbar and menu act on the selection, in listing order.
    QTest::mouseClick(browser->downloadButton(), Qt::LeftButton);
    browser->deleteAction()->trigger();
    browser->disconnectAction()->trigger();
    EXPECT_EQ(disconnects, 1);

    // A double click on a folder lists it; on a link it downloads (the model's open).
    const QRect folder = browser->list()->visualItemRect(row(0));
    QTest::mouseDClick(browser->list()->viewport(), Qt::LeftButton, Qt::NoModifier, folder.center());
    const QRect link = browser->list()->visualItemRect(row(2));
    QTest::mouseClick(browser->list()->viewport(), Qt::LeftButton, Qt::NoModifier, link.center());
    QTest::mouseDClick(browser->list()->viewport(), Qt::LeftButton, Qt::NoModifier, link.center());
    // One string checks the requests and their order together. The browser leaves the choice
    // between listing and downloading to the model, and Disconnect is not in the string because it
    // went to the callback.
    EXPECT_EQ(model.calls.join(u" | "_s).toStdString(), "download docs,a.txt | delete docs,a.txt | list docs | download link");
}

TEST_F(RemoteFolderBrowserTest, DropsUploadWhatCarriesFileURLs)
{
    // The Upload button is off in this browser, and a drop has to work all the same.
    makeBrowser(false);
    // Sends the enter event and then the drop, as a real drag would, to the viewport, which is
    // where an item view gets them. Both are delivered before sendEvent returns; the data stays
    // owned by the caller.
    const auto drop = [this](QMimeData* data) {
        const QPoint at = browser->list()->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(browser->list()->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(browser->list()->viewport(), &event);
        EXPECT_TRUE(event.isAccepted());
    };
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(u"/tmp/one"_s), QUrl::fromLocalFile(u"/tmp/two"_s)});
    drop(&files);
    // Text without file URLs is accepted as well and reaches the model as an upload of nothing, so
    // it is the model that has to deal with an empty list.
    QMimeData text;
    text.setText(u"just words"_s);
    drop(&text);
    // The uploads need not be asked for within the drop event itself, so the test waits for both
    // before it compares them.
    VOREL_WAIT_UNTIL(model.calls.size() == 2);
    EXPECT_EQ(model.calls, (QStringList{u"upload [/tmp/one,/tmp/two]"_s, u"upload []"_s}));
}

TEST_F(RemoteFolderBrowserTest, NewFolderAsksWithItsField)
{
    browser->newFolderAction()->trigger();
    ASSERT_EQ(presenter.asked.size(), 1);
    // Refers into the presenter's list, which may move its items when another question is added,
    // so it is read only before the next trigger.
    const FileQuestion& question = presenter.asked.front();
    EXPECT_EQ(question.message, u"New Folder"_s);
    EXPECT_EQ(question.field, u"untitled folder"_s);
    // The whole proposal is selected, all 15 characters of it.
    EXPECT_EQ(question.fieldSelection, int(u"untitled folder"_s.size())) << "typing replaces the proposed name";
    EXPECT_EQ(question.fieldSize, QSize(240, 24));
    EXPECT_EQ(question.buttons, (QStringList{u"Create"_s, u"Cancel"_s}));
    // Three questions are asked, but only two calls are expected: this declined one must leave no
    // trace.
    presenter.confirm = false;
    browser->newFolderAction()->trigger();
    presenter.confirm = true;
    // The spaces around the name have to arrive untouched, so any trimming or checking is left to
    // the model.
    presenter.typed = u"  spaced  "_s;
    browser->newFolderAction()->trigger();
    EXPECT_EQ(model.calls, (QStringList{u"mkdir untitled folder"_s, u"mkdir   spaced  "_s}));
}

TEST_F(RemoteFolderBrowserTest, RenameSheetPassesTheTextUnchecked)
{
    browser->renameAction()->trigger(); // nothing selected: nothing opens
    EXPECT_FALSE(browser->renameSheet());

    click(1);
    browser->renameAction()->trigger();
    ASSERT_TRUE(browser->renameSheet());
    EXPECT_EQ(browser->renameSheet()->width(), 360);
    EXPECT_EQ(browser->renameSheet()->windowTitle(), u"Rename “a.txt”"_s) << "titled by its subject";
    // What is being renamed is set only while the sheet is open; the checks below use it to tell
    // whether the sheet has closed.
    EXPECT_EQ(browser->renaming()->name, u"a.txt"_s);
    EXPECT_EQ(browser->renameText(), u"a.txt"_s);
    QTest::keyClick(browser->renameField(), Qt::Key_Return); // unchanged still goes to the model
    EXPECT_FALSE(browser->renaming());

    click(0);
    browser->renameAction()->trigger();
    ASSERT_TRUE(browser->renameSheet());
    QTest::keyClicks(browser->renameField(), u"x"_s);
    // Escape throws the typed text away: the kept text is emptied, and the final list of calls has
    // no entry for this sheet.
    QTest::keyClick(browser->renameField(), Qt::Key_Escape);
    EXPECT_FALSE(browser->renaming());
    EXPECT_TRUE(browser->renameText().isEmpty());

    click(0);
    browser->renameAction()->trigger();
    ASSERT_TRUE(browser->renameSheet());
    browser->renameField()->selectAll();
    // An emptied field is not held back either. It is recorded as "rename docs -> " with nothing
    // after the arrow, the second and last call of the three sheets.
    QTest::keyClick(browser->renameField(), Qt::Key_Backspace);
    QTest::keyClick(browser->renameField(), Qt::Key_Return);
    EXPECT_EQ(model.calls, (QStringList{u"rename a.txt -> a.txt"_s, u"rename docs -> "_s}));
}

// A name with a line break: the sheet's title and heading show it on one
// line, the field shows its mark, and the edits typed there keep the line
// break the user left alone; an edit that cannot be told from the mark is
// refused in the sheet, which stays open, and nothing is renamed.
TEST_F(RemoteFolderBrowserTest, RenameSheetShowsALineBreakAsItsMarkAndKeepsIt)
{
    const QString name = u"new\nline.txt"_s;
    // The recorded renames do not change this entry, so every case begins with the same name in
    // row 0.
    model.setEntries({{name, Kind::file, 5, u"Jan 2 10:00"_s, {}, {}, {}}});
    // The function types into the open field, and the test then presses Return itself, so a case
    // must not close the sheet.
    struct Case {
        const char* what;
        std::function<void(QLineEdit*)> type;
        std::optional<QString> renamedTo; // none: refused
    };
    const QList<Case> cases{
        {"left as it is", [](QLineEdit*) {}, name},
        {"its end changed",
         [](QLineEdit* field) {
             // The field shows new⏎line.txt. Three backspaces take away "txt" and "md" is typed,
             // which leaves new⏎line.md. The mark was not touched, so it becomes the line break
             // again: new\nline.md.
             QTest::keyClick(field, Qt::Key_End);
             for (int i = 0; i < 3; ++i)
                 QTest::keyClick(field, Qt::Key_Backspace);
             QTest::keyClicks(field, u"md"_s);
         },
         u"new\nline.md"_s},
        {"all typed anew without a mark",
         [](QLineEdit* field) {
             // The new text has no mark in it, so there is nothing to mistake, and the line break
             // goes away with the old name.
             field->selectAll();
             QTest::keyClicks(field, u"plain.txt"_s);
         },
         u"plain.txt"_s},
        {"a mark typed where the name holds one",
         [](QLineEdit* field) {
             // The result a⏎b.txt shows a mark that was typed and not left over from the name. It
             // could mean the character itself or a line break, so the sheet has to refuse it.
             field->selectAll();
             QTest::keyClicks(field, u"a"_s);
             // The mark as a key that types it (not a character of the keyboard's own table).
             QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, u"⏎"_s, Qt::NoModifier);
             QTest::keyClicks(field, u"b.txt"_s);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        model.calls.clear();
        click(0);
        // Opens the sheet by the key instead of the action; the click before it selects the row
        // that F2 works on.
        QTest::keyClick(browser->list(), Qt::Key_F2);
        ASSERT_TRUE(browser->renameSheet()) << c.what;
        EXPECT_EQ(browser->renameSheet()->windowTitle(), u"Rename “new⏎line.txt”"_s) << c.what;
        // Takes the first label found in the sheet, so the heading has to stay ahead of any other
        // label there.
        QLabel* heading = browser->renameSheet()->findChild<QLabel*>();
        ASSERT_NE(heading, nullptr) << c.what;
        EXPECT_EQ(heading->text(), u"Rename “new⏎line.txt”"_s) << c.what;
        QLineEdit* field = browser->renameField();
        EXPECT_EQ(field->text(), u"new⏎line.txt"_s) << c.what;
        c.type(field);
        QTest::keyClick(field, Qt::Key_Return);
        if (c.renamedTo) {
            EXPECT_FALSE(browser->renaming()) << c.what;
            // The model gets the old name with its real line break, not with the mark: the marks
            // are for showing only.
            EXPECT_EQ(model.calls, QStringList{u"rename "_s + name + u" -> "_s + *c.renamedTo}) << c.what;
            // An accepted edit has closed the sheet, and everything below looks into a sheet that
            // is still open.
            continue;
        }
        ASSERT_TRUE(browser->renaming()) << c.what << ": a refused edit keeps the sheet";
        ASSERT_TRUE(browser->renameSheet() && browser->renameSheet()->isVisible()) << c.what;
        EXPECT_TRUE(model.calls.isEmpty()) << c.what;
        QLabel* refusal = nullptr;
        // The heading begins with "Rename", so the start of the text is enough to tell the refusal
        // from it. Hidden labels are passed over, as the user would not see them.
        for (QLabel* label : browser->renameSheet()->findChildren<QLabel*>())
            if (label->isVisible() && label->text().startsWith(u"The name “"_s))
                refusal = label;
        ASSERT_NE(refusal, nullptr) << c.what;
        EXPECT_EQ(refusal->text(),
                  u"The name “new⏎line.txt” holds characters shown as marks (⏎ for a line break, ⇥ for a tab), and "
                  u"this change can’t be made without altering them. Change only the parts of the name that show "
                  u"as they are."_s)
            << c.what;
        // Closes the refused sheet, so that a case added after this one would not begin with a
        // sheet still open. Leaving it this way must not rename anything either.
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_FALSE(browser->renaming()) << c.what;
        EXPECT_TRUE(model.calls.isEmpty()) << c.what;
    }
}

} // namespace
