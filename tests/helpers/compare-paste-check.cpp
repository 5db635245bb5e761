// The compare editor's copy and paste on a real X display, through the X
// server's clipboard and selection: each step opens a fresh compare window
// of two 2,000-line files the way the application does, types, copies and
// pastes with the keys (or the middle button), saves with Ctrl+S and reads
// the saved file back. Started by a test under a private Xvfb on the xcb
// platform, with xclip installed to own the clipboard as another program:
//   vorel-compare-paste-check <folder>
// Prints one line a step, "<step>=ok" or "<step>=<what went wrong>", then
// exits 0:
//   typedCopiedPasted1 … typedCopiedPasted4: a word typed at the end of a
//     line, Ctrl+A and Ctrl+C at once, then Ctrl+V (in rounds 1 and 3 once
//     the typing was handed over, in 2 and 4 at once) and Ctrl+S: the file
//     is as it was but for the word;
//   otherProgram: Ctrl+V of two lines xclip owns, saved, then one Ctrl+Z
//     takes the whole paste back;
//   middleButton: a middle click pastes the X selection xclip owns;
//   ownerGone: Ctrl+V once the clipboard's owner has ended pastes nothing
//     and the view offers no paste.
#include "tests/helpers/CompareWindowStep.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using Side = TextCompareModel::Side;

namespace {

constexpr int lineCount = 2000;

QStringList numberedLines()
{
    QStringList lines;
    for (int i = 0; i < lineCount; ++i)
        lines.append(u"line %1"_s.arg(i));
    return lines;
}

// The lines with text added at the end of one of them.
QStringList withTextAtEnd(QStringList lines, int line, const QString& text)
{
    lines[line] += text;
    return lines;
}

QByteArray fileText(const QStringList& lines)
{
    return (lines.join(u'\n') + u'\n').toUtf8();
}

QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

// How the lines differ from those expected, in a few words; empty when they do not.
QString difference(const QStringList& seen, const QStringList& expected)
{
    if (seen == expected)
        return {};
    QString first;
    for (qsizetype i = 0; i < std::min(seen.size(), expected.size()); ++i)
        if (seen[i] != expected[i]) {
            first = u", first at line %1: “%2” for “%3”"_s.arg(i + 1).arg(seen[i], expected[i]);
            break;
        }
    return u"%1 lines where %2 were expected%3"_s.arg(seen.size()).arg(expected.size()).arg(first);
}

// Another X client owning the clipboard or the selection with the text.
class OtherOwner {
public:
    OtherOwner(QClipboard::Mode mode, const QByteArray& text)
        : mode_(mode)
    {
        xclip_.setStandardOutputFile(QProcess::nullDevice());
        xclip_.setStandardErrorFile(QProcess::nullDevice());
        // In the foreground, so that ending this process ends the ownership.
        xclip_.start(u"xclip"_s, {u"-quiet"_s, u"-selection"_s,
                                  mode == QClipboard::Selection ? u"primary"_s : u"clipboard"_s});
        if (!xclip_.waitForStarted())
            return;
        xclip_.write(text);
        xclip_.closeWriteChannel();
        const QString expected = QString::fromUtf8(text);
        owns_ = QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text(mode_) == expected; }, 20000);
    }
    ~OtherOwner() { end(); }

    bool owns() const { return owns_; }
    // Ends the owner; true once the display says that nobody owns it.
    bool end()
    {
        if (xclip_.state() != QProcess::NotRunning) {
            xclip_.kill();
            xclip_.waitForFinished(5000);
        }
        return QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text(mode_).isEmpty(); }, 20000);
    }

private:
    QClipboard::Mode mode_;
    QProcess xclip_;
    bool owns_ = false;
};

// A fresh compare window of two 2,000-line files, differing in two lines.
class Step : public CompareWindowCheck::Step {
public:
    Step(const QString& folder, const QString& name)
        : Step(folder, name, numberedLines())
    {
    }

