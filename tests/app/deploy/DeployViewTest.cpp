// The deploy window, recipe editor, confirmation and last log, offscreen,
// driven with real key and mouse events. The confirmation's planning is
// replaced by a planner the test answers; nothing here runs a deploy.
#include "app/deploy/DeployConfirm.h"
#include "app/deploy/DeployEditor.h"
#include "app/deploy/DeployLogView.h"
#include "app/deploy/DeployStepBox.h"
#include "app/deploy/DeployView.h"
#include "app/deploy/Deploys.h"

#include "app/fileops/OperationCenter.h"
#include "app/terminal/TerminalWarning.h"
#include "core/platform/FileOps.h"
#include "core/platform/JsonStore.h"
#include "core/platform/UserDefaults.h"

#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Fills in every part a deploy can have: a local folder, an absolute server folder, a server and a
// command on each side. A test then clears or changes just the part it is about. New ids are drawn
// on each call, so two recipes with the same name are still different recipes to the model.
DeployRecipe viewRecipe(const QString& name, const SFTPServer& server = {u"example.org"_s, u"deploy"_s, 22, {}})
{
    DeployRecipe r;
    r.id = QUuid::createUuid();
    r.name = name;
    r.sync.id = QUuid::createUuid();
    r.sync.name = name;
    // The folder is only named, not created; a test that really runs a command puts a scratch
    // folder here instead. Being under the home folder is what makes the titles and routes read
    // "~/site".
    r.sync.sourcePath = QDir::homePath() + u"/site"_s;
    r.sync.targetPath = u"/var/www"_s;
    r.sync.remoteServer = server;
    r.before = u"npm run build"_s;
    r.beforeFolder = r.sync.sourcePath;
    r.after = u"sudo systemctl reload nginx"_s;
    return r;
}

// Writes the sites as one JSON array under the key that Deploys::recentServers() reads. The editor
// test calls it before it opens a sheet, so that the picker has these sites to offer.
void saveSites(const QList<SFTPServer>& sites)
{
    QJsonArray array;
    for (const SFTPServer& site : sites)
        array.append(site.toJson());
    UserDefaults::standard().setData(u"sftp.recentServers"_s, QJsonDocument(array).toJson());
}

// Sets just the path and the action, which is enough for the confirmation's counts; the other
// fields keep their defaults.
SyncItem viewItem(const QString& path, SyncItem::Action action)
{
    SyncItem item;
    item.relativePath = path;
    item.action = action;
    return item;
}

// GoogleTest builds a new fixture for each test, so recipes, runs and logs held by the model do
// not carry over. The store must stay declared before the model: members are initialised in the
// order of declaration, and the model is built from the store.
class DeployViewTest : public ::testing::Test {
protected:
    DeployRecipeStore store{QUrl::fromLocalFile(TestHome::makeScratchFolder(u"store"_s) + u"/deploy-recipes.json"_s)};
    Deploys model{store};
};

// Searches the row at any depth by object name and gives null when there is no such label. Tests
// use the null to show that a row has no result line, so check for it before reading the text
// wherever the label may be absent.
QLabel* labelIn(QWidget* row, const char* name)
{
    return row->findChild<QLabel*>(QString::fromLatin1(name));
}

