/*
 * Opens files through DefaultPrograms and reads which program received them, then checks how the
 * table of chosen programs is loaded and saved. The fixture installs two desktop entries whose
 * scripts append the paths they get to a record per program. A test opens URLs, polls a record
 * until enough lines are there and then compares the whole record. The mapping tests launch
 * nothing: they write the table to UserDefaults or set programs, and compare the object's table
 * with the stored one.
 */
#include "app/quickbar/DefaultPrograms.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Desktop entries whose program only writes down the files it was given.
class DefaultProgramsTest : public ::testing::Test {
protected:
    // The canonical path is needed because the recorded paths are compared as exact texts.
    QString root = QDir(TestHome::makeScratchFolder(u"programs"_s)).canonicalPath();
    QString applications = AppPaths::dataHome() + u"/applications"_s;

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(applications));
        ASSERT_TRUE(QDir().mkpath(AppPaths::configHome()));
        addRecorder(u"viewer"_s);
        addRecorder(u"editor"_s);
        // Both recorders claim text/plain, so the user's own list has to settle that the viewer is
        // the default; the editor is then reached only through a stored choice.
        write(AppPaths::configHome() + u"/mimeapps.list"_s,
              "[Default Applications]\ntext/plain=viewer.desktop\napplication/x-desktop=viewer.desktop\n"
              // Named too, so that an editor installed on the machine that
              // claims shell scripts does not take them from the test.
              "application/x-shellscript=viewer.desktop\n");
    }

    // Replaces the file's content. A failed open ends only this helper, while the calling test
    // goes on with the failure recorded.
    void write(const QString& path, const QByteArray& content, bool executable = false) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFile::ExeOwner);
    }

    void addRecorder(const QString& name) const
    {
        const QString script = root + u'/' + name + u".sh"_s;
        // Each argument becomes one line, and >> keeps the lines of earlier launches, so a second
        // launch shows up as extra lines.
        write(script, "#!/bin/sh\nfor f in \"$@\"; do echo \"$f\" >> \"" + QFile::encodeName(record(name)) + "\"; done\n",
              true);
        write(applications + u'/' + name + u".desktop"_s,
              "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" + QFile::encodeName(script)
                  + " %F\nMimeType=text/plain;\n");
    }

    QString record(const QString& name) const { return root + u"/opened-by-"_s + name; }
    // A record that does not exist yet reads as an empty list, which lets waitOpened poll before
    // the program has started.
    QStringList opened(const QString& name) const
    {
        QFile file(record(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The launched script runs as a process of its own, so its record is polled. The wait ends at
    // count or more lines; a surplus is caught by comparing the full list afterwards.
    bool waitOpened(const QString& name, qsizetype count) const
    {
        return QTest::qWaitFor([&] { return opened(name).size() >= count; }, vorelWaitMilliseconds(10000));
    }
};

TEST_F(DefaultProgramsTest, TheChosenProgramElseTheTypesDefault)
{
    write(root + u"/notes.txt"_s, "x");
    write(root + u"/readme.TXT2"_s, "x");
    UserDefaults::standard().setDictionary(u"defaultPrograms.byExtension"_s,
                                           QJsonObject{{u"txt2"_s, u"editor.desktop"_s}});
    DefaultPrograms::open({QUrl::fromLocalFile(root + u"/notes.txt"_s), QUrl::fromLocalFile(root + u"/readme.TXT2"_s)});
    ASSERT_TRUE(waitOpened(u"viewer"_s, 1));
    ASSERT_TRUE(waitOpened(u"editor"_s, 1));
    EXPECT_EQ(opened(u"viewer"_s), QStringList{root + u"/notes.txt"_s});
    EXPECT_EQ(opened(u"editor"_s), QStringList{root + u"/readme.TXT2"_s}) << "the extension is matched lower-cased";
}

TEST_F(DefaultProgramsTest, ADesktopEntryRunsOnlyFromAnApplicationsFolder)
{
    const QString marker = root + u"/ran"_s;
    // The entry's program creates the marker, so the marker's existence tells whether the entry
    // was launched.
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Toucher\nExec=/bin/touch " + QFile::encodeName(marker)
        + "\n";
    write(root + u"/downloaded.desktop"_s, entry);
    DefaultPrograms::open({QUrl::fromLocalFile(root + u"/downloaded.desktop"_s)});
    ASSERT_TRUE(waitOpened(u"viewer"_s, 1)) << "handed to the default application of its type";
    EXPECT_EQ(opened(u"viewer"_s), QStringList{root + u"/downloaded.desktop"_s});
    // The viewer's record is already there, so the open has been carried out by the time the
    // marker is looked for.
    EXPECT_FALSE(QFile::exists(marker));

    // The content is the same as before; only the folder differs, so the folder alone decides
    // between opening and launching.
    write(applications + u"/toucher.desktop"_s, entry);
    DefaultPrograms::open({QUrl::fromLocalFile(applications + u"/toucher.desktop"_s)});
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, vorelWaitMilliseconds(10000))) << "an installed entry is launched";
}

