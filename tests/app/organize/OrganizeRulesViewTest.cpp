// The organize-rules window over a service on a test store: the list and its
// rows, reordering by drag, the editor's save with its questions, the
// automatic start, holds, late runs, import and export, with the alerts and
// panels answered by a recording presenter.
#include "OrganizeTestFiles.h"

#include "app/organize/AutomaticStart.h"
#include "app/organize/OrganizePresenter.h"
#include "app/organize/OrganizeTone.h"
#include "app/organize/RuleEditor.h"
#include "app/organize/RulePreview.h"
#include "app/organize/SegmentedPicker.h"
#include "app/organize/views/OrganizeRulesView.h"
#include "app/schedule/Scheduler.h"
#include "core/organize/RuleExport.h"
#include "core/platform/AppPaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace OrganizeTestFiles;

namespace {

// The application's style, noting where a widget's texts and down arrows
// are drawn.
class DrawnPlaces final : public QProxyStyle {
public:
    // A proxy style owns the base style it is given, so it gets a fresh instance made from the
    // application style's name. Given QApplication::style() itself, it would delete the
    // application's style when the test's local object dies.
    DrawnPlaces() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole role) const override
    {
        // What is kept is the space the letters take with the painter's font and these flags, not
        // the larger area offered for them, which would not tell where the text ends.
        if (!text.isEmpty())
            texts.append({text, painter->fontMetrics().boundingRect(rect, flags, text)});
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // The arrow's place is taken from the option before the call is passed on, so the drawing
        // itself stays the base style's.
        if (element == PE_IndicatorArrowDown)
            arrows.append(option->rect);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    // Mutable because the style's drawing methods are const and still have to note what they saw.
    mutable QList<std::pair<QString, QRect>> texts;
    mutable QList<QRect> arrows;
};

using Action = OrganizeRule::Action;
using Field = RuleCondition::Field;

// Replaces the base fixture's service with one whose scheduler reads a clock the test sets, and
// puts recording answers in place of the alerts and panels, so no test stops at a dialog. A test
// queues its answers, drives the window with mouse and keys, then checks the service, the rule
// file and the recorded alerts.
class OrganizeRulesViewTest : public OrganizeFixture {
protected:
    void SetUp() override
    {
        // The base comes first: it makes the scratch folder and the center that the service below
        // is built on.
        OrganizeFixture::SetUp();
        scheduler = std::make_unique<Scheduler>(UserDefaults::standard());
        scheduler->zone = QTimeZone::utc();
        // The clock is read at each call, so assigning to it in a test moves the scheduler's time
        // with no further step.
        scheduler->now = [this] { return clock; };
        // The base's service is dropped before the new one is built. Assigning alone would
        // construct the new one while the old still lives, two services over one rule file and one
        // center.
        service.reset();
        service = std::make_unique<OrganizeRules>(OrganizeRuleStore(root + u"/organize-rules.json"_s), center,
                                                  UserDefaults::standard(), *scheduler);
        OrganizePresenter& presenter = OrganizePresenter::shared();
        // Notes the alert and answers with the next queued button index, so two alerts in a row
        // need two answers. With none queued the answer is -1, which is no button's index.
        presenter.alert = [this](QWidget*, const Alert& alert) {
            alerts.append(alert);
            return answers.isEmpty() ? -1 : answers.takeFirst();
        };
        // Answers as a folder panel closed without a choice; the tests set a rule's folders
        // directly.
        presenter.chooseFolder = [](QWidget*, const QString&, const QString&) { return std::optional<QString>(); };
        // The save and open panels share one answer, and an unset one stands for a cancelled
        // panel.
        presenter.saveFile = [this](QWidget*, const QString& proposed) {
            proposedNames.append(proposed);
            return chosenFile;
        };
        presenter.openFile = [this](QWidget*, const QStringList& extensions) {
            offeredTypes = extensions;
            return chosenFile;
        };
    }
    void TearDown() override
    {
        // The window holds on to the service and the scheduler and asks through the presenter, so
        // it goes while they still stand.
        view.reset();
        OrganizePresenter::reset();
        UserDefaults::standard().remove(OrganizeRules::autoLimitKey);
    }