TEST_F(DeployViewTest, TheListShowsRecipesTheirRouteStateAndResult)
{
    DeployView view(model);
    view.resize(700, 420);
    view.show();
    EXPECT_TRUE(view.emptyText()->isVisible());
    EXPECT_TRUE(view.rows().isEmpty());
    EXPECT_TRUE(view.newRecipeButton()->isVisible());

    DeployRecipe plain = viewRecipe(u"Site"_s);
    DeployRecipe other = viewRecipe(u"Blog"_s, {u"h.example"_s, QString(), 2222, {}});
    // An empty source folder has two effects checked below: the route starts with "—", and
    // "Deploy…" is off for this row alone.
    other.sync.sourcePath.clear();
    other.sync.remoteServer = SFTPServer{u"h.example"_s, QString(), 2222, {}};
    model.save(plain);
    model.save(other);
    // Rows are waited for after a save instead of being read at once. This is an ASSERT because
    // the lines below index into the list and would read past its end if a row were missing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.rows().size() == 2; }, vorelWaitMilliseconds(10000)));
    EXPECT_FALSE(view.emptyText()->isVisible());
    QWidget* first = view.rows()[0];
    QWidget* second = view.rows()[1];
    EXPECT_EQ(labelIn(first, "name")->text(), u"Site"_s);
    EXPECT_EQ(labelIn(first, "route")->toolTip(), u"~/site → deploy@example.org:/var/www"_s);
    EXPECT_EQ(labelIn(second, "route")->toolTip(), u"— → h.example:2222:/var/www"_s);
    EXPECT_TRUE(DeployView::deployButton(first)->isEnabled());
    EXPECT_FALSE(DeployView::deployButton(second)->isEnabled()) << "no local folder";
    EXPECT_EQ(labelIn(first, "lastResult"), nullptr);
    EXPECT_EQ(first->findChild<QProgressBar*>(u"busy"_s), nullptr);

    // A server with blank fields is not the same as no server: the optional holds a value here,
    // and that is enough for the button to be on.
    DeployRecipe blankSite = viewRecipe(u"Blank"_s, SFTPServer{});
    model.save(blankSite);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.rows().size() == 3; }, vorelWaitMilliseconds(10000)));
    EXPECT_TRUE(DeployView::deployButton(view.rows()[2])->isEnabled()) << "a blank site passes the check";

    // A running recipe: the indicator, "Deploy…" off; its end leaves the result line.
    DeployRecipe slow = plain;
    // The copy keeps the id of "Site", so saving it replaces the first row and the list stays at
    // three.
    slow.sync.sourcePath = TestHome::makeScratchFolder(u"slow"_s);
    slow.beforeFolder.clear();
    // The "started" file is looked for in the source folder, so this also shows that a command
    // with a blank folder of its own runs there. The sleep holds the run open long enough for the
    // busy state to be seen.
    slow.before = u"touch started; sleep 30"_s;
    model.save(slow);
    model.deploy(slow, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(slow.sync.sourcePath + u"/started"_s); }, vorelWaitMilliseconds(20000)));
    // The row is looked up again on each poll, and the pointers taken before the saves are not
    // used any more. A busy row loses only "Deploy…"; its menu still opens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.rows().size() == 3 && view.rows()[0]->findChild<QProgressBar*>(u"busy"_s); }, vorelWaitMilliseconds(10000)));
    EXPECT_FALSE(DeployView::deployButton(view.rows()[0])->isEnabled());
    EXPECT_TRUE(DeployView::menuButton(view.rows()[0])->isEnabled());
    // Cancels through the shared operation center and takes the last job, so the deploy started
    // above has to be the newest one listed.
    OperationCenter::shared().progressJobs().last()->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.running().isEmpty(); }, vorelWaitMilliseconds(20000)));
    // A second wait is needed because the model can drop the run before the row has its result
    // line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.rows().size() == 3 && labelIn(view.rows()[0], "lastResult"); }, vorelWaitMilliseconds(10000)));
    // 143 is 128 + 15, the shell's way of reporting a command ended by signal 15, SIGTERM. A
    // cancelled run thus leaves the same kind of result line as a command that failed.
    EXPECT_EQ(labelIn(view.rows()[0], "lastResult")->text(), u"The command on this computer stopped with status 143."_s);
    EXPECT_TRUE(DeployView::deployButton(view.rows()[0])->isEnabled());
}

