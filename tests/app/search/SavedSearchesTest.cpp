/*
 * Tests the store of saved searches: saving a pane's search under a prompted name, renaming,
 * removing, reading the JSON file back and opening a search in a pane. A scripted presenter takes
 * the place of the name dialog and a recording pane that of the real one, so no window is needed.
 * Answers must be queued before the call that prompts for them. What reached the disk is checked
 * by building a second store on the same file.
 */
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include "core/platform/AppPaths.h"
#include "app/search/SavedSearches.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Place = SearchablePane::SearchPlace;
using NamePrompt = SavedSearchPresenter::NamePrompt;

// Kept outside the unnamed namespace below: NamePrompt is nested in a global class, so GoogleTest
// looks for its PrintTo in the global namespace.
inline void PrintTo(const NamePrompt& prompt, std::ostream* out)
{
    *out << '{' << prompt.message.toStdString() << " | " << prompt.text.toStdString() << " | "
         << prompt.confirmButton.toStdString() << " | " << prompt.cancelButton.toStdString() << " | "
         << prompt.focusesField << '}';
}

namespace {

// A pane that records what is done to it, in order.
class FakePane final : public SearchablePane {
public:
    QUrl url() const override { return url_; }
    QString filterText() const override { return filterText_; }
    // Each setter stores the value and also logs it to calls, even when the value is unchanged, so
    // a test can compare the entire sequence as one list.
    void setFilterText(const QString& text) override
    {
        filterText_ = text;
        calls << u"filterText "_s + text;
    }
    bool searchesSubfolders() const override { return searchesSubfolders_; }
    void setSearchesSubfolders(bool searches) override
    {
        searchesSubfolders_ = searches;
        calls << u"searchesSubfolders "_s + (searches ? u"true"_s : u"false"_s);
    }
    Place searchPlace() const override { return place_; }
    void setSearchPlace(Place place) override
    {
        place_ = place;
        calls << u"searchPlace "_s + toString(place);
    }
    SearchFilter filter() const override { return filter_; }
    void setFilter(const SearchFilter& filter) override
    {
        filter_ = filter;
        // Compact JSON puts the whole filter into one log entry, which a test can rebuild from an
        // equal filter.
        calls << u"filter "_s + QString::fromUtf8(QJsonDocument(filter.toJson()).toJson(QJsonDocument::Compact));
    }
    void navigate(const QUrl& to, const QSet<QUrl>& selecting) override
    {
        url_ = to;
        // A non-empty selection shows up as a suffix, so an entry without it also proves that
        // nothing was to be selected.
        calls << u"navigate "_s + to.toLocalFile() + (selecting.isEmpty() ? u""_s : u" selecting"_s);
    }

    QUrl url_;
    QString filterText_;
    bool searchesSubfolders_ = false;
    Place place_ = Place::folder;
    SearchFilter filter_;
    QStringList calls;
};

// Answers the name dialog from a script and records what it was asked.
class ScriptedPresenter final : public SavedSearchPresenter {
public:
    // Takes one answer from the front per call. With no answers left it returns nullopt, just as a
    // scripted cancel does; the prompt is recorded either way.
    std::optional<QString> askForName(const NamePrompt& prompt) override
    {
        prompts.push_back(prompt);
        if (answers.empty())
            return std::nullopt;
        std::optional<QString> answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::deque<std::optional<QString>> answers;
    std::vector<NamePrompt> prompts;
};

// Sets a list and a number, so that a filter lost or altered on its way through the file or the
// pane fails the comparison.
SearchFilter pdfFilter()
{
    SearchFilter filter;
    filter.extensions = {u"pdf"_s};
    filter.modifiedWithinDays = 7;
    return filter;
}

class SavedSearchesTest : public ::testing::Test {
protected:
    QString folder_ = TestHome::makeScratchFolder(u"saved"_s);
    QString file_ = AppPaths::appFile(u"saved-searches.json"_s);
    std::shared_ptr<ScriptedPresenter> presenter_ = std::make_shared<ScriptedPresenter>();

    // The file's path is the same for every test, so a file left by an earlier one would otherwise
    // be read as this test's searches.
    void SetUp() override { QFile::remove(file_); }

    // Each call builds a new store on the same file and presenter; store()->items() therefore
    // shows what was written, not what another store holds in memory.
    std::unique_ptr<SavedSearches> store() const { return std::make_unique<SavedSearches>(file_, presenter_); }

    FakePane pane(const QString& text, Place place = Place::home) const
    {
        // Fills the fields directly instead of through the setters, which leaves calls empty.
        FakePane pane;
        pane.url_ = QUrl::fromLocalFile(folder_);
        pane.filterText_ = text;
        pane.place_ = place;
        pane.filter_ = pdfFilter();
        return pane;
    }

