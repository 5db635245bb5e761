/*
 * Checks the colour that marks a server's terminal and the question asked before a paste. Choices
 * are kept in UserDefaults under keys made from the server, so what one test stores is visible to
 * later ones. In particular, once DoNotAskAgain has stored its answer for ana@h, a test that
 * expects a question for that server must not follow it in the same store. Alerts go through a
 * replaceable presenter, which a scoped double takes over to record the question and give the
 * answer. The last test sends real key and mouse events through a session to show that each way of
 * pasting reaches that question.
 */
#include "app/terminal/GuardedTerminalView.h"
#include "app/terminal/TerminalSession.h"
#include "app/terminal/TerminalWarning.h"

#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using TerminalWarning::Choice;
using TerminalWarning::NamedColor;

namespace {

// Reports itself as running, and joins the bytes of all writes in order, so a test can compare
// exactly what a paste sent.
class PasteRecordingShell final : public TerminalShell {
public:
    bool isRunning() const override { return true; }
    void terminate() override {}
    void write(const QByteArray& bytes) override { written += bytes; }
    QByteArray written;
};

// Stands in for the alert: records what was asked, answers as told.
struct PresenterDouble {
    QList<Alert> asked;
    // The index of the button pressed: 0 is Paste, 1 is Cancel. It is read when the alert is
    // shown, so a test can change it between two pastes.
    int answer = 0;
    bool checkSuppression = false;