TEST_F(DeployViewTest, NewRecipeWithoutSavedSitesSavesOnceItsFoldersAreSet)
{
    DeployView view(model);
    view.show();
    QTest::mouseClick(view.newRecipeButton(), Qt::LeftButton);
    auto* editor = qobject_cast<DeployEditor*>(view.sheet());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(view.sheetID().startsWith(u"edit-"_s));
    // The sheet's id holds the recipe's id, so a new recipe has its id before it is first saved.
    EXPECT_EQ(view.sheetID(), u"edit-"_s + JsonStore::uuidText(editor->recipe().id));
    EXPECT_EQ(editor->nameField()->text(), u"Deploy"_s);
    EXPECT_EQ(editor->folderLabel()->text(), u"—"_s);
    EXPECT_EQ(editor->serverFolderField()->text(), QString());
    EXPECT_EQ(editor->serverPicker()->currentText(), u"No saved SFTP sites"_s);
    EXPECT_FALSE(editor->saveButton()->isEnabled());

    const QString source = TestHome::makeScratchFolder(u"site"_s);
    // Stands in for the folder dialog, which would otherwise wait for a user. It captures the path
    // by reference, so the string has to outlive the click below.
    editor->chooseFolder = [&](QWidget*, const QString&, const QString&) { return std::optional<QString>(source); };
    QTest::mouseClick(editor->chooseButton(), Qt::LeftButton);
    // The source folder alone is not enough: the server folder is still empty.
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    QTest::keyClicks(editor->serverFolderField(), u"var/www"_s);
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "relative server folder";
    editor->serverFolderField()->setFocus();
    // Home moves the cursor to the front, so the typed slash turns "var/www" into "/var/www" and
    // the path becomes absolute, which switches Save on.
    QTest::keyClick(editor->serverFolderField(), Qt::Key_Home);
    QTest::keyClicks(editor->serverFolderField(), u"/"_s);
    EXPECT_TRUE(editor->saveButton()->isEnabled());

    editor->nameField()->selectAll();
    // Typing over the selection replaces the name. Spaces and a tab count as no name, so Save goes
    // off again although both folders are set.
    QTest::keyClicks(editor->nameField(), u" \t "_s);
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "blank name";
    editor->nameField()->selectAll();
    QTest::keyClicks(editor->nameField(), u"My Site"_s);
    // The text is split at commas, each part is trimmed and empty parts are dropped: the double
    // comma adds nothing and the last blank goes, which leaves three patterns.
    QTest::keyClicks(editor->excludesField(), u"node_modules, *.tmp,, build/* "_s);
    QTest::keyClicks(editor->beforeField(), u"npm run build"_s);
    QTest::mouseClick(editor->archiveToggle(), Qt::LeftButton);
    // Return in a one-line field saves the sheet just as the button would. The model is read
    // straight after, so the save has to be done by the time the key event returns; only the
    // closing of the sheet is waited for.
    QTest::keyClick(editor->beforeField(), Qt::Key_Return);

    ASSERT_EQ(model.recipes().size(), 1);
    const DeployRecipe saved = model.recipes()[0];
    EXPECT_EQ(saved.name, u"My Site"_s);
    EXPECT_EQ(saved.sync.name, u"My Site"_s);
    EXPECT_EQ(saved.sync.sourcePath, source);
    // Nothing here set this folder directly: choosing the source folder filled it in as well.
    EXPECT_EQ(saved.beforeFolder, source);
    EXPECT_EQ(saved.sync.targetPath, u"/var/www"_s);
    EXPECT_EQ(saved.sync.excludes, (QStringList{u"node_modules"_s, u"*.tmp"_s, u"build/*"_s}));
    EXPECT_EQ(saved.sync.extras, SyncTask::Extras::remove);
    // Without saved sites the recipe still gets a server, a blank one, and not an empty optional.
    EXPECT_EQ(saved.sync.remoteServer, std::optional<SFTPServer>(SFTPServer{}));
    EXPECT_EQ(saved.before, u"npm run build"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.sheet() == nullptr; }, vorelWaitMilliseconds(10000)));
    // Loads through a copy of the store, to show that the save reached the store and not just the
    // model's own list.
    EXPECT_EQ(DeployRecipeStore(store).load(), model.recipes());
}

