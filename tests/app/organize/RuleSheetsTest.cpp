// The condition lines, the rename fields, the rule preview and the
// automatic-start question, driven with keys and clicks.
#include "OrganizeTestFiles.h"

#include "app/activity/UndoConfirmation.h"
#include "app/organize/AutomaticStart.h"
#include "app/organize/BatchRenameView.h"
#include "app/organize/CaseStylePicker.h"
#include "app/organize/ConditionRow.h"
#include "app/organize/FormatStepper.h"
#include "app/organize/OrganizeTone.h"
#include "app/organize/RenameRuleFields.h"
#include "app/organize/RulePreview.h"
#include "app/organize/SegmentedPicker.h"

#include "tests/support/QtPrinters.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <tuple>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace OrganizeTestFiles;

namespace {

using Field = RuleCondition::Field;

// Drives the smaller sheets and lines of the rule screens one at a time, without the editor around
// them. Each widget is built with callbacks that write into the fixture or into locals of the
// test, and the tests compare what arrives there with what the widget shows. The rule preview is
// filled from the fixture's service, working on files the test has created, so its counts and
// targets come from real matches.
class RuleSheetsTest : public OrganizeFixture {
protected:
    // A shown condition line whose changes land in `stored`.
    std::unique_ptr<ConditionRow> line(const RuleCondition& condition)
    {
        // Filled here as well as in the callback, because a line that has not been edited has
        // reported nothing yet. All lines of a test share `stored`, so after a second call it
        // describes the newer one until an older line is changed.
        stored = condition;
        auto row = std::make_unique<ConditionRow>(
            condition, [this](const RuleCondition& changed) { stored = changed; }, [this] { ++deletions; });
        row->show();
        return row;
    }
    // Steps by the value behind each entry and not by its position, so it relies on the entries
    // being in ascending order of their field numbers. In another order it could stop at the wrong
    // entry or never stop.
    static void pickField(ConditionRow& row, Field field)
    {
        QComboBox* picker = row.fieldPicker();
        picker->setFocus();
        while (picker->currentData().toInt() < int(field))
            QTest::keyClick(picker, Qt::Key_Down);
        while (picker->currentData().toInt() > int(field))
            QTest::keyClick(picker, Qt::Key_Up);
    }

