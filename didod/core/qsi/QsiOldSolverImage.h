#pragma once
// The legacy render image as the solver base uses it (SolverOld::qsiOld).
#include "didod/core/qsi/QsiOld.h"
#include "didod/core/qsi/SolverImage.h"

namespace hv::didod {

class QsiOldSolverImage final : public SolverImage {
public:
    void updateFromScene(hv::didod_sdk::Scene scene) override { image.updateFromScene(scene); }
    void readLensEffects(hv::didod_sdk::Scene scene) override;
    bool create(uint2 resolution, SolverOld* solver, float sharpness) override
    {
        return image.create(resolution, solver, sharpness);
    }
    bool resize(uint2 resolution) override { return image.resize(resolution); }
    bool resizeUnbordered(uint2 resolution) override { return image.resizeUnbordered(resolution); }
    // byName loads a file of another scene hash as well.
    bool load(const hv::didod_sdk::impl::QsiHeader& header, hv::String path, uint64_t sceneHash, bool byName,
        hv::String& error) override;
    void setSources(std::vector<hv::didod_sdk::impl::QsiSource> files) override
    {
        image.header.sources = std::move(files);
    }
    uint64_t totalSamples() const override { return image.totalSamples(); }
    uint64_t ownHostSeconds(uint64_t* own) const override { return image.ownHostSeconds(own); }
    uint64_t iterations() const override { return image.header.iterations; }
    void setIterations(uint64_t passes) override { image.header.iterations = passes; }
    // final pictures report their progress to the solver.
    bool generateImage(bool useGpu, hv::String colorSpace, Tonemapping* tonemapping, bool final, bool denoise,
        double textureStrength) override;
    bool pictureMissesRows() const override { return image.pictureWhole.missesRows(); }
    hv::didod_sdk::Image makeSdkImage(hv::didod_sdk::Region region) override
    {
        return image.makeSdkImage(region);
    }
    bool writeImage(hv::didod_sdk::Node const& pass, hv::String path, uint64_t depth, hv::String colorSpace,
        const hv::didod_sdk::Image* picture) override;

    QsiOld image;
};

} // namespace hv::didod
