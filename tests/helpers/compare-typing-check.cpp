// The compare editor's typing around control pictures on a real X display.
// A CR or LF inside a line shows as its picture (␍, ␊), as a picture the
// file itself holds does. Each step opens a fresh compare window of two files
// the way the application does, types on one side with the keys, waits until
// the typing is handed over, saves both sides with Ctrl+S and reads both
// files back: the typed side holds its control characters and pictures as
// they were besides what was typed, and the other side is neither marked
// unsaved nor written. Started by a test under a private Xvfb on the xcb
// platform:
//   vorel-compare-typing-check <folder>
// Prints one line a step, "<step>=ok" or "<step>=<what went wrong>", then
// exits 0.
#include "tests/helpers/CompareWindowStep.h"

#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;
using Side = TextCompareModel::Side;

namespace {

// The bytes with their line breaks spelled out, for a message.
QString spelled(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    text.replace(u'\r', u"\\r"_s);
    text.replace(u'\n', u"\\n"_s);
    return u"“"_s + text + u"”"_s;
}

struct Case {
    QString name;
    QByteArray left;
    QByteArray right;
    Side typedIn;
    Qt::Key caretKey; // Home or End on the first row
    QString keys;     // typed one by one; "\b" is Backspace, "\r" Return
    QByteArray savedLeft;
    QByteArray savedRight;
};

const QList<Case>& cases()
{
    static const QList<Case> all{
        {u"picturesInTheText"_s, "a note: \u240A is LF, \u240D is CR\nend\n", "a note: \u240A is LF, \u240D is CR!\nend\n",
         Side::left, Qt::Key_End, u"x"_s, "a note: \u240A is LF, \u240D is CRx\nend\n", {}},
        {u"loneLineFeed"_s, "one\ntwo\r\nend\r\n", "one\u240Atwo\r\nend\r\n", Side::left, Qt::Key_End, u"x"_s,
         "one\ntwox\r\nend\r\n", {}},
        {u"loneCarriageReturnAfterTyping"_s, "p\rq\nend\n", "p\u240Dq\nend\n", Side::left, Qt::Key_Home, u"X"_s,
         "Xp\rq\nend\n", {}},
        {u"backspaceOverALoneLineFeed"_s, "ab\n\r\nend\r\n", "ab\u240A\r\nend\r\n", Side::left, Qt::Key_End,
         u"\b"_s, "ab\r\nend\r\n", {}},
        {u"aTypedPictureStaysAPicture"_s, "a\nb\r\nend\r\n", "a\u240Ab\r\nend\r\n", Side::left, Qt::Key_End,
         u"\u240D"_s, "a\nb\u240D\r\nend\r\n", {}},
        {u"aNewLineAfterALoneLineFeed"_s, "a\nb\r\nend\r\n", "a\u240Ab\r\nend\r\n", Side::left, Qt::Key_End,
         u"\rc"_s, "a\nb\r\nc\r\nend\r\n", {}},
        {u"typedOnTheRight"_s, "x\ny\r\nend\r\n", "x\u240Ay\r\nend\r\n", Side::right, Qt::Key_End, u"z"_s, {},
         "x\u240Ayz\r\nend\r\n"},
    };
    return all;
}

void type(CompareTextView* view, const QString& keys)
{
    for (const QChar key : keys) {
        if (key == u'\b')
            QTest::keyClick(view, Qt::Key_Backspace);
        else if (key == u'\r')
            QTest::keyClick(view, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, view, Qt::Key_unknown, QString(key), Qt::NoModifier);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return CompareWindowCheck::run(argc, argv, [](const QString& folder) {
        for (const Case& c : cases()) {
            CompareWindowCheck::Step step(folder, c.name, c.left, c.right);
            if (step.failed())
                continue;
            const Side other = c.typedIn == Side::left ? Side::right : Side::left;
            if (const std::optional<QPoint> point = step.endOfRow(c.typedIn, 0)) {
                QTest::mouseClick(step.side(c.typedIn)->viewport(), Qt::LeftButton, {}, *point);
                QTest::keyClick(step.side(c.typedIn), c.caretKey);
                type(step.side(c.typedIn), c.keys);
            }
            step.waitForHandOver();
            step.check(step.model()->file(c.typedIn).hasUnsavedChanges(), u"the typing changed nothing"_s);
            step.check(!step.model()->file(other).hasUnsavedChanges(), u"the side not typed in is marked unsaved"_s);
            step.key(c.typedIn, Qt::Key_S);
            step.check(!step.model()->hasUnsavedChanges(), u"Ctrl+S left changes unsaved"_s);
            for (const Side side : {Side::left, Side::right}) {
                const QByteArray saved = CompareWindowCheck::readFile(step.path(side));
                QByteArray expected = side == Side::left ? c.savedLeft : c.savedRight;
                if (side == other)
                    expected = side == Side::left ? c.left : c.right;
                step.check(saved == expected, u"the %1 file holds %2 where %3 was expected"_s.arg(
                                                  side == Side::left ? u"left"_s : u"right"_s, spelled(saved), spelled(expected)));
            }
        }
    });
}