TEST_F(DeployViewTest, TheEditorPicksSavedSitesAndCancelKeepsTheStoredRecipe)
{
    const SFTPServer first{u"one.example"_s, u"me"_s, 22, u"/srv/one"_s};
    const SFTPServer second{u"two.example"_s, QString(), 2200, u"/srv/two"_s};
    saveSites({first, second});
    {
        // The inner scope destroys this view and its unsaved sheet before the next view opens on
        // the same model.
        DeployView view(model);
        view.show();
        QTest::mouseClick(view.newRecipeButton(), Qt::LeftButton);
        auto* editor = qobject_cast<DeployEditor*>(view.sheet());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->serverPicker()->currentText(), u"me@one.example"_s);
        // A new recipe starts with the first saved site and takes that site's folder too.
        EXPECT_EQ(editor->serverFolderField()->text(), u"/srv/one"_s);
        EXPECT_EQ(editor->serverPicker()->count(), 2);
        editor->serverPicker()->setFocus();
        QTest::keyClick(editor->serverPicker(), Qt::Key_Down);
        // The choice reaches the editor's working recipe at once, without a save.
        EXPECT_EQ(editor->recipe().sync.remoteServer, std::optional<SFTPServer>(second));
        EXPECT_EQ(editor->serverPicker()->currentText(), u"two.example:2200"_s);
        EXPECT_EQ(editor->recipe().sync.targetPath, u"/srv/one"_s) << "choosing a site leaves the folder";
    }

    DeployRecipe stored = viewRecipe(u"Site"_s, SFTPServer{u"elsewhere"_s, u"x"_s, 22, {}});
    // Differs from the source folder on purpose: a command folder set apart must stay as it is
    // when another source folder is chosen.
    stored.beforeFolder = u"/build/here"_s;
    model.save(stored);
    DeployView view(model);
    view.show();
    view.showSheet(DeployView::SheetKind::edit, stored);
    auto* editor = qobject_cast<DeployEditor*>(view.sheet());
    ASSERT_NE(editor, nullptr);
    // Two saved sites plus the recipe's own make three. Without the extra entry the picker could
    // not show the server the recipe already has.
    EXPECT_EQ(editor->serverPicker()->count(), 3) << "an unsaved site stays selectable";
    EXPECT_EQ(editor->serverPicker()->currentText(), u"x@elsewhere"_s);
    const QString other = TestHome::makeScratchFolder(u"other"_s);
    editor->chooseFolder = [&](QWidget*, const QString&, const QString&) { return std::optional<QString>(other); };
    QTest::mouseClick(editor->chooseButton(), Qt::LeftButton);
    QTest::keyClicks(editor->nameField(), u" changed"_s);
    EXPECT_EQ(editor->recipe().beforeFolder, u"/build/here"_s);
    // Escape drops both edits, the name and the folder. The editor changes a copy, so the model
    // still holds exactly the stored recipe.
    QTest::keyClick(editor->nameField(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.sheet() == nullptr; }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(model.recipes(), QList<DeployRecipe>{stored});
}

