#pragma once
// The render image of the legacy solver family: per-pixel colour sums and sample counts, per-cell
// colour totals, albedo and normal sums (binary16), the tristimulus sums of the direct path, the
// camera's lens-effect state, the table of the hosts whose work it holds, and the pictures made
// from it (linear float RGB and 8-bit RGBA). It is kept on disk in render-image files (.qsi).
//
// Cells: pixel (x, y) of a w x h image covers cells (2x, 2y) to (2x + 1, 2y + 1) of a 2w x 2h grid.
// colourSum and cellSum have one more column and row, for samples on the right or bottom edge.
//
// Everything here runs on the owning solver's control thread; picture generation runs workers
// over the buffers meanwhile. File operations answer false with their message in the optional
// error text and log nothing.

#include <cstdint>

#include "didod/core/base/Half.h"
#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/image/ImageFloat.h"
#include "didod/core/lens/QsiCamera.h"
#include "didod/core/lens/Rgb8ImagePair.h"
#include "didod/core/qsi/PictureWhole.h"
#include "didod/core/qsi/ThreadOld.h"
#include "didod_sdk/api/QsiHeader.h"
#include "hv_core/text/String.h"

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/image/Image.h"

namespace hv {
class File;
}

namespace hv::didod {

class SolverOld;
class Tonemapping;
using QsiHeader = didod_sdk::impl::QsiHeader;

class QsiOld {
public:
    // The worker pool of the direct picture generation.
    class ThreadPoolGenerateImage1x1 : public ThreadPoolImageOld<ThreadImageOld> {
    public:
        ~ThreadPoolGenerateImage1x1() override { stop(); }
        void process(ThreadImageOld& worker) override;

        QsiOld* owner = nullptr;
        Tonemapping const* tonemapper = nullptr;
        float scale = 0.0f;
    };
    using RegionWorkers = RegionWorkersOld;

    QsiOld() = default;
    ~QsiOld();
    QsiOld(QsiOld const&) = delete;
    QsiOld& operator=(QsiOld const&) = delete;

    // Allocates the buffers of a render (a resumed image keeps its accumulators as read) and sets
    // `resolution`. With a solver, the host table becomes the solver's one entry. False, with the
    // resolution-dependent buffers freed, when an allocation fails.
    bool create(uint2 resolution, SolverOld* solver, float sharpness);
    // New pictures and direct-path buffer (bordered by one pixel, or not); the solver is cleared.
    bool resize(uint2 resolution);
    bool resizeUnbordered(uint2 resolution);
    void release();
    // Zeroes the accumulators (unless resumed), the lens images and the tristimulus sums.
    void clear();
    // Frees the accumulators the last load replaced (see `spare`).
    void releaseSpare();
    void updateFromScene(didod_sdk::Scene scene);
    // Zeroed alpha sums of the size, or none for a size of 0 (false when they cannot be had).
    bool prepareAlphaSums(uint2 size);
    // Uniform counts (the header's iterations) for an image without counts.
    void ensureSampleCounts(uint2 size);
    // A view of picture and display for observers (no copy).
    didod_sdk::Image makeSdkImage(didod_sdk::Region region);
    uint64_t totalSamples() const;
    // The sum of the host seconds; *own gets the entry of the solver's host (0 without one).
    uint64_t ownHostSeconds(uint64_t* own) const;
    // Progress stages of picture generation: 1, or 1 + diffraction + bloom + denoise with counts.
    uint32_t generationMode(bool denoise) const;
    // Whether the solver's stop gives up the picture being made (SolverOld::pictureGivenUp).
    bool stopGivesUpPicture() const;
    bool isAbortRequested() const;

    // Pictures.
    bool generateImage(bool denoiseDevice, hv::String colorSpace, Tonemapping const& tonemapper,
        bool progress, bool denoise);
    // ---- Production generation (defined in didod/core/lens/) ----
    enum EnumTonemappingMode : uint32_t { TonemapDirect = 0, TonemapClamped = 1, TonemapSplit = 2 };
    // The production pictures of an image with sample counts (lens effects, sharpness, denoising);
    // false when stopped or failed.
    bool generateProduction(
        bool useGpu, hv::String colorSpace, Tonemapping const& tonemapper, bool lensEffects, bool denoise);
    void tonemapRegion(ThreadImageRegionOld const& region, Tonemapping const& tonemapper, float exposure,
        uint2 tileOrigin, EnumTonemappingMode mode);
    void fillLensImagesRegion(ThreadImageRegionOld const& region, float exposure);
    void applyLensEffects(ImageFloat& x, ImageFloat& y, ImageFloat& z, Tonemapping const& tonemapper,
        unsigned threads, unsigned steps);
    // False, with the rows left as they were, when the row buffer cannot be had.
    bool reduceRegion(float const (&filter)[16], uint2 tileOrigin, uint2 start, uint2 end);
    // ---- end of the production generation ----
    // display from source (null: picture) in the colour space, "linear" when forceLinear is set and
    // keepColorSpace is not. display takes the source's size.
    void toDisplay(hv::String colorSpace, Vector2d<float3, true> const* source, bool forceLinear);
    void buildSharpnessFilter(float sharpness);
    // One output row of n pixels from four rows of cells (each at least 2n + 2 long).
    static void reduceRow(
        float3* out, float3 const* const rows[4], uint32_t n, float const (&filter)[16], bool firefly);

