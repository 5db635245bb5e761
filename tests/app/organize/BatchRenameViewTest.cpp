/*
 * Clicks and types into a real batch rename sheet over small files in a scratch folder, then reads
 * the preview list, summary line and Rename button back. The fixture writes the files, builds the
 * sheet and records its two callbacks in applied_ and cancels_. Those callbacks only record, so
 * accepting the sheet renames nothing on disk and a test can compare what was handed over with
 * what was previewed. Mode changes go through the same buttons a user clicks, so the wiring
 * between picker, fields and preview is exercised too.
 */
#include "app/organize/BatchRenameView.h"

#include "app/organize/CaseStylePicker.h"
#include "app/organize/FormatStepper.h"
#include "app/organize/SegmentedPicker.h"

#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The callbacks given to the sheet capture this fixture. The tests keep the sheet in a local, so
// it is destroyed before the members it writes to.
class BatchRenameViewTest : public ::testing::Test {
protected:
    // canonicalPath() is empty for a folder that does not exist, and file() would then write
    // directly under "/". The scratch folder therefore has to exist by this point.
    void SetUp() override { root_ = QDir(TestHome::makeScratchFolder(u"batch"_s)).canonicalPath(); }

    // Writes the file before returning its URL, so it can also be called for the side effect
    // alone, to put a file on disk that is not in the batch.
    QUrl file(const QString& name) const
    {
        TestFiles::writeFile(QFile::encodeName(root_ + u'/' + name), "x");
        return QUrl::fromLocalFile(root_ + u'/' + name);
    }

    // A sheet over the files, shown, counting what it hands back.
    std::unique_ptr<BatchRenameView> sheet(const QStringList& names)
    {
        QList<QUrl> items;
        for (const QString& name : names)
            items.append(file(name));
        auto view = std::make_unique<BatchRenameView>(
            items, [this](const QList<RenamePreview>& previews) { applied_.append(previews); },
            [this] { ++cancels_; });
        // Shown before use because the tests send it mouse and key events and measure its rows,
        // which needs a laid-out, visible widget.
        view->show();
        return view;
    }

    // Rows come out in list order, which the tests expect to be the order the files were passed
    // in. Column 0 is the current name, 2 the new name and 3 the status.
    static QStringList column(const BatchRenameView& view, int column)
    {
        QStringList out;
        for (int i = 0; i < view.previewList()->topLevelItemCount(); ++i)
            out.append(view.previewList()->topLevelItem(i)->text(column));
        return out;
    }
    // An item with no brush of its own yields a default QBrush, whose colour is black. Tests
    // therefore compare rows with each other instead of naming a colour.
    static QColor newNameColour(const BatchRenameView& view, int row)
    {
        return view.previewList()->topLevelItem(row)->foreground(2).color();
    }
    // Relies on the picker's button ids being the integer values of Mode; reordering one without
    // the other makes this click the wrong mode.
    static void pick(BatchRenameView& view, BatchRenameView::Mode mode)
    {
        QTest::mouseClick(view.modePicker()->button(int(mode)), Qt::LeftButton);
    }

    QString root_;
    // One entry per accepted sheet, each holding the whole preview list, so the outer size counts
    // how often Rename went through.
    QList<QList<RenamePreview>> applied_;
    int cancels_ = 0;
};

TEST_F(BatchRenameViewTest, OpensOnReplaceWithNothingToDo)
{
    auto view = sheet({u"a.txt"_s, u"b.txt"_s, u"c.txt"_s});
    EXPECT_EQ(view->titleLabel()->text(), u"Rename 3 items"_s);
    EXPECT_EQ(view->mode(), BatchRenameView::Mode::replace);
    EXPECT_TRUE(view->modePicker()->button(0)->isChecked());
    EXPECT_EQ(column(*view, 0), (QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}));
    EXPECT_EQ(column(*view, 2), column(*view, 0));
    EXPECT_EQ(column(*view, 3), QStringList(3, u"No change"_s));
    EXPECT_EQ(view->summaryLabel()->text(), u"0 items will be renamed"_s);
    EXPECT_FALSE(view->renameButton()->isEnabled());

    // Return does nothing while Rename is off; Escape always cancels.
    QTest::keyClick(view->findField(), Qt::Key_Return);
    EXPECT_TRUE(applied_.isEmpty());
    QTest::keyClick(view->findField(), Qt::Key_Escape);
    EXPECT_EQ(cancels_, 1);
}

