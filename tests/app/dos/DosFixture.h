#pragma once
// The DOS layout shown over a window model on real folders, with file
// operations that record the transfers, trash runs and pastes they are
// asked for (renames run for real), and helpers that wait for listings and type
// keys into whatever has the keyboard.

#include "app/dos/DosScreen.h"
#include "app/dos/DosView.h"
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
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class DosRecordingOperations final : public FileOperationsController {
public:
    QStringList calls;

    void transfer(const QList<QUrl>& sources, TransferKind kind, const QUrl& to, bool confirm) override
    {
        QStringList names;
        for (const QUrl& url : sources)
            names.append(url.fileName());
        calls.append(QStringLiteral("%1 %2 to %3%4")
                         .arg(toString(kind), names.join(u','), to.toLocalFile(),
                              confirm ? QStringLiteral(" confirm") : QString()));
    }
    void moveToTrash(const QList<FileItem>& items) override
    {
        QStringList names;
        for (const FileItem& item : items)
            names.append(item.name);
        calls.append(QStringLiteral("trash ") + names.join(u','));
    }
    void paste(int into, bool moving) override
    {
        calls.append(QStringLiteral("paste %1%2").arg(into).arg(moving ? QStringLiteral(" moving") : QString()));
    }
};

class DosFixture : public ::testing::Test, public FocusedKeys {
protected:
    QString root = QDir(TestHome::makeScratchFolder(QStringLiteral("dos"))).canonicalPath();
    int beeps = 0;
    DosRecordingOperations operations;
    std::unique_ptr<RuduzovaModel> model;
    std::unique_ptr<DosView> view;

    void SetUp() override
    {
        SystemBeep::setHook([this] { ++beeps; });
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::dos);
    }

    void TearDown() override
    {
        view.reset();
        model.reset();
        SystemBeep::setHook({});
        RuduzovaPreferences::shared().setLayout(RuduzovaLayout::ruduzova);
    }

    QString path(const QString& relative) const { return relative.isEmpty() ? root : root + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }

    void makeFolder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    // Makes the file, and its folder when missing.
    void makeFile(const QString& relative, qint64 size = 0)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(relative)).path()));
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }

    // The layout over the folder, shown, with the keyboard in the screen.
    void show(const QString& folder, int width = 1000, int height = 600)
    {
        model = std::make_unique<RuduzovaModel>(url(folder), url(folder));
        model->fileOperations = &operations;
        view = std::make_unique<DosView>(model.get());
        view->resize(width, height);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        waitForListing();
        VOREL_WAIT_UNTIL(screen()->keyCatcher()->hasFocus());
    }

    DosScreen* screen() const { return view->screen(); }
    // The folder prompt the line shows for a folder of the scratch folder,
    // which lies in the test's home.
    QString folderPrompt(const QString& relative) const
    {
        return QStringLiteral(" ~") + path(relative).mid(QDir::homePath().size()) + u'>';
    }
    PaneModel& pane() const { return model->pane(0).active(); }
    void waitForListing() { VOREL_WAIT_UNTIL(!pane().isLoading()); }

    // The name under the cursor (".." for the parent entry).
    QString cursorName() const
    {
        const std::optional<DosEntry> entry = screen()->currentEntry();
        if (!entry)
            return QStringLiteral("(none)");
        return entry->isParent() ? QStringLiteral("..") : entry->item->name;
    }
    qsizetype indexOf(const QString& name) const
    {
        const QList<DosEntry>& all = screen()->entries();
        for (qsizetype i = 0; i < all.size(); ++i)
            if (!all[i].isParent() && all[i].item->name == name)
                return i;
        return -1;
    }
    QStringList marked() const
    {
        QStringList names;
        for (const FileItem& item : pane().selectedItems())
            names.append(item.name);
        return names;
    }

    // Waits for the answer field to take the keyboard, then replaces its text.
    void answer(const QString& text)
    {
        VOREL_WAIT_UNTIL(screen()->answerField()->hasFocus());
        screen()->answerField()->selectAll();
        press(Qt::Key_Backspace);
        type(text);
        press(Qt::Key_Return);
        VOREL_WAIT_UNTIL(screen()->keyCatcher()->hasFocus());
    }
};
