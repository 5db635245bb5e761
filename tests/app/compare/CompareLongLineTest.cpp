// A line longer than the compare editor shows: its start up to the bound
// with a mark that it goes on, and typing, a line break, a joined or removed
// line and a cut and paste around the bound, each saved and read back byte
// for byte, the part never shown included.
#include "app/compare/CompareEditorCoordinator.h"
#include "app/compare/CompareTextView.h"
#include "app/compare/TextCompareView.h"

#include "tests/support/TestFiles.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QLabel>
#include <QHelpEvent>
#include <QLocale>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Side = TextCompareModel::Side;

namespace {

// Minified records, `count` UTF-16 units of them.
QString longLineRecords(int count)
{
    QString text;
    for (int i = 0; text.size() < count; ++i)
        text += u"{\"id\":%1,\"name\":\"item\"},"_s.arg(i);
    text.truncate(count);
    return text;
}

// A key, or a text typed key by key.
struct LongLineKey {
    LongLineKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
        : key(key)
        , modifiers(modifiers)
    {
    }
    LongLineKey(const QString& text)
        : text(text)
    {
    }

    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text;
};

struct LongLineCase {
    const char* name;
    QString rest;            // the long line's part past the bound
    QList<LongLineKey> keys; // from the start of the long line, on the left
    QByteArray saved;        // the left file afterwards
};

// Equal bytes; otherwise where they first differ, with a little around it.
::testing::AssertionResult sameLongBytes(const QByteArray& actual, const QByteArray& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    const auto around = [at](const QByteArray& bytes) { return bytes.mid(std::max<qsizetype>(at - 20, 0), 40).toStdString(); };
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected, first apart at byte " << at << ": \"" << around(actual)
                                         << "\" where \"" << around(expected) << "\" was expected";
}

} // namespace

class CompareLongLineTest : public ::testing::Test {
protected:
    void SetUp() override { CompareEditorCoordinator::commitDelay = std::chrono::milliseconds(30); }
    void TearDown() override
    {
        delete view;
        CompareEditorCoordinator::commitDelay = std::chrono::milliseconds(600);
    }

    void openFiles(const QByteArray& left, const QByteArray& right)
    {
        folder = TestFiles::scratch("longline");
        TestFiles::writeFile(folder + "/a.json", left);
        TestFiles::writeFile(folder + "/b.json", right);
        const QUrl a = TestFiles::url(folder + "/a.json"), b = TestFiles::url(folder + "/b.json");
        model = new TextCompareModel(a, *TextDocument::load(a), b, *TextDocument::load(b));
        view = new TextCompareView(model);
        view->resize(1180, 720);
        view->show();
        QApplication::setActiveWindow(view);
        ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    }
    CompareTextView* side(Side which) const { return view->editor()->view(which); }
    QByteArray saved(const char* name) const { return TestFiles::readFile(QString::fromLocal8Bit(folder + '/' + name)); }

    QByteArray folder;
    TextCompareView* view = nullptr;
    TextCompareModel* model = nullptr;
};

