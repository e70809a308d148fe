#include "didod_gui/panels/Console.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <utility>

#include <imgui_internal.h>

#include "didod_gui/app/SessionReport.h"
#include "didod_gui/theme/Fonts.h"
#include "didod_gui/theme/UiScale.h"
#include "didod_gui/widgets/Widgets.h"

namespace hv::didod_gui {

namespace {

// The console lock, one for every console: a one-byte flag taken by exchange in a busy loop.
std::atomic<bool> consoleLockFlag {false};

class ConsoleLock {
public:
    ConsoleLock()
    {
        while (consoleLockFlag.exchange(true, std::memory_order_acquire)) {
            while (consoleLockFlag.load(std::memory_order_relaxed)) { }
        }
    }
    ~ConsoleLock() { consoleLockFlag.store(false, std::memory_order_release); }
    ConsoleLock(const ConsoleLock&) = delete;
    ConsoleLock& operator=(const ConsoleLock&) = delete;
};

// The consoles alive, under the console lock: a line the log hands over after its console was
// destroyed finds it missing and is dropped.
hv::ds::Vector<const Console*>& liveConsoles()
{
    static hv::ds::Vector<const Console*> consoles;
    return consoles;
}

bool isLive(const Console* console)
{
    const hv::ds::Vector<const Console*>& live = liveConsoles();
    for (unsigned long i = 0; i < live.size; ++i)
        if (live.data[i] == console) return true;
    return false;
}

const char* tagOf(hv::LogType type)
{
    switch (type) {
    case hv::LogType::Info:
        return "[INFO]";
    case hv::LogType::Warning:
        return "[WARN]";
    case hv::LogType::Error:
        return "[ERROR]";
    default:
        return "";
    }
}

hv::String localTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    char buffer[80] = {};
    if (localtime_r(&now, &local)) std::strftime(buffer, sizeof buffer, "[%H:%M:%S]", &local);
    return hv::String(buffer);
}

ImGuiID consoleFrameId()
{
    static const ImGuiID id = static_cast<ImGuiID>(hv::String("consoleFrame").hash() & 0xffffffffu);
    return id;
}

} // namespace

void appendConsoleLine(std::string& out, const ConsoleLine& line)
{
    if (line.type != hv::LogType::Custom) {
        out.append(line.tag.c_str(), line.tag.len());
        out.append(line.time.c_str(), line.time.len());
        out.push_back(' ');
    }
    out.append(line.text.c_str(), line.text.len());
    out.push_back('\n');
}

bool consoleLineMatches(const ConsoleLine& line, const hv::String& filter)
{
    return line.tag.contains(filter, true) || line.text.contains(filter, true);
}

Console::Console(hv::String name, hv::String title, AppCtx* ctx) : Panel(name, title, ctx)
{
    {
        ConsoleLock lock;
        liveConsoles().push_back(this);
    }
    hv::subscribeLog(this, &Console::receiveLogLine);
    hv::flushStartupMessages();
}

Console::~Console()
{
    hv::unsubscribeLog(this);
    ConsoleLock lock;
    hv::ds::Vector<const Console*>& live = liveConsoles();
    for (unsigned long i = 0; i < live.size; ++i)
        if (live.data[i] == this) {
            live.removeAt(i);
            break;
        }
}

int Console::pushStyle()
{
    const float s = uiScale();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4 * s, 4 * s));
    return 1;
}

void Console::receiveLogLine(void* context, hv::LogType type, const char* text)
{
    if (type == hv::LogType::Progress) return;
    ConsoleLine line;
    line.type = type;
    line.tag = hv::String(tagOf(type));
    line.time = localTimeNow();
    line.text = hv::String(text ? text : "");
    ConsoleLock lock;
    Console* console = static_cast<Console*>(context);
    if (isLive(console)) console->appendLine(std::move(line));
}

void Console::appendLine(ConsoleLine&& line)
{
    appendConsoleLine(m_allText, line);
    m_lines.push_back(std::move(line));
    m_newText = true;
}

void Console::syncShownText()
{
    ConsoleLock lock;
    if (m_allText.size() > m_viewMark) {
        m_view.append(m_allText, m_viewMark, std::string::npos);
        m_viewMark = m_allText.size();
    }
    if (m_newText) m_viewNewText = true;
    m_newText = false;
}

const std::string& Console::shownText() const { return filter.isEmpty() ? m_view : filteredText; }

