/*
 * Checks which program an opened file goes to, what the Open With menu offers and how long the
 * list of candidate programs is kept. The fixture registers four recording programs; a test
 * creates files, calls the static DefaultPrograms functions and waits for a program's recorded run
 * to see which arguments arrived. Choices are stored in the shared DefaultPrograms object, so a
 * test that depends on a choice stores it before opening a file or building a menu. The last test
 * builds its own DefaultPrograms with an injected lookup and clock, so that it can count lookups
 * and move time without waiting.
 */
#include "app/quickbar/DefaultPrograms.h"

#include "tests/support/FakeDesktopApp.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include "app/platform/SystemBeep.h"
#include "core/platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Recording programs that are the only applications GIO knows: a PDF reader
// (the desktop's default for PDF files), a viewer that also opens PDF files,
// a program for files of unknown type (their default) and an editor that
// opens no PDF.
class DefaultProgramsOpenWithTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeDesktopApp::useOnlyTestApplications();
        reader = std::make_unique<FakeDesktopApp>(u"reader.desktop"_s, u"%F"_s, QStringList{u"application/pdf"_s});
        // The viewer differs from the reader only by the final false: it handles PDF files without
        // being their default, so a PDF reaches it only through a stored choice.
        viewer = std::make_unique<FakeDesktopApp>(u"viewer.desktop"_s, u"%F"_s, QStringList{u"application/pdf"_s},
                                                  false);
        anything = std::make_unique<FakeDesktopApp>(u"anything.desktop"_s, u"%F"_s,
                                                    QStringList{u"application/octet-stream"_s});
        editor = std::make_unique<FakeDesktopApp>(u"editor.desktop"_s, u"%F"_s, QStringList{u"text/plain"_s});
        // The hook captures this, so TearDown has to clear it; a later beep would otherwise write
        // to a fixture that no longer exists.
        SystemBeep::setHook([this] { ++beeps; });
        // Symbolic links are resolved once here, so that paths built from this folder compare as
        // exact texts with the arguments a program records.
        files = QDir(TestHome::makeScratchFolder(u"files"_s)).canonicalPath();
    }
    void TearDown() override { SystemBeep::setHook({}); }

    // Creates a one-byte file and returns its full path. The failed open is reported with
    // EXPECT_TRUE because gtest's ASSERT macros cannot be used in a function that returns a value.
    // Leaving the function closes the file, so the caller gets a complete one.
    QString file(const QString& name) const
    {
        const QString path = files + u'/' + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x");
        return path;
    }
    // Fills in URL, name and kind without looking at the disk, so the kind is whatever the caller
    // says.
    static FileItem item(const QString& path, ItemKind kind = ItemKind::file)
    {
        FileItem made;
        made.url = QUrl::fromLocalFile(path);
        made.name = QFileInfo(path).fileName();
        made.kind = kind;
        return made;
    }

    std::unique_ptr<FakeDesktopApp> reader, viewer, anything, editor;
    QString files;
    int beeps = 0;
};

TEST_F(DefaultProgramsOpenWithTest, OpenSendsEachProgramItsFilesInOneLaunch)
{
    DefaultPrograms::shared().setApplication(u"viewer.desktop"_s, u"pdf"_s);
    // A shell would act on the quotes, the semicolon and the $(...) in this name. The upper-case
    // ending must still match the choice stored for pdf.
    const QString a = file(u"it's a \"quoted\" name; $(touch X).PDF"_s);
    const QString b = file(u"b `touch X`.pdf"_s);
    const QString notes = file(u"notes"_s);
    // The file without extension stands between the two PDF files, so files are grouped by program
    // and not by neighbourhood, and a stays before b.
    DefaultPrograms::open({QUrl::fromLocalFile(a), QUrl::fromLocalFile(notes), QUrl::fromLocalFile(b)});

    const QStringList viewed = viewer->waitForRun();
    // A record starts with one entry that is not a file, so two files make 3 entries and mid(1)
    // leaves just the files.
    ASSERT_EQ(viewed.size(), 3) << viewed.join(u'|').toStdString();
    EXPECT_EQ(viewed.mid(1), (QStringList{a, b})) << "both files in one launch, paths exact";
    EXPECT_EQ(anything->waitForRun().mid(1), QStringList{notes}) << "no extension: the type's default";
    EXPECT_FALSE(reader->hasRun());
    // Had a shell run touch X, the file would lie in its working folder, so both the files' folder
    // and the folder named first in the record are checked.
    EXPECT_FALSE(QFile::exists(files + u"/X"_s));
    EXPECT_FALSE(QFile::exists(viewed.first() + u"/X"_s));
}

