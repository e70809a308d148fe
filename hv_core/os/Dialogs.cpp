#include "hv_core/os/Dialogs.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/dialogs/DialogHelper.h"

#include <cmath>
#include <cstdio>
#include <mutex>

namespace hv::os {

namespace {

// One box at a time.
std::mutex& boxLock()
{
    static std::mutex lock;
    return lock;
}

std::string text(const String& s) { return std::string(s.c_str(), s.len()); }

void noDialog(const String& title)
{
    logWarning("No dialog available (no display or no dialog program installed): '%s'", title.c_str());
}

void messageBox(const String& title, const String& message, const char* icon, LogType level)
{
    dialogs::MessageRequest request {text(title), text(message), "ok", icon, 1};
    std::lock_guard guard(boxLock());
    if (dialogs::messageBox(dialogs::systemHelper(), request).status == dialogs::Status::Unavailable)
        logMessage(level, "%s: %s", title.c_str(), message.c_str());
}

} // namespace

void beep()
{
    std::fputs("\a", stderr);
    std::fflush(stderr);
}

void infoBox(const String& title, const String& message)
{
    messageBox(title, message, "info", LogType::Info);
}

void warningBox(const String& title, const String& message)
{
    messageBox(title, message, "warning", LogType::Warning);
}

void errorBox(const String& title, const String& message)
{
    messageBox(title, message, "error", LogType::Error);
}

bool questionBox(
    const String& title, const String& message, DialogType type, bool defaultAnswer, bool* cancelled)
{
    const char* buttons = nullptr;
    switch (type) {
    case DialogType::OkCancel:
        buttons = "okcancel";
        break;
    case DialogType::YesNo:
        buttons = "yesno";
        break;
    case DialogType::YesNoCancel:
        buttons = "yesnocancel";
        break;
    }
    if (!buttons) return false;
    dialogs::MessageRequest request {text(title), text(message), buttons, "question", defaultAnswer ? 1 : 0};
    dialogs::MessageResult result;
    {
        std::lock_guard guard(boxLock());
        result = dialogs::messageBox(dialogs::systemHelper(), request);
    }
    if (result.status == dialogs::Status::Unavailable) {
        noDialog(title);
        if (type == DialogType::YesNoCancel && cancelled) *cancelled = true;
        return false;
    }
    if (type == DialogType::YesNoCancel && cancelled) *cancelled = result.button == 0;
    return result.button == 1;
}

bool okCancelBox(const String& title, const String& message, bool defaultAnswer)
{
    return questionBox(title, message, DialogType::OkCancel, defaultAnswer, nullptr);
}

bool yesNoBox(const String& title, const String& message, bool defaultAnswer)
{
    return questionBox(title, message, DialogType::YesNo, defaultAnswer, nullptr);
}

bool yesNoCancelBox(const String& title, const String& message, bool defaultAnswer, bool* cancelled)
{
    return questionBox(title, message, DialogType::YesNoCancel, defaultAnswer, cancelled);
}

String inputBox(const String& title, const String& message, const String& defaultText)
{
    dialogs::TextResult result;
    {
        std::lock_guard guard(boxLock());
        result = dialogs::inputBox(dialogs::systemHelper(), text(title), text(message), text(defaultText));
    }
    if (result.status == dialogs::Status::Unavailable) {
        noDialog(title);
        return String();
    }
    return result.cancelled ? String() : String(result.text.c_str(), result.text.size());
}

math::RgbT<double> chooseColor(const String& title, math::RgbT<double> color)
{
    auto toByte = [](double c) {
        return static_cast<unsigned char>(static_cast<long>(std::round(c * 255.0)) & 0xff);
    };
    unsigned char start[3] = {toByte(color.r), toByte(color.g), toByte(color.b)};
    dialogs::ColorResult result;
    {
        std::lock_guard guard(boxLock());
        result = dialogs::colorChooser(dialogs::systemHelper(), text(title), start);
    }
    if (result.status == dialogs::Status::Unavailable) {
        noDialog(title);
        return color;
    }
    if (result.cancelled) return color;
    return {result.rgb[0] / 255.0, result.rgb[1] / 255.0, result.rgb[2] / 255.0};
}

} // namespace hv::os
