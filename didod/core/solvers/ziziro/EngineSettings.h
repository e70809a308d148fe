#pragma once
// The render settings of the path tracer, read once at the start of every run of the control thread
// and converted to the engine's units. Settings the user may change while a render runs (denoising,
// target noise, lens effects) are read at every use instead.

#include <cstdint>

#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

namespace hv::didod::ziziro::cpu {

// The bounce-limit block: contiguous, read by the render threads at indices 0 to 4.
enum BounceKind : uint32_t {
    kBounceDiffuse = 0,
    kBounceGlossy = 1,
    kBounceRefraction = 2,
    kBounceScattering = 3,
    kBounceVolumetric = 4,
    kBounceKinds = 5,
};

constexpr uint8_t kMaxBounces = 250;
// The scattering events a path may take in media when "bouncesScattering" sets no limit (-1): a walk in
// a body of white subsurface scattering absorbs nothing, and one in a body many mean free paths across
// takes thousands of events to come out.
constexpr uint16_t kMaxScatteringEvents = 16384;

struct EngineSettings {
    float clampGlossyInd = 25.0f;  // clamp factor of glossy indirect light (1e24: none)
    float causticSharpness = 0.0f; // in [0, 0.9]
    // Paths are regularised (sharp lobes after rough ones are roughened, caustics are not traced)
    // unless the pass's "caustics" asks for all of them; an unknown or missing mode keeps them all.
    bool regulariseCaustics = false;
    uint8_t bounces[kBounceKinds] = {}; // diffuse, glossy, refraction, scattering, volumetric
    uint16_t scatteringLimit = 0;       // scattering events in media: bounces[kBounceScattering], or
                                        // kMaxScatteringEvents for -1
    bool devRaster = false;
    hv::String alpha;       // "disabled" or "embedded"
    int32_t iprPreview = 0; // 0 for "off", else 4

    // Overwrites every field from the beauty pass node and the scene's settings node. Inputs a node
    // lacks read as 0, false or empty text; every value is brought into its range.
    void read(hv::didod_sdk::Node const& beautyPass, hv::didod_sdk::Node const& settings);

    // -1 asks for the largest limit (250); other negatives give 0; above 250 gives 250.
    static uint8_t bounceLimit(long value);
    // Percent p: none (1e24) for p <= 0, 1 for p >= 100, else (3.17 (1 - p / 100))^4 + 1.
    static float clampFactor(double percent);
    // Percent p: min(max(p / 100, 0), 1) * 0.9.
    static float sharpness(double percent);
    // 0 for exactly "off", 4 for any other text.
    static int32_t previewLevel(hv::String const& text);
};

} // namespace hv::didod::ziziro::cpu
