/*
 * Covers deploy recipes in three parts: the problem a recipe reports, the argument lists made from
 * its commands for a local shell and for ssh, and the JSON file that holds a list of recipes. The
 * recipe and store tests start from one complete recipe and damage copies of it, while the command
 * tests run tables of input and expected output. In the store tests the order of steps counts,
 * since each load sees what the step before it left on disk.
 */
#include "core/deploy/DeployCommands.h"
#include "core/deploy/DeployRecipe.h"
#include "core/deploy/DeployRecipeStore.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Gives a recipe for which problem() is empty, so whatever a test then reports comes from the
// test's own change. The ids are new on each call, so two recipes made here are never the same
// one.
DeployRecipe readyRecipe()
{
    DeployRecipe recipe;
    recipe.id = QUuid::createUuid();
    recipe.name = u"Site"_s;
    recipe.sync.id = QUuid::createUuid();
    recipe.sync.name = u"Site"_s;
    recipe.sync.sourcePath = u"/home/me/site"_s;
    recipe.sync.targetPath = u"/var/www"_s;
    recipe.sync.remoteServer = SFTPServer{u"example.org"_s, u"deploy"_s, 22, u"/var/www"_s};
    recipe.before = u"npm run build"_s;
    recipe.after = u"sudo systemctl reload nginx"_s;
    return recipe;
}