TEST_F(DeployViewTest, TheRowMenuDeletesAtOnceAndOpensTheLog)
{
    const DeployRecipe kept = viewRecipe(u"Kept"_s);
    const DeployRecipe gone = viewRecipe(u"Gone"_s);
    model.save(kept);
    model.save(gone);
    DeployView view(model);
    view.resize(700, 420);
    view.show();
    ASSERT_EQ(view.rows().size(), 2);

    // The menu: "Edit…", "Show Last Log", a separator, "Delete".
    const auto choose = [&](QWidget* row, std::function<void(QWidget*)> keys) {
        // The timer is set before the click because an open menu can hold the click in its own
        // event loop; the keys are then sent from inside that loop. The callback is copied into
        // the timer, as it may run after this helper has returned. If no menu opens, no key is
        // sent and the waits below fail.
        QTimer::singleShot(0, [keys] {
            QWidget* popup = QApplication::activePopupWidget();
            if (popup)
                keys(popup);
        });
        QTest::mouseClick(DeployView::menuButton(row), Qt::LeftButton);
    };
    // Nothing is highlighted when the menu opens. The first Down reaches "Edit…", the second "Show
    // Last Log", and the third skips the separator and lands on "Delete".
    choose(view.rows()[1], [](QWidget* popup) {
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    // The recipe goes without any question in between: no sheet has to be answered first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.recipes().size() == 1; }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(model.recipes()[0].id, kept.id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.rows().size() == 1; }, vorelWaitMilliseconds(10000)));

    choose(view.rows()[0], [](QWidget* popup) {
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.sheet() != nullptr; }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(view.sheetID(), u"log-"_s + JsonStore::uuidText(kept.id));
    auto* log = qobject_cast<DeployLogView*>(view.sheet());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->text()->toPlainText(), u"Nothing has run yet."_s);
    // The open log follows the model: the new text replaces the placeholder. It is read with no
    // wait, so the view has to update within the call.
    model.appendLog(u"$ make\n"_s, kept.id);
    EXPECT_EQ(log->text()->toPlainText(), u"$ make\n"_s);
    EXPECT_TRUE(log->text()->isReadOnly());
    EXPECT_TRUE(log->text()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(log->size(), QSize(620, 420));
    QTest::keyClick(log->text(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.sheet() == nullptr; }, vorelWaitMilliseconds(10000)));
}

TEST_F(DeployViewTest, TheConfirmationPlansShowsCountsAndHandsOnTheCount)
{
    DeployRecipe recipe = viewRecipe(u"Site"_s);
    model.save(recipe);
    std::function<void(Deploys::PlanResult)> answer;
    DeployView view(model);
    // Keeps the callback instead of calling it, so the sheet stays in its planning state until the
    // test answers. It must be set before the click, because the sheet asks for its plan as it
    // opens.
    view.planner = [&](const DeployRecipe&, QObject*, std::function<void(Deploys::PlanResult)> done, const CancelToken&) {
        answer = std::move(done);
    };
    view.show();
    QTest::mouseClick(DeployView::deployButton(view.rows()[0]), Qt::LeftButton);
    auto* confirm = qobject_cast<DeployConfirm*>(view.sheet());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(view.sheetID(), u"confirm-"_s + JsonStore::uuidText(recipe.id));
    EXPECT_FALSE(confirm->deployButton()->isEnabled()) << "while planning";
    EXPECT_FALSE(confirm->planningIndicator()->isHidden());
    EXPECT_EQ(confirm->localStep()->titleLabel()->text(), u"1. On this computer, in ~/site"_s);
    EXPECT_EQ(confirm->localStep()->commandLabel()->text(), u"npm run build"_s);
    EXPECT_EQ(confirm->syncTitle()->text(), u"2. Sync to deploy@example.org:/var/www"_s);
    EXPECT_EQ(confirm->serverStep()->titleLabel()->text(), u"3. On the server deploy@example.org"_s);

    SyncPlan plan;
    // Makes 3 + 2 + 1 + 4 items, each with a path of its own built from the action and a running
    // number.
    for (const auto& [count, action] : {std::pair{3, SyncItem::Action::add}, std::pair{2, SyncItem::Action::update},
                                        std::pair{1, SyncItem::Action::remove}, std::pair{4, SyncItem::Action::targetNewer}})
        for (int i = 0; i < count; ++i)
            plan.items.append(viewItem(u"f%1-%2"_s.arg(int(action)).arg(i), action));
    plan.sameCount = 7;
    ASSERT_TRUE(answer);
    answer(plan);
    // The four items that are newer on the server appear in none of these counts.
    EXPECT_EQ(confirm->countsLabel()->text(), u"Add 3 · Update 2 · To archive 1 · Same 7"_s);
    EXPECT_FALSE(confirm->noteLabel()->isHidden());
    EXPECT_TRUE(confirm->deployButton()->isEnabled());

    // "Deploy" closes the sheet and starts the run with the count 6; the run
    // itself fails at once on the unreachable server, which is not looked at here.
    qint64 handed = -1;
    // This second confirmation has a callback that only records the count, so pressing Deploy in
    // it starts no run. Its planner answers at once, which has the button on before the key is
    // sent.
    DeployConfirm direct(recipe, [&](qint64 count) { handed = count; }, {}, nullptr,
                         [&](const DeployRecipe&, QObject*, std::function<void(Deploys::PlanResult)> done,
                             const CancelToken&) { done(plan); });
    direct.show();
    QTest::keyClick(&direct, Qt::Key_Return);
    // 3 added + 2 updated + 1 to archive = 6. The 4 newer items and the 7 same ones are not part
    // of the number handed on.
    EXPECT_EQ(handed, 6);
    QTest::keyClick(confirm, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.sheet() == nullptr; }, vorelWaitMilliseconds(10000)));
    EXPECT_TRUE(model.running().isEmpty()) << "Cancel starts nothing";

    // A plan with nothing to sync can still be deployed, since the recipe's commands may be wanted
    // anyway. The recorded number goes from 6 to 0, which shows that the callback ran again.
    SyncPlan empty;
    DeployConfirm none(recipe, [&](qint64 count) { handed = count; }, {}, nullptr,
                       [&](const DeployRecipe&, QObject*, std::function<void(Deploys::PlanResult)> done,
                           const CancelToken&) { done(empty); });
    none.show();
    EXPECT_EQ(none.countsLabel()->text(), u"Add 0 · Update 0 · To archive 0 · Same 0"_s);
    QTest::mouseClick(none.deployButton(), Qt::LeftButton);
    EXPECT_EQ(handed, 0);
}

