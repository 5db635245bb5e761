/*
 * Types command lines into the two-panel layout's field with simulated keys and runs them in a
 * real shell, once with bash and once with zsh. SetUp replaces two static hooks, the shell lookup
 * and the output presenter, so that output lands in a list instead of a window; TearDown puts the
 * defaults back. A test calls show() first, because line() reads the view made there, and then
 * submit(), which returns once the line is idle. After that it checks the pane, the beep count,
 * the text left in the field and the recorded output. Tests that must look while a command still
 * runs press Return themselves.
 */
#include "CommanderFixture.h"

#include "app/commander/CommanderCommandLine.h"
#include "app/commander/CommanderOutputPanel.h"
#include "core/platform/ProcessRunner.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>


using namespace Qt::StringLiterals;

namespace {

// Running and not yet a zombie (nobody may reap an orphan here).
bool isAlive(qint64 pid)
{
    // The entry under /proc goes away with the process, so a file that can't be opened means the
    // process has ended.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter follows the program name in parentheses, and that name may itself hold
    // spaces or a ")", so the search runs from the end. In "123 (sleep) S 1" the last ")" is at
    // index 10 and the state at index 12.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.size() > close + 2 && text[close + 2] != 'Z';
}

// Lines run in bash and in zsh, each as the user's login shell.
class CommanderCommandLineIntegrationTest : public CommanderFixture, public ::testing::WithParamInterface<const char*> {
protected:
    // The lines whose output was shown, with that output.
    struct Shown {
        QString line;
        QString output;
    };
    // Filled in call order by the presenter hook from SetUp. A test that submits several lines
    // clears it between them, or the check for exactly one entry would count older output.
    QList<Shown> alerts;

    void SetUp() override
    {
        CommanderFixture::SetUp();
        const QString shell = ProcessRunner::findExecutable(QString::fromUtf8(GetParam()));
        // The skip returns before the hooks are replaced and the folders are made. The test body
        // doesn't run then, but TearDown still does, so it must cope with a model and a view that
        // were never created.
        if (shell.isEmpty())
            GTEST_SKIP() << "no " << GetParam() << " here";
        CommanderCommandLine::shell() = [shell] { return shell; };
        // This hook captures the fixture and is shared by the whole process, so TearDown has to
        // replace it before the fixture is destroyed.
        CommanderCommandLine::presentOutput() = [this](const QString& line, const QString& output, QWidget*) {
            alerts.append({line, output});
        };
        makeFolder(u"a/sub"_s);
        makeFolder(u"b"_s);
        makeFile(u"a/file.txt"_s, 3);
        // The "cd ~/docs" case needs this folder. mkpath also succeeds when the folder is already
        // there, so running SetUp again for the next test or shell is fine.
        ASSERT_TRUE(QDir().mkpath(QDir::homePath() + u"/docs"_s));
    }

    void TearDown() override
    {
        CommanderCommandLine::shell() = &CommanderCommandLine::loginShell;
        CommanderCommandLine::presentOutput() = &CommanderOutputPanel::present;
        CommanderFixture::TearDown();
    }

    // Valid only between show() and the reset of the view; don't keep the pointer across either.
    CommanderCommandLine* line() const { return view->commandLine(); }

