#pragma once
// What the engine benchmarks share: a solver that renders nothing and a grid scene.
#include <chrono>
#include <thread>

#include "didod/core/solvers/SolverOld.h"
#include "didod_sdk/api/Handles.h"

namespace enginebench {

namespace sdk = hv::didod_sdk;
using hv::String;

// Renders nothing: ends on a stop or abort request.
class QuietSolver : public hv::didod::SolverOld {
public:
    explicit QuietSolver(const sdk::Node& pass) : SolverOld(pass) { kind = Kind::Ziziro; }
    ~QuietSolver() override
    {
        if (thread.joinable()) thread.join();
    }
    bool usesQsiOld() const override { return false; }
    bool applyOwnSetting(const hv::didod::SolverSetting&) override { return true; }
    void createThreads(uint32_t) override { }
    void renderThreadBody(void*) override { }
    void launch() override
    {
        if (thread.joinable()) thread.join();
        thread = std::thread([this] {
            while (!stopRequested && !abortRequested)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            notifyEnd();
        });
    }
    std::thread thread;
};

inline hv::didod::SolverOld* makeQuiet(bool, const sdk::Node&, const sdk::Node& pass)
{
    return new QuietSolver(pass);
}

inline sdk::Node make(sdk::Scene& s, const char* kind)
{
    return s.createNode(String(kind), String(), String());
}

inline void placeUnder(sdk::Scene& s, sdk::Node parent, sdk::Node child, double x, double y, double z)
{
    sdk::Node xf = make(s, "xform");
    xf[String("children")].appendElement().set(child);
    xf[String("steps")][0ul][String("xform")].set(
        hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}});
    parent[String("children")].appendElement().set(xf);
}

// A camera, a beauty pass and n instances of one cube on a grid.
inline sdk::Scene gridScene(int n)
{
    sdk::Scene s;
    s.loadDefs(String(""));
    sdk::Node world = s.world(true);
    sdk::Node cam = make(s, "camera");
    cam[String("lens")].set(make(s, "thinLens"));
    sdk::Node sensor = make(s, "sensor");
    sensor[String("size")].set(hv::math::Vec2d {{36.0, 24.0}});
    cam[String("sensor")].set(sensor);
    cam[String("resolution")].set(hv::math::Vec2d {{64.0, 64.0}});
    placeUnder(s, world, cam, 0, 0, 200);
    sdk::Node settings = s.settings(true);
    settings[String("camera")].set(cam);
    sdk::Node pass = make(s, "beautyPass");
    pass[String("solver")].set(String("ziziro"));
    settings[String("beautyPass")].set(pass);
    sdk::Node box = make(s, "box");
    for (int i = 0; i < n; ++i) placeUnder(s, world, box, 2.0 * (i % 100), 2.0 * (i / 100), 0);
    return s;
}

} // namespace enginebench
