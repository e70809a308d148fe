#include "tests/didod_gui/window/XTool.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace guitest {

namespace {

::Window findIn(Display* d, ::Window at, const std::string& title)
{
    char* name = nullptr;
    if (XFetchName(d, at, &name) && name) {
        const bool match = title == name;
        XFree(name);
        if (match) return at;
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    ::Window found = 0;
    if (XQueryTree(d, at, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) found = findIn(d, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

} // namespace

XTool::XTool() : m_display(XOpenDisplay(nullptr)) { }

bool XTool::connect()
{
    if (!m_display) m_display = XOpenDisplay(nullptr);
    return m_display != nullptr;
}

XTool::~XTool()
{
    if (m_display) XCloseDisplay(m_display);
}

unsigned long XTool::find(const std::string& title) const
{
    return m_display ? findIn(m_display, DefaultRootWindow(m_display), title) : 0;
}

bool XTool::screenshot(unsigned long window, Screenshot& out) const
{
    XWindowAttributes attributes;
    if (!m_display || !XGetWindowAttributes(m_display, window, &attributes)) return false;
    XImage* image
        = XGetImage(m_display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return false;
    out.width = attributes.width;
    out.height = attributes.height;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            uint8_t* o = &out.rgb[(static_cast<size_t>(y) * out.width + x) * 3];
            o[0] = static_cast<uint8_t>((p & image->red_mask) >> 16);
            o[1] = static_cast<uint8_t>((p & image->green_mask) >> 8);
            o[2] = static_cast<uint8_t>(p & image->blue_mask);
        }
    XDestroyImage(image);
    return true;
}

void XTool::pointerMove(unsigned long window, int x, int y) const
{
    int rx = 0, ry = 0;
    ::Window child = 0;
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(m_display, -1, rx, ry, CurrentTime);
    XSync(m_display, False);
}

void XTool::button(int button, bool down) const
{
    XTestFakeButtonEvent(m_display, static_cast<unsigned int>(button), down, CurrentTime);
    XSync(m_display, False);
}

void XTool::key(const char* keysymName, bool down) const
{
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysymName));
    XTestFakeKeyEvent(m_display, code, down, CurrentTime);
    XSync(m_display, False);
}

void XTool::resize(unsigned long window, int width, int height) const
{
    XResizeWindow(m_display, window, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    XSync(m_display, False);
}

void XTool::close(unsigned long window) const
{
    if (!m_display || !window) return;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, window, False, NoEventMask, &event);
    XSync(m_display, False);
}

void XTool::syncDisplay(_XDisplay* display) { XSync(display, False); }

} // namespace guitest