TEST_F(DefaultProgramsTest, AnExecutableScriptIsOpenedNeverRun)
{
    const QString marker = root + u"/script-ran"_s;
    // The script is made executable, so missing permission cannot be what keeps it from running.
    write(root + u"/run.sh"_s, "#!/bin/sh\ntouch \"" + QFile::encodeName(marker) + "\"\n", true);
    DefaultPrograms::open({QUrl::fromLocalFile(root + u"/run.sh"_s)});
    ASSERT_TRUE(waitOpened(u"viewer"_s, 1)) << "a shell script goes to the default application of its type";
    EXPECT_EQ(opened(u"viewer"_s), QStringList{root + u"/run.sh"_s});
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(DefaultProgramsMappingsTest, AStoredTableWithAnythingButTextsReadsEmpty)
{
    // One number among the texts discards the whole table, including the valid pair for pdf.
    UserDefaults::standard().setDictionary(u"defaultPrograms.byExtension"_s,
                                           QJsonObject{{u"pdf"_s, u"reader.desktop"_s}, {u"txt"_s, 3}});
    // A new object is made for each check, so that it reads what was stored just before.
    EXPECT_TRUE(DefaultPrograms().mappings().isEmpty());
    UserDefaults::standard().setString(u"defaultPrograms.byExtension"_s, u"pdf"_s);
    EXPECT_TRUE(DefaultPrograms().mappings().isEmpty());
    UserDefaults::standard().setDictionary(u"defaultPrograms.byExtension"_s, QJsonObject{{u"pdf"_s, u"reader.desktop"_s}});
    EXPECT_EQ(DefaultPrograms().mappings().value(u"pdf"_s), u"reader.desktop"_s);
}

TEST(DefaultProgramsMappingsTest, SettingAProgramStoresTheWholeTable)
{
    DefaultPrograms programs;
    int changes = 0;
    QObject::connect(&programs, &DefaultPrograms::mappingsChanged, [&] { ++changes; });
    const auto stored = [] { return UserDefaults::standard().dictionaryValue(u"defaultPrograms.byExtension"_s); };

    // Blanks and the dot are removed and the rest is lower-cased: " .Txt" is stored as txt.
    programs.setApplication(u"editor.desktop"_s, u" .Txt"_s);
    programs.setApplication(u"reader.desktop"_s, u"pdf"_s);
    EXPECT_EQ(stored(), (QJsonObject{{u"txt"_s, u"editor.desktop"_s}, {u"pdf"_s, u"reader.desktop"_s}}));
    EXPECT_EQ(changes, 2);
    for (const QString& nothing : {u"."_s, u" "_s, u" .. "_s})
        programs.setApplication(u"x.desktop"_s, nothing);
    EXPECT_EQ(changes, 2) << "an empty extension changes and saves nothing";
    // Passing nullopt removes the entry, and TXT finds the one stored as txt. This is the third
    // change.
    programs.setApplication(std::nullopt, u"TXT"_s);
    EXPECT_EQ(stored(), (QJsonObject{{u"pdf"_s, u"reader.desktop"_s}}));
    EXPECT_EQ(programs.mappings(), (QHash<QString, QString>{{u"pdf"_s, u"reader.desktop"_s}}));

    // A direct change is not saved.
    programs.setMappings({});
    // The removal was change 3 and setMappings is change 4. It signals like the others but leaves
    // the stored table alone, so the pdf pair is still there.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(stored(), (QJsonObject{{u"pdf"_s, u"reader.desktop"_s}}));
}