// Problems rank server, then folders, then lines. Rows with several faults at once prove the rank:
// the second has no server, an empty local folder and a line break, and must still report only the
// server.
TEST(DeployRecipe, ProblemIsTheFirstThatApplies)
{
    struct Row {
        const char* name;
        std::function<void(DeployRecipe&)> change;
        std::optional<QString> problem;
    };
    // A server that is present but blank passes; only an absent one is a problem here. Blanks
    // around a folder are tolerated while a relative path is not, so "  /var/www/ " passes and
    // "var/www" fails.
    const Row rows[] = {
        {"ready", [](DeployRecipe&) {}, std::nullopt},
        {"no server before everything else",
         [](DeployRecipe& r) {
             r.sync.remoteServer.reset();
             r.sync.sourcePath.clear();
             r.before = u"a\nb"_s;
         },
         u"server"_s},
        {"empty local folder before a line break",
         [](DeployRecipe& r) {
             r.sync.sourcePath.clear();
             r.before = u"a\nb"_s;
         },
         u"folders"_s},
        {"empty server folder", [](DeployRecipe& r) { r.sync.targetPath.clear(); }, u"folders"_s},
        {"relative server folder", [](DeployRecipe& r) { r.sync.targetPath = u"var/www"_s; }, u"folders"_s},
        {"blanks before an absolute folder", [](DeployRecipe& r) { r.sync.targetPath = u"  /var/www/ "_s; }, std::nullopt},
        {"blank site with folders", [](DeployRecipe& r) { r.sync.remoteServer = SFTPServer{}; }, std::nullopt},
        {"CR LF in before", [](DeployRecipe& r) { r.before = u"make\r\nmake install"_s; }, u"lines"_s},
        {"LS in after", [](DeployRecipe& r) { r.after = u"reload\u2028rm"_s; }, u"lines"_s},
        {"VT", [](DeployRecipe& r) { r.after = u"a\vb"_s; }, u"lines"_s},
        {"FF", [](DeployRecipe& r) { r.before = u"a\fb"_s; }, u"lines"_s},
        {"NEL", [](DeployRecipe& r) { r.before = u"a\u0085b"_s; }, u"lines"_s},
        {"PS", [](DeployRecipe& r) { r.after = u"a\u2029b"_s; }, u"lines"_s},
        {"lone CR", [](DeployRecipe& r) { r.after = u"a\rb"_s; }, u"lines"_s},
        {"a tab is no line break", [](DeployRecipe& r) { r.before = u"a\tb"_s; }, std::nullopt},
        {"name and folder play no part",
         [](DeployRecipe& r) {
             r.name = u"two\nlines"_s;
             r.beforeFolder = u"x\ny"_s;
         },
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new recipe for each row keeps the damage of one row out of the next.
        DeployRecipe recipe = readyRecipe();
        row.change(recipe);
        EXPECT_EQ(recipe.problem(), row.problem);
    }
}

TEST(DeployCommands, LocalArgumentsKeepTheCommandWhole)
{
    // The command is one argument after -c, unsplit and unquoted, so quotes, pipes and $(...)
    // reach the shell as typed. A command that looks like an option and an empty one go through
    // the same way.
    for (const QString& command : {u"npm run build"_s, u"echo \"$(touch M)\"; ls -la | wc -l"_s, u"-rf"_s, QString()})
        EXPECT_EQ(DeployCommands::localArguments(command), (QStringList{u"-l"_s, u"-c"_s, command}));
    const QString shell = DeployCommands::loginShell();
    EXPECT_TRUE(shell.startsWith(u'/')) << shell.toStdString();
    EXPECT_TRUE(QFileInfo(shell).isExecutable()) << shell.toStdString();
}

TEST(DeployCommands, SSHArgumentsPutOptionsFirstAndRefuseOptionLikeNames)
{
    const QString command = u"cd /srv && ./reload; echo '$(x)'"_s;
    // BatchMode keeps ssh from waiting for a password nobody can type, and the timeout is in
    // seconds. The "--" ends the options, so the destination after it can't be read as one.
    const QStringList tail{u"-o"_s, u"BatchMode=yes"_s, u"-o"_s, u"ConnectTimeout=10"_s, u"--"_s};
    struct Row {
        SFTPServer server;
        QStringList extra;
        std::optional<QStringList> arguments;
    };
    // Extra options come first, then the port, the fixed tail, the destination and the whole
    // command as one argument. With no user the destination is the bare host. An empty host, a
    // leading dash in host or user, a blank in the host or a line break in the user gives no
    // arguments at all.
    const Row rows[] = {
        {{u"example.org"_s, u"deploy"_s, 2222, QString()},
         {},
         QStringList{u"-p"_s, u"2222"_s} + tail + QStringList{u"deploy@example.org"_s, command}},
        {{u"example.org"_s, QString(), 22, QString()},
         {u"-o"_s, u"ControlMaster=auto"_s},
         QStringList{u"-o"_s, u"ControlMaster=auto"_s, u"-p"_s, u"22"_s} + tail + QStringList{u"example.org"_s, command}},
        {{QString(), u"deploy"_s, 22, QString()}, {}, std::nullopt},
        {{u"-oProxyCommand=touch M"_s, QString(), 22, QString()}, {}, std::nullopt},
        {{u"example.org"_s, u"-oProxyCommand=touch"_s, 22, QString()}, {}, std::nullopt},
        {{u"exa mple.org"_s, QString(), 22, QString()}, {}, std::nullopt},
        {{u"example.org"_s, u"a\nb"_s, 22, QString()}, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.server.displayName().toStdString());
        EXPECT_EQ(DeployCommands::sshArguments(row.server, command, row.extra), row.arguments);
    }
}

TEST(DeployCommands, ChangedTooMuch)
{
    struct Row {
        qint64 before, after;
        bool changed;
    };
    // The rows sit on both sides of the limit: from 10 a change of 2 passes and 3 doesn't, from
    // 100 the limit is 20, from 1000 it is 50, and from 0 it is 20. Shrinking counts too, so 5 to
    // 0 is too much and 10 to 8 is not. The rows with the largest qint64 catch arithmetic that
    // overflows, such as multiplying the size by a percentage.
    const Row rows[] = {{10, 12, false},     {10, 13, true},   {100, 120, false}, {100, 121, true},
                        {1000, 1050, false}, {1000, 1051, true}, {0, 20, false},    {0, 21, true},
                        {60, 0, true},       {5, 0, true},     {0, 0, false},     {10, 8, false},
                        {std::numeric_limits<qint64>::max(), 0, true}, {0, std::numeric_limits<qint64>::max(), true}};
    for (const Row& row : rows)
        EXPECT_EQ(DeployCommands::changedTooMuch(row.before, row.after), row.changed) << row.before << " " << row.after;
}

TEST(DeployRecipeStore, SavesSortedAndReadsBack)
{
    // Neither "not" nor "yet" exists, so loading must take a missing file as an empty list and
    // saving must create the folders on the way.
    const QString folder = TestHome::makeScratchFolder(u"store"_s) + u"/not/yet"_s;
    const DeployRecipeStore store(QUrl::fromLocalFile(folder + u"/deploy-recipes.json"_s));
    EXPECT_TRUE(store.load().isEmpty());

    DeployRecipe second = readyRecipe();
    // Without a server, this recipe shows that an absent value also survives the round trip.
    second.sync.remoteServer.reset();
    const QList<DeployRecipe> recipes{readyRecipe(), second};
    ASSERT_TRUE(store.save(recipes).has_value());
    EXPECT_EQ(store.load(), recipes);

    QFile file(store.fileURL().toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const QJsonObject first = QJsonDocument::fromJson(text).array().at(0).toObject();
    // QJsonObject sorts its keys itself, so this proves only which keys exist. Their order in the
    // file is checked below on the raw text.
    EXPECT_EQ(first.keys(), (QStringList{u"after"_s, u"before"_s, u"beforeFolder"_s, u"id"_s, u"name"_s, u"sync"_s}));
    // QUuid writes lower case, hence the conversion: the file holds ids in upper case without
    // braces.
    EXPECT_EQ(first.value(u"id"_s).toString(), recipes[0].id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(text.contains("\n    ")) << "written indented";
    EXPECT_LT(text.indexOf("\"after\""), text.indexOf("\"before\""));

    ASSERT_TRUE(store.save({}).has_value());
    EXPECT_TRUE(store.load().isEmpty());
    // open() fails on a QFile that is already open, and this one has been read to its end.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(file.readAll()).isArray());
}

TEST(DeployRecipeStore, OneBadRecipeReadsAsNoneAndIsSetAsideBeforeASave)
{
    const QString folder = TestHome::makeScratchFolder(u"bad"_s);
    const QString path = folder + u"/deploy-recipes.json"_s;
    const DeployRecipeStore store(QUrl::fromLocalFile(path));
    QJsonObject good = readyRecipe().toJson();
    QJsonObject lacking = good;
    lacking.remove(u"beforeFolder"_s);
    QJsonObject wrongType = good;
    wrongType.insert(u"after"_s, 3);
    // In turn: a missing key next to a good recipe, a number where text belongs, an object instead
    // of an array, and JSON that breaks off. The first shows that one bad entry hides the good
    // ones as well.
    const QByteArray cases[] = {
        QJsonDocument(QJsonArray{good, lacking}).toJson(),
        QJsonDocument(QJsonArray{wrongType}).toJson(),
        QJsonDocument(good).toJson(),
        "[{\"id\":",
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.left(60).toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        EXPECT_TRUE(store.load().isEmpty());
    }
    ASSERT_TRUE(store.save({readyRecipe()}).has_value());
    EXPECT_EQ(store.load().size(), 1);
    const QStringList aside = QDir(folder).entryList({u"deploy-recipes.json.unreadable-*"_s});
    // Four bad files were loaded but only one copy exists, so loading sets nothing aside and
    // saving does. The copy holds the last case, which was on disk when save() ran.
    ASSERT_EQ(aside.size(), 1);
    QFile kept(folder + u'/' + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("[{\"id\":"));
}

} // namespace
