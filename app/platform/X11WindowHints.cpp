#include "X11WindowHints.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstring>

namespace {

xcb_atom_t x11HintsAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

void x11HintsSend(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                  uint32_t data0, uint32_t data1, uint32_t data2)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = data0;
    message.data.data32[1] = data1;
    message.data.data32[2] = data2;
    message.data.data32[3] = 1; // from a normal application
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

} // namespace

void X11WindowHints::stickAndSkipTaskbar(QWidget* window)
{
    // Only the xcb platform speaks to the X server (the offscreen one may
    // answer the X11 interface without a connection).
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem)
        return;
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t state = x11HintsAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = x11HintsAtom(connection, "_NET_WM_STATE_STICKY");
    const xcb_atom_t skipTaskbar = x11HintsAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t skipPager = x11HintsAtom(connection, "_NET_WM_STATE_SKIP_PAGER");
    const xcb_atom_t desktop = x11HintsAtom(connection, "_NET_WM_DESKTOP");
    constexpr uint32_t add = 1;
    if (state != XCB_ATOM_NONE) {
        x11HintsSend(connection, root, id, state, add, sticky, skipTaskbar);
        x11HintsSend(connection, root, id, state, add, skipPager, 0);
    }
    if (desktop != XCB_ATOM_NONE)
        x11HintsSend(connection, root, id, desktop, 0xFFFFFFFFu, 0, 0);
    xcb_flush(connection);
}