    // Built on the first call and the same one afterwards, so a test can save rules or hold a run
    // first and then open the window on that state.
    OrganizeRulesView& window()
    {
        if (!view) {
            view = std::make_unique<OrganizeRulesView>(*service, *scheduler);
            view->resize(680, 420);
            // Really shown, since the tests ask for visible and active widgets, and a child of a
            // hidden window is neither.
            view->show();
        }
        return *view;
    }
    // Searches the whole tree under the row by object name and gives null when nothing has it.
    // Several tests rely on that null to prove that a mark such as "automatic" is gone.
    template <typename T>
    static T* child(QWidget* row, const QString& name)
    {
        return row->findChild<T*>(name);
    }
    // The names in stored order, which is also the order in which rules claim files.
    QStringList ruleNames() const
    {
        QStringList out;
        for (const OrganizeRule& stored : service->rules())
            out.append(stored.name);
        return out;
    }
    // Written by the app's own export with the same home path, so an import reads what a real
    // export would hold. The one path is truncated and used again by a later call.
    QString writeRulesFile(const QList<OrganizeRule>& rules)
    {
        const QString path = root + u"/import.vorelrules"_s;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(RuleExport::exportRules(rules, QDir::homePath()));
        return path;
    }

    // Starts at the real time and then stands still until a test assigns to it.
    QDateTime clock = QDateTime::currentDateTimeUtc();
    std::unique_ptr<Scheduler> scheduler;
    std::unique_ptr<OrganizeRulesView> view;
    QList<Alert> alerts;
    // Button indexes counted from 0 and used from the front: {0} takes an alert's first button,
    // {1} its second.
    QList<int> answers;
    QStringList proposedNames;
    QStringList offeredTypes;
    std::optional<QString> chosenFile;
};

// The "New Rule" menu button draws its arrow beside its text, inside the
// button: the style's own arrow sat in the corner, on the text's last letter.
TEST_F(OrganizeRulesViewTest, TheNewRuleButtonDrawsItsMenuArrowBesideItsText)
{
    QToolButton* button = window().newRuleButton();
    DrawnPlaces places;
    // setStyle does not take ownership, so the recorder has to outlive its use on the button.
    button->setStyle(&places);
    // Sized under the recording style before it is drawn, so the places noted belong to the size
    // checked below.
    button->adjustSize();
    (void)button->grab();
    // Taken off before the recorder goes out of scope, or the button would be left with a dangling
    // style. Null gives it the application's style back.
    button->setStyle(nullptr);
    // Just one text and one arrow may be drawn; a second arrow would mean the style's own is still
    // there beside the new one.
    ASSERT_EQ(places.texts.size(), 1);
    EXPECT_EQ(places.texts[0].first, u"New Rule"_s);
    ASSERT_EQ(places.arrows.size(), 1);
    // QRect's right() is the last pixel inside, so the gap to the arrow is left - right - 1: a
    // text ending at 70 and an arrow starting at 74 leave 3 pixels, the least allowed.
    const QRect text = places.texts[0].second;
    const QRect arrow = places.arrows[0];
    EXPECT_FALSE(arrow.intersects(text)) << "arrow " << arrow.x() << "+" << arrow.width() << " text " << text.x()
                                         << "+" << text.width();
    // Apart from the text (a letter's room between them, not touching its
    // last letter) and within the text's height, not down at its baseline.
    EXPECT_GE(arrow.left() - text.right() - 1, 3) << "arrow at " << arrow.left() << ", text ends at " << text.right();
    EXPECT_GE(arrow.top(), text.top());
    EXPECT_LE(arrow.bottom(), text.bottom());
    EXPECT_TRUE(button->rect().contains(arrow));
    EXPECT_TRUE(button->rect().contains(text));
    // Its menu is still the templates' one.
    ASSERT_TRUE(button->menu());
    EXPECT_EQ(button->menu()->actions().value(0)->text(), u"Blank Rule…"_s);
}

// The preview closes with the keys as a dialog does, from the list and from
// the editor: Escape always; Return runs the rule from the list (and closes),
// and closes the editor's preview, which runs nothing.
TEST_F(OrganizeRulesViewTest, ThePreviewClosesWithEscapeAndReturn)
{
    file(u"a.log"_s);
    service->save(rule(u"Logs"_s, Action::trash));
    OrganizeRulesView& shown = window();
    // The order matters: the last case is the one that runs the rule and trashes the only file,
    // and the cases before it expect that file to be still there.
    const struct {
        const char* where;
        bool fromEditor;
        Qt::Key key;
        bool runs;
    } cases[] = {
        {"list, Escape", false, Qt::Key_Escape, false},
        {"editor, Escape", true, Qt::Key_Escape, false},
        {"editor, Return", true, Qt::Key_Return, false},
        {"list, Return", false, Qt::Key_Return, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Made active again each round, since a closed sheet may leave no window active, and then
        // there would be no focus widget to type into.
        QApplication::setActiveWindow(&shown);
        RuleEditor* editor = nullptr;
        if (c.fromEditor) {
            QTest::mouseClick(child<QPushButton>(shown.rows()[0], u"edit"_s), Qt::LeftButton);
            ASSERT_NE(editor = qobject_cast<RuleEditor*>(shown.sheet()), nullptr);
            VOREL_WAIT_UNTIL(editor->isActiveWindow());
            QTest::mouseClick(editor->previewButton(), Qt::LeftButton);
        } else {
            QTest::mouseClick(child<QPushButton>(shown.rows()[0], u"preview"_s), Qt::LeftButton);
        }
        RulePreview* preview = nullptr;
        // Looked for among the window's children and not through sheet(), because a preview opened
        // from the editor lies over it while sheet() still gives the editor.
        VOREL_WAIT_UNTIL((preview = shown.findChild<RulePreview*>()) != nullptr && preview->isActiveWindow());
        // The key goes to whatever has the focus, as a user's would. Sent straight to the preview,
        // it would hide a focus left behind in the list or the editor.
        QWidget* keys = QApplication::focusWidget();
        ASSERT_NE(keys, nullptr);
        ASSERT_EQ(keys->window(), preview) << "the keys are in the preview";
        QTest::keyClick(keys, c.key);
        VOREL_WAIT_UNTIL(!shown.findChild<RulePreview*>());
        // An empty source folder means the rule ran, so this has to be true in the last case
        // alone.
        EXPECT_EQ(names(source).isEmpty(), c.runs);
        // Only the editor cases leave a sheet open; it is closed so that the next round starts
        // from the bare list.
        if (editor) {
            EXPECT_EQ(shown.sheet(), editor) << "back to the editor";
            QTest::keyClick(editor, Qt::Key_Escape);
            VOREL_WAIT_UNTIL(!shown.sheet());
        }
    }
}

TEST_F(OrganizeRulesViewTest, AnEmptyListSaysSoAndCannotBeExported)
{
    OrganizeRulesView& shown = window();
    EXPECT_TRUE(shown.emptyText()->isVisible());
    EXPECT_TRUE(shown.rows().isEmpty());
    // With no rules there is nothing to write, while importing is one way to get the first ones
    // and stays open.
    EXPECT_FALSE(shown.exportAction()->isEnabled());
    EXPECT_TRUE(shown.importAction()->isEnabled());

    QTest::mouseClick(shown.tabPicker()->button(1), Qt::LeftButton);
    EXPECT_EQ(shown.tab(), OrganizeRulesView::Tab::activity);
    EXPECT_TRUE(shown.activityView()->isVisible());
}

TEST_F(OrganizeRulesViewTest, DraggingTheThirdRuleToTheTopGivesItTheSharedFile)
{
    // The three rules have no conditions and share a source folder, so each would match this file.
    // The first in order claims it, which makes the order visible in the previews.
    file(u"shared.txt"_s);
    for (const char* name : {"First", "Second", "Third"})
        service->save(rule(QString::fromLatin1(name), Action::trash));
    OrganizeRulesView& shown = window();
    ASSERT_EQ(shown.rows().size(), 3);
    EXPECT_EQ(service->preview(service->rules()[0]).items.size(), 1);

    // The press lands on the name label, a child of the row, so the drag has to work from there
    // and not only from the row's bare background.
    QLabel* handle = child<QLabel>(shown.rows()[2], u"name"_s);
    // The target is fixed in the list's coordinates, 2 pixels below the first row's top edge, and
    // mapped back into the label's for each event, as QTest expects.
    const QPoint top = shown.rows()[0]->mapTo(shown.listArea(), QPoint(4, 2));
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(4, 4));
    // The move between press and release makes it a drag and not a click. It stops 6 pixels below
    // the target, and the release goes the rest of the way.
    QTest::mouseMove(handle, handle->mapFrom(shown.listArea(), top + QPoint(0, 6)));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFrom(shown.listArea(), top));
    VOREL_WAIT_UNTIL(ruleNames() == (QStringList{u"Third"_s, u"First"_s, u"Second"_s}));
    // A second store reads the file afresh, so this proves that the new order was saved and not
    // just changed in memory.
    EXPECT_EQ(OrganizeRuleStore(root + u"/organize-rules.json"_s).load().size(), 3);
    EXPECT_EQ(OrganizeRuleStore(root + u"/organize-rules.json"_s).load().first().name, u"Third"_s);
    const RuleMatch dragged = service->preview(service->rules()[0]);
    EXPECT_EQ(names(dragged.items), QStringList{u"shared.txt"_s});
    // "First" is now second in order and finds the file already claimed by "Third".
    EXPECT_EQ(service->preview(service->rules()[1]).claimedByEarlier.size(), 1);
    VOREL_WAIT_UNTIL(child<QLabel>(shown.rows()[0], u"name"_s)->text() == u"Third"_s);
}

