// The quick bar's model over the real search service (vorel-searchd, started
// by a private session bus through its activation file) indexing a small tree.
#include "app/quickbar/model/QuickBarViewModel.h"

#include "app/quickbar/AppCatalog.h"
#include "app/quickbar/QuickBarActionHandler.h"
#include "app/search/DuraduvaSearchService.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Counts hide calls and keeps the opened hits. The other actions that can fail answer with a text,
// which the model takes as a failure and keeps the bar open, so a wrong route also shows as hidden
// staying 0.
class OpeningHandler final : public QObject, public QuickBarActionHandler {
public:
    QList<QList<SearchHit>> opened;
    int hidden = 0;

    std::optional<QString> openSearchHits(const QList<SearchHit>& hits) override
    {
        opened.append(hits);
        return std::nullopt;
    }
    std::optional<QString> goToPath(const QString&) override { return u"unexpected"_s; }
    std::optional<QString> runCommand(const CommandDescriptor&, const std::optional<QString>&,
                                      const QList<SearchHit>&) override
    {
        return u"unexpected"_s;
    }
    std::optional<QString> launchApplication(const QUrl&) override { return u"unexpected"_s; }
    std::optional<QString> openItems(const QList<SearchHit>&, const QUrl&) override { return u"unexpected"_s; }
    RuduzovaWindowController* showRuduzova(const std::optional<QUrl>&) override { return nullptr; }
    void hideQuickBar() override { ++hidden; }
};

void writeIndexedFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("numbers");
}

TEST(QuickBarViewModelIntegrationTest, ATypedNameIsFoundByTheServiceAndReturnOpensIt)
{
    // The bus comes first because the service gets its address through the options, and it has to
    // stay alive until the test ends.
    PrivateBus bus{QStringLiteral(VOREL_BINARY_DIR "/dbus-1/services")};
    ASSERT_FALSE(bus.address().isEmpty());
    const QString root = TestHome::makeScratchFolder(u"tree"_s);
    const QString wanted = root + u"/Documents/quarterly-ledger.ods"_s;
    // The files are written before the service starts, so they are already there when the tree is
    // indexed.
    writeIndexedFile(wanted);
    writeIndexedFile(root + u"/Documents/notes.txt"_s);
    writeIndexedFile(root + u"/Photos/holiday.jpg"_s);

    DuraduvaSearchService::Options options;
    options.busAddress = bus.address();
    const QString cache = TestHome::path() + u"/.local/share/VorelRuduzova/index/duraduva.cache"_s;
    auto service = DuraduvaSearchService::make(QUrl::fromLocalFile(root), QUrl::fromLocalFile(cache), {}, {}, options);
    service->start();
    // A query sent before the index is ready could be answered with an indexing status instead of
    // hits.
    VOREL_WAIT_UNTIL(service->health().state.isReady());

    // Applications, favourites and recent files are all empty, so the wanted file can only come
    // from the search service.
    AppCatalog catalog(AppCatalog::Clock(), [] { return QList<AppEntry>{}; });
    QuickBarViewModel::Sources sources;
    sources.catalog = &catalog;
    sources.favorites = [] { return QList<SidebarModel::Place>{}; };
    sources.recentFiles = [](int) {
        OneShot<QList<QUrl>> none;
        none.resume({});
        return none;
    };
    QuickBarViewModel model(service, sources);
    OpeningHandler handler;
    model.setHandler(&handler);

    // The texts follow each other without a pause, as in fast typing; the answer awaited below is
    // the one for the last text.
    for (const QString& typed : {u"q"_s, u"qu"_s, u"qua"_s, u"quar"_s, u"quarterly"_s})
        model.setQuery(typed);
    // Checking for rows alone would end the wait too early, because the home list's commands stay
    // visible until the answer arrives.
    VOREL_WAIT_UNTIL(!model.rows().isEmpty() && model.rows().first().kind == QuickBarViewModel::Row::Kind::hit);
    // The other two files match neither by name nor by folder, so one row is left, and the status
    // counts 1 shown of 1 found.
    ASSERT_EQ(model.rows().size(), 1);
    EXPECT_EQ(model.rows().first().hit.fileURL, QUrl::fromLocalFile(wanted));
    EXPECT_EQ(model.status(), QuickBarViewModel::Status::results(1, 1));

    EXPECT_TRUE(model.handle(QuickBarKey::submit));
    ASSERT_EQ(handler.opened.size(), 1);
    ASSERT_EQ(handler.opened.first().size(), 1);
    EXPECT_EQ(handler.opened.first().first().fileURL, QUrl::fromLocalFile(wanted));
    // Opening succeeded, since the handler returned nullopt, and so the bar is hidden once.
    EXPECT_EQ(handler.hidden, 1);
}

} // namespace