TEST_F(CompareLongLineTest, ALongLineShowsItsStartAndEveryEditAroundTheBoundSavesTheWholeFile)
{
    const int limit = CompareEditorCoordinator::shownLineLimit;
    // The line's shown start ends just before a character of two UTF-16
    // halves. The rest, never shown, holds a lone CR and a zero-width space
    // besides; a pasted line keeps neither (the one shows as its picture,
    // the other is dropped as typed text), so the pasted rest has only a tab
    // and a character outside ASCII.
    const QString shown = longLineRecords(limit - 1);
    const QString plainRest = u"😀"_s + longLineRecords(30'000) + u"\té"_s + longLineRecords(10'000);
    const QString rest = plainRest + u"\r\u200B"_s + longLineRecords(100);
    const QByteArray head = "head\n", tail = "tail\n";
    const QByteArray start = shown.toUtf8();
    const auto file = [&](const QString& restPart, const QByteArray& middle) -> QByteArray {
        return head + start + middle + restPart.toUtf8() + '\n' + tail;
    };

    const Qt::Key home = Qt::Key_Home, end = Qt::Key_End;
    const QList<LongLineCase> cases{
        {"typedInTheShownPart", rest, {home, Qt::Key_Right, Qt::Key_Right, u"x"_s},
         head + start.left(2) + 'x' + start.mid(2) + rest.toUtf8() + '\n' + tail},
        {"typedAtTheBound", rest, {end, u"yz"_s}, file(rest, "yz")},
        {"aLineBreakAtTheBoundTakesTheRestAlong", rest, {end, Qt::Key_Return}, file(rest, "\n")},
        {"theNextLineJoinedAfterTheRest", rest, {end, Qt::Key_Delete}, head + start + rest.toUtf8() + tail},
        {"theWholeLineRemoved", rest, {home, {Qt::Key_Down, Qt::ShiftModifier}, Qt::Key_Delete}, head + tail},
        {"theWholeLineCutAndPastedBelow", plainRest,
         {home, {Qt::Key_Down, Qt::ShiftModifier}, {Qt::Key_X, Qt::ControlModifier}, end, Qt::Key_Return,
          {Qt::Key_V, Qt::ControlModifier}},
         head + tail + start + plainRest.toUtf8() + "\n\n"},
    };
    for (const LongLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        QString changedRest = c.rest;
        changedRest[20'000] = u'#';
        const QByteArray right = file(changedRest, {});
        openFiles(file(c.rest, {}), right);
        for (const Side which : {Side::left, Side::right}) {
            const QTextBlock row = side(which)->document()->findBlockByNumber(1);
            EXPECT_TRUE(row.text() == shown) << "only the start of the long line is shown, not " << row.length() - 1
                                             << " characters";
            EXPECT_EQ(side(which)->continuedAt(), QList<int>{row.position() + row.length() - 1});
        }
        CompareTextView* typed = side(Side::left);
        typed->setFocus();
        QTextCursor caret = typed->textCursor();
        caret.setPosition(typed->paragraphStart(1));
        typed->setTextCursor(caret);
        for (const LongLineKey& key : c.keys) {
            if (key.text.isEmpty())
                QTest::keyClick(typed, key.key, key.modifiers);
            else
                QTest::keyClicks(typed, key.text);
        }
        QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(model->hasUnsavedChanges());
        EXPECT_TRUE(sameLongBytes(saved("a.json"), c.saved));
        EXPECT_TRUE(sameLongBytes(saved("b.json"), right));
        delete view;
        view = nullptr;
    }
}

// What is typed into a long line's shown part stays shown once it reaches
// the model: the shown part grows with it, past the bound, the caret stays
// after what was typed, and the line still goes on after it. One file, typed
// into step by step.
TEST_F(CompareLongLineTest, WhatIsTypedIntoTheShownPartStaysShownWithTheCaretAfterIt)
{
    const int limit = CompareEditorCoordinator::shownLineLimit;
    const QString records = longLineRecords(limit + 30'000);
    const QString shown = records.first(limit), rest = records.sliced(limit);
    const auto file = [](const QString& line) -> QByteArray { return "head\n" + line.toUtf8() + "\ntail\n"; };
    openFiles(file(records), file(records));
    struct Step {
        const char* name;
        QList<LongLineKey> keys; // on the left, from where the caret stands
        QString shownAfter;      // the long line's shown part once the typing reached the model
        int caretColumn;
    };
    const QList<Step> steps{
        {"typed at the bound", {Qt::Key_End, u"yz"_s}, shown + u"yz"_s, limit + 2},
        {"typed at the bound again", {u"w"_s}, shown + u"yzw"_s, limit + 3},
        {"typed at the start", {Qt::Key_Home, u"x"_s}, u"x"_s + shown + u"yzw"_s, 1},
    };
    CompareTextView* typed = side(Side::left);
    typed->setFocus();
    QTextCursor caret = typed->textCursor();
    caret.setPosition(typed->paragraphStart(1));
    typed->setTextCursor(caret);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (const LongLineKey& key : step.keys) {
            if (key.text.isEmpty())
                QTest::keyClick(typed, key.key, key.modifiers);
            else
                QTest::keyClicks(typed, key.text);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->hasPendingEdit(); }, vorelWaitMilliseconds(5000)));
        const QTextBlock row = typed->document()->findBlockByNumber(1);
        EXPECT_TRUE(row.text() == step.shownAfter)
            << "shown: " << row.length() - 1 << " characters ending in \"" << row.text().right(5).toStdString() << '"';
        EXPECT_EQ(typed->continuedAt(), QList<int>{row.position() + row.length() - 1}) << "the line goes on";
        EXPECT_EQ(typed->textCursor().position(), row.position() + step.caretColumn) << "the caret after the typing";
    }
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(sameLongBytes(saved("a.json"), file(u"x"_s + shown + u"yzw"_s + rest)));
}

// Two long lines that differ only past what is shown are marked as changed;
// each side's tooltip on the line tells at which character they first differ.
TEST_F(CompareLongLineTest, LongLinesThatDifferPastTheBoundTellWhereInTheirTooltip)
{
    const int limit = CompareEditorCoordinator::shownLineLimit;
    const QString left = longLineRecords(limit + 30'000);
    QString right = left;
    const int apart = limit + 12'344; // characters alike
    right[apart] = u'#';
    openFiles("head\n" + left.toUtf8() + "\ntail\n", "head\n" + right.toUtf8() + "\ntail\n");
    const QString expected = u"The two lines first differ at character %1."_s.arg(QLocale().toString(apart + 1));
    EXPECT_EQ(CompareTextView::firstDifferenceText(apart), expected);
    // The text of the tooltip shown now; empty without one.
    const auto shownToolTip = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* tip = qobject_cast<QLabel*>(widget); tip && widget->inherits("QTipLabel") && tip->isVisible())
                return tip->text();
        return QString();
    };
    const auto hover = [](CompareTextView* text, int row) {
        const QPoint at(40, int(text->lineRect(row).value_or(QRectF()).center().y()));
        QHelpEvent help(QEvent::ToolTip, at, text->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(text->viewport(), &help);
    };
    for (const Side which : {Side::left, Side::right}) {
        SCOPED_TRACE(which == Side::left ? "left" : "right");
        // The line alike on both sides tells nothing.
        hover(side(which), 0);
        EXPECT_EQ(shownToolTip(), QString());
        hover(side(which), 1);
        EXPECT_EQ(shownToolTip(), expected);
        QToolTip::hideText();
        VOREL_WAIT_UNTIL(shownToolTip().isEmpty());
    }
}
