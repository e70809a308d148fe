#pragma once
// The core tests' name for the tests' log capture.
#include "tests/LogCapture.h"

using LogCapture = hvtest::LogCapture;
