#pragma once
// The command-line render: loads the input scene into one engine, applies the imports and the
// command-line overrides, renders once or as a turntable with console progress.
#include <cstdio>
#include <functional>

namespace hv {
class Args;
class Path;
class String;
} // namespace hv
namespace hv::didod_sdk {
class Scene;
}

namespace hv::didod_cli {

// The exit code: 0 done (also after Ctrl-C alone), stopExitCode after another stop signal, 1 for
// input, load, output and render failures, 2 when the input kind cannot be rendered or the engine
// refuses to start.
int renderInputFile(const hv::Args& args);

// From now on renderInputFile ends the process itself once the render is over and its files are
// written: the engine stopped, the expanded archives removed and the console flushed, it exits
// with its code without taking the engine and the libraries' data apart (for the executable, whose
// process ends there anyway).
void endProcessAfterRender();

// The error text for a named file that is not there: what + " not found: " + the name as given, or,
// when the path cannot even be looked at because it is longer than the system takes (as a whole or
// in one of its names), what + " path too long (" + the system's reason + "): " + the name.
hv::String notFoundText(const char* what, const hv::String& given, const hv::String& path);

// The input's extension, with its dot, is one of the scene's supported file kinds (any case).
bool isRenderableKind(const hv::didod_sdk::Scene& scene, const hv::Path& input);

// Sleeps for ms milliseconds; a signal neither shortens nor skips the pause.
void sleepMs(unsigned ms);

// Waits up to 60 seconds for rendering() to answer true: each second polls it up to 1000 times
// with a 1 ms sleep after each false answer, then writes " Waiting N more second(s) for engine
// to start ..." to out while it is still false. False when it never answered true.
bool waitForEngineStart(const std::function<bool()>& rendering,
    const std::function<void(unsigned ms)>& sleep = sleepMs, std::FILE* out = stdout);

} // namespace hv::didod_cli
