// The rule editor on a copy of a rule: its footer, buttons, conditions,
// action sections and tags, driven with keys and clicks.
#include "OrganizeTestFiles.h"

#include "app/organize/ConditionRow.h"
#include "app/organize/FolderRow.h"
#include "app/organize/OrganizePresenter.h"
#include "app/organize/RenameRuleFields.h"
#include "app/organize/RuleEditor.h"
#include "app/organize/RulePreview.h"
#include "app/organize/SegmentedPicker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QTest>
#include <QTreeWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace OrganizeTestFiles;

namespace {

using Action = OrganizeRule::Action;
using Field = RuleCondition::Field;

// Opens a real rule editor on a rule each test prepares and drives it with keys and clicks. Two
// callbacks carry the results out: a save appends the rule to `saved`, a cancel raises `cancels`.
// Between saves the tests read the editor's own `rule()`, its problem label and the state of its
// buttons, which follow the edits without a save. Layout settles later than the rule does, so
// checks on geometry wait for it, while checks on the rule follow the key or click at once.
class RuleEditorTest : public OrganizeFixture {
protected:
    // The presenter is shared by the whole process, and a test may give it a `chooseFolder` that
    // refers to one of its own locals. Resetting it after each test keeps that function from being
    // called once the local is gone.
    void TearDown() override { OrganizePresenter::reset(); }

    // Both callbacks capture the fixture, so the editor must not outlive the test; holding the
    // returned pointer in a local takes care of that. The editor is shown here because
    // `isVisible()` is false for every child of a hidden window.
    std::unique_ptr<RuleEditor> editor(const OrganizeRule& edited)
    {
        auto made = std::make_unique<RuleEditor>(
            edited, *service, [this](const OrganizeRule& rule) { saved.append(rule); }, [this] { ++cancels; });
        made->show();
        return made;
    }
    // Walks the picker one arrow key at a time, so each action passed on the way is chosen for a
    // moment too. The action must be one the picker offers: `findData` gives -1 for another, and
    // no key press brings the index that low.
    static void pickAction(RuleEditor& editor, Action action)
    {
        QComboBox* picker = editor.actionPicker();
        picker->setFocus();
        const int wanted = picker->findData(int(action));
        // At most one of the two loops runs, depending on which side of the wanted entry the
        // picker starts.
        while (picker->currentIndex() < wanted)
            QTest::keyClick(picker, Qt::Key_Down);
        while (picker->currentIndex() > wanted)
            QTest::keyClick(picker, Qt::Key_Up);
    }

