#pragma once
// What the solver base uses of its older render image. The legacy render image implements it;
// the solver subclass that owns one hands it to the base (SolverOld::qsiOld).
#include <cstdint>
#include <vector>

#include "didod/core/base/Types.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/QsiHeader.h"
#include "didod_sdk/image/Image.h"
#include "hv_core/text/String.h"

namespace hv::didod {

class SolverOld;
class Tonemapping;

class SolverImage {
public:
    virtual ~SolverImage() = default;

    // Camera, sharpness and exposure settings of the scene (an empty handle lets go of it).
    virtual void updateFromScene(hv::didod_sdk::Scene scene) = 0;
    // Re-reads the lens-effect settings of its camera from the scene.
    virtual void readLensEffects(hv::didod_sdk::Scene scene) = 0;
    // Every buffer of a render, with the solver as owner; false when memory is short.
    virtual bool create(uint2 resolution, SolverOld* solver, float sharpness) = 0;
    // The pictures only (resizeUnbordered: the direct-path buffer without border).
    virtual bool resize(uint2 resolution) = 0;
    virtual bool resizeUnbordered(uint2 resolution) = 0;
    // Loads a render-image file whose header was read; on failure error holds the reason.
    virtual bool load(const hv::didod_sdk::impl::QsiHeader& header, hv::String path, uint64_t sceneHash,
        bool byName, hv::String& error)
        = 0;
    // The files its render reads, recorded in the render images it saves.
    virtual void setSources(std::vector<hv::didod_sdk::impl::QsiSource> files) { (void)files; }
    virtual uint64_t totalSamples() const = 0;
    // Seconds of all hosts; *own receives the owning solver's share.
    virtual uint64_t ownHostSeconds(uint64_t* own) const = 0;
    // Completed iterations (the pass count its files record).
    virtual uint64_t iterations() const = 0;
    virtual void setIterations(uint64_t passes) = 0;
    virtual bool generateImage(bool useGpu, hv::String colorSpace, Tonemapping* tonemapping, bool final,
        bool denoise, double textureStrength)
        = 0;
    // Whether the last production picture left rows unmade (the picture files refuse it).
    virtual bool pictureMissesRows() const { return false; }
    // A view of the current pictures.
    virtual hv::didod_sdk::Image makeSdkImage(hv::didod_sdk::Region region) = 0;
    // Writes the current picture, or the given one, of the pass to a picture file.
    virtual bool writeImage(hv::didod_sdk::Node const& pass, hv::String path, uint64_t depth,
        hv::String colorSpace, const hv::didod_sdk::Image* picture)
        = 0;
};

} // namespace hv::didod
