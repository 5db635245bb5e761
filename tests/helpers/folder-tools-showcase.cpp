// The duplicates and folder compare windows over generated folders, for
// screenshots:
//   vorel-folder-tools-showcase duplicates          three groups, the first copy of each kept
//   vorel-folder-tools-showcase duplicates-warning  a group with every copy marked
//   vorel-folder-tools-showcase compare             two folders with a row of every status
// Runs with its own HOME (TestHome).
#include "app/compare/CompareView.h"
#include "app/compare/DuplicatesView.h"
#include "app/compare/FolderToolViews.h"
#include "app/localization/Localization.h"
#include "app/platform/ToolViews.h"
#include "app/platform/ToolWindows.h"
#include "core/localization/TextFormat.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Creates the missing parent folders first, so callers can name nested paths directly. A file that
// cannot be opened is skipped without a message, and without a valid `modified` the file keeps the
// time it was written.
void put(const QString& path, const QByteArray& contents, const QDateTime& modified = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(contents);
    file.flush(); // the date is set after the last write
    if (modified.isValid())
        file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// Makes repeatable contents: `seed` fills the data, then every 97th byte becomes its block number
// plus `seed`, cut to a char. With 'p', byte 0 stays 'p' and byte 97 becomes 'q'. Equal size and
// seed give identical files; equal size with another seed gives files of the same length that
// differ, and a shorter file is the beginning of a longer one with the same seed.
QByteArray filler(qsizetype size, char seed)
{
    QByteArray data(size, seed);
    for (qsizetype i = 0; i < size; i += 97)
        data[i] = char(i / 97 + seed);
    return data;
}

// The files form three sets of identical contents: four photos, two clips and three itineraries.
// The id computed from the folder's URL both presents the window and finds it again afterwards.
QWidget* showDuplicates(bool warning)
{
    const QString folder = AppPaths::home() + u"/Pictures/Holiday"_s;
    const QByteArray photo = filler(2'400'000, 'p');
    for (const QString& name : {u"IMG_2 beach.jpg"_s, u"IMG_10 beach.jpg"_s, u"IMG_3 beach.jpg"_s})
        put(folder + u'/' + name, photo);
    put(folder + u"/Best of/sunset.jpg"_s, photo);
    // Same size as the photos and as each other but with other seeds, so matching by size alone
    // would wrongly group them.
    put(folder + u"/IMG_11 dunes.jpg"_s, filler(2'400'000, 'd'));
    put(folder + u"/IMG_12 dunes.jpg"_s, filler(2'400'000, 'e'));
    const QByteArray clip = filler(18'500'000, 'v');
    put(folder + u"/Videos/harbour.mp4"_s, clip);
    put(folder + u"/Videos/harbour copy.mp4"_s, clip);
    const QByteArray plan = filler(48'000, 't');
    put(folder + u"/itinerary.pdf"_s, plan);
    put(folder + u"/Mail/itinerary.pdf"_s, plan);
    put(folder + u"/Mail/itinerary (1).pdf"_s, plan);

    const QUrl url = QUrl::fromLocalFile(folder);
    const QString id = ToolWindows::duplicatesId(url);
    ToolWindows::present(id, TextFormat::format(localized(u"Duplicates in %@"_s), {u"Holiday"_s}), {680, 520}, {},
                         ToolViews::builder(u"duplicates"_s, {{url}, {}, {}, {}}));
    QWidget* window = ToolWindows::window(id);
    if (warning) {
        auto* model = window->findChild<DuplicatesView*>()->model();
        // The groups exist only after the scan, so the marking waits for the signal. The size
        // check keeps index 1 valid, and marking that group's first file, the copy otherwise kept,
        // leaves none of its copies unmarked.
        QObject::connect(model, &DuplicatesModel::groupsChanged, model, [model] {
            if (model->hasScanned() && model->groups().size() > 1)
                model->setMarked(model->groups()[1].files.first(), true);
        });
    }
    return window;
}

QWidget* showCompare()
{
    const QString left = AppPaths::home() + u"/Documents/Thesis"_s;
    const QString right = AppPaths::home() + u"/Backup/Thesis"_s;
    // Fixed dates let a pair share exactly the same time, which the moment of writing would not
    // guarantee.
    const QDateTime march(QDate(2024, 3, 4), QTime(9, 30)), may(QDate(2024, 5, 21), QTime(16, 5));
    put(left + u"/chapters/01 introduction.md"_s, filler(18'400, 'a'), march);
    put(right + u"/chapters/01 introduction.md"_s, filler(18'400, 'a'), march);
    // Chapter 2 is newer on the left and chapter 3 on the right; chapter 4 and the plot each exist
    // on one side only.
    put(left + u"/chapters/02 methods.md"_s, filler(25'100, 'b'), may);
    put(right + u"/chapters/02 methods.md"_s, filler(22'900, 'b'), march);
    put(left + u"/chapters/03 results.md"_s, filler(31'000, 'c'), march);
    put(right + u"/chapters/03 results.md"_s, filler(33'700, 'c'), may);
    put(left + u"/chapters/04 discussion.md"_s, filler(12'000, 'd'), may);
    put(right + u"/figures/plot-2024-05.png"_s, filler(245'000, 'f'), may);
    // Equal dates but 9,800 against 10,200 bytes: the files differ, and neither is newer.
    put(left + u"/references.bib"_s, filler(9'800, 'r'), march);
    put(right + u"/references.bib"_s, filler(10'200, 'r'), march);
    put(left + u"/drafts/outline.txt"_s, filler(2'100, 'o'), march);
    put(left + u"/thesis.tex"_s, filler(4'400, 't'), march);
    put(right + u"/thesis.tex"_s, filler(4'400, 't'), march);

    const QUrl l = QUrl::fromLocalFile(left), r = QUrl::fromLocalFile(right);
    const QString id = ToolWindows::compareId(l, r);
    ToolWindows::present(id, localized(u"Compare Folders"_s), {860, 560}, {},
                         ToolViews::builder(u"compare"_s, {{l, r}, {}, {}, {}}));
    return ToolWindows::window(id);
}

} // namespace

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    UserDefaults::standard().setBool(u"onboarding.completed"_s, true);
    FolderToolViews::installMakers([](const QUrl&, const QUrl&) {});
    // Any word other than "compare" or "duplicates-warning" shows the plain duplicates window.
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"duplicates"_s;
    QWidget* window = which == u"compare"_s ? showCompare() : showDuplicates(which == u"duplicates-warning"_s);
    if (!window)
        return 1;
    if (which == u"compare"_s) // every status on screen, "Same" included
        window->findChild<CompareView*>()->model()->setHidesIdentical(false);
    return app.exec();
}
