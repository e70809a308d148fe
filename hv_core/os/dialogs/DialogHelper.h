#pragma once
// Modal dialog boxes shown by a graphical helper program (zenity or kdialog) when one is
// installed and a display is open; stands in for a native file-dialog library. Without a
// helper or a display every call answers "no dialog available" at once and never blocks.
#include <string>
#include <vector>

namespace hv::os::dialogs {

enum class HelperKind { None, Zenity, Kdialog };

struct Helper {
    HelperKind kind = HelperKind::None;
    std::string path;
};

// The helper this process uses: found once in "PATH"; None when there is no display.
const Helper& systemHelper();

enum class Status {
    Answered,    // the user closed the box with a button
    Unavailable, // no helper program or no display
};

// Buttons: "ok", "okcancel", "yesno" or "yesnocancel". Icons: "info", "warning", "error", "question".
struct MessageRequest {
    std::string title;
    std::string message;
    std::string buttons = "ok";
    std::string icon = "info";
    int defaultButton = 1; // 1: OK or Yes, 0: Cancel or No
};

struct MessageResult {
    Status status = Status::Unavailable;
    // 1: OK or Yes, 0: Cancel (or No of a two-button box), 2: No of a yes/no/cancel box.
    int button = 0;
};

struct TextResult {
    Status status = Status::Unavailable;
    bool cancelled = true;
    std::string text;
};

struct ColorResult {
    Status status = Status::Unavailable;
    bool cancelled = true;
    unsigned char rgb[3] = {0, 0, 0};
};

MessageResult messageBox(const Helper& helper, const MessageRequest& request);
TextResult inputBox(const Helper& helper, const std::string& title, const std::string& message,
    const std::string& defaultText);
ColorResult colorChooser(const Helper& helper, const std::string& title, const unsigned char rgb[3]);

// The helper's argument vectors (program path first) and the decoding of its answers.
std::vector<std::string> messageArguments(const Helper& helper, const MessageRequest& request);
std::vector<std::string> inputArguments(const Helper& helper, const std::string& title,
    const std::string& message, const std::string& defaultText);
std::vector<std::string> colorArguments(
    const Helper& helper, const std::string& title, const unsigned char rgb[3]);
int decodeMessage(const Helper& helper, const MessageRequest& request, int status, const std::string& output);
// Reads "#rrggbb", "rgb(r,g,b)" or "rgba(r,g,b,a)"; false for anything else.
bool decodeColor(const std::string& output, unsigned char rgb[3]);

} // namespace hv::os::dialogs
