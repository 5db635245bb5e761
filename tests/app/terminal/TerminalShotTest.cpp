// Not a check: with VOREL_TERMINAL_SHOT set, shows a window with a local
// bash after `ls --color` and a line of 256 colours, a root server terminal
// with its strip, badge and colour menu, and a terminal whose shell ended,
// and keeps it up for a few seconds for a screenshot.

#include "app/terminal/GuardedTerminalView.h"
#include "app/terminal/TerminalPanelView.h"
#include "app/terminal/TerminalSession.h"

#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Starts no process and drops what is typed, so the server terminal can be shown as running
// without a connection.
class ShotShell final : public TerminalShell {
public:
    bool isRunning() const override { return true; }
    void terminate() override {}
    void write(const QByteArray&) override {}
};

TEST(TerminalShot, ShowsTerminals)
{
    // A variable that is set but empty also skips the test.
    if (qEnvironmentVariableIsEmpty("VOREL_TERMINAL_SHOT"))
        GTEST_SKIP() << "screenshot helper";
    qputenv("SHELL", "/bin/bash");
    QFile profile(QDir::homePath() + u"/.bash_profile"_s);
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    // The \[ and \] marks tell bash that the colour sequences take no room, so it counts the width
    // of the prompt correctly.
    profile.write("PS1='\\[\\e[1;32m\\]ana@desk\\[\\e[0m\\]:\\[\\e[1;34m\\]\\w\\[\\e[0m\\]$ '\n");
    profile.close();
    const QString folder = TestHome::makeScratchFolder(u"Projects"_s);
    for (const QString& name : {u"notes.txt"_s, u"build.sh"_s}) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(folder).mkdir(u"src"_s));
    // The execute bit makes ls give this file another colour than notes.txt.
    QFile::setPermissions(folder + u"/build.sh"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QWidget window;
    window.setWindowTitle(u"Terminals"_s);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto server = std::make_shared<TerminalSession>(SFTPServer{u"web-1.example"_s, u"root"_s, 22, u"/"_s}, u"/var/www"_s,
                                                    std::make_shared<ShotShell>());
    server->view()->feed("root@web-1:/var/www# uptime\r\n 10:42:01 up 12 days,  3:04,  1 user,  load average: 0.08\r\n"
                         "root@web-1:/var/www# ");
    column->addWidget(new TerminalPanelView(server, [] {}, &window), 1);

    auto local = std::make_shared<TerminalSession>(QUrl::fromLocalFile(folder));
    // Stretch 2 beside two panels of 1 gives this one about half the height.
    column->addWidget(new TerminalPanelView(local, {}, &window), 2);

    auto ended = std::make_shared<TerminalSession>(QUrl::fromLocalFile(folder));
    column->addWidget(new TerminalPanelView(ended, {}, &window), 1);

    window.resize(1000, 820);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The prompt shows that bash is ready for the typed command.
    VOREL_WAIT_UNTIL(local->view()->screen().lineText(0).contains(u"$"_s));
    // i runs from 0 to 63, so the colours are 0, 4, up to 252: 64 blocks of two spaces, 128
    // columns in all.
    QByteArray colours = "ls --color=always -l; for i in $(seq 0 63); do printf '\\e[48;5;%dm  ' $((i*4)); done; printf '\\e[0m\\n'\r";
    local->process()->write(colours);
    ended->process()->write("exit 2\r");
    VOREL_WAIT_UNTIL(!ended->state().isRunning());
    // Waits with the event loop running, so the window keeps painting.
    QTest::qWait(8000);
    // The other bash has ended by itself; this one is still running.
    local->endShell();
}

} // namespace
