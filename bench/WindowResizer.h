#pragma once

// Resizes another process's main window under X as a window manager does while the user drags its
// corner: the X server is asked for each new size and the process sees it as any resize. Xvfb has
// no window manager, so nothing else would move the window.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <sys/types.h>

class WindowResizer
{
public:
    /// On the display DISPLAY names; Connected() says whether there was one.
    WindowResizer() : m_connection(xcb_connect(nullptr, &m_screen))
    {
        if (xcb_connection_has_error(m_connection.get()))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get()));
        for (int i = 0; i < m_screen && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem <= 0)
            return;
        m_root = screens.data->root;
        m_maxWidth = screens.data->width_in_pixels;
        m_maxHeight = screens.data->height_in_pixels;
        const char name[] = "_NET_WM_PID";
        using Reply = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>;
        const Reply atom(xcb_intern_atom_reply(m_connection.get(),
                                               xcb_intern_atom(m_connection.get(), 0, sizeof name - 1, name), nullptr),
                         &std::free);
        if (atom)
            m_pidAtom = atom->atom;
    }

    bool Connected() const { return m_pidAtom != XCB_ATOM_NONE; }

    /// Gives the largest window shown of process `pid` its next size, one step of a walk between a
    /// small and (nearly) the whole screen and back; false while it has none shown.
    bool Step(pid_t pid)
    {
        if (!Connected())
            return false;
        if (m_pid != pid)
        {
            m_pid = pid;
            m_window = XCB_WINDOW_NONE;
            m_step = 0;
        }
        if (m_window == XCB_WINDOW_NONE)
            m_window = FindWindow(pid);
        if (m_window == XCB_WINDOW_NONE)
            return false;
        // 24 steps out and 24 back, about 20 pixels each way a step.
        constexpr int kSteps = 24;
        const int phase = m_step++ % (2 * kSteps);
        const int k = phase <= kSteps ? phase : 2 * kSteps - phase;
        const int smallWidth = m_maxWidth / 2, smallHeight = m_maxHeight / 2;
        const std::uint32_t size[] = {std::uint32_t(smallWidth + (m_maxWidth - 40 - smallWidth) * k / kSteps),
                                      std::uint32_t(smallHeight + (m_maxHeight - 40 - smallHeight) * k / kSteps)};
        xcb_configure_window(m_connection.get(), m_window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_flush(m_connection.get());
        ++m_resizes;
        return true;
    }

    /// How many sizes were asked for since the window was found.
    int Resizes() const { return m_resizes; }

private:
    xcb_window_t FindWindow(pid_t pid)
    {
        xcb_connection_t* c = m_connection.get();
        using TreeReply = std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)>;
        const TreeReply tree(xcb_query_tree_reply(c, xcb_query_tree(c, m_root), nullptr), &std::free);
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        xcb_window_t best = XCB_WINDOW_NONE;
        std::uint32_t bestArea = 0;
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        {
            const xcb_window_t window = children[i];
            using Attributes = std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)>;
            const Attributes attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            using Property = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;
            const Property property(
                xcb_get_property_reply(c, xcb_get_property(c, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
                &std::free);
            if (!property || xcb_get_property_value_length(property.get()) != 4 ||
                *static_cast<const std::uint32_t*>(xcb_get_property_value(property.get())) != std::uint32_t(pid))
                continue;
            using Geometry = std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)>;
            const Geometry geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
            if (geometry && std::uint32_t(geometry->width) * geometry->height > bestArea)
            {
                bestArea = std::uint32_t(geometry->width) * geometry->height;
                best = window;
            }
        }
        if (best != XCB_WINDOW_NONE)
            m_resizes = 0;
        return best;
    }

    struct Disconnect
    {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };

    int m_screen = 0;
    std::unique_ptr<xcb_connection_t, Disconnect> m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    int m_maxWidth = 0;
    int m_maxHeight = 0;
    pid_t m_pid = -1;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    int m_step = 0;
    int m_resizes = 0;
};