unsigned long Console::lineCount() const
{
    ConsoleLock lock;
    return m_lines.size;
}

void Console::setFilter(const hv::String& text)
{
    filter = text;
    filteredLines.release();
    filteredText.clear();
    if (filter.isEmpty()) return;
    {
        ConsoleLock lock;
        for (unsigned long i = 0; i < m_lines.size; ++i)
            if (consoleLineMatches(m_lines.data[i], filter)) filteredLines.push_back(m_lines.data[i]);
    }
    if (filteredLines.size == 0) {
        ConsoleLine none;
        none.type = hv::LogType::Custom;
        none.text = hv::String::format("(no results matching '%s')", filter.c_str());
        filteredLines.push_back(none);
    }
    for (unsigned long i = 0; i < filteredLines.size; ++i)
        appendConsoleLine(filteredText, filteredLines.data[i]);
}

void Console::clearConsole()
{
    const hv::String mark = sessionReportEnd();
    {
        ConsoleLock lock;
        unsigned long keep = m_lines.size;
        if (!mark.isEmpty())
            for (unsigned long i = 0; i < m_lines.size; ++i)
                if (m_lines.data[i].type == hv::LogType::Custom && m_lines.data[i].text == mark) {
                    keep = i + 1;
                    break;
                }
        if (keep < m_lines.size) {
            hv::ds::Vector<ConsoleLine> kept;
            kept.reserve(keep);
            for (unsigned long i = 0; i < keep; ++i) kept.push_back(m_lines.data[i]);
            m_lines = std::move(kept);
        }
        m_allText.clear();
        for (unsigned long i = 0; i < m_lines.size; ++i) appendConsoleLine(m_allText, m_lines.data[i]);
        m_newText = true;
        m_view.clear();
        m_viewMark = 0;
    }
    filteredLines.release();
    filteredText.clear();
    filter = hv::String();
}

void Console::drawContents()
{
    const float s = uiScale();
    syncShownText();
    bool scrollPressed = false;
    drawTable("consolefiltertable", 5, [&] {
        ImGui::TableSetupColumn("filter", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("gap", ImGuiTableColumnFlags_WidthFixed, 2 * s);
        ImGui::TableSetupColumn("copy", ImGuiTableColumnFlags_WidthFixed, 26 * s);
        ImGui::TableSetupColumn("clear", ImGuiTableColumnFlags_WidthFixed, 26 * s);
        ImGui::TableSetupColumn("bottom", ImGuiTableColumnFlags_WidthFixed, 26 * s);
        ImGui::TableNextColumn();
        char buffer[1025];
        const unsigned long n = filter.len() < 1024 ? filter.len() : 1024;
        std::memcpy(buffer, filter.c_str(), n);
        buffer[n] = '\0';
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::InputTextWithHint("##filter", "filter", buffer, 1025);
        if (std::strcmp(buffer, filter.c_str()) != 0) setFilter(hv::String(buffer));
        ImGui::TableNextColumn();
        const ImVec2 size(26 * s, 26 * s);
        ImGui::TableNextColumn();
        if (glyphButton("\xef\x83\xaa", !shownText().empty(), size)) // U+F0EA
            ImGui::SetClipboardText(shownText().c_str());
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Copy console text to clipboard.");
        ImGui::TableNextColumn();
        bool cleared = false;
        if (glyphButton("\xef\x81\x97", true, size)) cleared = true; // U+F057
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Clear console.");
        ImGui::TableNextColumn();
        if (glyphButton("\xef\x80\x9a", true, size)) scrollPressed = true; // U+F01A
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Scroll to bottom.");
        if (cleared) {
            clearConsole();
            syncShownText();
        }
    });
    if (scrollPressed) m_scrollRequest = true;

    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 4 * s));
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, style.Colors[ImGuiCol_FrameBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, style.FrameRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, style.FrameBorderSize);
    if (ImGui::BeginChild(consoleFrameId(), ImGui::GetContentRegionAvail(), style.FrameBorderSize > 0,
            ImGuiWindowFlags_None)) {
        ImGui::PushFont(monoFont());
        const std::string& text = shownText();
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopFont();
        const bool atEnd = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
        if (!atEnd) m_viewNewText = false;
        if ((atEnd && m_viewNewText) || m_scrollRequest) {
            ImGui::SetScrollHereY(1.0f);
            m_viewNewText = false;
        }
        m_scrollRequest = false;
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

} // namespace hv::didod_gui
