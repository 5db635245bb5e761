/*
 * Keeps one table of tool windows and one of sheets, both keyed by identifier, and every lookup,
 * opening and closing goes through them. present() reuses a registered window or builds, registers
 * and shows a new one. A closed window is only hidden at first; a queued step then unregisters and
 * deletes it. Sheets skip that step: dismiss() takes them out of the table at once.
 */
#include "ToolWindows.h"

#include "app/platform/X11WindowHints.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QHash>
#include <QKeySequence>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>

using namespace Qt::StringLiterals;

namespace ToolWindows {
QList<QAction*> sharedActions();
}

namespace {

// One tool window: hosts the view, asks the guard when the user closes it
// and hands its identifier back to the registry once it is closed.
class ToolWindowFrame final : public QWidget {
public:
    ToolWindowFrame(QString id, ToolWindows::CloseGuard guard)
        : id_(std::move(id)), guard_(std::move(guard))
    {
        setWindowFlag(Qt::Window);
        setAttribute(Qt::WA_DeleteOnClose, false);
        setObjectName(u"toolWindow"_s);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        const QList<QAction*> shared = ToolWindows::sharedActions();
        // Shared actions may carry Ctrl+W already, and a second shortcut on the same key would be
        // ambiguous in Qt, so the window gets its own only when there are none. The list is read
        // once, here; later changes do not reach open windows.
        if (shared.isEmpty()) {
            auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
            closeKey->setContext(Qt::WindowShortcut);
            QObject::connect(closeKey, &QShortcut::activated, this, [this] { close(); });
        } else {
            addActions(shared);
        }
    }