    // In the order of saving, so `last()` is the newest. It adds up over all saves of one test and
    // starts empty in the next, as each test gets its own fixture.
    QList<OrganizeRule> saved;
    int cancels = 0;
};

// Every case starts from the same good move, and `change` spoils it before the editor opens. The
// footer must therefore be right from the start, without an edit to trigger it.
TEST_F(RuleEditorTest, TheFooterNamesTheFirstProblemAndTheButtonsFollowIt)
{
    const QString destination = folder(u"Out"_s);
    struct Case {
        const char* what = nullptr;
        std::function<void(OrganizeRule&)> change{};
        QString message{}; // empty: no problem
    };
    // Blank does not mean an empty string here: a single space, or an extension list of only
    // commas, blanks and dots, leaves a condition just as incomplete as no text at all.
    const QList<Case> cases{
        {"no folder before a bad condition",
         [](OrganizeRule& r) {
             r.sourcePath.clear();
             // The rule now has two problems, no folder and an incomplete condition. The expected
             // message names the folder, which fixes the order in which problems are reported.
             r.conditions = {RuleCondition::make(Field::nameContains, {}, 0)};
         },
         u"Choose a folder to watch."_s},
        {"a blank condition", [](OrganizeRule& r) { r.conditions = {RuleCondition::make(Field::nameContains, u" "_s, 0)}; },
         u"Complete the condition “Name contains”."_s},
        {"an empty extension list",
         [](OrganizeRule& r) { r.conditions = {RuleCondition::make(Field::extensions, u", ."_s, 0)}; },
         u"Complete the condition “Extension is”."_s},
        {"a move without a destination", [](OrganizeRule& r) { r.destinationPath.clear(); },
         u"Choose a destination."_s},
        {"a move into its own folder", [](OrganizeRule& r) { r.destinationPath = r.sourcePath; },
         u"Choose a destination different from the watched folder."_s},
        {"a rename without a rule", [](OrganizeRule& r) { r.action = Action::rename; },
         u"Say how to rename the files."_s},
        {"a tag rule without tags", [](OrganizeRule& r) { r.action = Action::tag; },
         u"Enter tags to add or remove."_s},
        {"a good move", [](OrganizeRule&) {}, QString()},
    };
    for (const Case& c : cases) {
        OrganizeRule edited = rule(u"Rule"_s, Action::move);
        // Set before `change` runs, so that a case can clear the destination or overwrite it.
        edited.destinationPath = destination;
        c.change(edited);
        auto sheet = editor(edited);
        EXPECT_EQ(sheet->problemLabel()->isVisible(), !c.message.isEmpty()) << c.what;
        EXPECT_EQ(sheet->problemLabel()->text(), c.message) << c.what;
        // Preview and Save go together here because the rule has a name; a blank name parts them,
        // as the next test shows.
        EXPECT_EQ(sheet->previewButton()->isEnabled(), c.message.isEmpty()) << c.what;
        EXPECT_EQ(sheet->saveButton()->isEnabled(), c.message.isEmpty()) << c.what;
    }
}

TEST_F(RuleEditorTest, ABlankNameKeepsSaveOffButNotPreview)
{
    auto sheet = editor(rule(u"Old"_s, Action::trash));
    // With the old name selected, the first key replaces it, so the field ends up holding three
    // spaces and nothing of “Old”.
    sheet->nameField()->selectAll();
    QTest::keyClicks(sheet->nameField(), u"   "_s);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_TRUE(sheet->previewButton()->isEnabled());
    // Return in the name field saves only while Save is enabled; here it must do nothing.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(saved.isEmpty());

    // These keys go in after the three spaces already there, so the name becomes three spaces,
    // “Trash” and two spaces.
    QTest::keyClicks(sheet->nameField(), u"Trash  "_s);
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().name, u"   Trash  "_s); // handed over untrimmed
    QTest::keyClick(sheet->nameField(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
}

// Tag text is split at commas, each piece is trimmed and empty pieces are dropped. The static
// parser is tried first, then the same text through the field, to show that the editor uses the
// same rules.
TEST_F(RuleEditorTest, TagTextIsParsedIntoCleanNames)
{
    // The pieces are empty, “a”, blank, “b” and empty; only the two names are left.
    EXPECT_EQ(RuleEditor::parseTags(u", a, , b,"_s), (QStringList{u"a"_s, u"b"_s}));
    // A line break inside a name turns into a space instead of splitting it. Names that differ
    // only in case are different tags, so “Work” and “work” both stay.
    EXPECT_EQ(RuleEditor::parseTags(u"Two\nLines, Work, work"_s), (QStringList{u"Two Lines"_s, u"Work"_s, u"work"_s}));

    auto sheet = editor(rule(u"Tags"_s, Action::tag));
    QTest::keyClicks(sheet->tagsToAddField(), u", a, , b,"_s);
    // The rule holds the parsed names while the field still shows the raw text; only Return,
    // below, rewrites the field as the names joined with a comma and a space.
    EXPECT_EQ(sheet->rule().tagsToAdd, (QStringList{u"a"_s, u"b"_s}));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    QTest::keyClick(sheet->tagsToAddField(), Qt::Key_Return);
    EXPECT_EQ(sheet->tagsToAddField()->text(), u"a, b"_s);
}

// Takes one editor through move, trash, move and rename. Settings of an action that is not chosen
// have to survive in the rule, or a user who only looks at another action would lose them.
TEST_F(RuleEditorTest, AnotherActionClearsNothingAndRenameStartsOnAddText)
{
    const QString destination = folder(u"Sorted"_s);
    OrganizeRule edited = rule(u"Move"_s, Action::move);
    edited.destinationPath = destination;
    edited.subfolders = OrganizeRule::SubfolderScheme::yearMonth;
    auto sheet = editor(edited);
    pickAction(*sheet, Action::trash);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.last().action, Action::trash);
    // Trash needs no destination, yet the saved rule still carries the one from the move.
    EXPECT_EQ(saved.last().destinationPath, destination);
    pickAction(*sheet, Action::move);
    // The row displays a path in its `shownPath` form, so the stored path is put through the same
    // function before comparing.
    EXPECT_EQ(sheet->destinationRow()->pathLabel()->toolTip(), FolderRow::shownPath(destination));
    EXPECT_EQ(sheet->subfoldersPicker()->currentData().toInt(), int(OrganizeRule::SubfolderScheme::yearMonth));

    pickAction(*sheet, Action::rename);
    EXPECT_TRUE(sheet->renameFields()->isVisible());
    EXPECT_EQ(sheet->renameFields()->modePicker()->current(), int(RenameRuleFields::Mode::affix));
    EXPECT_EQ(sheet->problemLabel()->text(), u"Say how to rename the files."_s);
    // The add-text fields are on screen, but the rule has no rename rule until something is typed.
    // That is why the footer still asks how to rename and why opening the section alone does not
    // make the rule valid.
    EXPECT_FALSE(sheet->rule().renameRule);
    QTest::keyClicks(sheet->renameFields()->suffixField(), u"-old"_s);
    // The first keys typed create the rename rule; the untouched prefix is an empty string in it.
    EXPECT_EQ(sheet->rule().renameRule, (RenameRule{RenameRule::Affix{QString(), u"-old"_s}}));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
}

// A condition line counts as shown when the whole of it is on screen, not cut
// by the scrolling area around it.
bool shownInFull(QWidget* widget)
{
    // `visibleRegion` leaves out whatever the parents clip, so a half-scrolled line has a region
    // smaller than its rectangle. The check for an empty rectangle is needed because a line
    // without a size yet would have an empty region equal to its empty rectangle and pass.
    return widget->isVisible() && !widget->rect().isEmpty() && widget->visibleRegion() == QRegion(widget->rect());
}

// Whether the sheet shows its condition lines one below the other, each one
// whole (a line just added is not in place until the sheet is laid out).
bool linesShownInFull(const RuleEditor& sheet)
{
    // With no lines the loop does not run and the answer is true, so waiting on a blank rule ends
    // at once.
    const QList<ConditionRow*> rows = sheet.conditionRows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!shownInFull(rows[i]))
            return false;
        // `bottom()` is the last row of pixels inside a line, not the one after it. A line at 0
        // that is 30 high has its bottom at 29: the next one passes at 30, and fails while it
        // still sits at 0 waiting for the layout.
        if (i > 0 && rows[i]->y() < rows[i - 1]->geometry().bottom())
            return false;
    }
    return true;
}