TEST_F(DefaultProgramsOpenWithTest, AnUninstalledChoiceFallsBackToTheDesktopDefault)
{
    // Storing the id of a program that is not installed is accepted; the fallback happens when the
    // file is opened.
    DefaultPrograms::shared().setApplication(u"uninstalled.desktop"_s, u"pdf"_s);
    const QString a = file(u"a.pdf"_s);
    DefaultPrograms::open({QUrl::fromLocalFile(a)});
    EXPECT_EQ(reader->waitForRun().mid(1), QStringList{a});
}

TEST_F(DefaultProgramsOpenWithTest, OpenWithOneProgram)
{
    const QString a = file(u"a b.txt"_s), c = file(u"c;d.pdf"_s);
    // Two files and one unknown program give one beep, not one for each file.
    DefaultPrograms::open({QUrl::fromLocalFile(a), QUrl::fromLocalFile(c)}, u"uninstalled.desktop"_s);
    EXPECT_EQ(beeps, 1);
    // The editor lists only text/plain, yet it also gets the PDF: a program named in the call is
    // used without regard to the file types it claims.
    DefaultPrograms::open({QUrl::fromLocalFile(a), QUrl::fromLocalFile(c)}, u"editor.desktop"_s);
    EXPECT_EQ(editor->waitForRun().mid(1), (QStringList{a, c}));
    EXPECT_EQ(beeps, 1);
}

TEST_F(DefaultProgramsOpenWithTest, TheOpenWithMenu)
{
    const FileItem pdf = item(file(u"a.pdf"_s)), otherPDF = item(file(u"b.PDF"_s));
    // No menu for a folder, for different extensions, or without one.
    EXPECT_EQ(DefaultPrograms::openWithMenuEntries({pdf, item(files, ItemKind::folder)}), std::nullopt);
    EXPECT_EQ(DefaultPrograms::openWithMenuEntries({pdf, item(file(u"c.txt"_s))}), std::nullopt);
    EXPECT_EQ(DefaultPrograms::openWithMenuEntries({item(file(u"notes"_s))}), std::nullopt);
    EXPECT_EQ(DefaultPrograms::commonExtension({pdf, otherPDF}), u"pdf"_s);

    // A stored choice for pdf, or nullopt for none, with the program entries the menu must then
    // show before its final chooser entry.
    struct Case {
        std::optional<QString> chosen;
        QList<std::pair<QString, Qt::CheckState>> programs; // title and check mark, in order
    };
    const QString readerName = u"Fake reader.desktop"_s, viewerName = u"Fake viewer.desktop"_s;
    const QList<Case> cases{
        {std::nullopt, {{readerName + u" (System Default)"_s, Qt::Unchecked}, {viewerName, Qt::Unchecked}}},
        {u"reader.desktop"_s,
         {{readerName + u" (Default · System Default)"_s, Qt::Checked}, {viewerName, Qt::Unchecked}}},
        {u"viewer.desktop"_s,
         {{readerName + u" (System Default)"_s, Qt::Unchecked}, {viewerName + u" (Default)"_s, Qt::Checked}}},
        // A chosen program that does not list PDF files is offered last.
        {u"editor.desktop"_s,
         {{readerName + u" (System Default)"_s, Qt::Unchecked},
          {viewerName, Qt::Unchecked},
          {u"Fake editor.desktop (Default)"_s, Qt::Checked}}},
    };
    for (const Case& c : cases) {
        // Passing nullopt removes the stored choice, so the first case does not depend on what
        // another test left in the shared object.
        DefaultPrograms::shared().setApplication(c.chosen, u"pdf"_s);
        const std::optional<FileMenuEntry> menu = DefaultPrograms::openWithMenuEntries({otherPDF, pdf});
        ASSERT_TRUE(menu) << c.chosen.value_or(u"none"_s).toStdString();
        EXPECT_EQ(menu->action, FileMenuAction(FileMenuAction::Kind::openWithMenu));
        EXPECT_EQ(menu->title, u"Open With"_s);
        // The extra child is the chooser, so two programs make 3 children and the editor's case
        // makes 4. The loop below indexes by position and needs this size.
        ASSERT_EQ(menu->children.size(), c.programs.size() + 1);
        for (qsizetype i = 0; i < c.programs.size(); ++i) {
            const FileMenuEntry& entry = menu->children[i];
            EXPECT_EQ(std::pair(entry.title, entry.state), c.programs[i]);
            EXPECT_FALSE(entry.startsGroup);
            EXPECT_EQ(entry.action.kind, FileMenuAction::Kind::openWith);
        }
        EXPECT_EQ(menu->children[0].action.bundleID, u"reader.desktop"_s);
        const FileMenuEntry& choose = menu->children.last();
        EXPECT_EQ(choose.title, u"Choose Another App…"_s);
        EXPECT_EQ(choose.action, FileMenuAction(FileMenuAction::Kind::chooseOpenWith));
        EXPECT_TRUE(choose.startsGroup);
    }
    EXPECT_TRUE(DefaultPrograms::iconCache().contains(u"reader.desktop"_s));
}

