#pragma once
// The solver's holder of the developer raster preview: a compute context of its own, the
// program, and the solver and render scene it draws for. Creation opens the context and starts
// GLFW before it makes the program; a frame loop draws until the solver is asked to stop and
// prints the frame rate once a second. The path tracer's solver makes one with "devRaster" on.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "didod/core/base/Vector.h"
#include "didod/core/gpu/VulkanContext.h"
#include "didod/core/solvers/raster/ProgramRaster.h"
#include "hv_core/math/Types.h"

namespace hv::didod {
class Scene;
class SolverOld;
} // namespace hv::didod

namespace hv::didod::jupiter {

// GLFW's error reports at error level.
void rasterGlfwErrorCallback(int code, const char* description);

// Frames counted per second of a clock: after a frame at `now`, once at least one second has
// passed since the second began, the line "\n%.4f sec/frame, FPS = %d" of that second's frames,
// and the next second begins one second later.
class FrameRateMeter {
public:
    explicit FrameRateMeter(float startSeconds) : m_start(startSeconds) { }
    // True (line written) when the frame closed a second.
    bool frame(float nowSeconds, std::string& line);

private:
    float m_start;
    uint32_t m_frames = 0;
};

class RasterHost {
public:
    RasterHost() = default;
    RasterHost(const RasterHost&) = delete;
    RasterHost& operator=(const RasterHost&) = delete;
    ~RasterHost();

    // Stores both, opens the context on the chosen GPU unless it is open already, and starts the
    // program (startProgram). Without a usable GPU nothing more happens and nothing is logged.
    void create(SolverOld* owner, Scene* scene);
    // On an open context: GLFW, then the program set up at the camera's resolution. False (no
    // program) when GLFW does not start ("Failed to initialize GLFW."), the scene has no camera
    // or the set-up fails.
    bool startProgram();
    // Draws frames into the preview pixels until the solver's stop flag is set, handing each to
    // the solver's observers; returns at once without a program or solver.
    void runFrameLoop();
    // Camera, frame into pixels (bytes long), then the frame to the solver's observers as their
    // picture (its colours also as floats, byte / 255); false when nothing was drawn.
    bool renderFrame(uint8_t* pixels, size_t bytes);
    void startClock();
    void stopClock();
    void destroyProgram();

    bool ready = false;
    VulkanContext context;
    SolverOld* solver = nullptr;
    Scene* renderScene = nullptr;
    std::unique_ptr<ProgramRaster> program;
    // The frame loop's pixels: the program's width x height RGBA bytes.
    Vector<uint8_t> pixels;

private:
    bool m_glfwStarted = false;
    std::vector<hv::math::Rgbf> m_frameColours; // the float pixels of the frame handed over
};

} // namespace hv::didod::jupiter
