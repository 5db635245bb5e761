/*
 * Shows the shelf in a single floating tool window. The first show builds the panel around the
 * shared model and later calls reuse it; toggle hides a visible panel and otherwise goes through
 * show. Each show also asks the X11 window manager again to keep the panel on every workspace.
 */
#include "ShelfPanel.h"

#include "ShelfView.h"
#include "app/localization/Localization.h"
#include "app/platform/X11WindowHints.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace {

QPointer<QWidget> shelfPanelWindow; // one destroyed is made again when next asked for

xcb_atom_t shelfAtom(xcb_connection_t* connection, const char* name)
{
    // Waits for the server's answer. The 0 makes the server create an unknown name; a failed
    // request gives no reply and ends as XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // The caller owns xcb replies, and free accepts null.
    free(reply);
    return atom;
}

// Asks the X11 window manager (if any) to keep the window on every workspace; a no-op
// on other platforms.
void shelfMakeSticky(QWidget* window)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t state = shelfAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = shelfAtom(connection, "_NET_WM_STATE_STICKY");
    if (state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE)
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return;
    // The state of a mapped window belongs to the window manager, so it is requested by message
    // instead of by writing the property.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = state;
    message.data.data32[0] = 1; // add
    message.data.data32[1] = sticky;
    message.data.data32[3] = 1; // from an application
    // Sent to the root window with these masks, the event reaches the window manager, which
    // listens there.
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // xcb buffers requests; without the flush this one could wait unsent.
    xcb_flush(connection);
}

QWidget* shelfMakePanel(const ShelfModel::Transfer& transfer)
{
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    panel->setObjectName(QStringLiteral("shelfPanel"));
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    // Closing only hides the panel, so the next show brings back the same widget.
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    panel->setWindowTitle(localized(QStringLiteral("File Drawer")));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ShelfView(ShelfModel::shared(), transfer, panel));
    panel->resize(260, 300);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect visible = screen->availableGeometry();
        // On an area 1920 wide starting at 0, x is 1640; with the width of 260 that leaves 20
        // pixels free at the right.
        panel->move(visible.x() + visible.width() - 280, visible.y() + 40);
    }
    X11WindowHints::useScreenColormap(panel); // read back as drawn, as the other windows are
    return panel;
}

} // namespace

namespace ShelfPanel {

void show(const ShelfModel::Transfer& transfer)
{
    if (!shelfPanelWindow)
        shelfPanelWindow = shelfMakePanel(transfer);
    // Must come before the sticky request, which is meant for a mapped window.
    shelfPanelWindow->show();
    shelfPanelWindow->raise();
    // The window manager drops the state whenever the window is hidden.
    shelfMakeSticky(shelfPanelWindow);
}

void toggle(const ShelfModel::Transfer& transfer)
{
    if (shelfPanelWindow && shelfPanelWindow->isVisible())
        shelfPanelWindow->hide();
    else
        show(transfer);
}

QWidget* window()
{
    // Null until the first show.
    return shelfPanelWindow;
}

} // namespace ShelfPanel