TEST_F(OrganizeRulesViewTest, SwitchingAnAutomaticRuleOffSavesItAndDropsItsWatcher)
{
    OrganizeRule automatic = rule(u"Auto"_s, Action::trash);
    automatic.runsAutomatically = true;
    service->save(automatic);
    service->startAutomation();
    // Checked before the switch is touched; without a watcher here, its absence later would prove
    // nothing.
    ASSERT_TRUE(service->watchedFolders().contains(source));
    OrganizeRulesView& shown = window();
    EXPECT_NE(child<QWidget>(shown.rows()[0], u"automatic"_s), nullptr);

    // A single click has to change the stored rule, the watcher and the file, with no editor and
    // no save button in between.
    QTest::mouseClick(child<QCheckBox>(shown.rows()[0], u"switch"_s), Qt::LeftButton);
    EXPECT_FALSE(service->rules().first().isEnabled);
    EXPECT_FALSE(service->watchedFolders().contains(source));
    EXPECT_FALSE(OrganizeRuleStore(root + u"/organize-rules.json"_s).load().first().isEnabled);

    // The row is fetched again since the change above may have rebuilt the list. Deleting asks no
    // question: no alert is recorded.
    QTest::mouseClick(child<QToolButton>(shown.rows()[0], u"delete"_s), Qt::LeftButton);
    EXPECT_TRUE(service->rules().isEmpty());
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(OrganizeRulesViewTest, AMissingDestinationIsCreatedOnlyWhenAsked)
{
    OrganizeRule moving = rule(u"Move"_s, Action::move);
    // Two levels are missing here, so creating the destination has to make the parent folder as
    // well.
    moving.destinationPath = root + u"/Not/Yet"_s;
    service->save(moving);
    OrganizeRulesView& shown = window();
    QTest::mouseClick(child<QPushButton>(shown.rows()[0], u"edit"_s), Qt::LeftButton);
    auto* editor = qobject_cast<RuleEditor*>(shown.sheet());
    ASSERT_NE(editor, nullptr);
    // The sheet's id is "edit-" and the rule's id in capitals without braces.
    EXPECT_EQ(shown.sheetID(), u"edit-"_s + moving.id.toString(QUuid::WithoutBraces).toUpper());
    // Typed behind the existing name, which turns "Move" into "Move 2" and shows later which
    // version was stored.
    QTest::keyClicks(editor->nameField(), u" 2"_s);

    // The second button, Cancel.
    answers = {1};
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().message,
              u"Create the folder “%1”?"_s.arg(RuleExport::abbreviated(moving.destinationPath, QDir::homePath())));
    EXPECT_EQ(alerts.first().buttons, (QStringList{u"Create"_s, u"Cancel"_s}));
    // Cancel goes back to the editor with the typed name kept; the stored rule and the disk are as
    // before.
    EXPECT_EQ(shown.sheet(), editor);
    EXPECT_EQ(editor->rule().name, u"Move 2"_s);
    EXPECT_EQ(service->rules().first().name, u"Move"_s);
    EXPECT_FALSE(QFileInfo::exists(moving.destinationPath));

    // The same save again, now answered with Create: the folder is made, the rule is stored and
    // the sheet closes.
    answers = {0};
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(QFileInfo(moving.destinationPath).isDir());
    EXPECT_EQ(service->rules().first().name, u"Move 2"_s);
    VOREL_WAIT_UNTIL(!shown.sheet());
}

