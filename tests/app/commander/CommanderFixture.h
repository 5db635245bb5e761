/*
 * Gives each test its own model and view over a scratch folder. A test first makes its folders and
 * files, then calls show(), which builds the model, attaches the recorder, builds the view and
 * waits until both listings are in and the active panel has the focus. From then on panel()
 * reaches the widgets of a side and pane() the model behind them. The beep hook, the panel clock
 * and the layout preference are shared by the process, so SetUp sets them anew for every test.
 */
#pragma once
// The two-panel layout shown over a window model on real folders, a file
// operations controller that records what it is asked, and helpers that
// wait for listings and send keys to the focused panel.

#include "app/commander/CommanderPanel.h"
#include "app/commander/CommanderPanelHost.h"
#include "app/commander/CommanderView.h"
#include "app/explorer/FileOperationsController.h"
#include "app/explorer/PaneModel.h"
#include "app/explorer/PaneTabs.h"
#include "app/explorer/RuduzovaModel.h"
#include "app/explorer/RuduzovaPreferences.h"
#include "app/filelist/KeyCatcher.h"
#include "app/platform/SystemBeep.h"
#include "core/transfer/TransferKind.h"

#include "tests/support/FocusedKeys.h"
#include "tests/support/TestHome.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Writes each request down as a string instead of carrying it out, so tests compare exact text and
// the files stay as they are. A request for two items reads like "trash:a.txt,b.txt".
class RecordingOperations final : public FileOperationsController {
public:
    // Grows in call order for the whole test; clear it before the key or click under test.
    QStringList calls;

    // Both ways to rename leave the same "rename" text, so a test can't tell from the calls which
    // one was used.
    void showRenameSheet(const QList<FileItem>& items) override { note(QStringLiteral("rename"), items); }
    void renameSelection(const QList<FileItem>& items) override { note(QStringLiteral("rename"), items); }
    void transferToOtherPane(TransferKind kind, const QList<FileItem>& items, int pane) override
    {
        note(QStringLiteral("%1 from %2").arg(toString(kind)).arg(pane), items);
    }
    void transfer(const QList<QUrl>& sources, TransferKind kind, const QUrl& to, bool confirm) override
    {
        QStringList names;
        for (const QUrl& url : sources)
            names.append(url.fileName());
        // Only the last part of the target path is kept, as in "move dropped.txt to sub". The
        // arg() overload with several strings fills them in one pass, so a file name containing
        // "%1" isn't expanded again.
        calls.append(QStringLiteral("%1 %2 to %3%4")
                         .arg(toString(kind), names.join(u','), to.fileName(), confirm ? QStringLiteral(" confirm") : QString()));
    }
    void moveToTrash(const QList<FileItem>& items) override { note(QStringLiteral("trash"), items); }
    void askMoveToTrash(const QList<FileItem>& items) override { note(QStringLiteral("askTrash"), items); }
    void deletePermanently(const QList<FileItem>& items) override { note(QStringLiteral("delete"), items); }
    void newFolder(int pane) override { calls.append(QStringLiteral("newFolder %1").arg(pane)); }
    void newTextFile(int pane) override { calls.append(QStringLiteral("newTextFile %1").arg(pane)); }

private:
    void note(const QString& call, const QList<FileItem>& items)
    {
        QStringList names;
        for (const FileItem& item : items)
            names.append(item.name);
        calls.append(call + u':' + names.join(u','));
    }
};

class CommanderFixture : public ::testing::Test, public FocusedKeys {
protected:
    // canonicalPath() resolves symbolic links, so the URLs built from the root can be compared
    // directly with those of the panes.
    QString root = QDir(TestHome::makeScratchFolder(QStringLiteral("commander"))).canonicalPath();
    // Counts from SetUp on and is not cleared between the steps of a test.
    int beeps = 0;
    RecordingOperations operations;
    std::unique_ptr<RuduzovaModel> model;
    std::unique_ptr<CommanderView> view;

    void SetUp() override
    {
        SystemBeep::setHook([this] { ++beeps; });
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::commander);
        // Every test starts on the real clock, since a test may install one that it moves by hand.
        CommanderPanel::clock() = [] { return std::chrono::steady_clock::now(); };
    }

    void TearDown() override
    {
        // The view was built on a plain pointer to the model, so it has to go first.
        view.reset();
        model.reset();
        // The hook captures this fixture and must not outlive it.
        SystemBeep::setHook({});
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    }

    QString path(const QString& relative) const { return root + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    // A failed ASSERT in a helper leaves only the helper; the test is marked as failed but runs
    // on.
    void makeFolder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    void makeFile(const QString& relative, qint64 size = 0)
    {
        // QFile creates no folders, so makeFolder() has to come before this.
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }

    // The layout over the two folders, shown, with the left side focused.
    void show(const QString& left, const QString& right, int width = 1100, int height = 700)
    {
        // Call show() once per test, after the files are made: a second call would replace the
        // model while the first view still refers to it.
        model = std::make_unique<RuduzovaModel>(url(left), url(right));
        model->fileOperations = &operations;
        view = std::make_unique<CommanderView>(model.get());
        view->resize(width, height);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        for (int side : {0, 1})
            waitForListing(side);
        // Focus arrives through the event loop, and keys sent before that would miss the panel.
        VOREL_WAIT_UNTIL(panel(model->activePaneIndex())->keyCatcher()->hasFocus());
    }

    CommanderPanel* panel(int side) const { return view->host(side)->panel(); }
    // Looks up the side's active tab on each call, so after a swap it gives the pane now on that
    // side.
    PaneModel& pane(int side) const { return model->pane(side).active(); }

    void waitForListing(int side)
    {
        VOREL_WAIT_UNTIL(!pane(side).isLoading());
    }

    // Names of the rows from the cursor's panel (".." for the parent row).
    static QString rowName(const CommanderPanel* panel, const std::optional<QUrl>& row)
    {
        if (!row)
            return QStringLiteral("(none)");
        // At the root parentURL() holds nothing while row holds a value, so the two differ and the
        // plain name is returned.
        if (row == panel->parentURL())
            return QStringLiteral("..");
        return row->fileName();
    }
    QString cursorName(int side) const { return rowName(panel(side), panel(side)->cursor()); }

    QStringList marked(int side) const
    {
        // The names come in the order selectedItems() gives them; tests that compare several sort
        // both lists first.
        QStringList names;
        for (const FileItem& item : pane(side).selectedItems())
            names.append(item.name);
        return names;
    }
};