    QByteArray fileBytes() const
    {
        // A file that cannot be opened reads as empty bytes, the same as an empty file.
        QFile file(file_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void writeFile(const QByteArray& bytes) const
    {
        // Opening for writing creates the file but not its folder, so the folder has to be made
        // first.
        QDir().mkpath(QFileInfo(file_).path());
        QFile file(file_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Makes a new id on each call, so a test must keep the returned value to refer to the same
    // search again. An empty folder means the scratch folder.
    SavedSearch saved(const QString& name, const QString& place = u"home"_s, QString folder = {}) const
    {
        return SavedSearch{QUuid::createUuid(), name, u"report"_s, place, folder.isEmpty() ? folder_ : folder, pdfFilter()};
    }
};


TEST_F(SavedSearchesTest, SavingTakesThePaneSearchUnderATrimmedName)
{
    auto searches = store();
    QSignalSpy changed(searches.get(), &SavedSearches::itemsChanged);
    // The name loses its spaces, tab and no-break space and becomes "Invoices", while the search
    // text " invoice " keeps its blanks both in the prompt and in the saved query.
    presenter_->answers = {u" \t Invoices\u00A0 "_s};
    searches->promptToSave(pane(u" invoice "_s));

    ASSERT_EQ(presenter_->prompts.size(), 1u);
    EXPECT_EQ(presenter_->prompts[0], (NamePrompt{u"Save Search"_s, u" invoice "_s, u"Save"_s, u"Cancel"_s, true}));
    ASSERT_EQ(searches->items().size(), 1);
    const SavedSearch& made = searches->items().first();
    EXPECT_FALSE(made.id.isNull());
    // The id is random, so it is copied into the expected value; the line above has checked that
    // it is set.
    EXPECT_EQ(made, (SavedSearch{made.id, u"Invoices"_s, u" invoice "_s, u"home"_s, folder_, pdfFilter()}));
    EXPECT_EQ(changed.count(), 1);

    // Written compactly, and read back the same.
    EXPECT_TRUE(fileBytes().startsWith("[{\"")) << fileBytes().toStdString();
    EXPECT_EQ(store()->items(), searches->items());
}

TEST_F(SavedSearchesTest, AnEmptySearchTextSuggestsSearch)
{
    auto searches = store();
    presenter_->answers = {u"Search"_s, u"Search"_s};
    searches->promptToSave(pane(u""_s, Place::everywhere));
    searches->promptToSave(pane(u""_s, Place::folder));
    // "Search" is only the suggested name; the saved query stays empty.
    EXPECT_EQ(presenter_->prompts[0].text, u"Search"_s);
    ASSERT_EQ(searches->items().size(), 2);
    EXPECT_EQ(searches->items()[0].query, u""_s);
    EXPECT_EQ(searches->items()[0].place, u"everywhere"_s);
    EXPECT_EQ(searches->items()[1].place, u"folder"_s);
    // Two searches of one name are both kept, each with its own identity.
    EXPECT_NE(searches->items()[0].id, searches->items()[1].id);
}

TEST_F(SavedSearchesTest, ACancelledOrBlankNameChangesNothing)
{
    auto searches = store();
    QSignalSpy changed(searches.get(), &SavedSearches::itemsChanged);
    // A cancel, plain spaces, a tab with an em space, and an empty string: four answers for four
    // prompts, none of which may save anything.
    presenter_->answers = {std::nullopt, u"   "_s, u"\t\u2003"_s, u""_s};
    for (int i = 0; i < 4; ++i)
        searches->promptToSave(pane(u"report"_s));
    EXPECT_EQ(presenter_->prompts.size(), 4u);
    EXPECT_TRUE(searches->items().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    // Not even an empty list is written.
    EXPECT_FALSE(QFile::exists(file_));
}

TEST_F(SavedSearchesTest, RenameAndDeletePersist)
{
    auto searches = store();
    const SavedSearch invoices = saved(u"Invoices"_s), reports = saved(u"Reports"_s);
    searches->setItems({invoices, reports});
    searches->save();

    // Used up in order: Invoices becomes "Bills", then the first rename of Reports is cancelled
    // and the second gets a blank name, so Reports keeps its own.
    presenter_->answers = {u"  Bills "_s, std::nullopt, u"  "_s};
    searches->promptToRename(invoices);
    EXPECT_EQ(presenter_->prompts[0], (NamePrompt{u"Rename “Invoices”"_s, u"Invoices"_s, u"Rename"_s, u"Cancel"_s, false}));
    searches->promptToRename(reports);
    searches->promptToRename(reports);
    // The expected search is a copy with the old id, so a rename must keep the identity, the other
    // fields and the position in the list.
    SavedSearch bills = invoices;
    bills.name = u"Bills"_s;
    EXPECT_EQ(store()->items(), (QList<SavedSearch>{bills, reports}));

    searches->remove(bills.id);
    EXPECT_EQ(store()->items(), QList<SavedSearch>{reports});

    // Renaming a search deleted meanwhile changes nothing.
    const QByteArray before = fileBytes();
    // Should the prompt still appear, its answer must be dropped: the id in bills is no longer in
    // the list.
    presenter_->answers = {u"Bills again"_s};
    searches->promptToRename(bills);
    EXPECT_EQ(searches->items(), QList<SavedSearch>{reports});
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(SavedSearchesTest, AFileThatDoesNotReadGivesNoSearchesAndIsKeptAside)
{
    // One good element beside one without its filter. The good one is not rescued: a single
    // unreadable element makes the whole file count as unreadable.
    QJsonArray array{saved(u"Good"_s).toJson()};
    QJsonObject withoutFilter = saved(u"Broken"_s).toJson();
    withoutFilter.remove(u"filter"_s);
    array.append(withoutFilter);
    const QByteArray damaged = QJsonDocument(array).toJson();
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"one element without filter", damaged},
        {"not an array", "{\"items\": []}"},
        {"not JSON", "[{"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left aside, since exactly one such file is expected below.
        for (const QString& old : QDir(QFileInfo(file_).path()).entryList({u"saved-searches.json.unreadable-*"_s}))
            QFile::remove(QFileInfo(file_).path() + u'/' + old);
        writeFile(c.bytes);
        auto searches = store();
        EXPECT_TRUE(searches->items().isEmpty());

        presenter_->answers = {u"New"_s};
        // Saving after a failed read starts a new list with one search, and the unreadable bytes
        // must by then lie in a file of their own.
        searches->promptToSave(pane(u"new"_s));
        EXPECT_EQ(store()->items().size(), 1);
        const QStringList aside = QDir(QFileInfo(file_).path()).entryList({u"saved-searches.json.unreadable-*"_s});
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QFileInfo(file_).path() + u'/' + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // Byte for byte, so the old content is neither reformatted nor cut.
        EXPECT_EQ(kept.readAll(), c.bytes);
    }
}

TEST_F(SavedSearchesTest, OpeningSetsThePaneInOrder)
{
    auto searches = store();
    // Built the same way as FakePane::setFilter logs it, so the two strings match exactly.
    const QString filter = QString::fromUtf8(QJsonDocument(pdfFilter().toJson()).toJson(QJsonDocument::Compact));
    const QString home = AppPaths::home();
    const QString dangling = folder_ + u"/dangling"_s;
    // QFileInfo::exists follows links and is false for this one, yet the case below expects the
    // pane to go to the link itself and not to the home folder.
    ASSERT_EQ(::symlink("/nonexistent/vorel-target", QFile::encodeName(dangling).constData()), 0);
    const struct {
        const char* name;
        SavedSearch search;
        QString navigatedTo;
        QString place;
    } cases[] = {
        {"everywhere", saved(u"a"_s, u"everywhere"_s), folder_, u"everywhere"_s},
        {"home", saved(u"b"_s, u"home"_s), folder_, u"home"_s},
        {"folder", saved(u"c"_s, u"folder"_s), folder_, u"folder"_s},
        {"unknown place", saved(u"d"_s, u"Everywhere"_s), folder_, u"folder"_s},
        {"folder gone", saved(u"e"_s, u"home"_s, folder_ + u"/gone"_s), home, u"home"_s},
        {"dangling link", saved(u"f"_s, u"home"_s, dangling), dangling, u"home"_s},
        {"relative folder", saved(u"g"_s, u"home"_s, u"scratch"_s), home, u"home"_s},
    };
    // Place names match by exact case: "Everywhere" is unknown and falls back to "folder". A
    // missing folder and the relative path "scratch" both lead to the home folder, with the place
    // left as saved.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePane pane;
        searches->open(c.search, pane);
        // Compares the full list, so an extra, missing or reordered call fails. The pane navigates
        // first and gets the search text last.
        EXPECT_EQ(pane.calls, (QStringList{u"navigate "_s + c.navigatedTo, u"searchesSubfolders true"_s,
                                           u"searchPlace "_s + c.place, u"filter "_s + filter, u"filterText report"_s}));
    }
}

} // namespace