// Whether the lines fill the area, laid out one below the other, and the
// first one lies above its fold or the last one below it.
bool linesOverflow(const RuleEditor& sheet)
{
    const QList<ConditionRow*> rows = sheet.conditionRows();
    QWidget* viewport = sheet.conditionsArea()->viewport();
    // Starts at the second line because each is compared with the one before it. Being cut by the
    // fold is allowed here, unlike in `linesShownInFull`.
    for (qsizetype i = 1; i < rows.size(); ++i)
        if (!rows[i]->isVisible() || rows[i]->y() < rows[i - 1]->geometry().bottom())
            return false;
    // Positions are taken in the viewport, where 0 is the top edge of what can be seen. A first
    // line at -20 lies above the fold; a last line at 80 that is 30 high ends at 110 and so lies
    // below it in a viewport 100 high.
    return !rows.isEmpty() && sheet.conditionsArea()->height() == RuleEditor::conditionsHeight &&
           (rows.first()->mapTo(viewport, QPoint()).y() < 0 ||
            rows.last()->mapTo(viewport, QPoint()).y() + rows.last()->height() > viewport->height());
}

// Chooses the menu item at `index` of "Add Condition" with the mouse and the
// arrow keys, as a user would.
void addFromMenu(RuleEditor& sheet, int index)
{
    // The click below may not return before the menu closes, so the keys are queued first and run
    // from the event loop while the menu is open. If no popup appears nothing is chosen, and the
    // caller's check of the number of conditions fails.
    QTimer::singleShot(0, [index] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            // The menu opens with no item marked, and the first Down marks item 0. Reaching
            // `index` therefore takes one press more than its number: one for 0, five for 4.
            for (int i = 0; i <= index; ++i)
                QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, Qt::Key_Return);
        }
    });
    QTest::mouseClick(sheet.addConditionButton(), Qt::LeftButton);
}

