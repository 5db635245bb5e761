// What tests of the real application see of an X display, and the one thing
// they do to it:
//   vorel-x11-windows list        one line per mapped top-level window:
//                                 the id in decimal, a tab, its title
//   vorel-x11-windows close ID    asks the window to close (WM_DELETE_WINDOW),
//                                 as a window manager's close button does
// The display is $DISPLAY. Exits 1 when the display cannot be reached.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    // The 0 lets the server create an atom it does not know yet, so XCB_ATOM_NONE comes back just
    // when no reply arrives.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

std::string title(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    // The limit counts 32-bit units, so 4096 reads at most 16384 bytes. A property that is missing
    // or of another type than asked for yields no value bytes, so the text stays empty and list
    // can fall back.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr);
    std::string text;
    if (reply && xcb_get_property_value_length(reply) > 0)
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)), size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return text;
}

int list(xcb_connection_t* connection, xcb_window_t root)
{
    const xcb_atom_t netName = atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree)
        return 1;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        // A window can be destroyed after the tree query. Its reply is then null, and it is
        // skipped like an unmapped one.
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable)
            continue;
        std::string name = title(connection, children[i], netName, utf8);
        // A window without a UTF-8 title may still have the older WM_NAME; one with neither gets
        // no line.
        if (name.empty())
            name = title(connection, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        if (!name.empty())
            std::printf("%u\t%s\n", children[i], name.c_str());
    }
    std::free(tree);
    return 0;
}

int close(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window. The request is unchecked, so an ID that names no window still ends in 0.
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // Requests wait in a buffer; without the flush the message could be lost when main
    // disconnects.
    xcb_flush(connection);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect does not return null on failure, so the error state has to be asked for.
    if (xcb_connection_has_error(connection))
        return 1;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // For a display such as :0.1 screenNumber is 1, and one step reaches the second screen.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    // Stays 2 when the arguments match neither command, apart from the 1 of a failed connection or
    // tree query.
    int status = 2;
    if (argc == 2 && std::strcmp(argv[1], "list") == 0)
        status = list(connection, screens.data->root);
    else if (argc == 3 && std::strcmp(argv[1], "close") == 0)
        status = close(connection, xcb_window_t(std::strtoul(argv[2], nullptr, 10)));
    xcb_disconnect(connection);
    return status;
}
