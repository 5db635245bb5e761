/*
 * Lets a window model run in a test without real shells, server connections or alert sounds.
 * SetUp() installs the sound hook and the terminal factories before makeWindow() is called, so a
 * session the window opens through them has a FakeShell that shellOf() can reach. The connection
 * helpers return models that already count as connected, ready to be handed to the window. The
 * hook and the factories are global and outlive a test, so TearDown() takes them out again.
 */
#pragma once
// Shared pieces of the window-model tests: folders to open, shells that
// record what they are sent, server models that count as connected, and a
// fixture that installs them and counts alert sounds.

#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/platform/SystemBeep.h"
#include "core/platform/UserDefaults.h"
#include "app/remote/FTPModel.h"
#include "app/remote/ObjectStoreModel.h"
#include "app/remote/SFTPModel.h"
#include "app/remote/WebDAVModel.h"
#include "app/terminal/TerminalSession.h"

#include "tests/support/TestHome.h"
#include "tests/support/FreshAppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

// No process is behind it. The fields are public so that a test can also clear running itself,
// which plays a shell that exits on its own and leaves terminations at zero.
class FakeShell final : public TerminalShell {
public:
    bool isRunning() const override { return running; }
    void terminate() override
    {
        ++terminations;
        running = false;
    }
    // Bytes pile up over several calls, so a test clears written before it checks the next step.
    void write(const QByteArray& bytes) override { written += bytes; }

    bool running = true;
    int terminations = 0;
    QByteArray written;
};

// Server models as a connected browser leaves them (no network involved).
template <typename Model>
class Connected final : public Model {
public:
    // The base depends on the template parameter, so the call needs this-> to be found.
    Connected() { this->setConnected(true); }
    using Model::setConnected;
};

// An SFTP browser whose listings succeed at once: the folder asked for is
// the one the server reports, and it holds nothing.
template <>
class Connected<SFTPModel> final : public SFTPModel {
public:
    Connected() { setConnected(true); }
    // Replaces the network round trip by building the reply text and passing it to applyListing(),
    // so the model's own handling of a listing still runs. The parameter hides the member of the
    // same name, hence this->path() for the folder shown until now.
    void open(const QString& path, bool connecting = false, Move move = Move::navigate) override
    {
        applyListing(QStringLiteral("Remote working directory: ") + path + u'\n', path, this->path(), move, connecting);
    }
    using SFTPModel::setBusy;
};

// The session must not be null. The result is null when it runs another kind of shell.
inline std::shared_ptr<FakeShell> shellOf(const std::shared_ptr<TerminalSession>& session)
{
    return std::dynamic_pointer_cast<FakeShell>(session->process());
}

class WindowFixture : public ::testing::Test {
protected:
    // The canonical form has no symbolic links in it, so paths built from root compare equal to
    // resolved ones.
    QString root = QDir(TestHome::makeScratchFolder(QStringLiteral("window"))).canonicalPath();
    int beeps = 0;

    // A derived fixture that overrides this has to call it first, since its folders and factories
    // come from here.
    void SetUp() override
    {
        for (const char* name : {"home", "downloads", "a", "b", "c"})
            ASSERT_TRUE(QDir().mkpath(root + u'/' + QLatin1String(name)));
        // The hook captures this fixture, so it must be gone before the fixture is.
        SystemBeep::setHook([this] { ++beeps; });
        FreshAppState::preferences();
        FreshAppState::undoHistory();
        RuduzovaModel::resetFactory();
        RuduzovaModel::Factory& factory = RuduzovaModel::factory();
        factory.localTerminal = [](const QUrl& folder) {
            return std::make_shared<TerminalSession>(folder, std::make_shared<FakeShell>());
        };
        factory.serverTerminal = [](const SFTPServer& server, const std::optional<QString>& startPath) {
            return std::make_shared<TerminalSession>(server, startPath, std::make_shared<FakeShell>());
        };
    }

    void TearDown() override
    {
        SystemBeep::setHook({});
        RuduzovaModel::resetFactory();
    }

    QUrl folder(const char* name) const { return QUrl::fromLocalFile(root + u'/' + QLatin1String(name)); }

    std::unique_ptr<RuduzovaModel> makeWindow()
    {
        // Pane 0 starts in home and pane 1 in downloads.
        return std::make_unique<RuduzovaModel>(folder("home"), folder("downloads"));
    }

    // Lets the queued reactions of the model run.
    static void settle()
    {
        // One reaction can queue another, so a single turn might not be enough. Work done on other
        // threads is not waited for; tests that need it wait for a condition instead.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    static SFTPServer sftpServer(const QString& host = QStringLiteral("files.example"))
    {
        return SFTPServer{host, QStringLiteral("ana"), 22, QStringLiteral("/srv")};
    }

    static RemoteConnection sftpConnection(const QString& host = QStringLiteral("files.example"))
    {
        auto model = std::make_shared<Connected<SFTPModel>>();
        model->setServer(sftpServer(host));
        // The server is set first, then the listing puts the browser at /srv, the same folder as
        // the site's start path.
        model->open(QStringLiteral("/srv"));
        return RemoteConnection(std::shared_ptr<SFTPModel>(model));
    }

    static RemoteConnection ftpConnection()
    {
        auto model = std::make_shared<Connected<FTPModel>>();
        FTPServer server;
        server.host = QStringLiteral("ftp.example");
        server.user = QStringLiteral("bo");
        model->setServer(server);
        return RemoteConnection(std::shared_ptr<FTPModel>(model));
    }

    static RemoteConnection webDAVConnection()
    {
        auto model = std::make_shared<Connected<WebDAVModel>>();
        WebDAVServer server;
        server.address = QStringLiteral("https://dav.example");
        server.user = QStringLiteral("bo");
        model->setServer(server);
        return RemoteConnection(std::shared_ptr<WebDAVModel>(model));
    }

    static QStringList ids(const PaneTabs& pane)
    {
        QStringList result;
        for (const PaneTabs::Tab& tab : pane.tabs())
            result.append(tab->id().toString());
        return result;
    }
};
