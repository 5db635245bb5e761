// The application's questions on a real display, read back from the X
// server: each is put up through presentAlertModally and, once it is on
// screen, its window is looked at as other programs see it. Started by a test
// under a private Xvfb:
//   vorel-alert-window-check
// Prints one line a question, then exits 0:
//   <question>=<name>|<window>|<screen>|<xwd>|<ink>
// <name> is the window's WM_NAME, the name tools that pick windows by name
// (xdotool, window lists) read; <window>, <screen> and <xwd> are the parts of
// the message's text that are the same as the alert draws it, as the X server
// holds them in the window, on the screen, and as xwd reads the window back
// (0 to 1); <ink> counts the text's pixels that stand out from the alert's
// background in the window.
// The Activity window's undo question ("undoQuestion") and the undo's result
// ("undoResult") are read back the same way, and so is the Activity window
// around each, as the window draws it, on the screen and as xwd reads it
// back (0 to 1):
//   activityUnderQuestion=<screen>|<xwd>, activityUnderResult=<screen>|<xwd>
// Questions of the explorer window with the transfer panel (a tool window
// that stays above the others) over it: a question and a question with a
// field through the file alerts, and a sheet opened as the window opens its
// sheets. Each says whether the panel lies over its place and how much of
// it the screen shows as the question draws it (0 to 1):
//   overPanel.<question>=<overlaps>|<screen>
// Exits 1 with a line "error=…" when a question does not come up.
#include "app/activity/ActivityLogView.h"
#include "app/activity/ActivityWindowView.h"
#include "app/activity/UndoConfirmation.h"
#include "app/fileops/ActivityLog.h"
#include "app/fileops/FileAlertPresenter.h"
#include "app/platform/AlertPresenter.h"
#include "app/platform/ToolWindows.h"
#include "app/remote/HostKeyConfirmation.h"

#include "tests/support/CheckReport.h"
#include "tests/support/TestHome.h"
#include "tests/support/XwdReadBack.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

using CheckReport::say;

QString windowName(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, xcb_window_t(window->winId()), XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         1024),
        nullptr);
    QString name;
    if (reply && xcb_get_property_value_length(reply) > 0)
        name = QString::fromLocal8Bit(static_cast<const char*>(xcb_get_property_value(reply)),
                                      xcb_get_property_value_length(reply));
    std::free(reply);
    return name;
}

// Where the window and the frame the window manager put around it lie on the
// screen, as the X server has them: the top-level window that holds it.
// (Qt learns the frame's size from the window manager later, and on a busy
// machine may still count none.)
QRect frameOnScreen(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return window->frameGeometry();
    xcb_window_t frame = xcb_window_t(window->winId());
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, frame), nullptr);
        if (!tree)
            return window->frameGeometry();
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        std::free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE)
            break;
        frame = parent;
    }
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, frame), nullptr);
    if (!geometry)
        return window->frameGeometry();
    // A top-level window's place is relative to the root; its border lies
    // outside its size.
    const int border = geometry->border_width;
    const QRect rect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
    std::free(geometry);
    return rect;
}

// The pixels of `image` that differ from its corner: the text's ink.
int ink(const QImage& image)
{
    if (image.isNull())
        return 0;
    const QRgb background = image.pixel(0, 0);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += XwdReadBack::near(image.pixel(x, y), background) ? 0 : 1;
    return count;
}

