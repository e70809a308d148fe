#pragma once
// Shared helpers of the attribute and node tests: a log recorder.
#include "tests/LogCapture.h"

namespace didod_test {

// Records every log line while it lives, repeated lines included.
class LogRecorder : public hvtest::LogCapture {
public:
    LogRecorder() : LogCapture(true) { }
};

} // namespace didod_test
