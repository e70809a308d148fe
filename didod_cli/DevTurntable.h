#pragma once
// The developer turntable: frames from a begin angle towards an out angle that is not rendered,
// in a given number of steps, the camera orbiting about the world Z axis between frames.
#include "didod_sdk/api/Handles.h"
#include "didod_cli/TurntableFrames.h"
#include "hv_core/text/String.h"

namespace hv {
class Args;
}

namespace hv::didod_cli {

struct DevTurntablePlan {
    double begin = 0.0;
    double out = 360.0;
    unsigned long frames = 360;
    double step = 1.0; // (out - begin) / frames; 0 without frames
};

// The plan of the three developer options; a value that does not parse keeps its default.
DevTurntablePlan devTurntablePlan(const hv::Args& args);

// What the frame loop does with the engine and the console; the command line's forwards to the
// engine, its console observer, the stop flag and the clock.
class TurntableEngine {
public:
    virtual ~TurntableEngine() = default;
    virtual hv::didod_sdk::Scene scene() = 0;
    // Names the frame in the scene and readies its saves; false, after the error box, when it cannot
    // be saved.
    virtual bool readyFrame(unsigned long frame) = 0;
    virtual bool start() = 0;
    virtual bool rendering() = 0;
    virtual bool stopped() = 0;
    // Waits until the render has ended; does not abort.
    virtual void stop() = 0;
    virtual bool failed() = 0;
    // Prints the observer's queued lines.
    virtual void flush() = 0;
    virtual void sleepMs(unsigned milliseconds) = 0;
    virtual bool interrupted() = 0;
};

// Renders the plan's frames; the exit code: 0 done (stopExitCode after a stop), 1 a frame could not be
// saved, failed or did not begin within 60 seconds, 2 the engine refused a frame.
int runDevTurntable(const DevTurntablePlan& plan, TurntableEngine& engine);

} // namespace hv::didod_cli