TEST_F(DeployViewTest, TheConfirmationShowsFailuresProblemsAndOnlyTheStepsThereAre)
{
    // One case: a change to a fresh recipe, the planner's answer and what the sheet must then
    // show. An empty result means that the planner never answers, and an empty text means that its
    // label must be hidden.
    struct Row {
        const char* what;
        std::function<void(DeployRecipe&)> change;
        std::optional<Deploys::PlanResult> result;
        bool localStep, serverStep, rootWarning, enabled;
        QString failure;
        QString leftOut{};
    };
    SyncPlan blocked;
    blocked.problem = SyncProblem::of(SyncProblem::Kind::emptySourceWouldRemove);
    SyncPlan unsendable;
    // The second name holds a line break. The sheet names that file in its failure label but
    // leaves Deploy on, unlike a plan with a problem, which turns it off.
    unsendable.items = {SyncItem{u"ok.txt"_s, false, SyncItem::Action::add, 1, false, 1},
                        SyncItem{u"nl\nname.txt"_s, false, SyncItem::Action::add, 1, false, 1}};
    SyncPlan unshown;
    unshown.items = {SyncItem{u"ok.txt"_s, false, SyncItem::Action::add, 1, false, 1}};
    // The byte 0xff can never occur in UTF-8, so the sheet shows U+FFFD in its place. The escape
    // ends before the "n", which is not a hex digit.
    unshown.unshownNames = {FileOps::decodePath("bad\xffname.html")};
    // Makes a change that sets only the user. The name is captured by value because the function
    // is called later, from the table, and the recipe must already have a server.
    const auto as = [](const QString& user) {
        return [user](DeployRecipe& r) { r.sync.remoteServer->user = user; };
    };
    // The four flags are, in order: local step, server step, root warning, Deploy on. The root
    // warning needs both a command for the server and the user spelled exactly "root"; "Root" and
    // " root" do not bring it up.
    const Row rows[] = {
        {"no commands", [](DeployRecipe& r) { r.before.clear(); r.after.clear(); }, SyncPlan{}, false, false, false, true, {}},
        {"root without a server command",
         [](DeployRecipe& r) { r.after.clear(); r.sync.remoteServer->user = u"root"_s; }, SyncPlan{}, true, false, false, true, {}},
        {"root", as(u"root"_s), SyncPlan{}, true, true, true, true, {}},
        {"Root", as(u"Root"_s), SyncPlan{}, true, true, false, true, {}},
        {"root with a blank", as(u" root"_s), SyncPlan{}, true, true, false, true, {}},
        {"a plan with a problem", [](DeployRecipe&) {}, blocked, true, true, false, false, blocked.problem->message()},
        {"a name sftp cannot be given", [](DeployRecipe&) {}, unsendable, true, true, false, true,
         u"“nl⏎name.txt” cannot be sent with sftp: its name holds a line break."_s},
        {"a name the server's listing cannot show", [](DeployRecipe&) {}, unshown, true, true, false, true, {},
         u"1 items with names this server cannot send were left out: bad\uFFFDname.html"_s},
        {"planning failed", [](DeployRecipe&) {},
         Deploys::PlanResult(std::unexpected(Deploys::Failure{u"Connection refused"_s})), true, true, false, false,
         u"Connection refused"_s},
        {"still planning", [](DeployRecipe&) {}, std::nullopt, true, true, false, false, {}},
        {"a server folder wider than the sheet",
         [](DeployRecipe& r) { r.sync.targetPath = u"/srv/sites/a-folder-name-long-enough-to-run-past-the-sheet/current"_s; },
         SyncPlan{}, true, true, false, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DeployRecipe recipe = viewRecipe(u"Site"_s);
        // With no folder for the command the title reads "in —", which the loop checks wherever
        // there is a local step.
        recipe.beforeFolder.clear();
        row.change(recipe);
        DeployConfirm confirm(recipe, {}, {}, nullptr,
                              [&](const DeployRecipe&, QObject*, std::function<void(Deploys::PlanResult)> done,
                                  const CancelToken&) {
                                  if (row.result)
                                      done(*row.result);
                              });
        confirm.show();
        // Lets pending layout and show events run, so that the width measured next is the settled
        // one.
        QApplication::processEvents();
        EXPECT_EQ(confirm.width(), 560);
        EXPECT_EQ(confirm.localStep() != nullptr, row.localStep);
        // The step boxes are null, not hidden, when the recipe lacks that step, so they have to be
        // checked before use.
        if (confirm.localStep()) {
            EXPECT_EQ(confirm.localStep()->titleLabel()->text(), u"1. On this computer, in —"_s);
        }
        EXPECT_EQ(confirm.serverStep() != nullptr, row.serverStep);
        EXPECT_EQ(confirm.rootWarning() != nullptr, row.rootWarning);
        EXPECT_EQ(confirm.deployButton()->isEnabled(), row.enabled);
        EXPECT_EQ(confirm.failureLabel()->isHidden(), row.failure.isEmpty());
        if (!row.failure.isEmpty()) {
            EXPECT_EQ(confirm.failureLabel()->text(), row.failure);
        }
        EXPECT_EQ(confirm.leftOutLabel()->isHidden(), row.leftOut.isEmpty());
        if (!row.leftOut.isEmpty()) {
            EXPECT_EQ(confirm.leftOutLabel()->text(), row.leftOut);
        }
        // The note exists only for a recipe with a local command; without one the pointer is null.
        EXPECT_EQ(confirm.noteLabel() != nullptr, !recipe.before.isEmpty());
        if (confirm.serverStep() && row.rootWarning) {
            EXPECT_EQ(confirm.serverStep()->borderWidth(), 2);
            EXPECT_EQ(confirm.serverStep()->borderColor(), TerminalWarning::namedColor(TerminalWarning::NamedColor::red));
        }
    }

    DeployRecipe plain = viewRecipe(u"Site"_s);
    // The choice is kept per server and read when a confirmation is built, so each one is set
    // before its sheet. The second call replaces "none" with green for the same server. No choice
    // gives a border of 1, a colour gives 2.
    TerminalWarning::setChoice(TerminalWarning::Choice::none, *plain.sync.remoteServer);
    // This planner takes whatever it is passed and never answers; the borders do not depend on the
    // plan.
    DeployConfirm uncoloured(plain, {}, {}, nullptr, [](auto&&...) {});
    EXPECT_EQ(uncoloured.serverStep()->borderWidth(), 1);
    TerminalWarning::setChoice(TerminalWarning::Choice::green, *plain.sync.remoteServer);
    DeployConfirm green(plain, {}, {}, nullptr, [](auto&&...) {});
    EXPECT_EQ(green.serverStep()->borderWidth(), 2);
    EXPECT_EQ(green.serverStep()->borderColor(), TerminalWarning::namedColor(TerminalWarning::NamedColor::green));
}

TEST_F(DeployViewTest, NoServerPlansToTheMessageAndSavedSitesReadLeniently)
{
    DeployRecipe recipe = viewRecipe(u"Site"_s);
    recipe.sync.remoteServer.reset();
    // Planning without a server returns the message as an error at once and contacts nothing.
    const Deploys::PlanResult result = Deploys::planNow(recipe);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, u"Choose a server for this recipe."_s);
    // With no planner passed in, the sheet uses its own planning, whose answer can come later,
    // hence the wait. The server step is missing although the recipe has a command for the server:
    // it needs a server as well.
    DeployConfirm confirm(recipe, {}, {});
    EXPECT_EQ(confirm.serverStep(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !confirm.failureLabel()->isHidden(); }, vorelWaitMilliseconds(10000)));
    EXPECT_EQ(confirm.failureLabel()->text(), u"Choose a server for this recipe."_s);

    EXPECT_TRUE(Deploys::recentServers().isEmpty());
    // Data that cannot be parsed reads as an empty list, the same as a key that was never set.
    UserDefaults::standard().setData(u"sftp.recentServers"_s, "not json");
    EXPECT_TRUE(Deploys::recentServers().isEmpty());
    const SFTPServer site{u"h"_s, u"u"_s, 22, u"/"_s};
    saveSites({site});
    EXPECT_EQ(Deploys::recentServers(), QList<SFTPServer>{site});

    // A deploy of a recipe without a server does nothing.
    model.deploy(recipe, 0);
    EXPECT_TRUE(model.running().isEmpty());
    // Not even an empty log entry is made for the recipe.
    EXPECT_FALSE(model.logs().contains(recipe.id));
}