TEST_F(OrganizeRulesViewTest, TurningOnAutomaticWithMatchesAsksFirstAndCancelSavesItManual)
{
    // The rule below has no conditions, so f0.log to f4.log all match and the question has to
    // count five.
    for (int i = 0; i < 5; ++i)
        file(u"f%1.log"_s.arg(i));
    const OrganizeRule manual = rule(u"Logs"_s, Action::trash);
    service->save(manual);
    OrganizeRulesView& shown = window();
    QTest::mouseClick(child<QPushButton>(shown.rows()[0], u"edit"_s), Qt::LeftButton);
    auto* editor = qobject_cast<RuleEditor*>(shown.sheet());
    ASSERT_NE(editor, nullptr);
    // On the box: the toggle is as wide as the editor, its text much narrower.
    QTest::mouseClick(editor->automaticToggle(), Qt::LeftButton, {}, QPoint(8, editor->automaticToggle()->height() / 2));
    // A second edit beside the toggle, to see that cancelling the automatic start does not throw
    // away the rest of the changes.
    QTest::keyClicks(editor->nameField(), u"!"_s);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);

    // Saving replaces the editor with the question, so the wait is for the new sheet's id and not
    // just for some sheet to be there.
    VOREL_WAIT_UNTIL(shown.sheetID().startsWith(u"auto-"_s));
    auto* question = qobject_cast<AutomaticStart*>(shown.sheet());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->count(), 5);
    // The whole rule is compared: while the question is open, nothing of the edit has been stored.
    EXPECT_EQ(service->rules().first(), manual);
    // Escape declines only the automatic part. The new name is saved, the rule stays manual and
    // the five files stay where they are.
    QTest::keyClick(question, Qt::Key_Escape);
    ASSERT_EQ(service->rules().size(), 1);
    EXPECT_EQ(service->rules().first().name, u"Logs!"_s);
    EXPECT_FALSE(service->rules().first().runsAutomatically);
    EXPECT_EQ(names(source).size(), 5);
    VOREL_WAIT_UNTIL(!shown.sheet());

    // With nothing to match it is saved at once, without an automatic start.
    // A rule that was off is switched on with it: automatic means it runs.
    OrganizeRule empty = rule(u"Empty"_s, Action::trash);
    // An empty folder gives no matches. The start time set next is there to be cleared by the
    // save.
    empty.sourcePath = folder(u"Empty"_s);
    empty.automaticSince = clock;
    empty.runsAutomatically = true;
    empty.isEnabled = false;
    // Called directly with a finished rule, past the editor's widgets, to test the saving step
    // alone.
    window().saveEditedRule(empty);
    EXPECT_FALSE(shown.sheet());
    ASSERT_EQ(service->rules().size(), 2);
    EXPECT_FALSE(service->rules().last().automaticSince);
    EXPECT_TRUE(service->rules().last().isEnabled);
}