// Says how the label's text came out: the window's name, then the share of
// pixels that match what the box draws itself, as the window holds them, as
// the screen shows them and as xwd reads them back, and the ink on screen.
void sayHowDrawn(const QString& key, QWidget* box, QWidget* label)
{
    const QRect text = QRect(label->mapTo(box, QPoint(0, 0)), label->size());
    const QImage drawn = box->grab(text).toImage().convertToFormat(QImage::Format_RGB32);
    QScreen* screen = box->screen();
    const QImage inWindow = screen->grabWindow(box->winId(), text.x(), text.y(), text.width(), text.height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    const QPoint global = box->mapToGlobal(text.topLeft());
    const QImage onScreen = screen->grabWindow(0, global.x(), global.y(), text.width(), text.height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    const QImage readBack = XwdReadBack::image(box).copy(text);
    say(key, u"%1|%2|%3|%4|%5"_s.arg(windowName(box))
                 .arg(XwdReadBack::sameShare(inWindow, drawn), 0, 'f', 2)
                 .arg(XwdReadBack::sameShare(onScreen, drawn), 0, 'f', 2)
                 .arg(XwdReadBack::sameShare(readBack, drawn), 0, 'f', 2)
                 .arg(ink(inWindow)));
}

// Says how a window of ours came out around the dialog over it: the share
// of its pixels outside the dialog that match what it draws itself, on the
// screen and as xwd reads the window back. Reads again for a while until
// both match, as a busy machine may take its time to paint.
void sayHowDrawnAround(const QString& key, QWidget* window, QWidget* dialog)
{
    double onScreenShare = 0;
    double readBackShare = 0;
    (void)QTest::qWaitFor(
        [&] {
            const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QPoint origin = window->mapToGlobal(QPoint(0, 0));
            const QImage onScreen = window->screen()
                                        ->grabWindow(0, origin.x(), origin.y(), window->width(), window->height())
                                        .toImage()
                                        .convertToFormat(QImage::Format_RGB32);
            const QImage readBack = XwdReadBack::image(window);
            const QRect covered = frameOnScreen(dialog).translated(-origin);
            onScreenShare = XwdReadBack::sameShare(onScreen, drawn, covered);
            readBackShare = XwdReadBack::sameShare(readBack, drawn, covered);
            return onScreenShare >= 0.95 && readBackShare >= 0.95;
        },
        10000);
    say(key, u"%1|%2"_s.arg(onScreenShare, 0, 'f', 2).arg(readBackShare, 0, 'f', 2));
}

// Says whether `panel` lies over the question's place and how much of that
// place the screen shows as the question draws it. Reads again for a while
// until it matches, as a busy machine may take its time to paint.
void sayHowUncovered(const QString& key, QWidget* question, QWidget* panel)
{
    const QRect place(question->mapToGlobal(QPoint(0, 0)), question->size());
    const bool overlaps = frameOnScreen(panel).intersects(place);
    double share = 0;
    (void)QTest::qWaitFor(
        [&] {
            const QImage drawn = question->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage onScreen = question->screen()
                                        ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                                        .toImage()
                                        .convertToFormat(QImage::Format_RGB32);
            share = XwdReadBack::sameShare(onScreen, drawn);
            return share >= 0.95;
        },
        5000);
    say(key, u"%1|%2"_s.arg(int(overlaps)).arg(share, 0, 'f', 2));
}

} // namespace

// Whether the window manager framed the question (its window sits inside a
// frame of the manager's, not on the root), whether it is transient for
// `window`, and how far its frame's centre is from that window's:
// "framed|transient|dx|dy".
void sayHowPlaced(const QString& key, QWidget* window, QWidget* question)
{
    const QRect frame = frameOnScreen(question);
    const QRect client(question->mapToGlobal(QPoint(0, 0)), question->size());
    const bool framed = frame != client && frame.contains(client);
    const bool transient = question->windowHandle() && question->windowHandle()->transientParent() == window->windowHandle();
    const QPoint off = frame.center() - frameOnScreen(window).center();
    say(key, u"%1|%2|%3|%4"_s.arg(int(framed)).arg(int(transient)).arg(off.x()).arg(off.y()));
}

int main(int argc, char** argv)
{
    TestHome::install();
    QApplication app(argc, argv);
    // As the start-up does.
    keepQuestionsAboveFloatingPanels();

    const struct {
        QString name;
        Alert alert;
    } questions[] = {
        {u"hostKey"_s, HostKeyPrompt::unknownHostKeyAlert(
                           SFTPServer{u"files.example.org"_s, u"ana"_s, 2222, {}},
                           ScannedHostKey{u"files.example.org ssh-ed25519 AAAA"_s, u"ED25519"_s,
                                          u"SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s"_s})},
        {u"saveChanges"_s,
         Alert{u"Save changes before closing?"_s, u"Some changes were not saved."_s, {u"Save"_s, u"Don't Save"_s, u"Cancel"_s}}},
        {u"restoreTo"_s, Alert{u"Some original folders are gone. Create them and restore into them?"_s,
                               u"/home/ana/Pictures/2024"_s,
                               {u"Create and Restore"_s, u"Cancel"_s}}},
    };
    // Windows of the application under each question, as there are when the
    // user asks: an explorer window and a tool window over it.
    QWidget explorer;
    explorer.setWindowTitle(u"Explorer"_s);
    explorer.setGeometry(100, 80, 1000, 650);
    explorer.show();
    QWidget tool;
    tool.setWindowTitle(u"Compare"_s);
    // Off the screen's centre, so that a question centred on the screen and
    // one centred on this window, the active one, differ.
    tool.setGeometry(40, 40, 800, 560);
    tool.show();
    if (!QTest::qWaitForWindowExposed(&explorer) || !QTest::qWaitForWindowExposed(&tool))
        return say(u"error"_s, u"no windows below the questions"_s), 1;
    tool.activateWindow();
    QTest::qWait(300);

    for (const auto& question : questions) {
        // The user is in the tool window when each question comes.
        tool.activateWindow();
        (void)QTest::qWaitFor([&] { return QApplication::activeWindow() == &tool; }, 5000);
        bool shown = false;
        Alert alert = question.alert;
        alert.onShown = [&](std::function<void()> close) {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            auto* label = box ? box->findChild<QLabel*>(u"qt_msgbox_label"_s) : nullptr;
            if (!label || !QTest::qWaitForWindowExposed(box)) {
                close();
                return;
            }
            shown = true;
            // What the alert draws, and what the X server holds once it had
            // the time to paint.
            QTest::qWait(500);
            sayHowDrawn(question.name, box, label);
            sayHowPlaced(question.name + u".placed"_s, &tool, box);
            close();
        };
        presentAlertModally(alert);
        if (!shown)
            return say(u"error"_s, question.name + u" did not come up"_s), 1;
    }

    // The Activity window as the application shows it, a tool window, with
    // its undo question and then the undo's result over it: each is read back
    // as the alerts are, and so is the window around it.
    ActivityLog log(ActivityLogStore(QUrl::fromLocalFile(TestHome::makeScratchFolder(u"log"_s) + u"/activity.jsonl"_s)));
    ActivityWindowView* view = nullptr;
    ToolWindows::present(u"activity"_s, u"Activity"_s, {720, 460}, {}, [&](const std::function<void()>&) {
        return view = new ActivityWindowView(log, std::nullopt);
    });
    QWidget* activity = ToolWindows::window(u"activity"_s);
    if (!activity || !view || !QTest::qWaitForWindowExposed(activity))
        return say(u"error"_s, u"no Activity window"_s), 1;
    // A move to undo: the file is put back, and the result alert comes up.
    const QString files = TestHome::makeScratchFolder(u"moved"_s);
    QDir().mkpath(files + u"/from"_s);
    QDir().mkpath(files + u"/to"_s);
    QFile moved(files + u"/to/notes.txt"_s);
    if (!moved.open(QIODevice::WriteOnly))
        return say(u"error"_s, u"no file to undo"_s), 1;
    moved.close();
    const ActivityRecord run(QUuid::createUuid(), QDateTime::currentDateTimeUtc(), ActivityRecord::Origin::files,
                             QUuid::createUuid(), u"Move"_s, ActivityRecord::Trigger::manual,
                             {ActivityRecord::Change(ActivityRecord::Change::Kind::moved, files + u"/from/notes.txt"_s,
                                                     files + u"/to/notes.txt"_s, std::nullopt, std::nullopt,
                                                     std::nullopt)},
                             0, {}, std::nullopt, false);
    log.record(run);
    QTest::qWait(300);
    view->logView()->confirmUndo(run);
    UndoConfirmation* question = view->logView()->confirmation();
    auto* title = question ? question->findChild<QLabel*>(u"title"_s) : nullptr;
    if (!title || !QTest::qWaitForWindowExposed(question))
        return say(u"error"_s, u"no undo question"_s), 1;
    QTest::qWait(500);
    sayHowDrawn(u"undoQuestion"_s, question, title);
    sayHowDrawnAround(u"activityUnderQuestion"_s, activity, question);
    question->undoButton()->click();
    QMessageBox* box = nullptr;
    (void)QTest::qWaitFor([&] { return (box = view->logView()->resultAlert()) != nullptr; }, 10000);
    auto* label = box ? box->findChild<QLabel*>(u"qt_msgbox_label"_s) : nullptr;
    if (!label || !QTest::qWaitForWindowExposed(box))
        return say(u"error"_s, u"undoResult did not come up"_s), 1;
    QTest::qWait(500);
    sayHowDrawn(u"undoResult"_s, box, label);
    sayHowDrawnAround(u"activityUnderResult"_s, activity, box);
    box->done(-1);
    activity->close();

    // The transfer panel as the application shows it, on the screen's
    // centre without taking the focus, and the explorer window's questions
    // under it: each opens centred on the window, where the panel is.
    QWidget panel(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    panel.setWindowTitle(u"File Transfer"_s);
    panel.resize(540, 360);
    panel.move(panel.screen()->availableGeometry().center() - panel.rect().center());
    panel.show();
    if (!QTest::qWaitForWindowExposed(&panel))
        return say(u"error"_s, u"no transfer panel"_s), 1;
    const struct {
        QString name;
        std::function<QWidget*()> open;
    } overPanel[] = {
        {u"question"_s,
         [&]() -> QWidget* {
             FileQuestion question;
             question.message = u"Copy “report.txt” to “Backup”?"_s;
             question.buttons = {u"Copy"_s, u"Cancel"_s};
             FileAlertPresenter::current().ask(&explorer, question, {});
             return explorer.findChild<QMessageBox*>();
         }},
        {u"nameQuestion"_s,
         [&]() -> QWidget* {
             FileQuestion question;
             question.message = u"Name the new folder"_s;
             question.buttons = {u"Create"_s, u"Cancel"_s};
             question.field = u"untitled folder"_s;
             FileAlertPresenter::current().ask(&explorer, question, {});
             return explorer.findChild<QDialog*>();
         }},
        {u"sheet"_s,
         [&]() -> QWidget* {
             auto* sheet = new QDialog(&explorer);
             sheet->setAttribute(Qt::WA_DeleteOnClose);
             auto* text = new QLabel(u"Copy 2 items to “Backup”"_s, sheet);
             text->setMinimumSize(420, 160);
             sheet->setWindowModality(Qt::WindowModal);
             sheet->open();
             return sheet;
         }},
    };
    for (const auto& question : overPanel) {
        explorer.activateWindow();
        (void)QTest::qWaitFor([&] { return QApplication::activeWindow() == &explorer; }, 5000);
        QWidget* shown = question.open();
        if (!shown || !QTest::qWaitForWindowExposed(shown))
            return say(u"error"_s, question.name + u" did not come up over the panel"_s), 1;
        QTest::qWait(500);
        sayHowUncovered(u"overPanel."_s + question.name, shown, &panel);
        const QPointer<QWidget> closing(shown);
        shown->close();
        (void)QTest::qWaitFor([&] { return !closing; }, 5000);
    }
    return 0;
}
