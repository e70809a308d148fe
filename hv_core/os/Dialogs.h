#pragma once
// Modal message, question, text and colour boxes. Without a dialog helper or a display the
// boxes answer at once: messages go to the log, questions count as cancelled.
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"

namespace hv::os {

enum class DialogType : int { OkCancel = 0, YesNo = 1, YesNoCancel = 2 };

void beep();
void infoBox(const String& title, const String& message);
void warningBox(const String& title, const String& message);
void errorBox(const String& title, const String& message);
// True for OK or Yes. With YesNoCancel the cancelled flag (when given) tells Cancel from No.
bool questionBox(const String& title, const String& message, DialogType type, bool defaultAnswer,
    bool* cancelled = nullptr);
bool okCancelBox(const String& title, const String& message, bool defaultAnswer);
bool yesNoBox(const String& title, const String& message, bool defaultAnswer);
bool yesNoCancelBox(const String& title, const String& message, bool defaultAnswer, bool* cancelled);
// The text entered; empty when cancelled.
String inputBox(const String& title, const String& message, const String& defaultText);
// Components from 0 to 1; the colour passed in when cancelled.
math::RgbT<double> chooseColor(const String& title, math::RgbT<double> color);

} // namespace hv::os
