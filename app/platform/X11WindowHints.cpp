#include "X11WindowHints.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QList>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

xcb_atom_t x11HintsAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

QList<xcb_atom_t> x11HintsStateAtoms(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t state)
{
    QList<xcb_atom_t> atoms;
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return atoms;
    if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i)
            atoms.append(values[i]);
    }
    std::free(reply);
    return atoms;
}

// The X server connection behind a window of ours; null off the xcb platform
// (the offscreen one may answer the X11 interface without a connection).
xcb_connection_t* x11HintsConnection(const QWidget* window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace

namespace {

// Adds the named states to the window's _NET_WM_STATE, keeping those it holds.
void x11HintsAddStates(xcb_connection_t* connection, xcb_window_t id, std::initializer_list<const char*> names)
{
    const xcb_atom_t state = x11HintsAtom(connection, "_NET_WM_STATE");
    if (state == XCB_ATOM_NONE)
        return;
    QList<xcb_atom_t> atoms = x11HintsStateAtoms(connection, id, state);
    for (const char* name : names) {
        const xcb_atom_t atom = x11HintsAtom(connection, name);
        if (atom != XCB_ATOM_NONE && !atoms.contains(atom))
            atoms.append(atom);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                        atoms.constData());
}

} // namespace

void X11WindowHints::stickAndSkipTaskbar(QWidget* window)
{
    xcb_connection_t* connection = x11HintsConnection(window);
    if (!connection)
        return;
    const auto id = xcb_window_t(window->winId());
    x11HintsAddStates(connection, id, {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    const xcb_atom_t desktop = x11HintsAtom(connection, "_NET_WM_DESKTOP");
    if (desktop != XCB_ATOM_NONE) {
        // Every desktop.
        const uint32_t all = 0xFFFFFFFFu;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &all);
    }
    xcb_flush(connection);
}

void X11WindowHints::keepAbove(QWidget* window)
{
    xcb_connection_t* connection = x11HintsConnection(window);
    if (!connection)
        return;
    x11HintsAddStates(connection, xcb_window_t(window->winId()), {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STAYS_ON_TOP"});
    xcb_flush(connection);
}

void X11WindowHints::useScreenColormap(QWidget* window)
{
    xcb_connection_t* connection = x11HintsConnection(window);
    if (!connection || !window->isWindow())
        return;
    // winId() marks the window native, and a widget marked so turns the
    // widgets beside it in its parent into native windows too, unless the
    // application says not to (a question opened from a list in a tool
    // window made that window's widgets native, and the X server showed
    // them black until each was painted again).
    const bool siblingsStayAlien = QCoreApplication::testAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
    const auto id = xcb_window_t(window->winId());
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, siblingsStayAlien);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (attributes && geometry) {
        for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem;
             xcb_screen_next(&screen)) {
            if (screen.data->root != geometry->root)
                continue;
            if (attributes->visual == screen.data->root_visual && attributes->colormap != screen.data->default_colormap) {
                const uint32_t colormap = screen.data->default_colormap;
                xcb_change_window_attributes(connection, id, XCB_CW_COLORMAP, &colormap);
                xcb_flush(connection);
            }
            break;
        }
    }
    std::free(attributes);
    std::free(geometry);
}

int X11WindowHints::titleRoom(const QString& title)
{
    // Title bars hold the window's icon and up to four buttons, each about
    // two lines of text high and as wide.
    constexpr int frameButtons = 4;
    const QString display = QGuiApplication::applicationDisplayName();
    const QString shown = display.isEmpty() || title.endsWith(display) ? title
                        : title.isEmpty()                             ? display
                                                                      : title + QStringLiteral(" \u2014 ") + display;
    QFont font = QGuiApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(shown) + (frameButtons + 1) * 2 * metrics.height();
}