TEST_F(OrganizeRulesViewTest, TheOtherAutomaticStartChoicesStoreTheRuleAndRunItOrWaitForNewFiles)
{
    file(u"old.log"_s);
    // As a rule from a template comes: switched off. The sheet says it will
    // run by itself, so either answer switches it on.
    OrganizeRule automatic = rule(u"Logs"_s, Action::trash);
    automatic.runsAutomatically = true;
    automatic.isEnabled = false;
    OrganizeRulesView& shown = window();

    // Opened directly with a rule the service does not have yet, so the answer has to store it as
    // well. The 1 is the number of matches.
    shown.showSheet(OrganizeRulesView::SheetKind::startAutomatic, automatic, 1);
    // A second of slack, so a start time taken a moment earlier or cut to whole seconds still
    // passes.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QTest::mouseClick(qobject_cast<AutomaticStart*>(shown.sheet())->newOnlyButton(), Qt::LeftButton);
    ASSERT_EQ(service->rules().size(), 1);
    EXPECT_TRUE(service->rules().first().isEnabled);
    // A start time is what marks a rule as meant for new files only; old.log is left alone because
    // of it.
    ASSERT_TRUE(service->rules().first().automaticSince);
    EXPECT_GE(*service->rules().first().automaticSince, before);
    EXPECT_EQ(names(source), QStringList{u"old.log"_s});
    VOREL_WAIT_UNTIL(!shown.sheet());

    // The same local rule once more, still switched off and without a start time. Its id is
    // unchanged, so this answer replaces the stored rule.
    shown.showSheet(OrganizeRulesView::SheetKind::startAutomatic, automatic, 1);
    // Return takes the other choice: no start time is kept, and the file already there is trashed
    // at once.
    QTest::keyClick(shown.sheet(), Qt::Key_Return);
    EXPECT_FALSE(service->rules().first().automaticSince);
    EXPECT_TRUE(service->rules().first().runsAutomatically);
    EXPECT_TRUE(service->rules().first().isEnabled);
    EXPECT_TRUE(names(source).isEmpty());
    ASSERT_FALSE(ruleRecords().isEmpty());
    // The rule is automatic, but this run came from the user's answer and is logged as manual.
    EXPECT_EQ(ruleRecords().first().trigger, ActivityRecord::Trigger::manual);
}