    PresenterDouble()
    {
        // The stored function points back to this object, so the double must live as long as
        // alerts can come. The destructor puts the modal alert back.
        TerminalWarning::presenter() = [this](const Alert& alert) {
            asked.append(alert);
            if (alert.onSuppression)
                alert.onSuppression(checkSuppression);
            return answer;
        };
    }
    ~PresenterDouble() { TerminalWarning::presenter() = presentAlertModally; }
};

SFTPServer warningServer(const QString& host, const QString& user = u"ana"_s)
{
    return SFTPServer{host, user, 22, u"/"_s};
}

TEST(TerminalWarningTest, ColoursOfServers)
{
    EXPECT_EQ(TerminalWarning::stableHash(QString()), 0);
    // The value agrees with a hash that multiplies by 31 and stays within 16 bits: 97 * 961 + 98 *
    // 31 + 99 = 96354, and 96354 - 65536 = 30818. The automatic colour comes from the host, so
    // another hash could recolour servers.
    EXPECT_EQ(TerminalWarning::stableHash(u"abc"_s), 30818);

    struct Case {
        const char* name;
        SFTPServer server;
        // Without a value nothing is stored, and the choice must read as automatic.
        std::optional<Choice> stored;
        std::optional<NamedColor> color;
    };
    const Case cases[] = {
        {"automatic from the host", warningServer(u"abc"_s), std::nullopt, NamedColor::indigo},
        {"the host's letter case does not matter", warningServer(u"ABC"_s), std::nullopt, NamedColor::indigo},
        {"the empty host", warningServer(QString()), std::nullopt, NamedColor::blue},
        {"none", warningServer(u"abc"_s), Choice::none, std::nullopt},
        {"green", warningServer(u"abc"_s), Choice::green, NamedColor::green},
        {"yellow", warningServer(u"abc"_s), Choice::yellow, NamedColor::yellow},
        {"root is red whatever the choice", warningServer(u"abc"_s, u"root"_s), Choice::green, NamedColor::red},
        {"root is red even with none", warningServer(u"abc"_s, u"root"_s), Choice::none, NamedColor::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share servers, so a choice left by an earlier one would change the next.
        UserDefaults::standard().remove(TerminalWarning::colorKey(c.server));
        if (c.stored)
            TerminalWarning::setChoice(*c.stored, c.server);
        EXPECT_EQ(TerminalWarning::colorName(c.server), c.color);
        // For root the stored choice still reads back unchanged; only the colour derived from it
        // is forced to red.
        EXPECT_EQ(TerminalWarning::choice(c.server), c.stored.value_or(Choice::automatic));
        EXPECT_EQ(TerminalWarning::color(c.server).has_value(), c.color.has_value());
    }

    // Every named colour has a light and a dark value of its own.
    for (NamedColor name : {NamedColor::blue, NamedColor::teal, NamedColor::purple, NamedColor::indigo, NamedColor::brown,
                            NamedColor::green, NamedColor::yellow, NamedColor::red}) {
        EXPECT_TRUE(TerminalWarning::namedColor(name, false).isValid());
        EXPECT_NE(TerminalWarning::namedColor(name, false), TerminalWarning::namedColor(name, true));
    }
}

TEST(TerminalWarningTest, ChoicesAreStoredPerServerAndAnnounced)
{
    // The spy must exist before the choice is set, since it records only signals sent after it
    // connects.
    QSignalSpy changed(&AppNotifications::shared(), &AppNotifications::terminalColorChanged);
    const SFTPServer ana{u"files.example"_s, u"ana"_s, 2222, u"/srv"_s};
    TerminalWarning::setChoice(Choice::yellow, ana);
    EXPECT_EQ(UserDefaults::standard().stringValue(u"terminal.color.ana@files.example:2222"_s), u"yellow"_s);
    EXPECT_EQ(changed.size(), 1);

    const SFTPServer otherFolder{u"files.example"_s, u"ana"_s, 2222, u"/home"_s};
    const SFTPServer bob{u"files.example"_s, u"bob"_s, 2222, u"/srv"_s};
    EXPECT_EQ(TerminalWarning::choice(otherFolder), Choice::yellow) << "the start folder is no part of the key";
    EXPECT_EQ(TerminalWarning::choice(bob), Choice::automatic) << "another user is another server";

    // Purple is a named colour but not one a user can choose. Written past setChoice(), it must
    // read as automatic.
    UserDefaults::standard().setString(TerminalWarning::colorKey(ana), u"purple"_s);
    EXPECT_EQ(TerminalWarning::choice(ana), Choice::automatic) << "an unknown value";
    EXPECT_EQ(TerminalWarning::allChoices(),
              (QList<Choice>{Choice::automatic, Choice::none, Choice::green, Choice::yellow, Choice::red}));
}

TEST(TerminalWarningTest, PasteQuestions)
{
    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.append(u"echo %1"_s.arg(i));
    struct Case {
        const char* name;
        QString text;
        QString user;
        bool asks;
        QString message;
        QString preview;
    };
    // A line break anywhere causes the question, even after a single line, because the break would
    // run it. Blank lines are not counted, but the number shown is at least 1. The preview keeps
    // blank lines, turns other breaks into \n and stops after eight lines: of the twelve, "echo 1"
    // to "echo 8" are shown, then an ellipsis.
    const Case cases[] = {
        {"one line", u"ls -la"_s, u"ana"_s, false, {}, {}},
        {"one line with its line break", u"ls\n"_s, u"ana"_s, true, u"Paste 1 lines into ana@h?"_s, u"ls\n"_s},
        {"three lines, one blank", u"cd /\n  \nrm x"_s, u"ana"_s, true, u"Paste 2 lines into ana@h?"_s, u"cd /\n  \nrm x"_s},
        {"other line breaks", u"a\r\nb\rc\u2028d"_s, u"ana"_s, true, u"Paste 4 lines into ana@h?"_s, u"a\nb\nc\nd"_s},
        {"twelve lines", twelve.join(u'\n'), u"ana"_s, true, u"Paste 12 lines into ana@h?"_s,
         twelve.mid(0, 8).join(u'\n') + u"\n…"_s},
        {"only blank lines", u"\n\n"_s, u"ana"_s, true, u"Paste 1 lines into ana@h?"_s, u"\n\n"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresenterDouble presenter;
        // True in both kinds of case: either nothing is asked, or the double answers with button
        // 0.
        EXPECT_TRUE(TerminalWarning::confirmPaste(c.text, warningServer(u"h"_s, c.user)));
        // Must stop the test on a mismatch, because first() below needs an entry.
        ASSERT_EQ(presenter.asked.size(), c.asks ? 1 : 0);
        if (!c.asks)
            continue;
        const Alert& alert = presenter.asked.first();
        EXPECT_EQ(alert.message, c.message);
        EXPECT_EQ(alert.informativeText, u"Each line runs on the server as soon as it arrives.\n\n"_s + c.preview);
        EXPECT_EQ(alert.buttons, (QStringList{u"Paste"_s, u"Cancel"_s}));
        EXPECT_EQ(alert.suppressionTitle, u"Do not ask again for this server"_s);
        EXPECT_FALSE(alert.critical);
    }

    PresenterDouble presenter;
    TerminalWarning::confirmPaste(u"a\nb"_s, warningServer(u"h"_s, u"root"_s));
    ASSERT_EQ(presenter.asked.size(), 1);
    EXPECT_TRUE(presenter.asked.first().critical) << "root gets the critical alert";
}

TEST(TerminalWarningTest, DoNotAskAgain)
{
    const SFTPServer ana = warningServer(u"h"_s);
    {
        PresenterDouble cancelled;
        // Cancel with the box ticked: the tick alone must not silence later questions.
        cancelled.answer = 1;
        cancelled.checkSuppression = true;
        EXPECT_FALSE(TerminalWarning::confirmPaste(u"a\nb"_s, ana));
        EXPECT_TRUE(TerminalWarning::asksBeforePaste(ana)) << "Cancel stores nothing";
    }
    {
        PresenterDouble pasted;
        // The answer keeps its default 0, so this is Paste with the box ticked, the combination
        // that is stored.
        pasted.checkSuppression = true;
        EXPECT_TRUE(TerminalWarning::confirmPaste(u"a\nb"_s, ana));
        EXPECT_EQ(UserDefaults::standard().boolValue(u"terminal.pasteWithoutAsking.ana@h"_s), true);
    }
    PresenterDouble later;
    // The text differs from the one confirmed before, so the silence belongs to the server and not
    // to the pasted text.
    EXPECT_TRUE(TerminalWarning::confirmPaste(u"a\nb\nc"_s, ana));
    EXPECT_TRUE(later.asked.isEmpty());
    EXPECT_TRUE(TerminalWarning::confirmPaste(u"a\nb"_s, warningServer(u"h"_s, u"bob"_s)));
    EXPECT_EQ(later.asked.size(), 1) << "another user on the same host still asks";
}

// Every way of pasting into a server terminal asks; a local terminal never does.
TEST(TerminalWarningTest, EveryPastePathOfASessionIsGuarded)
{
    struct Path {
        const char* name;
        std::function<void(TerminalView&)> paste;
    };
    const Path paths[] = {
        {"Ctrl+Shift+V", [](TerminalView& v) { QTest::keyClick(&v, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"Shift+Insert", [](TerminalView& v) { QTest::keyClick(&v, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"middle click", [](TerminalView& v) { QTest::mouseClick(&v, Qt::MiddleButton, Qt::NoModifier, QPoint(20, 20)); }},
    };
    const QString text = u"uptime\n\nwhoami"_s;
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        QGuiApplication::clipboard()->setText(text);
        // Not every platform has a separate selection. Where there is one it gets the same text,
        // so a middle click pastes the same as the keys.
        if (QGuiApplication::clipboard()->supportsSelection())
            QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
        for (const bool local : {false, true}) {
            PresenterDouble presenter;
            presenter.answer = 1; // Cancel
            // The test keeps its own reference to the shell, to read the written bytes while the
            // session uses it.
            auto shell = std::make_shared<PasteRecordingShell>();
            std::unique_ptr<TerminalSession> session =
                local ? std::make_unique<TerminalSession>(QUrl::fromLocalFile(u"/tmp"_s), shell)
                      : std::make_unique<TerminalSession>(warningServer(u"paths"_s), std::nullopt, shell);
            session->view()->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(session->view()));
            path.paste(*session->view());
            if (local) {
                EXPECT_TRUE(presenter.asked.isEmpty());
                // Each line feed is sent as a carriage return, as Enter would be, and the blank
                // line stays: "uptime\n\nwhoami" becomes "uptime\r\rwhoami".
                EXPECT_EQ(shell->written, QByteArray("uptime\r\rwhoami"));
                continue;
            }
            ASSERT_EQ(presenter.asked.size(), 1);
            EXPECT_EQ(presenter.asked.first().message, u"Paste 2 lines into ana@paths?"_s);
            EXPECT_TRUE(shell->written.isEmpty()) << "Cancel pastes nothing";
            // The same session is asked again, now with Paste. The bytes must equal those of the
            // local terminal, so the question changes nothing in the text, and the cancelled paste
            // has left nothing behind.
            presenter.answer = 0;
            path.paste(*session->view());
            EXPECT_EQ(shell->written, QByteArray("uptime\r\rwhoami"));
        }
    }
}

} // namespace