    RuleCondition stored;
    // Counts presses of the remove button from every line of the test. The line itself stays;
    // taking it away is up to whoever owns it.
    int deletions = 0;
};

// A number or text that makes sense for one field may be nonsense for the next, so a switch of
// field starts from the new field's default. The id has to stay, as it is what identifies the
// condition within its rule.
TEST_F(RuleSheetsTest, AFieldSwitchKeepsTheIdAndTakesTheNewFieldsDefaults)
{
    const RuleCondition larger = ConditionRow::newCondition(Field::largerThan);
    EXPECT_EQ(larger.number, 100);
    auto row = line(larger);
    pickField(*row, Field::smallerThan);
    EXPECT_EQ(stored.field, Field::smallerThan);
    // The 100 megabytes of “larger than” are not carried over: “smaller than” starts at its own 1.
    EXPECT_EQ(stored.number, 1);
    EXPECT_EQ(stored.id, larger.id);
    pickField(*row, Field::largerThan);
    // Going back does not bring an old value back, it takes the default again.
    EXPECT_EQ(stored.number, 100);

    // Text does not cross over either.
    auto named = line(RuleCondition::make(Field::nameContains, u"invoice"_s, 0));
    pickField(*named, Field::hasTag);
    EXPECT_EQ(stored.field, Field::hasTag);
    EXPECT_TRUE(stored.text.isEmpty());

    struct Case {
        Field field = Field::extensions;
        QString text{};
        qint64 number = 0;
    };
    // Kind starts on a real choice and the two age fields on 7 days, so they can be used as they
    // are. Extensions start empty and have to be filled in.
    for (const Case& c : {Case{Field::kind, u"image"_s, 0}, Case{Field::modifiedOlderThan, {}, 7},
                          Case{Field::addedOlderThan, {}, 7}, Case{Field::extensions, {}, 0}}) {
        const RuleCondition made = ConditionRow::newCondition(c.field);
        EXPECT_EQ(made.text, c.text);
        EXPECT_EQ(made.number, c.number);
    }
    auto kind = line(ConditionRow::newCondition(Field::kind));
    // The condition stores “image”, while the picker shows the user “Images”.
    EXPECT_EQ(qobject_cast<QComboBox*>(kind->valueInput())->currentText(), u"Images"_s);

    // `row` is the first line made above. It still works with two others alive, because each has
    // callbacks of its own.
    QTest::mouseClick(row->removeButton(), Qt::LeftButton);
    EXPECT_EQ(deletions, 1);
}

// Red marks only a pattern that cannot be compiled. An empty one is incomplete, which is a
// different matter, and keeps the normal colour.
TEST_F(RuleSheetsTest, APatternThatDoesNotCompileIsRed)
{
    auto row = line(ConditionRow::newCondition(Field::nameMatches));
    auto* field = qobject_cast<QLineEdit*>(row->valueInput());
    ASSERT_NE(field, nullptr);
    const QColor red = OrganizeTone::color(PaletteColor::Role::red);
    EXPECT_NE(field->palette().color(QPalette::Text), red);
    // An opened group that is never closed does not compile. The text is stored all the same, so
    // the rule always matches what the field shows.
    QTest::keyClicks(field, u"("_s);
    EXPECT_EQ(stored.text, u"("_s);
    EXPECT_EQ(field->palette().color(QPalette::Text), red);
    // These keys are added to the bracket already there and give “(a)”, which compiles.
    QTest::keyClicks(field, u"a)"_s);
    EXPECT_NE(field->palette().color(QPalette::Text), red);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_TRUE(stored.text.isEmpty());
    EXPECT_NE(field->palette().color(QPalette::Text), red);
    // The field is no longer red, yet the condition is not valid: the colour alone must not be
    // taken as a sign that a condition is complete.
    EXPECT_FALSE(stored.isValid());
}

TEST_F(RuleSheetsTest, TheMegabyteFieldTakesNumbersOnlyAndTheDaysStepperStops)
{
    auto row = line(ConditionRow::newCondition(Field::largerThan));
    auto* megabytes = row->findChild<QLineEdit*>(u"megabytes"_s);
    ASSERT_NE(megabytes, nullptr);
    megabytes->selectAll();
    // Letters typed over the selected number must not wipe it out: after Return both the field and
    // the condition still have the default 100.
    QTest::keyClicks(megabytes, u"abc"_s);
    QTest::keyClick(megabytes, Qt::Key_Return);
    EXPECT_EQ(stored.number, 100);
    EXPECT_EQ(megabytes->text(), u"100"_s);
    megabytes->selectAll();
    QTest::keyClicks(megabytes, u"250"_s);
    QTest::keyClick(megabytes, Qt::Key_Return);
    EXPECT_EQ(stored.number, 250);

    auto days = line(ConditionRow::newCondition(Field::modifiedOlderThan));
    auto* stepper = qobject_cast<FormatStepper*>(days->valueInput());
    ASSERT_NE(stepper, nullptr);
    EXPECT_EQ(stepper->text(), u"7 days"_s);
    // Each start lies one step from a limit and the key is pressed twice, so the second press has
    // to be ignored. From 2 the value goes to 1 and stays; from 3649 it goes to 3650 and stays.
    for (const auto& [start, key, end] : {std::tuple{2, Qt::Key_Down, 1}, std::tuple{3649, Qt::Key_Up, 3650}}) {
        stepper->setValue(start);
        QTest::keyClick(stepper, key);
        QTest::keyClick(stepper, key);
        EXPECT_EQ(stored.number, end);
    }
}

// The callback gets the complete rename rule after each change, never a single part, so the owner
// can replace its own copy with it.
TEST_F(RuleSheetsTest, RenameFieldsWriteTheWholeRuleAndAModeStartsFromItsDefault)
{
    std::optional<RenameRule> written;
    RenameRuleFields fields(RenameRule{RenameRule::Affix{}}, [&](const RenameRule& rule) { written = rule; });
    fields.show();
    EXPECT_EQ(fields.modePicker()->current(), int(RenameRuleFields::Mode::affix));
    // Building and showing the fields must not call back. Otherwise merely opening them would
    // count as an edit.
    EXPECT_FALSE(written);
    QTest::keyClicks(fields.prefixField(), u"x"_s);
    EXPECT_EQ(written, (RenameRule{RenameRule::Affix{u"x"_s, QString()}}));

    QTest::mouseClick(fields.modePicker()->button(int(RenameRuleFields::Mode::number)), Qt::LeftButton);
    // Picking a mode writes that mode's default at once, before any of its fields is touched: no
    // text, a start of 1 and 3 digits.
    EXPECT_EQ(written, (RenameRule{RenameRule::Number{QString(), 1, 3}}));
    fields.startStepper()->setValue(5);
    EXPECT_EQ(written, (RenameRule{RenameRule::Number{QString(), 5, 3}}));
    QTest::mouseClick(fields.modePicker()->button(int(RenameRuleFields::Mode::replace)), Qt::LeftButton);
    EXPECT_EQ(written, (RenameRule{RenameRule::Replace{}}));
    QTest::mouseClick(fields.modePicker()->button(int(RenameRuleFields::Mode::number)), Qt::LeftButton);
    // The start was 5 before the detour through the replace mode. Coming back sets the mode to its
    // default, so it is 1 again.
    EXPECT_EQ(fields.startStepper()->value(), 1);
    EXPECT_EQ(fields.digitsStepper()->value(), 3);
    EXPECT_EQ(fields.prefixField()->text(), u"x"_s); // another mode's field, not shown

    QTest::mouseClick(fields.modePicker()->button(int(RenameRuleFields::Mode::changeCase)), Qt::LeftButton);
    // The case mode has no empty state; lower case is chosen as soon as the mode is picked.
    EXPECT_EQ(written, RenameRule{RenameRule::CaseStyle::lower});
    QTest::mouseClick(fields.casePicker()->button(RenameRule::CaseStyle::title), Qt::LeftButton, {}, QPoint(6, 8)); // on the circle
    EXPECT_EQ(written, RenameRule{RenameRule::CaseStyle::title});
}

TEST_F(RuleSheetsTest, ThePreviewListsTargetsAndOffersARunOnlyWhenGiven)
{
    const QString destination = folder(u"Sorted"_s);
    // A name of 124 characters with its extension, far wider than a column, which the check of the
    // column width below depends on.
    const QString longName = QString(120, u'n') + u".pdf"_s;
    file(u"a.pdf"_s);
    file(longName);
    OrganizeRule moving = rule(u"PDFs"_s, OrganizeRule::Action::move,
                               {RuleCondition::make(Field::extensions, u"pdf"_s, 0)});
    moving.destinationPath = destination;
    const RuleMatch match = service->preview(moving);
    ASSERT_EQ(match.items.size(), 2);

    int runs = 0, closes = 0;
    // With a run callback the preview has a run button, and Return on the sheet presses it; with
    // an empty one, as further down, the button does not exist.
    RulePreview listed(moving, match, *service, [&] { ++runs; }, [&] { ++closes; });
    listed.show();
    EXPECT_EQ(listed.heading()->text(), u"“PDFs” would act on 2 items"_s);
    ASSERT_EQ(listed.list()->topLevelItemCount(), 2);
    EXPECT_EQ(listed.list()->topLevelItem(0)->text(2), service->destinationText(match.items[0], moving));
    // The target column keeps its fixed width however long the names in it are.
    EXPECT_EQ(listed.list()->header()->sectionSize(2), RulePreview::targetWidth);
    EXPECT_EQ(listed.list()->iconSize(), QSize(16, 16));
    EXPECT_EQ(listed.claimedNote(), nullptr);
    ASSERT_NE(listed.runButton(), nullptr);
    QTest::keyClick(&listed, Qt::Key_Return);
    EXPECT_EQ(runs, 1);
    QTest::keyClick(&listed, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);

    // From the editor: no run; all taken by a rule above: 0 items and the note.
    service->save(moving);
    // Same folder and same condition as the saved rule, which comes first and so claims both
    // files. The copy needs an id of its own, or it would be taken for the saved rule and not for
    // one below it.
    OrganizeRule below = moving;
    below.id = QUuid::createUuid();
    below.name = u"Below"_s;
    RulePreview fromEditor(below, service->preview(below), *service, {}, [&] { ++closes; });
    fromEditor.show();
    EXPECT_EQ(fromEditor.runButton(), nullptr);
    EXPECT_EQ(fromEditor.heading()->text(), u"“Below” would act on 0 items"_s);
    ASSERT_NE(fromEditor.claimedNote(), nullptr);
    // The “2” is the pair of files created above: they match this rule too, but are counted as
    // taken and not among the items of the heading.
    EXPECT_EQ(fromEditor.claimedNote()->text(),
              u"2 more files match, but a rule above this one on the same folder takes them."_s);

    RulePreview empty(below, RuleMatch{}, *service, [&] { ++runs; }, [&] { ++closes; });
    empty.show();
    // A run callback was given, so the button exists, but with nothing to act on it is disabled
    // and Return must not run anything; `runs` stays at the 1 from the first preview.
    EXPECT_FALSE(empty.runButton()->isEnabled());
    QTest::keyClick(&empty, Qt::Key_Return);
    EXPECT_EQ(runs, 1);
}

// A long rule name never runs past the right edge of a sheet's heading: it
// is shortened in the middle, and the heading's tooltip tells it whole.
TEST_F(RuleSheetsTest, ALongRuleNameIsShortenedInTheHeadingsThatNameIt)
{
    file(u"a.pdf"_s);
    // Two names of nearly the same length, 159 and 158 characters, that break differently. This
    // one has no spaces, so wrapping at words cannot make it fit; the other can wrap at its spaces
    // and would grow in height instead.
    const QString unbroken = u"Quarterly-invoices-from-every-supplier-"_s.repeated(4) + u"end"_s;
    const QString spaced = u"Move every invoice and receipt "_s.repeated(5) + u"end"_s;
    // The label belongs to the sheet, so the two travel together: the pointer is good only as long
    // as the sheet is kept.
    struct Heading {
        std::unique_ptr<QDialog> sheet;
        QLabel* label = nullptr;
    };
    struct Place {
        const char* name;
        std::function<Heading(const QString& ruleName)> open;
    };
    const Place places[] = {
        {"rule preview",
         [&](const QString& ruleName) {
             const OrganizeRule named = rule(ruleName, OrganizeRule::Action::trash,
                                             {RuleCondition::make(Field::extensions, u"pdf"_s, 0)});
             auto preview = std::make_unique<RulePreview>(named, service->preview(named), *service, [] {}, [] {});
             // Fetched before the sheet is moved into the result, as `preview` is null after that.
             // Moving the pointer does not move the dialog, so the label stays valid.
             QLabel* label = preview->heading();
             return Heading{std::move(preview), label};
         }},
        {"undo question",
         [&](const QString& ruleName) {
             // Only the rule name matters here; the run has no steps to undo.
             const ActivityRecord run(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), ActivityRecord::Origin::rule,
                                      QUuid::createUuid(), ruleName, ActivityRecord::Trigger::manual, {}, 0, {},
                                      std::nullopt, false);
             auto question = std::make_unique<UndoConfirmation>(
                 run, QList<ActivityUndoStep>{}, [](const QList<ActivityUndoStep>&) {}, [] {});
             // The label is looked up by its object name. A changed name gives null, which the
             // check before use turns into a clear failure.
             QLabel* label = question->findChild<QLabel*>(u"title"_s);
             return Heading{std::move(question), label};
         }},
    };
    for (const Place& place : places) {
        for (const QString& ruleName : {unbroken, spaced}) {
            SCOPED_TRACE(std::string(place.name) + ", " + ruleName.left(12).toStdString());
            Heading heading = place.open(ruleName);
            ASSERT_NE(heading.label, nullptr);
            heading.sheet->show();
            // How much of a name fits depends on the width the label really gets, so the sheet has
            // to be on screen before anything is measured.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(heading.sheet.get()));
            QLabel& label = *heading.label;
            // What the text needs, laid out as the label lays it out.
            const int room = label.contentsRect().width();
            // The height of 10000 is only ample space, so that the result tells how many lines the
            // text takes. The label's own alignment and wrapping are passed on, since a
            // measurement without them would describe another layout.
            const QRect needed = label.fontMetrics().boundingRect(
                QRect(0, 0, room, 10000), int(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0),
                label.text());
            // Wrapping does not break a long word, so such a word would make the needed width
            // larger than the room; this is what the unbroken name tests.
            EXPECT_LE(needed.width(), room) << label.text().toStdString();
            EXPECT_LE(label.mapTo(heading.sheet.get(), QPoint(room, 0)).x(), heading.sheet->width());
            EXPECT_LE(needed.height(), label.height()) << "every line shows";
            // The mark shows that the name was really shortened. Without this check, a sheet that
            // had simply grown wide enough would pass as well.
            EXPECT_TRUE(label.text().contains(u'…')) << label.text().toStdString();
            EXPECT_TRUE(label.toolTip().contains(u"“"_s + ruleName + u"”"_s)) << label.toolTip().toStdString();
        }
    }
}