    // Fails with the difference when the lines are not those expected.
    void compare(const QStringList& seen, const QStringList& expected, const QString& what)
    {
        if (const QString differs = difference(seen, expected); !differs.isEmpty())
            fail(what + u": "_s + differs);
    }
    // Ctrl+S, then the saved file against the lines expected.
    void saveAndCompare(Side which, const QStringList& expected)
    {
        key(which, Qt::Key_S);
        check(!model()->hasUnsavedChanges(), u"Ctrl+S left changes unsaved"_s);
        compare(readLines(path(which)), expected, u"the saved file"_s);
    }

    QStringList leftLines;
    QStringList rightLines;

private:
    Step(const QString& folder, const QString& name, const QStringList& lines)
        : CompareWindowCheck::Step(folder, name, fileText(lines), fileText(changed(lines)))
        , leftLines(lines)
        , rightLines(changed(lines))
    {
    }
    static QStringList changed(QStringList lines)
    {
        lines[3] = u"changed 3"_s;
        lines[1500] = u"changed 1500"_s;
        return lines;
    }
};

} // namespace

int main(int argc, char** argv)
{
    return CompareWindowCheck::run(argc, argv, [](const QString& folder) {
        for (int round = 1; round <= 4; ++round) {
            Step step(folder, u"typedCopiedPasted%1"_s.arg(round));
            if (step.failed())
                continue;
            step.clickEndOfRow(Side::left, 10);
            QTest::keyClicks(step.side(Side::left), u" typed"_s);
            step.key(Side::left, Qt::Key_A);
            step.key(Side::left, Qt::Key_C);
            if (round % 2 == 1)
                step.waitForHandOver();
            step.key(Side::left, Qt::Key_V);
            step.saveAndCompare(Side::left, withTextAtEnd(step.leftLines, 10, u" typed"_s));
        }

        {
            Step step(folder, u"otherProgram"_s);
            OtherOwner owner(QClipboard::Clipboard, "from another program\nand a second line");
            step.check(owner.owns(), u"xclip did not take the clipboard"_s);
            if (!step.failed()) {
                step.clickEndOfRow(Side::right, 20);
                step.key(Side::right, Qt::Key_V);
                step.waitForHandOver();
                QStringList expected = withTextAtEnd(step.rightLines, 20, u"from another program"_s);
                expected.insert(21, u"and a second line"_s);
                step.compare(step.model()->right().document.lines, expected, u"the pasted lines"_s);
                step.saveAndCompare(Side::right, expected);
                step.key(Side::right, Qt::Key_Z);
                step.compare(step.model()->right().document.lines, step.rightLines, u"after one Ctrl+Z"_s);
                step.check(!step.model()->canUndo(), u"one Ctrl+Z left the paste partly in the undo history"_s);
            }
        }

        {
            Step step(folder, u"middleButton"_s);
            OtherOwner owner(QClipboard::Selection, "selected elsewhere");
            step.check(owner.owns(), u"xclip did not take the selection"_s);
            if (const std::optional<QPoint> point = step.failed() ? std::nullopt : step.endOfRow(Side::left, 30)) {
                QTest::mouseClick(step.side(Side::left)->viewport(), Qt::MiddleButton, {}, *point);
                step.waitForHandOver();
                step.saveAndCompare(Side::left, withTextAtEnd(step.leftLines, 30, u"selected elsewhere"_s));
            }
        }

        {
            Step step(folder, u"ownerGone"_s);
            OtherOwner owner(QClipboard::Clipboard, "soon gone");
            step.check(owner.owns(), u"xclip did not take the clipboard"_s);
            step.check(owner.end(), u"the clipboard still had an owner"_s);
            if (!step.failed()) {
                step.clickEndOfRow(Side::left, 5);
                step.check(!step.side(Side::left)->canPaste(), u"an empty clipboard was offered for pasting"_s);
                step.key(Side::left, Qt::Key_V);
                step.check(!step.model()->hasPendingEdit(), u"an empty clipboard changed the text"_s);
                step.compare(step.model()->left().document.lines, step.leftLines, u"the lines"_s);
            }
        }
    });
}