    // Render-image files.
    // replace false: only to a name that holds nothing (a file there is never written over).
    bool write(didod_sdk::Node const& pass, hv::String path, hv::String* error, bool replace = true);
    bool readData(hv::File& file, QsiHeader const& fileHeader, hv::String* error);
    bool load(QsiHeader& fileHeader, hv::String path, uint64_t sceneHash, bool force, hv::String* error);
    bool loadWithCreate(QsiHeader& fileHeader, hv::String path, hv::String* error);
    bool mergeHosts(QsiOld const& other);
    // dropped, when given, receives each input left out of a merge that went on without it, as
    // "<file>: <why>".
    bool merge(hv::StringVector const& paths, bool force, bool verbose, hv::String* error,
        hv::StringVector* dropped = nullptr);
    // The file a merge reads for a name given: the name as it is when a file is there, else the
    // name with the extension ".qsi" (in place of another one).
    static hv::String mergeInputPath(hv::String const& given);

    uint2 resolution {0, 0};
    ThreadPoolGenerateImage1x1 pool;
    QsiCamera camera; // lens effects; its sharpness is the one the filter was built from
    Vector2d<float3, true> colourSum;
    Vector2d<float, true> cellSum;
    static constexpr uint2 kWorkImageSize {2048, 1208};
    Vector2d<float3, true> workImages[3];
    Vector2d<uint32_t, true> sampleCounts;
    // The coverage of a beauty pass whose alpha is "embedded" (else empty): per pixel the samples of
    // this run whose camera ray left the scene (x) and the samples of this run (y). A render image
    // file does not hold them: a resumed render's coverage is that of its own samples.
    Vector2d<float2, true> alphaSums;
    Vector<uint64_t, true> hostIds;
    Vector<uint64_t, true> hostSeconds;
    Vector2d<half4, true> normalSum;
    Vector2d<half3, true> albedoSum;
    Vector2d<float3, true> tristimulusSum;
    ImageFloat lensImages[3];
    Rgb8ImagePair rgb8Pair;
    Vector2d<float3, true> picture;
    PictureWhole pictureWhole; // of the last production picture: the picture files refuse it unless whole
    Vector2d<float3, true> converted;
    Vector2d<Rgba8, true> display;
    QsiHeader header;
    float exposure = 1.0f;
    float sharpnessFilter[16] {};
    SolverOld* solver = nullptr;
    bool resumed = false;
    bool keepColorSpace = false;

private:
    // A set of the accumulators a file is read into.
    struct ReadBuffers {
        Vector2d<float3, true> colour;
        Vector2d<float, true> cells;
        Vector2d<half3, true> albedo;
        Vector2d<half4, true> normal;
        Vector2d<uint32_t, true> counts;
    };
    // The accumulators a load replaced, kept for the next load: it reads into them (pages already
    // in memory) instead of new ones. For w x h pixels about 88 w h bytes (174 MiB at 1920 x 1080),
    // held from a load until the image is next used or reshaped (pictures, create, resize, clear,
    // release, merge, a solver's resume) or destroyed.
    ReadBuffers spare;

    // The solver's host and its seconds for the file (false without a solver).
    bool ownHostEntry(uint64_t& id, uint64_t& seconds) const;
    bool allocateRenderBuffers(uint2 size);
    bool resizeTo(uint2 size, bool bordered);
    // Lens-effect state: the three lens images for the resolution (doubled with diffraction) when
    // the camera has lens effects; false, all three freed, when one cannot be had.
    bool allocateLensImages(uint2 size);
    void releaseSensorDirt();
    bool rgb8PairAllocated() const;
    // Steps of a write: the header the file gets, and the solver's host entered into the host table.
    QsiHeader headerToWrite() const;
    void enterOwnHost();
    // The solver's progress, the colour-only denoiser.
    void reportProgress(float progress, uint32_t stage, uint32_t stages);
    void showSolverProgress();
    bool denoisePicture(bool defaultDevice);
    void allocateRgb8Pair(uint2 size);
    // Takes the two images of a file (null: zeroes the pair).
    void storeRgb8Pair(Vector2d<Rgb8, true>* first, Vector2d<Rgb8, true>* second);
};

// Whether a pass's pictures carry the coverage in an alpha channel: a beauty pass whose "alpha" is
// "embedded" (any case).
bool passEmbedsAlpha(didod_sdk::Node const& pass);

// Adds a sample at a raster position (x, y in pixels) to its pixel's colour sum and, as the sum of
// its channels, to the cell that holds it. Positions outside [0, w] x [0, h] (NaN included) are
// dropped.
void depositSample(QsiOld& qsi, float r, float g, float b, float x, float y);
// The same for a pixel and a position inside it ([0, 1) each); the adds are atomic, so that
// threads may deposit into one pixel at once.
void depositSampleAt(QsiOld& qsi, uint2 pixel, float r, float g, float b, float fx, float fy);

// The deposits of one thread, as depositSampleAt makes them, held back in a short queue: each is
// added atomically (in the order made) once kQueue later ones are queued, so that the cache lines of
// its sums, fetched for writing when it was queued, are at hand by then; flush() adds the rest. A
// render thread flushes before its pass ends: until then its last deposits are not in the sums.
class SampleDeposits {
public:
    static constexpr uint32_t kQueue = 32;

    SampleDeposits() = default;
    SampleDeposits(SampleDeposits const&) = delete;
    SampleDeposits& operator=(SampleDeposits const&) = delete;
    ~SampleDeposits() { flush(); }

    void add(QsiOld& qsi, uint2 pixel, float r, float g, float b, float fx, float fy);
    void flush();
    uint32_t pending() const { return count; }

    // The sums one deposit adds to.
    struct Target {
        float* cell = nullptr;
        float* colour = nullptr; // three floats
        float r = 0.0f, g = 0.0f, b = 0.0f;
    };

private:
    Target queue[kQueue];
    uint32_t head = 0, count = 0;
};

} // namespace hv::didod