TEST_F(RuleSheetsTest, TheAutomaticStartQuestionAnswersWithEachKey)
{
    const OrganizeRule automatic = rule(u"Screens"_s, OrganizeRule::Action::trash);
    QList<AutomaticStart::Choice> choices;
    // The count is handed in and not taken from the folder, which has no files in this test. It
    // has to appear in both the question and the button.
    AutomaticStart sheet(automatic, 5, [&](AutomaticStart::Choice choice) { choices.append(choice); });
    sheet.show();
    EXPECT_EQ(sheet.heading()->text(), u"“Screens” will run by itself"_s);
    EXPECT_EQ(sheet.question()->text(),
              u"5 files in the folder already match. Tidy them now too, or only files that arrive from now on?"_s);
    EXPECT_EQ(sheet.includeExistingButton()->text(), u"Tidy 5 Files Now Too"_s);
    // Three answers are taken from one sheet in a row, and the order of the expected list is the
    // order of these lines: Return tidies the existing files too, Escape cancels, and the button
    // takes only new ones.
    QTest::keyClick(&sheet, Qt::Key_Return);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    QTest::mouseClick(sheet.newOnlyButton(), Qt::LeftButton);
    EXPECT_EQ(choices, (QList<AutomaticStart::Choice>{AutomaticStart::Choice::includeExisting,
                                                       AutomaticStart::Choice::cancel,
                                                       AutomaticStart::Choice::newOnly}));
}

