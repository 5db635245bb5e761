/*
 * Checks how the default application for folders (inode/directory) is read from mimeapps.list
 * files, changed by a settings switch and offered once in an alert. The tests share state only
 * through files and environment variables: a test writes a list, asks SystemFileViewer what it
 * means, drives the section's toggle or the offer, then reads the files back. The environment has
 * to be set before any lookup, which the fixture does ahead of each test body. Where a whole file
 * is compared, unrelated entries have to survive a change untouched.
 */
#include "app/settings/SystemFileViewer.h"
#include "app/settings/SystemFileViewerSection.h"

#include "tests/support/FakeDesktopApp.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "core/platform/AppPaths.h"
#include "core/platform/UserDefaults.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Only the test's own XDG folders count: no system mimeapps.list or
// applications.
class SystemFileViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A single folder rather than a colon-separated list, so a test can append
        // "/mimeapps.list" to the variable to get the system list's path.
        qputenv("XDG_CONFIG_DIRS", TestHome::makeScratchFolder(u"config-dirs"_s).toUtf8());
        qputenv("XDG_DATA_DIRS", TestHome::makeScratchFolder(u"data-dirs"_s).toUtf8());
        // With a desktop named here, lookups following the MIME applications specification would
        // also consult that desktop's own mimeapps.list, ahead of the plain one.
        qunsetenv("XDG_CURRENT_DESKTOP");
    }

    // A file that cannot be opened reads as a null string, which compares equal to an empty one;
    // use QFile::exists to tell a missing file from an empty one.
    static QString read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Replaces the whole file, creating its folder first. The QFile closes on return, so the text
    // is on disk before the caller's next lookup. The return type must stay void because
    // ASSERT_TRUE returns without a value.
    static void write(const QString& path, const QString& text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    // What xdg-utils answers, for comparison.
    static QString xdgMimeDefault()
    {
        QProcess process;
        process.start(u"xdg-mime"_s, {u"query"_s, u"default"_s, u"inode/directory"_s});
        // A failed start or a wait beyond 20 seconds yields a marker that matches no desktop id,
        // so the comparison fails with a readable reason.
        if (!process.waitForFinished(20000))
            return u"<xdg-mime did not answer>"_s;
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
};

TEST_F(SystemFileViewerTest, TheSwitchWritesAndRemovesOurDefaultAndTheService)
{
    FakeDesktopApp ours(SystemFileViewer::appBundleIdentifier(), u"%U"_s, {});
    // The list already has a default for another type, so the test can show that neither section
    // loses its entries and that text/plain says nothing about folders.
    write(SystemFileViewer::userMimeAppsPath(),
          u"[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\ntext/plain=editor.desktop;\n"_s);
    EXPECT_EQ(SystemFileViewer::current(), std::nullopt);
    EXPECT_FALSE(SystemFileViewer::isThisApp());
    EXPECT_FALSE(SystemFileViewer::pointsToMissingApp());

    SystemFileViewerSection section(SystemFileViewer::current());
    EXPECT_FALSE(section.toggle()->isChecked());
    // The section is never shown, so isVisible() would be false whatever its state; isHidden()
    // tells whether the label itself was hidden.
    EXPECT_TRUE(section.warning()->isHidden());
    section.toggle()->setChecked(true);
    EXPECT_EQ(section.current(), SystemFileViewer::appBundleIdentifier());
    EXPECT_TRUE(SystemFileViewer::isThisApp());
    EXPECT_EQ(xdgMimeDefault(), SystemFileViewer::appBundleIdentifier());
    QString list = read(SystemFileViewer::userMimeAppsPath());
    EXPECT_TRUE(list.contains(u"[Added Associations]\ntext/plain=editor.desktop;\n"_s)) << list.toStdString();
    // The new line joins the end of the existing section instead of opening a second one.
    EXPECT_TRUE(list.contains(u"text/plain=editor.desktop;\ninode/directory=vorel-ruduzova.desktop;\n"_s)) << list.toStdString();
    const QString service = read(SystemFileViewer::serviceFilePath());
    EXPECT_TRUE(service.startsWith(u"[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=/"_s)) << service.toStdString();

    section.toggle()->setChecked(false);
    EXPECT_EQ(SystemFileViewer::current(), std::nullopt);
    // QString::replace edits the list in place and returns it, so the expected text is the earlier
    // file less that one line.
    EXPECT_EQ(read(SystemFileViewer::userMimeAppsPath()), list.replace(u"inode/directory=vorel-ruduzova.desktop;\n"_s, QString()));
    EXPECT_FALSE(QFile::exists(SystemFileViewer::serviceFilePath()));
}

TEST_F(SystemFileViewerTest, TheDefaultIsReadAsTheDesktopReadsIt)
{
    FakeDesktopApp other(u"other-files.desktop"_s, u"%U"_s, {});
    struct Case {
        const char* name;
        QString userList;   // $XDG_CONFIG_HOME/mimeapps.list
        QString systemList; // the first $XDG_CONFIG_DIRS folder's
        std::optional<QString> current;
        bool thisApp;
        bool missing;
    };
    // In the third case the value is "gone.desktop;other-files.desktop": the first id counts even
    // though the second is installed, and the spaces around "=" are dropped. Ids are compared with
    // letter case, so "Vorel-Ruduzova.desktop" is a different, missing application.
    const QList<Case> cases{
        {"nothing set", {}, {}, std::nullopt, false, false},
        {"another installed application", u"[Default Applications]\ninode/directory=other-files.desktop;\n"_s, {},
         u"other-files.desktop"_s, false, false},
        {"an application that is gone", u"[Default Applications]\ninode/directory = gone.desktop;other-files.desktop\n"_s,
         {}, u"gone.desktop"_s, false, true},
        {"our id in other letter case", u"[Default Applications]\ninode/directory=Vorel-Ruduzova.desktop\n"_s, {},
         u"Vorel-Ruduzova.desktop"_s, false, true},
        {"the system's default", {}, u"[Default Applications]\ninode/directory=vorel-ruduzova.desktop;\n"_s,
         u"vorel-ruduzova.desktop"_s, true, false},
        {"the user's before the system's", u"[Default Applications]\ninode/directory=other-files.desktop\n"_s,
         u"[Default Applications]\ninode/directory=vorel-ruduzova.desktop\n"_s, u"other-files.desktop"_s, false, false},
        {"only the defaults section counts", u"[Added Associations]\ninode/directory=gone.desktop\n"_s, {},
         std::nullopt, false, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Both lists are rewritten for each case, with empty text where it has none, so nothing
        // carries over from the case before.
        write(SystemFileViewer::userMimeAppsPath(), testCase.userList);
        write(qEnvironmentVariable("XDG_CONFIG_DIRS") + u"/mimeapps.list"_s, testCase.systemList);
        EXPECT_EQ(SystemFileViewer::current(), testCase.current);
        EXPECT_EQ(SystemFileViewer::isThisApp(), testCase.thisApp);
        EXPECT_EQ(SystemFileViewer::pointsToMissingApp(), testCase.missing);
        SystemFileViewerSection section(SystemFileViewer::current());
        EXPECT_EQ(section.toggle()->isChecked(), testCase.thisApp);
        EXPECT_EQ(!section.warning()->isHidden(), testCase.missing);
        if (testCase.missing) {
            EXPECT_TRUE(section.warning()->text().contains(u"“"_s + *testCase.current + u"”"_s));
        }
    }
}

TEST_F(SystemFileViewerTest, AMissingDefaultIsNamedAndTheSwitchReplacesIt)
{
    write(SystemFileViewer::userMimeAppsPath(), u"[Default Applications]\ninode/directory=gone.desktop;\n"_s);
    SystemFileViewerSection section(SystemFileViewer::current());
    EXPECT_FALSE(section.toggle()->isChecked());
    EXPECT_FALSE(section.warning()->isHidden());
    section.toggle()->setChecked(true);
    EXPECT_TRUE(SystemFileViewer::isThisApp());
    EXPECT_TRUE(section.warning()->isHidden());
    // The missing id is replaced, not kept as a second choice behind the new one.
    EXPECT_EQ(read(SystemFileViewer::userMimeAppsPath()),
              u"[Default Applications]\ninode/directory=vorel-ruduzova.desktop;\n"_s);
}

TEST_F(SystemFileViewerTest, TheOfferIsMadeOnce)
{
    write(SystemFileViewer::userMimeAppsPath(), u"[Default Applications]\ninode/directory=gone.desktop;\n"_s);
    UserDefaults defaults(TestHome::makeScratchFolder(u"defaults"_s) + u"/defaults.json"_s);
    QList<Alert> shown;
    // Index into the alert's buttons: 0 accepts, 1 is Not Now. The lambda captures it by
    // reference, so a later assignment changes the next answer.
    int answer = 1;
    const AlertPresenter present = [&](const Alert& alert) {
        EXPECT_EQ(defaults.boolValue(SystemFileViewer::offeredKey()), true) << "recorded before it shows";
        shown.append(alert);
        return answer;
    };

    SystemFileViewer::offerIfNeeded(present, defaults);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].buttons, (QStringList{u"Use Vorel Ruduzova"_s, u"Not Now"_s}));
    EXPECT_TRUE(shown[0].informativeText.endsWith(
        u"\n\nThe desktop now points to “gone.desktop”, which is not installed, so another file manager appears "
        "anyway."_s))
        << shown[0].informativeText.toStdString();
    EXPECT_EQ(SystemFileViewer::current(), u"gone.desktop"_s) << "Not Now changes nothing";

    // Were a second alert shown, this answer would accept it; the count staying at 1 proves the
    // recorded key stops the offer.
    answer = 0;
    SystemFileViewer::offerIfNeeded(present, defaults);
    EXPECT_EQ(shown.size(), 1) << "never twice";

    // Forgetting the key makes the offer due again. The emptied list leaves no default, so the
    // paragraph about a missing application is absent, and the answer is still 0, which makes this
    // application the default.
    defaults.remove(SystemFileViewer::offeredKey());
    write(SystemFileViewer::userMimeAppsPath(), {});
    SystemFileViewer::offerIfNeeded(present, defaults);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_FALSE(shown[1].informativeText.contains(u"\n\n"_s)) << "nothing is missing";
    EXPECT_TRUE(SystemFileViewer::isThisApp()) << "Use Vorel Ruduzova";
}

} // namespace