TEST_F(BatchRenameViewTest, EveryModeKeepsItsOwnFieldsAndPreviewsAsTyped)
{
    auto view = sheet({u"b.jpg"_s, u"a.png"_s, u"notes"_s});
    pick(*view, BatchRenameView::Mode::number);
    // Numbers follow list order, not name order: b.jpg comes first and gets 001. Extensions stay,
    // and "notes", which has none, becomes a bare 003.
    EXPECT_EQ(column(*view, 2), (QStringList{u"001.jpg"_s, u"002.png"_s, u"003"_s}));

    pick(*view, BatchRenameView::Mode::replace);
    QTest::keyClicks(view->findField(), u"a"_s);
    QTest::keyClicks(view->replacementField(), u"Z"_s);
    // Kept to compare after a detour through the affix mode, which must neither clear the replace
    // fields nor leave its suffix in the preview.
    const QStringList replaced = column(*view, 2);
    EXPECT_EQ(replaced, (QStringList{u"b.jpg"_s, u"Z.png"_s, u"notes"_s}));
    pick(*view, BatchRenameView::Mode::affix);
    QTest::keyClicks(view->suffixField(), u"-old"_s);
    EXPECT_EQ(column(*view, 2), (QStringList{u"b-old.jpg"_s, u"a-old.png"_s, u"notes-old"_s}));
    pick(*view, BatchRenameView::Mode::replace);
    EXPECT_EQ(view->findField()->text(), u"a"_s);
    EXPECT_EQ(column(*view, 2), replaced);
    // Two of three keep their names: the short summary with one.
    EXPECT_EQ(view->summaryLabel()->text(), u"1 items will be renamed"_s);

    pick(*view, BatchRenameView::Mode::changeCase);
    // A radio button reacts only on its circle and label, so a click in the centre of a wide one
    // could miss.
    QTest::mouseClick(view->casePicker()->button(RenameRule::CaseStyle::upper), Qt::LeftButton, {}, QPoint(6, 8)); // on the circle
    EXPECT_EQ(column(*view, 2), (QStringList{u"B.jpg"_s, u"A.png"_s, u"NOTES"_s}));
    EXPECT_EQ(view->rule(), RenameRule{RenameRule::CaseStyle::upper});
}

TEST_F(BatchRenameViewTest, ProblemsAreRedAndCountedButStillHandedOver)
{
    auto view = sheet({u"one.txt"_s, u"two.txt"_s, u"three.txt"_s});
    // Created after the sheet and never added to it, so it is a clash with the folder and not with
    // another row.
    file(u"taken-one.txt"_s);
    // Every name becomes "same", and the first one is taken outside the batch.
    QTest::mouseClick(view->regexToggle(), Qt::LeftButton);
    // A lone "(" is an unclosed group. The pattern cannot compile, so all three rows are marked
    // and keep their old names.
    QTest::keyClicks(view->findField(), u"("_s);
    EXPECT_EQ(column(*view, 3), QStringList(3, u"Invalid name"_s));
    EXPECT_EQ(column(*view, 2), column(*view, 0));
    EXPECT_EQ(view->summaryLabel()->text(), u"0 items will be renamed · 3 skipped because of problems"_s);
    EXPECT_FALSE(view->renameButton()->isEnabled());
    // Sampled from a row known to have a problem; the later checks need no fixed colour value.
    const QColor red = newNameColour(*view, 0);

    // keyClicks() adds to what the field holds, so the broken pattern has to go first.
    view->findField()->clear();
    QTest::keyClicks(view->findField(), u"^t.*"_s);
    QTest::keyClicks(view->replacementField(), u"x"_s);
    // The pattern sees the name without its extension: "^t.*" turns "two" into "x" and the result
    // is x.txt. Matched against the full name it would have swallowed ".txt".
    EXPECT_EQ(column(*view, 2), (QStringList{u"one.txt"_s, u"x.txt"_s, u"x.txt"_s}));
    // Both rows of a clash are marked, not just the later one.
    EXPECT_EQ(column(*view, 3), (QStringList{u"No change"_s, u"Duplicate"_s, u"Duplicate"_s}));
    EXPECT_EQ(newNameColour(*view, 1), red);
    EXPECT_NE(newNameColour(*view, 0), red);

    view->replacementField()->setText(u"taken-one"_s);
    view->findField()->setText(u"^one"_s);
    EXPECT_EQ(column(*view, 3), (QStringList{u"Already exists"_s, u"No change"_s, u"No change"_s}));
    view->findField()->setText(u"^t"_s);
    view->replacementField()->setText(u"T"_s);
    EXPECT_EQ(view->summaryLabel()->text(), u"2 items will be renamed"_s);
    ASSERT_TRUE(view->renameButton()->isEnabled());
    QTest::keyClick(view->findField(), Qt::Key_Return);
    ASSERT_EQ(applied_.size(), 1);
    // The whole preview list is handed over, including the unchanged one.txt: three entries
    // although the summary counts two.
    EXPECT_EQ(applied_.first(), view->previews());
    EXPECT_EQ(applied_.first().size(), 3);
}