TEST_F(DefaultProgramsOpenWithTest, CandidatesAreKeptThirtySecondsPerExtension)
{
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    int lookups = 0;
    // Twenty more programs that open anything, and the reader listed twice.
    QList<QUrl> many;
    for (int i = 0; i < 20; ++i) {
        const QString id = u"many-%1.desktop"_s.arg(i, 2, 10, QChar(u'0'));
        FakeDesktopApp extra(id, u"%F"_s, {}, false);
        many.append(QUrl::fromLocalFile(AppPaths::dataHome() + u"/applications/"_s + id));
    }
    const QUrl readerFile = QUrl::fromLocalFile(AppPaths::dataHome() + u"/applications/reader.desktop"_s);
    // The lookup returns 23 URLs: the reader, the twenty programs, the reader again and a path
    // that is no application. That leaves 21 different programs, of which 15 are kept.
    DefaultPrograms programs(
        [&](const QUrl&) {
            ++lookups;
            QList<QUrl> all = many;
            all.prepend(readerFile);
            all.append(readerFile);
            all.append(QUrl::fromLocalFile(files + u"/not-an-application.desktop"_s));
            return DefaultPrograms::Associations{readerFile, all};
        },
        [&] { return now; });

    const QList<DefaultPrograms::App> apps = programs.candidates(QUrl::fromLocalFile(u"/x/a.pdf"_s), std::nullopt);
    ASSERT_EQ(apps.size(), 15);
    EXPECT_EQ(apps[0].bundleID, u"reader.desktop"_s) << "the default first";
    EXPECT_EQ(apps[1].bundleID, u"many-00.desktop"_s);
    // The reader takes the first of the 15 places, which leaves 14 for many-00 to many-13.
    EXPECT_EQ(apps[14].bundleID, u"many-13.desktop"_s);
    EXPECT_EQ(programs.systemDefaultID().value(u"pdf"_s), u"reader.desktop"_s);

    // The chosen program joins the list (not the cache) when it is missing.
    const QList<DefaultPrograms::App> withEditor =
        programs.candidates(QUrl::fromLocalFile(u"/y/B.PDF"_s), u"editor.desktop"_s);
    // The chosen program comes on top of the limit, 15 + 1, and B.PDF is answered from the entry
    // made for a.pdf.
    EXPECT_EQ(withEditor.size(), 16);
    EXPECT_EQ(withEditor.last().bundleID, u"editor.desktop"_s);
    EXPECT_EQ(programs.candidateCache().value(u"pdf"_s).apps, apps);
    EXPECT_EQ(lookups, 1);

    programs.candidates(QUrl::fromLocalFile(u"/x/notes"_s), std::nullopt);
    programs.candidates(QUrl::fromLocalFile(u"/x/README"_s), std::nullopt);
    EXPECT_EQ(lookups, 2) << "files without extension share one entry";

    now = now.addSecs(29);
    programs.candidates(QUrl::fromLocalFile(u"/x/a.pdf"_s), std::nullopt);
    EXPECT_EQ(lookups, 2);
    // The entry is now exactly 30 seconds old and is looked up again. The use at 29 seconds did
    // not renew it, or its age here would be 1 second.
    now = now.addSecs(1);
    programs.candidates(QUrl::fromLocalFile(u"/x/a.pdf"_s), std::nullopt);
    EXPECT_EQ(lookups, 3);
}
