#pragma once
// The console panel: the process log inside an application, each line with its level tag and
// local arrival time, a case-insensitive filter, and buttons that copy the shown text, clear the
// log down to the session report, and scroll to the end. Lines arrive on any thread (the log's
// subscriber); drawing, the filter and Clear run on the GUI thread.
#include <string>

#include "didod_gui/window/Panel.h"
#include "hv_core/ds/Vector.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/String.h"

namespace hv::didod_gui {

struct ConsoleLine {
    hv::LogType type = hv::LogType::Info;
    // "[INFO]", "[WARN]", "[ERROR]" for levels 0 to 2, empty otherwise.
    hv::String tag;
    // "[%H:%M:%S]" of the local arrival time.
    hv::String time;
    hv::String text;
};

// The formatted form of a line: "<text>\n" for level 3, "<tag><time> <text>\n" for the others.
void appendConsoleLine(std::string& out, const ConsoleLine& line);
// Whether the filter is found in the tag or, failing that, in the text, ignoring case.
bool consoleLineMatches(const ConsoleLine& line, const hv::String& filter);

class Console : public Panel {
public:
    // Subscribes to the log and replays the lines logged before the first subscriber existed.
    Console(hv::String name, hv::String title, AppCtx* ctx);
    // Unsubscribes before anything else is released; a line still on its way is dropped.
    ~Console() override;

    // Window padding (4 s, 4 s).
    int pushStyle() override;
    void drawContents() override;

    // The log subscriber (any thread); level 4 is dropped.
    static void receiveLogLine(void* context, hv::LogType type, const char* text);
    // Keeps the lines up to and including the session report's last line (every line when no
    // whole report is held) and empties the filter.
    void clearConsole();
    // Applies a new filter text as the filter field does.
    void setFilter(const hv::String& text);

    // What the text area shows: the GUI thread's copy of the log, or the filtered text.
    const std::string& shownText() const;
    // Copies under the console lock what was appended to the log since the last copy.
    void syncShownText();
    // The number of stored lines (taken under the lock).
    unsigned long lineCount() const;

    // GUI thread only.
    hv::String filter;
    std::string filteredText;
    hv::ds::Vector<ConsoleLine> filteredLines;

private:
    void appendLine(ConsoleLine&& line);

    // Guarded by the console lock.
    hv::ds::Vector<ConsoleLine> m_lines;
    std::string m_allText;
    bool m_newText = false;

    // The GUI thread's copy of m_allText and how much of it was copied.
    std::string m_view;
    unsigned long m_viewMark = 0;
    bool m_viewNewText = false;
    bool m_scrollRequest = false;
};

} // namespace hv::didod_gui
