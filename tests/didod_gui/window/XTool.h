#pragma once
// A small X11 tool for the window tests (Xlib and XTest), on a connection of its own: finds a
// top-level window by title, reads its pixels, sends pointer and key events, resizes and closes
// it (WM_DELETE_WINDOW). Every call ends with a round trip, so the server has handled it on
// return.
#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace guitest {

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel, rows top to bottom
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

class XTool {
public:
    XTool();
    ~XTool();
    XTool(const XTool&) = delete;
    XTool& operator=(const XTool&) = delete;
    bool ok() const { return m_display != nullptr; }
    // Opens the connection if it is not open (a busy server can refuse one); true when open.
    bool connect();

    // The window with this title (WM_NAME); 0 when none.
    unsigned long find(const std::string& title) const;
    bool screenshot(unsigned long window, Screenshot& out) const;
    // Pointer events in the window's coordinates.
    void pointerMove(unsigned long window, int x, int y) const;
    void button(int button, bool down) const;
    void key(const char* keysymName, bool down) const;
    void resize(unsigned long window, int width, int height) const;
    void close(unsigned long window) const;
    // Waits until the server has handled every request of the display (another client's, e.g.
    // GLFW's, made on this thread).
    static void syncDisplay(_XDisplay* display);

private:
    _XDisplay* m_display = nullptr;
};

} // namespace guitest
