// The raster preview's host: context, GLFW start, program and the frame loop.
#include "didod/core/solvers/raster/RasterHost.h"

#include <cstdio>
#include <mutex>

#include <GLFW/glfw3.h>

#include "didod/core/camera/Camera.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/SolverOld.h"
#include "didod_sdk/image/Image.h"
#include "hv_core/log/Log.h"

namespace hv::didod::jupiter {

void rasterGlfwErrorCallback(int /*code*/, const char* description)
{
    hv::logError("%s", description ? description : "");
}

namespace {

// GLFW is one per process: started by the first host that needs it, ended by the last one, so that
// hosts of several solvers on their control threads neither race nor end it under each other.
std::mutex g_glfwMutex;
uint32_t g_glfwUsers = 0;

bool acquireGlfw()
{
    std::lock_guard<std::mutex> lock(g_glfwMutex);
    if (g_glfwUsers == 0) {
        glfwSetErrorCallback(rasterGlfwErrorCallback);
        if (glfwInit() != GLFW_TRUE) {
            glfwTerminate();
            hv::logError("Failed to initialize GLFW.");
            return false;
        }
    }
    ++g_glfwUsers;
    return true;
}

void releaseGlfw()
{
    std::lock_guard<std::mutex> lock(g_glfwMutex);
    if (g_glfwUsers > 0 && --g_glfwUsers == 0) glfwTerminate();
}

} // namespace

bool FrameRateMeter::frame(float nowSeconds, std::string& line)
{
    ++m_frames;
    if (!(nowSeconds - m_start >= 1.0f)) return false;
    char text[64];
    std::snprintf(text, sizeof text, "\n%.4f sec/frame, FPS = %d", 1.0f / float(m_frames), int(m_frames));
    line = text;
    m_start += 1.0f;
    m_frames = 0;
    return true;
}

RasterHost::~RasterHost()
{
    destroyProgram();
    if (m_glfwStarted) releaseGlfw();
}

void RasterHost::create(SolverOld* owner, Scene* scene)
{
    ready = true;
    solver = owner;
    renderScene = scene;
    // An open context is kept: a new program for another scene or size needs no new device.
    if (!context.device.logicalDevice && !context.init()) return;
    startProgram();
}

bool RasterHost::startProgram()
{
    destroyProgram();
    if (!m_glfwStarted) {
        if (!acquireGlfw()) return false;
        m_glfwStarted = true;
    }
    const Camera* camera = renderScene ? renderScene->camera : nullptr;
    if (!camera) {
        hv::logError("Raster preview: the render scene has no camera.");
        return false;
    }
    const uint2 resolution = camera->sensor.resolution;
    program = std::make_unique<ProgramRaster>(&context, renderScene);
    if (!program->setup(resolution.x, resolution.y) || !pixels.allocate(program->pixelBytes())) {
        destroyProgram();
        return false;
    }
    return true;
}

bool RasterHost::renderFrame(uint8_t* frame, size_t bytes)
{
    if (!program) return false;
    program->updateCamera();
    if (!program->render(frame, bytes)) return false;
    if (!solver) return true;
    const uint64_t count = uint64_t(program->width) * program->height;
    if (bytes < count * 4) return true;
    m_frameColours.resize(count);
    for (uint64_t i = 0; i < count; ++i)
        m_frameColours[i] = {frame[4 * i] / 255.0f, frame[4 * i + 1] / 255.0f, frame[4 * i + 2] / 255.0f};
    static_assert(sizeof(hv::math::Rgba8) == 4);
    solver->notifyImage(hv::didod_sdk::Image(
        program->width, program->height, reinterpret_cast<hv::math::Rgba8*>(frame), m_frameColours.data()));
    return true;
}

void RasterHost::runFrameLoop()
{
    if (!program || !solver) return;
    FrameRateMeter meter(solver->renderTimer.seconds());
    std::string line;
    while (!solver->stopRequested) {
        renderFrame(pixels.data, pixels.size);
        if (meter.frame(solver->renderTimer.seconds(), line)) {
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
        }
    }
}

void RasterHost::startClock()
{
    if (solver) solver->renderTimer.start();
}

void RasterHost::stopClock()
{
    if (solver) solver->renderTimer.stop();
}

void RasterHost::destroyProgram()
{
    program.reset();
    pixels.release();
}

} // namespace hv::didod::jupiter