    void setContent(QWidget* view)
    {
        if (view)
            layout()->addWidget(view);
    }
    const QString& id() const { return id_; }
    void closeUnguarded()
    {
        // close() runs closeEvent() before it returns, so the flag covers just this one close and
        // the next request by the user asks the guard again.
        unguarded_ = true;
        close();
        unguarded_ = false;
    }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString id_;
    ToolWindows::CloseGuard guard_;
    bool unguarded_ = false;
};

// The guarded pointers own nothing: an entry turns null when its object is destroyed elsewhere,
// such as a sheet deleted with its parent, so lookups test the pointer as well.
struct ToolWindowRegistry {
    QHash<QString, QPointer<ToolWindowFrame>> windows;
    QHash<QString, QPointer<QDialog>> sheets;
    QList<QPointer<QAction>> sharedActions;
};

ToolWindowRegistry& toolRegistry()
{
    static ToolWindowRegistry registry;
    return registry;
}

void bringToolForward(QWidget* window)
{
    // A minimised window comes back as it was before.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void ToolWindowFrame::closeEvent(QCloseEvent* event)
{
    // A refusal leaves the window visible and registered.
    if (!unguarded_ && guard_ && !guard_()) {
        event->ignore();
        return;
    }
    event->accept();
    // The entry goes on a later turn; a window shown again meanwhile (the
    // identifier presented right after the close) stays registered.
    QPointer<ToolWindowFrame> self(this);
    QTimer::singleShot(0, qApp, [self] {
        if (!self || self->isVisible())
            return;
        auto& windows = toolRegistry().windows;
        // After closeAll() the identifier may already belong to a newer window, whose entry must
        // stay; only an entry that still points to this window is removed.
        if (windows.value(self->id()) == self)
            windows.remove(self->id());
        self->deleteLater();
    });
}

// The order of the sides counts: comparing /a with /b and /b with /a gives two identifiers, hence
// two windows.
QString toolIdJoinedPaths(const QString& prefix, const QUrl& left, const QUrl& right)
{
    return prefix + left.path() + QChar(u'\0') + right.path();
}

} // namespace

namespace ToolWindows {

void present(const QString& id, const QString& title, QSize size, const CloseGuard& shouldClose,
             const ContentBuilder& content)
{
    auto& windows = toolRegistry().windows;
    // For a window already registered, the title, size, guard and builder of this call are
    // ignored.
    if (QPointer<ToolWindowFrame> open = windows.value(id)) {
        bringToolForward(open);
        return;
    }
    auto* window = new ToolWindowFrame(id, shouldClose);
    window->setWindowTitle(title);
    // The close action holds the identifier, not the window, so calling it after the window is
    // gone is harmless. Called while the builder is still running, it finds nothing to close,
    // because the window is registered only further down.
    if (content)
        window->setContent(content([id] { ToolWindows::close(id); }));
    window->resize(size);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // With an available area of 1920 by 1080 at the origin, the centre is (959, 539), so an
        // 800 by 600 window is placed at (559, 239).
        window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    windows.insert(id, window);
    X11WindowHints::useScreenColormap(window);
    bringToolForward(window);
}

void close(const QString& id)
{
    if (QPointer<ToolWindowFrame> open = toolRegistry().windows.value(id))
        open->closeUnguarded();
}

void closeAll()
{
    ToolWindowRegistry& registry = toolRegistry();
    // The table is emptied first, so the loop walks its own copy and code run by a closing window
    // can change the registry without disturbing it.
    const auto windows = std::exchange(registry.windows, {});
    for (const QPointer<ToolWindowFrame>& window : windows) {
        if (!window)
            continue;
        window->closeUnguarded();
        window->deleteLater();
    }
    const auto sheets = std::exchange(registry.sheets, {});
    for (const QPointer<QDialog>& sheet : sheets) {
        if (!sheet)
            continue;
        sheet->hide();
        sheet->deleteLater();
    }
}

void presentSheet(const QString& id, const QString& title, QSize size, const ContentBuilder& content)
{
    QWidget* parent = QApplication::activeWindow();
    // The fallback window is registered among the tool windows, not the sheets, so close() ends it
    // and dismiss() does not find it.
    if (!parent) {
        present(id, title, size, {}, content);
        return;
    }
    auto& sheets = toolRegistry().sheets;
    if (QPointer<QDialog> shown = sheets.value(id); shown && shown->isVisible())
        return;
    // A sheet the user closed is merely hidden and still registered; it is replaced here by a
    // newly built one.
    if (QPointer<QDialog> stale = sheets.take(id))
        stale->deleteLater();
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setObjectName(u"toolSheet"_s);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content) {
        if (QWidget* view = content([id] { ToolWindows::dismiss(id); }))
            layout->addWidget(view);
    }
    dialog->resize(size);
    sheets.insert(id, dialog);
    X11WindowHints::useScreenColormap(dialog);
    dialog->show();
}

void dismiss(const QString& id)
{
    auto& sheets = toolRegistry().sheets;
    if (!sheets.contains(id))
        return;
    // Deletion is deferred because this call can come from the view inside the sheet, through its
    // close action.
    QPointer<QDialog> sheet = sheets.take(id);
    if (!sheet)
        return;
    sheet->hide();
    sheet->deleteLater();
}

void setSharedActions(const QList<QAction*>& actions)
{
    auto& shared = toolRegistry().sharedActions;
    // Ownership of the actions stays with the caller; those destroyed since are left out when
    // sharedActions() builds its list.
    shared.clear();
    for (QAction* action : actions)
        shared.append(action);
}

QList<QAction*> sharedActions()
{
    QList<QAction*> actions;
    for (const QPointer<QAction>& action : toolRegistry().sharedActions)
        if (action)
            actions.append(action);
    return actions;
}

QWidget* window(const QString& id)
{
    // Right after a close this can still return the hidden window, until the queued step in
    // closeEvent() removes it.
    return toolRegistry().windows.value(id);
}

QWidget* sheet(const QString& id)
{
    return toolRegistry().sheets.value(id);
}

QString textCompareId(const QUrl& left, const QUrl& right)
{
    return toolIdJoinedPaths(u"textcompare:"_s, left, right);
}

QString compareId(const QUrl& left, const QUrl& right)
{
    return toolIdJoinedPaths(u"compare:"_s, left, right);
}

QString duplicatesId(const QUrl& folder)
{
    return u"duplicates:"_s + folder.path();
}

} // namespace ToolWindows