TEST_F(OrganizeRulesViewTest, ARuleFromATemplateSaysAutomaticOnlyOnceItRunsByItself)
{
    // The template's rule works on Downloads, which the test's home may not have yet, and a folder
    // has to exist to be watched.
    const QString downloads = AppPaths::downloads();
    QDir().mkpath(downloads);
    // Started before the rule exists, so the later save has to add the watcher by itself.
    service->startAutomation();
    OrganizeRulesView& shown = window();
    QAction* installers = nullptr;
    // Found by its text, so the place of the template in the menu does not matter.
    for (QAction* action : shown.newRuleButton()->menu()->actions())
        if (action->text() == u"Clear out old installers…"_s)
            installers = action;
    ASSERT_NE(installers, nullptr);
    installers->trigger();
    auto* editor = qobject_cast<RuleEditor*>(shown.sheet());
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->rule().isEnabled) << "a template's rule comes switched off";

    // Saved as it came: off, as its labelled switch shows, and not "Automatic".
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!shown.sheet());
    ASSERT_EQ(shown.rows().size(), 1);
    EXPECT_EQ(child<QCheckBox>(shown.rows()[0], u"switch"_s)->text(), u"Enabled"_s);
    EXPECT_FALSE(child<QCheckBox>(shown.rows()[0], u"switch"_s)->isChecked());
    EXPECT_EQ(child<QWidget>(shown.rows()[0], u"automatic"_s), nullptr);

    // Made automatic in the editor (nothing matches yet): on, watched, "Automatic".
    QTest::mouseClick(child<QPushButton>(shown.rows()[0], u"edit"_s), Qt::LeftButton);
    editor = qobject_cast<RuleEditor*>(shown.sheet());
    ASSERT_NE(editor, nullptr);
    QTest::mouseClick(editor->automaticToggle(), Qt::LeftButton, {}, QPoint(8, editor->automaticToggle()->height() / 2));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    VOREL_WAIT_UNTIL(!shown.sheet());
    ASSERT_EQ(service->rules().size(), 1);
    EXPECT_TRUE(service->rules().first().runsAutomatically);
    EXPECT_TRUE(service->rules().first().isEnabled);
    EXPECT_TRUE(service->watchedFolders().contains(downloads));
    ASSERT_EQ(shown.rows().size(), 1);
    EXPECT_TRUE(child<QCheckBox>(shown.rows()[0], u"switch"_s)->isChecked());
    EXPECT_NE(child<QWidget>(shown.rows()[0], u"automatic"_s), nullptr);

    // Switched off in its row: it stops running, and stops saying it does.
    QTest::mouseClick(child<QCheckBox>(shown.rows()[0], u"switch"_s), Qt::LeftButton);
    EXPECT_FALSE(service->rules().first().isEnabled);
    EXPECT_FALSE(service->watchedFolders().contains(downloads));
    // The row may be rebuilt after the click, so it is looked up anew on each try until the mark
    // is gone.
    VOREL_WAIT_UNTIL(child<QWidget>(shown.rows()[0], u"automatic"_s) == nullptr);
}

