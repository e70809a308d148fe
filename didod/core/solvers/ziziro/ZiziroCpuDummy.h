#pragma once
// The path tracer as render control sees it: a SolverOld subclass that owns one ziziro Solver, starts
// its control thread, answers picture and write requests and hands pictures to the observers.
//
// Threads: launch, updateImage, generateSdkImage and the destructor run on the owner's thread; the
// control thread runs Solver::run. After the render has finished, updateImage and writeImage hold
// imageMutex throughout, so two callers never generate into the render image at once.

#include <memory>

#include "didod/core/solvers/SolverOld.h"
#include "didod/core/solvers/ziziro/Solver.h"

namespace hv::didod::ziziro::cpu {

class ZiziroCpuDummy final : public hv::didod::SolverOld {
public:
    ZiziroCpuDummy(bool interactive, hv::didod_sdk::Node settings, hv::didod_sdk::Node pass);
    // Joins the control thread, then deletes the Solver (which joins its render threads).
    ~ZiziroCpuDummy() override;

    bool usesQsiOld() const override { return false; }
    void updateImage(bool final, bool denoise) override;
    bool writeImage(hv::didod_sdk::Node pass, hv::String path, uint64_t depth, hv::String colorSpace,
        hv::didod_sdk::Image const* picture) override;
    bool applyOwnSetting(SolverSetting const&) override { return false; }
    void prepareSampling() override { }
    void createThreads(uint32_t) override { }
    void launch() override;
    void renderThreadBody(void*) override { }
    hv::String outputSuffix(bool) override { return hv::String(); }
    // The render image's final picture, generated as updateImage(true, denoise at end) does, without
    // notifying; invalid before the render has finished.
    hv::didod_sdk::Image generateSdkImage() override;

    // Hands the render image's pictures to every observer under name (empty: the pass node's name).
    void notify(Qsi const& image, hv::String name);
    // The render image's pictures with the camera's region (empty for the whole frame).
    hv::didod_sdk::Image pictureOf(Qsi const& image) const;

    // The render front object's display-transform switch as the render image reads it.
    uint8_t const* displayTransformByte() const
    {
        return reinterpret_cast<uint8_t const*>(&displayTransform);
    }

    std::unique_ptr<Solver> solver;

private:
    // The picture of updateImage, on a local region pool.
    // False when the picture misses rows.
    bool generateFinal(RegionPool& pool, bool final, bool denoise);
};

// The factory render control uses for ziziro passes.
hv::didod::SolverOld* createZiziroCpuDummy(
    bool interactive, hv::didod_sdk::Node const& settings, hv::didod_sdk::Node const& pass);

} // namespace hv::didod::ziziro::cpu