// Turns the mouse wheel over the conditions, one notch up.
void scrollUp(RuleEditor& sheet)
{
    QWidget* viewport = sheet.conditionsArea()->viewport();
    const QPointF at = QRectF(viewport->rect()).center();
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // `sendEvent` delivers the event before it returns, so a caller can look at the new positions
    // straight away, and the event can live on the stack.
    QApplication::sendEvent(viewport, &wheel);
}

// The top edge of `widget` in the coordinates of `sheet`, which has to be one of its parents for
// `mapTo` to work.
int topIn(QWidget* widget, QWidget* sheet)
{
    return widget->mapTo(sheet, QPoint()).y();
}

TEST_F(RuleEditorTest, ConditionsAreAddedRemovedAndScrollInsideTheirArea)
{
    // A blank rule and a rule as a template makes it: a line added from the
    // menu shows, with every line already there, and can be filled in by
    // typing and taken out with its remove button.
    struct Case {
        const char* what;
        QList<RuleCondition> conditions;
        int menuIndex;          // the field added
        QString problem;        // the footer right after adding
        QString typed;          // into the new line
    };
    const Case cases[] = {
        {"a blank rule", {}, 0, u"Complete the condition “Extension is”."_s, u"pdf"_s},
        {"a template's rule", {RuleCondition::make(Field::kind, u"image"_s, 0)}, 1,
         u"Complete the condition “Name contains”."_s, u"Invoice"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sheet = editor(rule(u"New Rule"_s, Action::trash, c.conditions));
        const int before = int(c.conditions.size());
        EXPECT_EQ(sheet->noConditionsText()->isVisible(), before == 0);
        EXPECT_EQ(sheet->conditionsArea()->isVisible(), before > 0);
        VOREL_WAIT_UNTIL(linesShownInFull(*sheet));
        // Read only after the lines have settled, because the growth of the sheet is measured
        // against it.
        const int sheetHeight = sheet->height();

        addFromMenu(*sheet, c.menuIndex);
        ASSERT_EQ(sheet->rule().conditions.size(), before + 1);
        EXPECT_FALSE(sheet->noConditionsText()->isVisible());
        EXPECT_EQ(sheet->problemLabel()->text(), c.problem);
        ASSERT_EQ(sheet->conditionRows().size(), before + 1);
        VOREL_WAIT_UNTIL(linesShownInFull(*sheet));
        VOREL_WAIT_UNTIL(sheet->height() > sheetHeight); // the sheet makes room for the line

        // Both fields added here take their value in a line edit. Other fields use other inputs,
        // such as a combo box for the kind, so the cast is checked before use.
        auto* text = qobject_cast<QLineEdit*>(sheet->conditionRows().last()->valueInput());
        ASSERT_NE(text, nullptr);
        QTest::mouseClick(text, Qt::LeftButton);
        QTest::keyClicks(text, c.typed);
        // The rule follows each key; no Return is needed to take the text over.
        EXPECT_EQ(sheet->rule().conditions.last().text, c.typed);
        EXPECT_FALSE(sheet->problemLabel()->isVisible());
        EXPECT_TRUE(sheet->saveButton()->isEnabled());

        // The first line is removed, not the one just added. For the blank rule they are the same;
        // for the template the “kind” line goes and the typed one stays. The count alone would not
        // tell which went, so the ids are compared.
        const QUuid first = sheet->rule().conditions.first().id;
        QTest::mouseClick(sheet->conditionRows().first()->removeButton(), Qt::LeftButton);
        ASSERT_EQ(sheet->rule().conditions.size(), before);
        for (const RuleCondition& condition : sheet->rule().conditions)
            EXPECT_NE(condition.id, first);
        // The rule loses the condition at once, but the line widgets and their layout may follow
        // later, so this part waits.
        VOREL_WAIT_UNTIL(sheet->conditionRows().size() == before && linesShownInFull(*sheet));
        EXPECT_EQ(sheet->noConditionsText()->isVisible(), before == 0);
    }

    // Many lines: the area grows up to its limit and then scrolls, and the
    // rows under it stay where they are; each line added shows in full, also
    // past the limit. A line above the fold is reached with the wheel and
    // edited there.
    auto sheet = editor(rule(u"Big"_s, Action::trash));
    QMenu* menu = sheet->addConditionButton()->menu();
    // The loop below picks by position, so the size of the menu and the text at index 4 are
    // checked first; a new or moved entry then fails here and not somewhere further on.
    ASSERT_EQ(menu->actions().size(), 10);
    EXPECT_EQ(menu->actions()[4]->text(), u"Larger than"_s);
    // Where the action picker sits once the area has reached its limit. It stays unset while the
    // area still grows, since the picker rightly moves down with each line until then.
    std::optional<int> actionTop;
    for (int added = 1; added <= 8; ++added) {
        addFromMenu(*sheet, 4); // "Larger than"
        ASSERT_EQ(sheet->rule().conditions.size(), added);
        QScrollArea* area = sheet->conditionsArea();
        // Early on all lines fit; later some are cut by the fold. Either is a settled layout, and
        // anything else means that the new line is not in place yet.
        VOREL_WAIT_UNTIL(sheet->conditionRows().size() == added &&
                         (linesShownInFull(*sheet) || linesOverflow(*sheet)));
        EXPECT_LE(area->height(), RuleEditor::conditionsHeight);
        VOREL_WAIT_UNTIL(shownInFull(sheet->conditionRows().last()));
        if (linesOverflow(*sheet)) {
            VOREL_WAIT_UNTIL(area->verticalScrollBar()->isVisible());
            if (!actionTop)
                actionTop = topIn(sheet->actionPicker(), sheet.get());
            EXPECT_EQ(topIn(sheet->actionPicker(), sheet.get()), *actionTop) << added;
        }
    }
    ASSERT_TRUE(actionTop.has_value()) << "eight lines are more than the area holds";
    EXPECT_EQ(sheet->conditionsArea()->height(), RuleEditor::conditionsHeight);
    ConditionRow* first = sheet->conditionRows().first();
    // The view has followed the newest line to the bottom, which pushes the first of the eight out
    // of sight.
    EXPECT_FALSE(shownInFull(first));
    // Every time the wait asks, this turns the wheel one more notch and then looks, so the waiting
    // itself does the scrolling.
    const auto wheelTo = [&sheet](QWidget* row) {
        scrollUp(*sheet);
        return shownInFull(row);
    };
    VOREL_WAIT_UNTIL(wheelTo(first));
    auto* megabytes = first->findChild<QLineEdit*>(u"megabytes"_s);
    ASSERT_NE(megabytes, nullptr);
    QTest::mouseClick(megabytes, Qt::LeftButton);
    // A new size condition already holds a number, which the typed one has to replace and not
    // extend.
    megabytes->selectAll();
    QTest::keyClicks(megabytes, u"25"_s);
    QTest::keyClick(megabytes, Qt::Key_Return);
    EXPECT_EQ(sheet->rule().conditions.first().number, 25);

    const QUuid second = sheet->rule().conditions[1].id;
    QTest::mouseClick(sheet->conditionRows()[1]->removeButton(), Qt::LeftButton);
    ASSERT_EQ(sheet->rule().conditions.size(), 7);
    // Eight lines less one leaves seven, and index 1 now holds what was the third condition.
    EXPECT_NE(sheet->rule().conditions[1].id, second);
}

TEST_F(RuleEditorTest, AChosenFolderIsStoredInFullAndACancelledPanelChangesNothing)
{
    const QString chosen = QDir::homePath() + u"/Inbox"_s;
    std::optional<QString> answer = chosen;
    // Stands in for the folder panel, so no dialog opens. It reads `answer` at the time of the
    // call: a path means a folder was chosen, and the empty optional set further down means the
    // panel was cancelled.
    OrganizePresenter::shared().chooseFolder = [&answer](QWidget*, const QString&, const QString&) { return answer; };
    auto sheet = editor(rule(u"Any"_s, Action::trash));
    QTest::mouseClick(sheet->sourceRow()->chooseButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->rule().sourcePath, chosen);
    // The home folder is shortened to “~” only for display; the rule keeps the full path.
    EXPECT_EQ(sheet->sourceRow()->pathLabel()->toolTip(), u"~/Inbox"_s);
    answer.reset();
    QTest::mouseClick(sheet->sourceRow()->chooseButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->rule().sourcePath, chosen);
}

TEST_F(RuleEditorTest, ThePreviewFromTheEditorHasNoRunButton)
{
    file(u"a.txt"_s);
    auto sheet = editor(rule(u"All"_s, Action::trash));
    QTest::mouseClick(sheet->previewButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet->previewing());
    EXPECT_EQ(sheet->preview()->runButton(), nullptr);
    EXPECT_EQ(sheet->preview()->list()->topLevelItemCount(), 1);
    // Escape goes to the preview and must end there. Had it reached the editor as well, `cancels`
    // would be 1 and the user would lose the edit by closing a preview.
    QTest::keyClick(sheet->preview(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->previewing());
    EXPECT_EQ(cancels, 0);
}

TEST_F(RuleEditorTest, TheEditorAndItsPreviewKeepTheirWidthsWithEveryControlInside)
{
    file(u"a.txt"_s);
    // Lying within the dialog's rectangle is not enough, since a layout can also squeeze a button
    // to make it fit; the width must be at least what the button asks for.
    const auto inside = [](QWidget* widget, QWidget* dialog) {
        return widget->isVisible() && dialog->rect().contains(QRect(widget->mapTo(dialog, QPoint()), widget->size()))
               && widget->width() >= widget->sizeHint().width();
    };
    struct Case {
        const char* what;
        QString name;
        bool intoItself; // a long problem text in the footer
    };
    const Case cases[] = {
        {"a good rule", u"Tidy"_s, false},
        {"a long name and a problem",
         u"A rule whose name is long enough to run past the width of the preview of what it would do"_s, true},
    };
    for (const Case& c : cases) {
        OrganizeRule edited = rule(c.name, Action::move);
        // Moving into the watched folder itself brings up the longest message of the footer, which
        // shares the sheet with the buttons.
        edited.destinationPath = c.intoItself ? edited.sourcePath : folder(u"Out"_s);
        auto sheet = editor(edited);
        QApplication::processEvents();
        EXPECT_EQ(sheet->width(), 560) << c.what;
        auto* addCondition = sheet->findChild<QToolButton*>(u"addCondition"_s);
        ASSERT_NE(addCondition, nullptr);
        EXPECT_TRUE(inside(addCondition, sheet.get())) << c.what;
        EXPECT_TRUE(inside(sheet->saveButton(), sheet.get())) << c.what;
    }
    // The preview's heading holds the whole name.
    auto sheet = editor(rule(cases[1].name, Action::trash));
    QTest::mouseClick(sheet->previewButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet->previewing());
    QApplication::processEvents();
    EXPECT_EQ(sheet->preview()->width(), 600);
}

TEST_F(RuleEditorTest, AChosenActionReplacesAnActionWordThisVersionDoesNotKnow)
{
    OrganizeRule edited = rule(u"Later"_s, Action::move);
    edited.destinationPath = folder(u"Out"_s);
    // An action word the program cannot interpret is carried along next to the action. Saving
    // without touching the picker has to keep it, and only a deliberate choice of another action
    // clears it.
    edited.unknownAction = u"archive"_s;
    auto sheet = editor(edited);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.last().unknownAction, u"archive"_s);
    pickAction(*sheet, Action::trash);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.last().action, Action::trash);
    EXPECT_EQ(saved.last().unknownAction, std::nullopt);
}

} // namespace