TEST_F(OrganizeRulesViewTest, AHeldRunIsReleasedFromItsBadge)
{
    // One item is the most an automatic trash run may take, so the two files below go over it.
    UserDefaults::standard().setInt(OrganizeRules::autoTrashLimitKey, 1);
    file(u"a.log"_s);
    file(u"b.log"_s);
    OrganizeRule automatic = rule(u"Temp"_s, Action::trash);
    automatic.runsAutomatically = true;
    service->save(automatic);
    service->runAutomaticOrganizeRules({automatic.id});
    // The run is held as a whole: both files are counted for review, and not even the one within
    // the limit is trashed, as the preview's two entries show.
    ASSERT_EQ(service->needsReview().value(automatic.id), 2) << service->lastRun().value(automatic.id).toStdString();
    OrganizeRulesView& shown = window();
    auto* badge = child<QToolButton>(shown.rows()[0], u"badge"_s);
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->text(), u"2 to check"_s);
    // While the run waits, the row shows the badge and not the "automatic" mark, which comes back
    // once the run is released.
    EXPECT_EQ(child<QWidget>(shown.rows()[0], u"automatic"_s), nullptr);
    EXPECT_EQ(child<QLabel>(shown.rows()[0], u"lastRun"_s)->text(), u"Last run: Waiting for you: 2 items"_s);

    QTest::mouseClick(badge, Qt::LeftButton);
    auto* preview = qobject_cast<RulePreview*>(shown.sheet());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->list()->topLevelItemCount(), 2);
    // Return in the preview runs the held rule without regard to the limit, since the user has now
    // seen the files.
    QTest::keyClick(preview, Qt::Key_Return);
    EXPECT_FALSE(service->needsReview().contains(automatic.id));
    EXPECT_TRUE(names(source).isEmpty());
    VOREL_WAIT_UNTIL(!shown.sheet());
    VOREL_WAIT_UNTIL(child<QWidget>(shown.rows()[0], u"automatic"_s) != nullptr);
    // Released by hand, the run is logged as manual although an automatic one had started it.
    EXPECT_EQ(ruleRecords().first().trigger, ActivityRecord::Trigger::manual);
}

TEST_F(OrganizeRulesViewTest, ALateScheduledRunShowsTheOrangeLineUntilSaved)
{
    OrganizeRule daily = rule(u"Daily"_s, Action::trash);
    daily.schedule = Schedule::daily(9, 0);
    // Set before the save, because a new schedule counts from the moment it is stored. The first
    // run is then due at 09:00 the same day.
    clock = QDateTime(QDate(2026, 3, 1), QTime(8, 0), QTimeZone::utc());
    service->save(daily);
    // That first run is now eight days and one hour late. The run due today is only an hour late,
    // but the notice appears all the same.
    clock = QDateTime(QDate(2026, 3, 9), QTime(10, 0), QTimeZone::utc());
    service->startAutomation();
    ASSERT_TRUE(scheduler->lateNotices().contains(daily.id));
    OrganizeRulesView& shown = window();
    auto* line = child<QLabel>(shown.rows()[0], u"schedule"_s);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->text().startsWith(u"Skipped the run of "_s));
    EXPECT_TRUE(line->text().endsWith(u": the app was not open for a long while."_s));
    EXPECT_EQ(line->palette().color(QPalette::WindowText), OrganizeTone::color(PaletteColor::Role::orange));

    // Saved unchanged: the save itself clears the notice, without a new schedule.
    shown.showSheet(OrganizeRulesView::SheetKind::edit, daily);
    QTest::mouseClick(qobject_cast<RuleEditor*>(shown.sheet())->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(scheduler->lateNotices().contains(daily.id));
    // The label may be missing while the row is rebuilt, so it is tested for null before its text
    // is read.
    VOREL_WAIT_UNTIL(child<QLabel>(shown.rows()[0], u"schedule"_s) &&
                     child<QLabel>(shown.rows()[0], u"schedule"_s)->text().startsWith(u"Next: "_s));
}

TEST_F(OrganizeRulesViewTest, TwentyImportedRulesListTwelveAndArriveSwitchedOff)
{
    QList<OrganizeRule> many;
    for (int i = 0; i < 20; ++i) {
        OrganizeRule made = rule(u"Rule %1"_s.arg(i), Action::trash);
        // Exported as automatic, so that the checks at the end show the import taking it away.
        made.runsAutomatically = true;
        if (i == 1)
            made.sourcePath = root + u"/gone"_s;
        many.append(made);
    }
    chosenFile = writeRulesFile(many);
    answers = {0};
    OrganizeRulesView& shown = window();
    shown.importAction()->trigger();
    EXPECT_EQ(offeredTypes, (QStringList{u"vorelrules"_s, u"json"_s}));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().message, u"Import 20 rules?"_s);
    // The text has two paragraphs parted by an empty line, and the second holds one rule to a
    // line.
    const QStringList parts = alerts.first().informativeText.split(u"\n\n"_s);
    ASSERT_EQ(parts.size(), 2);
    const QStringList lines = parts[1].split(u'\n');
    // Twenty rules give twelve lines, so a long file does not make the alert grow without end.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], u"✓ Rule 0"_s);
    // Rule 1 is marked because its source folder does not exist. The mark is only a warning: it is
    // imported with the others, which makes twenty.
    EXPECT_EQ(lines[1], u"✗ Rule 1"_s);
    ASSERT_EQ(service->rules().size(), 20);
    // Off and manual, so that imported rules touch no file until the user turns them on.
    for (const OrganizeRule& imported : service->rules()) {
        EXPECT_FALSE(imported.isEnabled);
        EXPECT_FALSE(imported.runsAutomatically);
    }
    EXPECT_EQ(shown.rows().size(), 20);
}

