#include "hv_core/os/dialogs/DialogHelper.h"
#include "hv_core/os/Environment.h"
#include "hv_core/os/Spawn.h"

#include <cstdio>
#include <cstdlib>

namespace hv::os::dialogs {

namespace {

bool haveDisplay() { return !getEnv("DISPLAY").isEmpty() || !getEnv("WAYLAND_DISPLAY").isEmpty(); }

std::string trimmedLine(const std::string& output)
{
    std::string text = output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string hexColor(const unsigned char rgb[3])
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return text;
}

} // namespace

const Helper& systemHelper()
{
    static const Helper none;
    static const Helper installed = [] {
        Helper h;
        if (std::string p = spawn::findProgram("zenity"); !p.empty())
            h = {HelperKind::Zenity, p};
        else if (std::string k = spawn::findProgram("kdialog"); !k.empty())
            h = {HelperKind::Kdialog, k};
        return h;
    }();
    // The display is looked at on every call: without one no helper is ever started.
    return haveDisplay() ? installed : none;
}

std::vector<std::string> messageArguments(const Helper& helper, const MessageRequest& r)
{
    std::vector<std::string> a {helper.path};
    if (helper.kind == HelperKind::Zenity) {
        if (r.buttons == "ok") {
            a.push_back(r.icon == "error" ? "--error" : r.icon == "warning" ? "--warning" : "--info");
        } else {
            a.push_back("--question");
            if (r.buttons == "okcancel") {
                a.push_back("--ok-label=OK");
                a.push_back("--cancel-label=Cancel");
            } else {
                a.push_back("--ok-label=Yes");
                a.push_back("--cancel-label=No");
                if (r.buttons == "yesnocancel") a.push_back("--extra-button=Cancel");
            }
            if (r.defaultButton == 0) a.push_back("--default-cancel");
        }
        a.push_back("--no-markup");
        a.push_back("--title=" + r.title);
        a.push_back("--text=" + r.message);
    } else if (helper.kind == HelperKind::Kdialog) {
        a.push_back("--title");
        a.push_back(r.title);
        if (r.buttons == "ok")
            a.push_back(r.icon == "error" ? "--error" : r.icon == "warning" ? "--sorry" : "--msgbox");
        else
            a.push_back(r.buttons == "yesnocancel" ? "--yesnocancel" : "--yesno");
        a.push_back(r.message);
        if (r.buttons == "okcancel") {
            a.push_back("--yes-label");
            a.push_back("OK");
            a.push_back("--no-label");
            a.push_back("Cancel");
        }
    }
    return a;
}

int decodeMessage(const Helper& helper, const MessageRequest& r, int status, const std::string& output)
{
    if (r.buttons == "ok") return 1;
    if (helper.kind == HelperKind::Zenity) {
        if (status == 0) return 1;
        // The extra button prints its label and exits like the cancel button.
        if (r.buttons == "yesnocancel") return trimmedLine(output) == "Cancel" || status != 1 ? 0 : 2;
        return 0;
    }
    if (helper.kind == HelperKind::Kdialog) {
        if (status == 0) return 1;
        if (r.buttons == "yesnocancel") return status == 1 ? 2 : 0;
        return 0;
    }
    return 0;
}

MessageResult messageBox(const Helper& helper, const MessageRequest& request)
{
    MessageResult result;
    if (helper.kind == HelperKind::None) return result;
    spawn::Captured run = spawn::run(helper.path, messageArguments(helper, request));
    if (run.startError != 0) return result;
    result.status = Status::Answered;
    result.button = decodeMessage(helper, request, run.status, run.output);
    return result;
}

std::vector<std::string> inputArguments(const Helper& helper, const std::string& title,
    const std::string& message, const std::string& defaultText)
{
    std::vector<std::string> a {helper.path};
    if (helper.kind == HelperKind::Zenity) {
        a.insert(
            a.end(), {"--entry", "--title=" + title, "--text=" + message, "--entry-text=" + defaultText});
    } else if (helper.kind == HelperKind::Kdialog) {
        a.insert(a.end(), {"--title", title, "--inputbox", message, defaultText});
    }
    return a;
}

TextResult inputBox(const Helper& helper, const std::string& title, const std::string& message,
    const std::string& defaultText)
{
    TextResult result;
    if (helper.kind == HelperKind::None) return result;
    spawn::Captured run = spawn::run(helper.path, inputArguments(helper, title, message, defaultText));
    if (run.startError != 0) return result;
    result.status = Status::Answered;
    result.cancelled = run.status != 0;
    if (!result.cancelled) result.text = trimmedLine(run.output);
    return result;
}

std::vector<std::string> colorArguments(
    const Helper& helper, const std::string& title, const unsigned char rgb[3])
{
    std::vector<std::string> a {helper.path};
    char color[32];
    std::snprintf(color, sizeof color, "rgb(%d,%d,%d)", rgb[0], rgb[1], rgb[2]);
    if (helper.kind == HelperKind::Zenity) {
        a.insert(a.end(), {"--color-selection", "--title=" + title, std::string("--color=") + color});
    } else if (helper.kind == HelperKind::Kdialog) {
        a.insert(a.end(), {"--title", title, "--getcolor", "--default", hexColor(rgb)});
    }
    return a;
}

bool decodeColor(const std::string& output, unsigned char rgb[3])
{
    std::string text = trimmedLine(output);
    unsigned r = 0, g = 0, b = 0;
    int used = 0;
    if (text.size() == 7 && text[0] == '#') {
        if (std::sscanf(text.c_str(), "#%2x%2x%2x%n", &r, &g, &b, &used) == 3 && used == 7) {
            rgb[0] = (unsigned char)r;
            rgb[1] = (unsigned char)g;
            rgb[2] = (unsigned char)b;
            return true;
        }
        return false;
    }
    double a = 0;
    bool ok = (std::sscanf(text.c_str(), "rgb(%u,%u,%u)%n", &r, &g, &b, &used) == 3
                  && size_t(used) == text.size())
        || (std::sscanf(text.c_str(), "rgba(%u,%u,%u,%lf)%n", &r, &g, &b, &a, &used) == 4
            && size_t(used) == text.size());
    if (!ok || r > 255 || g > 255 || b > 255) return false;
    rgb[0] = (unsigned char)r;
    rgb[1] = (unsigned char)g;
    rgb[2] = (unsigned char)b;
    return true;
}

ColorResult colorChooser(const Helper& helper, const std::string& title, const unsigned char rgb[3])
{
    ColorResult result;
    if (helper.kind == HelperKind::None) return result;
    spawn::Captured run = spawn::run(helper.path, colorArguments(helper, title, rgb));
    if (run.startError != 0) return result;
    result.status = Status::Answered;
    result.cancelled = run.status != 0 || !decodeColor(run.output, result.rgb);
    return result;
}

} // namespace hv::os::dialogs