// A long server folder, source folder or server name shortens each step's
// title in the middle: every title's text fits the width it is given, the
// whole title is its tooltip, and the sheet keeps its width.
TEST_F(DeployViewTest, LongStepTitlesShortenInTheMiddleAndKeepTheSheetsWidth)
{
    // The server name comes to 12 + 60 + 12 = 84 characters, and the server folder below to 5 + 80
    // + 12 = 97, so no title can fit the sheet whole.
    DeployRecipe recipe = viewRecipe(u"Site"_s, {u"deploy-host-"_s + QString(60, u'h') + u".example.org"_s, u"deploy"_s, 22, {}});
    recipe.sync.targetPath = u"/srv/"_s + QString(80, u'p') + u"/data/deploy"_s;
    recipe.beforeFolder = recipe.sync.sourcePath = QDir::homePath() + u"/"_s + QString(90, u's') + u"/site"_s;
    DeployConfirm confirm(recipe, [](qint64) {}, {}, nullptr,
                          [](const DeployRecipe&, QObject*, std::function<void(Deploys::PlanResult)>, const CancelToken&) {});
    confirm.show();
    // The titles are shortened to the width they really get, so nothing is measured before the
    // window is on screen and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&confirm));
    const int width = confirm.width();
    const std::pair<const char*, QLabel*> titles[] = {{"local step", confirm.localStep()->titleLabel()},
                                                      {"sync", confirm.syncTitle()},
                                                      {"server step", confirm.serverStep()->titleLabel()}};
    const QString wholeSync = u"2. Sync to %1:%2"_s.arg(recipe.sync.remoteServer->displayName(), recipe.sync.targetPath);
    for (const auto& [name, label] : titles) {
        SCOPED_TRACE(name);
        // Measures the shown text in the label's own font against the room inside the label.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
            << label->text().toStdString();
        // A text could fit a label that itself runs past the sheet, so the label's right edge is
        // checked too.
        EXPECT_LE(label->geometry().right(), confirm.contentsRect().right());
        // The ellipsis shows that the title was really cut, and did not fit merely because there
        // was room.
        EXPECT_TRUE(label->text().contains(u'…')) << label->text().toStdString();
    }
    EXPECT_EQ(confirm.syncTitle()->toolTip(), wholeSync);
    // The end of the path survives the cut, which shows that the middle was taken out and not the
    // tail.
    EXPECT_TRUE(confirm.syncTitle()->text().endsWith(u"/data/deploy"_s)) << confirm.syncTitle()->text().toStdString();
    EXPECT_EQ(confirm.width(), width);
}

} // namespace