TEST_F(OrganizeRulesViewTest, ImportedNamesStayUniqueAndOtherFilesAreRefused)
{
    service->save(rule(u"Tidy"_s, Action::trash));
    // Both names clash with the stored rule and with each other. The first becomes "Tidy
    // (imported)"; the second finds that taken too and gets a 2 behind it.
    chosenFile = writeRulesFile({rule(u"Tidy"_s, Action::trash), rule(u"Tidy"_s, Action::trash)});
    answers = {0};
    window().importRules();
    EXPECT_EQ(ruleNames(), (QStringList{u"Tidy"_s, u"Tidy (imported)"_s, u"Tidy (imported) 2"_s}));

    // Cancel imports nothing.
    answers = {1};
    window().importRules();
    EXPECT_EQ(service->rules().size(), 3);

    // The extension is one the open panel offers, so it is the contents that have to be refused.
    const QString text = root + u"/notes.json"_s;
    TestFiles::writeFile(QFile::encodeName(text), "just some notes");
    chosenFile = text;
    // The questions from the two imports above are dropped, so the one alert counted next is the
    // refusal.
    alerts.clear();
    window().importRules();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().message, u"“notes.json” is not a rules file."_s);
    // No buttons of its own: it informs and leaves nothing to choose.
    EXPECT_TRUE(alerts.first().buttons.isEmpty());
    EXPECT_EQ(service->rules().size(), 3);
}

TEST_F(OrganizeRulesViewTest, ExportWritesEveryRuleWhereChosen)
{
    service->save(rule(u"One"_s, Action::trash));
    service->save(rule(u"Two"_s, Action::trash));
    chosenFile = root + u"/out/Rules.vorelrules"_s;
    QDir().mkpath(root + u"/out"_s);
    window().exportAction()->trigger();
    EXPECT_EQ(proposedNames, QStringList{u"Rules.vorelrules"_s});
    // Read back through the import and not compared as text, so the check is that the rules
    // survive the round trip in their order.
    QFile written(*chosenFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const auto back = RuleExport::importRules(written.readAll(), QDir::homePath());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2);
    EXPECT_EQ(back->at(1).name, u"Two"_s);

    // A place that cannot be written: its folder is a file.
    TestFiles::writeFile(QFile::encodeName(root + u"/plain"_s), "x");
    chosenFile = root + u"/plain/Again.vorelrules"_s;
    window().exportRules();
    // Exactly one alert over both exports, so the successful one before it said nothing.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_FALSE(alerts.first().message.isEmpty());
}

TEST_F(OrganizeRulesViewTest, ANewBlankRuleWatchesDownloadsAndIsNotSavedUntilTheEditorSaves)
{
    window().newBlankRule();
    auto* editor = qobject_cast<RuleEditor*>(window().sheet());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->rule().name, u"New Rule"_s);
    EXPECT_EQ(editor->rule().sourcePath, AppPaths::downloads());
    EXPECT_EQ(editor->rule().action, Action::move);
    EXPECT_TRUE(editor->rule().isEnabled);
    // A new rule moves files but has no destination yet, and the editor says so from the start.
    EXPECT_EQ(editor->problemLabel()->text(), u"Choose a destination."_s);
    // The rule exists only in the editor so far, which is why Escape has nothing to undo.
    EXPECT_TRUE(service->rules().isEmpty());
    QTest::keyClick(editor, Qt::Key_Escape);
    VOREL_WAIT_UNTIL(!window().sheet());
    EXPECT_TRUE(service->rules().isEmpty());
}

} // namespace
