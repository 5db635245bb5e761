/*
 * Checks the folders AppPaths answers with by changing the process environment, the file
 * user-dirs.dirs or the disk, then asking again in the same process. An answer kept from an
 * earlier call would therefore fail here. Expected paths are built from the test home, so the
 * steps inside a test depend on their order: defaults are asked for before a variable or
 * user-dirs.dirs replaces them.
 */
#include "core/platform/AppPaths.h"

#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Replaces the whole file on each call. The QFile closes on return, so the text is on disk before
// the caller asks AppPaths. A failed ASSERT_TRUE leaves only this helper, and the calling test
// runs on.
void writeUserDirs(const QByteArray& text)
{
    // QFile does not create parent folders, so without this the open fails in a home that has no
    // config folder yet.
    QDir().mkpath(AppPaths::configHome());
    QFile file(AppPaths::configHome() + u"/user-dirs.dirs"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

TEST(AppPaths, FoldersFollowHomeAndXdgVariables)
{
    const QString home = TestHome::path();
    EXPECT_EQ(AppPaths::home(), home);
    EXPECT_EQ(AppPaths::configHome(), home + u"/.config"_s);
    EXPECT_EQ(AppPaths::appSupport(), home + u"/.local/share/VorelRuduzova"_s);
    EXPECT_EQ(AppPaths::appConfig(), home + u"/.config/VorelRuduzova"_s);
    // This folder's name has a space, unlike the one appSupport() gives, so the two are separate
    // folders under the same data home.
    EXPECT_EQ(AppPaths::languagePacks(), home + u"/.local/share/Vorel Ruduzova/Languages"_s);
    EXPECT_EQ(AppPaths::appFile(u"index/foldersizes.json"_s), home + u"/.local/share/VorelRuduzova/index/foldersizes.json"_s);
    EXPECT_EQ(AppPaths::runtimeDir(), home + u"/run"_s);

    ::unsetenv("XDG_DATA_HOME");
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1); // ignored: XDG paths must be absolute
    ::setenv("XDG_CONFIG_HOME", "/elsewhere/config/", 1);
    // An unset variable and a relative one both give the default under the home. An absolute one
    // is taken without its trailing slash.
    EXPECT_EQ(AppPaths::dataHome(), home + u"/.local/share"_s);
    EXPECT_EQ(AppPaths::cacheHome(), home + u"/.cache"_s);
    EXPECT_EQ(AppPaths::configHome(), u"/elsewhere/config"_s);
}

TEST(AppPaths, RuntimeFolderWithoutTheVariableIsPrivate)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    const QString temporary = TestHome::makeScratchFolder(u"tmp"_s);
    ::setenv("TMPDIR", QFile::encodeName(temporary).constData(), 1);
    const QString folder = AppPaths::runtimeDir();
    ASSERT_FALSE(folder.isEmpty());
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder would fail the S_ISDIR check
    // below.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    // The mask drops the file type bits that st_mode also carries, leaving only the permissions to
    // compare.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(folder.startsWith(temporary));
    // Asking again must find and accept the folder made before, or callers in one session would
    // get different places.
    EXPECT_EQ(AppPaths::runtimeDir(), folder);

    // A folder of that name someone else could enter is never used.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    // With mode 0755 the earlier folder no longer passes, so another one under the same TMPDIR has
    // to be given.
    const QString other = AppPaths::runtimeDir();
    EXPECT_NE(other, folder);
    EXPECT_TRUE(other.startsWith(temporary));
}

TEST(AppPaths, UserFoldersComeFromUserDirsWithFallbacks)
{
    const QString home = TestHome::path();
    EXPECT_EQ(AppPaths::downloads(), home + u"/Downloads"_s);
    EXPECT_EQ(AppPaths::videos(), home + u"/Videos"_s);

    // In the file itself the DOCUMENTS value reads My \"Docs\", and the backslashes must be gone
    // from the answer. The spaces around that name and its equals sign are accepted too.
    writeUserDirs("# written by xdg-user-dirs-update\n"
                  "XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n"
                  "  XDG_DOCUMENTS_DIR = \"$HOME/My \\\"Docs\\\"\"\n"
                  "XDG_MUSIC_DIR=\"/srv/music/\"\n"
                  "XDG_PICTURES_DIR=\"relative/pictures\"\n"
                  "XDG_DESKTOP_DIR=\"$HOME\"\n"
                  "#XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"
                  "XDG_TEMPLATES_DIR=$HOME/unquoted\n");
    struct Row {
        QString name;
        QString expected;
    };
    // PUBLICSHARE has no line in the file and TEMPLATES has no quotes, so both get their fallback
    // names. Lower case finds the same entry as upper case, and an unknown name gives an empty
    // string, not a guess under the home.
    const Row rows[] = {
        {u"DOWNLOAD"_s, home + u"/Herunterladen"_s},
        {u"DOCUMENTS"_s, home + u"/My \"Docs\""_s},
        {u"MUSIC"_s, u"/srv/music"_s},
        {u"PICTURES"_s, home + u"/Pictures"_s}, // not "$HOME/..." nor absolute: the fallback
        {u"DESKTOP"_s, home},
        {u"VIDEOS"_s, home + u"/Videos"_s},     // commented out
        {u"TEMPLATES"_s, home + u"/Templates"_s},
        {u"PUBLICSHARE"_s, home + u"/Public"_s},
        {u"download"_s, home + u"/Herunterladen"_s},
        {u"NOSUCH"_s, QString()},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AppPaths::userDir(row.name), row.expected) << row.name.toStdString();
    EXPECT_EQ(AppPaths::documents(), home + u"/My \"Docs\""_s);
}

// A user folder that was never made is made, as the desktop's own tools
// make it; nothing else is, and nothing already at a user folder's place is
// touched.
TEST(AppPaths, AMissingUserFolderIsMadeAndNothingElse)
{
    const QString home = TestHome::path();
    writeUserDirs("XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n");
    ASSERT_TRUE(QDir().mkpath(home + u"/Documents"_s));
    {
        QFile file(home + u"/Music"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a file, not a folder");
    }
    struct Row {
        const char* what;
        QString path;
        bool made;
    };
    // Order matters: the first row makes the folder that the second then finds in place, so the
    // same path with a slash gives false.
    const Row rows[] = {
        {"the Downloads folder user-dirs.dirs names", home + u"/Herunterladen"_s, true},
        {"the same, written with a slash at its end", home + u"/Herunterladen/"_s, false}, // made just before
        {"a user folder by its fallback name", home + u"/Pictures"_s, true},
        {"the usual name user-dirs.dirs moved away from", home + u"/Downloads"_s, false},
        {"a user folder that is there", home + u"/Documents"_s, false},
        {"a file in a user folder's place", home + u"/Music"_s, false},
        {"a folder below a user folder", home + u"/Videos/inside"_s, false},
        {"another folder of the home", home + u"/Elsewhere"_s, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(AppPaths::makeMissingUserDir(row.path), row.made);
    }
    EXPECT_TRUE(QFileInfo(home + u"/Herunterladen"_s).isDir());
    EXPECT_TRUE(QFileInfo(home + u"/Pictures"_s).isDir());
    EXPECT_FALSE(QFileInfo::exists(home + u"/Downloads"_s));
    EXPECT_TRUE(QFileInfo(home + u"/Music"_s).isFile());
    // The refused request for Videos/inside must not leave its parent behind either, though Videos
    // alone is a user folder.
    EXPECT_FALSE(QFileInfo::exists(home + u"/Videos"_s));
    EXPECT_FALSE(QFileInfo::exists(home + u"/Elsewhere"_s));
}

} // namespace
