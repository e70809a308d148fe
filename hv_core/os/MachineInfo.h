#pragma once
// The machine lines of the start-up reports (the command line's machine information, the GUI's
// session banner): labelled values written as custom log lines, every value in column 12.
#include <vector>

#include "hv_core/text/String.h"

namespace hv {

struct InfoLine {
    const char* label; // without the colon, such as "Machine"
    String value;
};

// Machine, Locale, Session (the local time now, "%d-%m-%Y %I:%M:%S"), OS Info, then the processor
// line under the given label ("HW Info", "CPU Info").
std::vector<InfoLine> machineInfoLines(const char* processorLabel);

// One custom log line per entry: a blank, the label and its colon padded to ten characters, the
// value.
void logInfoLines(const std::vector<InfoLine>& lines);

} // namespace hv