TEST_F(BatchRenameViewTest, SteppersStopAtTheirEnds)
{
    auto view = sheet({u"a.txt"_s, u"b.txt"_s});
    pick(*view, BatchRenameView::Mode::number);
    struct Case {
        FormatStepper* stepper = nullptr;
        int minimum = 0;
        int maximum = 0;
        QString shownAtMinimum{};
    };
    for (const Case& c : {Case{view->startStepper(), 0, 999999, u"Start at 0"_s},
                          Case{view->digitsStepper(), 1, 8, u"1 digits"_s}}) {
        c.stepper->setValue(c.minimum);
        // One step past the end must leave the value where it is, neither wrapping round nor going
        // below the minimum.
        QTest::keyClick(c.stepper, Qt::Key_Down);
        EXPECT_EQ(c.stepper->value(), c.minimum);
        EXPECT_EQ(c.stepper->text(), c.shownAtMinimum);
        c.stepper->setValue(c.maximum);
        QTest::keyClick(c.stepper, Qt::Key_Up);
        EXPECT_EQ(c.stepper->value(), c.maximum);
    }
    // The loop leaves the start at 999999 and the digits at 8. The second file gets 1000000,
    // padded to 01000000, so the stepper's maximum limits the start and not the numbers counted
    // from it.
    EXPECT_EQ(column(*view, 2), (QStringList{u"00999999.txt"_s, u"01000000.txt"_s}));
}

// A name is drawn whole: the marks above a capital (the dots of "Ü") are
// not cut off by the row, so "Überblick" never reads as "Uberblick". The
// ink of each name in the list is as tall as the name drawn with room to spare.
TEST_F(BatchRenameViewTest, MarksAboveCapitalsAreDrawn)
{
    // The same letter in two encodings: one precomposed code point, then a plain U followed by a
    // combining diaeresis. Comparing column 0 with these strings also checks that neither form is
    // normalised on the way.
    const QStringList names{u"\u00DCberblick.txt"_s, u"U\u0308bersicht.txt"_s};
    auto view = sheet(names);
    view->resize(620, 460);
    QTreeWidget* list = view->previewList();
    EXPECT_EQ(column(*view, 0), names);
    // The rows of pixels between the topmost and the lowest that hold ink.
    const auto inkHeight = [](const QImage& image) {
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 160) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                    break;
                }
        // Both ends count, so ink from row 5 to row 14 is 10 high. An image without ink gives 0.
        return top < 0 ? 0 : bottom - top + 1;
    };
    for (int row = 0; row < names.size(); ++row) {
        SCOPED_TRACE(row);
        QRect cell = list->visualItemRect(list->topLevelItem(row));
        // visualItemRect() spans all columns; cutting it to the first keeps the ink of the other
        // columns out of the measurement.
        cell.setWidth(list->header()->sectionSize(0));
        const QImage drawn = list->viewport()->grab(cell).toImage();
        const QFontMetrics metrics(list->font());
        // Three line heights tall with the baseline at two: for a height of 17 that is 51 pixels
        // with the baseline at 34, leaving more than enough room above the marks.
        QImage free(cell.width(), 3 * metrics.height(), QImage::Format_RGB32);
        free.fill(Qt::white);
        QPainter painter(&free);
        painter.setFont(list->font());
        painter.setPen(Qt::black);
        painter.drawText(4, 2 * metrics.height(), names[row]);
        painter.end();
        EXPECT_EQ(inkHeight(drawn), inkHeight(free));
    }
}

} // namespace