    // Types the line and Return, and waits until the line is idle again.
    void submit(const QString& text)
    {
        // A refused cd leaves its text in the field, and the key clicks would be added to it.
        line()->field()->clear();
        QTest::keyClicks(line()->field(), text);
        QTest::keyClick(line()->field(), Qt::Key_Return);
        // This waits for the command only. A change of folder may still be under way, so callers
        // wait for the pane's URL separately.
        VOREL_WAIT_UNTIL(!line()->isRunning());
    }
};

TEST_P(CommanderCommandLineIntegrationTest, CdChangesTheActiveFolderWithoutAShell)
{
    show(u"a"_s, u"b"_s);
    const QString home = QDir::homePath();
    struct Case {
        const char* what;
        QString typed;
        QString folder; // empty: unchanged, with a beep and the text kept
    };
    // The order matters, since relative paths start from the folder the previous case left: the
    // absolute path leads to a, "cd sub" to a/sub and "cd .." back to a. The three refused lines
    // stay in a, which the prompt checks after the loop depend on.
    const Case cases[] = {
        {"cd alone", u"cd"_s, home},
        {"cd ~", u"cd ~"_s, home},
        {"a path below home", u"  cd ~/docs "_s, home + u"/docs"_s},
        {"the root", u"cd /"_s, u"/"_s},
        {"an absolute path", u"cd "_s + path(u"a"_s), path(u"a"_s)},
        {"a sub-folder", u"cd sub"_s, path(u"a/sub"_s)},
        {"the parent", u"cd .."_s, path(u"a"_s)},
        {"a file", u"cd file.txt"_s, QString()},
        {"a folder that does not exist", u"cd nowhere"_s, QString()},
        {"quotes are taken literally", u"cd \"sub\""_s, QString()},
    };
    for (const Case& c : cases) {
        // The counter runs through the whole test, so each case compares with the value taken just
        // before it.
        const int beepsBefore = beeps;
        const QUrl before = pane(0).url();
        submit(c.typed);
        if (c.folder.isEmpty()) {
            EXPECT_EQ(beeps, beepsBefore + 1) << c.what;
            EXPECT_EQ(pane(0).url(), before) << c.what;
            EXPECT_EQ(line()->text(), c.typed) << c.what;
        } else {
            VOREL_WAIT_UNTIL(pane(0).url() == QUrl::fromLocalFile(c.folder));
            EXPECT_TRUE(line()->text().isEmpty()) << c.what;
            EXPECT_EQ(beeps, beepsBefore) << c.what;
        }
    }
    EXPECT_TRUE(alerts.isEmpty());
    // The long prompt of the scratch folder is cut at its head.
    EXPECT_EQ(line()->promptLabel()->toolTip(), CommanderCommandLine::prompt(pane(0).url()));
    // The label shows a shortened text while its tooltip holds the full prompt. This works only
    // while the scratch path is too long for the label's 320 pixels.
    EXPECT_TRUE(line()->promptLabel()->text().startsWith(u'…'));
    EXPECT_TRUE(line()->promptLabel()->text().endsWith(u"/a>"_s));
    EXPECT_LE(line()->promptLabel()->width(), 320);
    EXPECT_EQ(pane(1).url(), url(u"b"_s)) << "the other side stays";
}

TEST_P(CommanderCommandLineIntegrationTest, OtherLinesRunInTheShellAndShowTheirOutput)
{
    show(u"a"_s, u"b"_s);
    struct Case {
        const char* what;
        QString typed;
        std::optional<QString> shown; // none: no alert; "*": any text
    };
    // The doubled backslashes reach the shell as single ones, so printf resolves the escapes
    // itself: \377 is the byte 0xFF, which can't occur in UTF-8 and comes back as U+FFFD. The two
    // unknown commands accept any text because the wording of the error is the shell's own.
    const Case cases[] = {
        {"a listing", u"ls"_s, u"file.txt\nsub"_s},
        {"output is trimmed", u"printf '\\n\\n  hi  \\n\\n'"_s, u"hi"_s},
        {"standard error joins the output in order", u"echo one; echo two >&2; echo three"_s, u"one\ntwo\nthree"_s},
        {"cat gets empty input and ends at once", u"cat"_s, std::nullopt},
        {"a silent failure shows nothing", u"false"_s, std::nullopt},
        {"only white space shows nothing", u"printf '  \\n\\t\\n'"_s, std::nullopt},
        {"CD in capitals is a shell command", u"CD x"_s, u"*"_s},
        {"cd run together with a name too", u"cdx"_s, u"*"_s},
        {"invalid UTF-8 is replaced", u"printf 'a\\377b'"_s, u"a\uFFFDb"_s},
    };
    for (const Case& c : cases) {
        alerts.clear();
        submit(c.typed);
        EXPECT_TRUE(line()->text().isEmpty()) << c.what;
        if (!c.shown) {
            EXPECT_TRUE(alerts.isEmpty()) << c.what << ": " << (alerts.isEmpty() ? "" : alerts.first().output.toStdString());
            continue;
        }
        // An ASSERT, because first() below must not be called on an empty list.
        ASSERT_EQ(alerts.size(), 1) << c.what;
        EXPECT_EQ(alerts.first().line, c.typed) << c.what;
        if (*c.shown == u"*"_s) {
            EXPECT_FALSE(alerts.first().output.isEmpty()) << c.what;
        } else {
            EXPECT_EQ(alerts.first().output, *c.shown) << c.what;
        }
    }

    // Long output is cut to 4000 characters.
    alerts.clear();
    // The 0 flag with width 5000 pads the number to 5000 zeros, so 1000 of them are dropped. The
    // comparison also shows that nothing is appended at the cut.
    submit(u"printf '%05000d' 0"_s);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().output, QString(4000, u'0'));