// A line break in a name shows as its mark in the lists a rename and its
// undo show, so that nothing after the break is lost; tooltips keep it whole.
TEST_F(RuleSheetsTest, ALineBreakInANameShowsItsMarkInTheRenameListsAndTheUndoQuestion)
{
    const QString name = u"nl\nname.pdf"_s;
    const QString path = file(name);
    file(u"other.pdf"_s);
    // What one row shows and what its tooltip tells, each joined into a single string so that the
    // three places can be compared in the same way.
    struct Shown {
        QString text;
        QString toolTip;
    };
    struct Place {
        const char* name;
        std::function<Shown()> shown;
        QString text;
    };
    const QList<Place> places{
        {"batch rename preview",
         [&] {
             // No rename has been set up, so old and new name are the same, and the mark is
             // expected on both sides of the arrow. Row 0 is the first of the two files given.
             BatchRenameView sheet({QUrl::fromLocalFile(path), QUrl::fromLocalFile(source + u"/other.pdf"_s)},
                                   [](const QList<RenamePreview>&) {}, [] {});
             sheet.show();
             const QTreeWidgetItem* row = sheet.previewList()->topLevelItem(0);
             return Shown{row->text(0) + u" → "_s + row->text(2), row->toolTip(0) + u" → "_s + row->toolTip(2)};
         },
         u"nl⏎name.pdf → nl⏎name.pdf"_s},
        {"rule preview",
         [&] {
             OrganizeRule renaming = rule(u"PDFs"_s, OrganizeRule::Action::rename,
                                          {RuleCondition::make(Field::extensions, u"pdf"_s, 0)});
             // The prefix changes the target, so the line break also has to be marked in a name
             // that the rule has made up and not just in one read from the disk.
             renaming.renameRule = RenameRule{RenameRule::Affix{u"x "_s, {}}};
             const RuleMatch match = service->preview(renaming);
             RulePreview preview(renaming, match, *service, {}, [] {});
             preview.show();
             const QTreeWidget* list = preview.list();
             // The order of the matches is not assumed: the row is found by its tooltip, which
             // holds the name with its real line break. The shown text could not be used, as it
             // has the mark instead.
             for (int i = 0; i < list->topLevelItemCount(); ++i)
                 if (list->topLevelItem(i)->toolTip(0) == name)
                     return Shown{list->topLevelItem(i)->text(0) + u" → "_s + list->topLevelItem(i)->text(2),
                                  list->topLevelItem(i)->toolTip(0) + u" → "_s + list->topLevelItem(i)->toolTip(2)};
             // Reached when no row has the name; the empty strings then fail the comparison below.
             return Shown{};
         },
         u"nl⏎name.pdf → x nl⏎name.pdf"_s},
        {"undo question",
         [&] {
             const ActivityRecord run(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), ActivityRecord::Origin::rule,
                                      QUuid::createUuid(), u"Tidy"_s, ActivityRecord::Trigger::manual, {}, 0, {},
                                      std::nullopt, false);
             // The step moves the file back to its old place under the home folder. The row shows
             // the name with the mark, and of the old place only the folder, with “~” for home.
             UndoConfirmation sheet(run, {ActivityUndoStep::moveBack(QUrl::fromLocalFile(path),
                                                                     QUrl::fromLocalFile(QDir::homePath() + u"/Docs/"_s + name))},
                                    [](const QList<ActivityUndoStep>&) {}, [] {});
             sheet.show();
             return Shown{sheet.list()->item(0)->text(), sheet.list()->item(0)->toolTip()};
         },
         u"Put back nl⏎name.pdf → ~/Docs"_s},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        const Shown shown = place.shown();
        EXPECT_EQ(shown.text, place.text);
        // The expected tooltip is made from the expected text by turning each mark back into a
        // line break, so “nl⏎name.pdf” has to appear there as two lines. Everything else in the
        // two must be the same.
        EXPECT_EQ(shown.toolTip, QString(place.text).replace(u"⏎"_s, u"\n"_s));
    }
}

} // namespace