    // A line of spaces does nothing at all.
    alerts.clear();
    // The field must be empty here, as the previous command left it, for the text to be exactly
    // three spaces afterwards.
    QTest::keyClicks(line()->field(), u"   "_s);
    QTest::keyClick(line()->field(), Qt::Key_Return);
    EXPECT_FALSE(line()->isRunning());
    EXPECT_EQ(line()->text(), u"   "_s);
}

TEST_P(CommanderCommandLineIntegrationTest, OutputShowsInAMonospacedPanelOverTheWindow)
{
    show(u"a"_s, u"b"_s);
    // Undoes the recording hook from SetUp, so this test gets the real panel and alerts stays
    // empty.
    CommanderCommandLine::presentOutput() = &CommanderOutputPanel::present;
    QString kind;
    QString output;
    bool monospaced = false;
    // The test body is stuck in submit() while the panel is up, so a timer looks for the modal
    // window from within the event loop. Declared after the variables its callback writes to, it
    // is destroyed before them.
    QTimer looker;
    looker.setInterval(20);
    QObject::connect(&looker, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // An empty kind means that no modal window was seen yet; once it is set, later ticks do
        // nothing.
        if (!modal || !kind.isEmpty())
            return;
        kind = QString::fromUtf8(modal->metaObject()->className());
        if (auto* panel = qobject_cast<CommanderOutputPanel*>(modal)) {
            output = panel->outputView()->toPlainText();
            // QFontInfo describes the font really in use, where QFont would only repeat what was
            // asked for.
            monospaced = QFontInfo(panel->outputView()->font()).fixedPitch();
            EXPECT_EQ(panel->windowTitle(), u"ls"_s);
            EXPECT_EQ(panel->parentWidget(), line()->window());
            QTest::mouseClick(panel->okButton(), Qt::LeftButton);
        } else {
            // Any other modal window is closed so that the wait can end; the check of kind then
            // fails and names the class that came up.
            modal->close();
        }
    });
    looker.start();
    submit(u"ls"_s);
    EXPECT_EQ(kind, u"CommanderOutputPanel"_s);
    EXPECT_EQ(output, u"file.txt\nsub"_s);
    EXPECT_TRUE(monospaced);
}

TEST_P(CommanderCommandLineIntegrationTest, ThePanelActiveAtReturnIsReloaded)
{
    show(u"a"_s, u"b"_s);
    // submit() would wait for the end, but the checks below need the command still running; the
    // sleep gives them time.
    QTest::keyClicks(line()->field(), u"sleep 0.3; touch made.txt"_s);
    QTest::keyClick(line()->field(), Qt::Key_Return);
    EXPECT_TRUE(line()->isRunning());
    EXPECT_FALSE(line()->field()->isEnabled()) << "one command at a time";
    // Moves the active side away before the file exists, so the new row in panel 0 shows that the
    // reload goes to the side that was active at Return.
    view->focusPanel(1);
    VOREL_WAIT_UNTIL(!line()->isRunning());
    VOREL_WAIT_UNTIL(panel(0)->rowIndex(url(u"a/made.txt"_s)).has_value());
    EXPECT_TRUE(line()->field()->isEnabled());
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_P(CommanderCommandLineIntegrationTest, ClosingTheWindowEndsTheCommand)
{
    show(u"a"_s, u"b"_s);
    const QString pidFile = path(u"pid"_s);
    // The single quotes keep the outer shell from expanding $$, so the inner sh writes its own
    // process id. exec then replaces sh with sleep under the same id, and the file names the
    // process that keeps running.
    QTest::keyClicks(line()->field(), u"sh -c 'echo $$ > "_s + pidFile + u"; exec sleep 60'"_s);
    QTest::keyClick(line()->field(), Qt::Key_Return);
    qint64 pid = 0;
    // The file may be missing or still empty when first read; both give 0 and the wait goes on.
    VOREL_WAIT_UNTIL((pid = [&] {
                          QFile file(pidFile);
                          return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
                      }()) > 0);
    // Switching layouts leaves it running; the window going ends it.
    view.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(isAlive(pid));
    // Ending the process takes a moment, hence the wait after this reset. TearDown resets both
    // pointers again, which does nothing on empty ones.
    model.reset();
    VOREL_WAIT_UNTIL(!isAlive(pid));
    EXPECT_TRUE(alerts.isEmpty());
}

// The parameter is both the executable that SetUp looks for and the suffix of the test name, so
// results read /bash and /zsh instead of /0 and /1.
INSTANTIATE_TEST_SUITE_P(Shells, CommanderCommandLineIntegrationTest, ::testing::Values("bash", "zsh"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
