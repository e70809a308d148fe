#pragma once
// The image dome: an equirectangular picture around the scene, its importance map for
// sampling directions and its emitter. Picture coordinates: u = phi / 2 pi across (phi from
// +x towards +y), v = theta / pi down (theta from +z); the node's "xform" turns the dome (taken
// as the nearest rotation, so every direction keeps its solid angle), "scale" repeats the picture
// per axis of the dome (x = u, y = v: the picture point of (u, v) is (u sx, v sy) modulo 1, so a
// negative scale mirrors and the radiance stays the picture's), "intensity" scales the radiance.
#include <cstdint>
#include <memory>
#include <vector>

#include "didod/core/lights/Environment.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/sampling/CdfTable.h"
#include "hv_core/text/String.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

class Intersector;
class TextureImage;

// The sampling grid of an equirectangular picture: 2048 x 1024 cells (the CdfTable's 2^21),
// each weighted by its luminance times sin(theta), so directions follow radiance x solid angle.
class EnvironmentMap {
public:
    static constexpr uint32_t kWidth = 2048, kHeight = 1024;

    // Weights from a luminance function of (u, v) in [0, 1]^2; false (empty map) when every
    // weight is 0 or not finite.
    template <class F>
    bool build(F&& luminanceAt);
    bool empty() const { return table.cdf.size == 0; }
    // A picture point (s, t) in [0, 1]^2 for three uniform numbers, its density over the unit
    // square and its cell; false for an empty map.
    bool sample(double2& st, double& density, int32_t& cell, float u0, float2 u1) const;
    // The density of sample over the unit square at a picture point.
    double density(double2 st) const;
    static int32_t cellOf(double2 st);
    // The cell of an untiled dome direction (dome frame).
    static int32_t cellOf(double3 dir);

    CdfTable table;

private:
    bool finish(Vector<double, true>& weights);
};

// Loads the pictures of the image domes; the slots share a picture loaded from one path. The
// loader lives with the render scene: each build of the environment is a round, in which a path is
// looked up once, through the image cache (which reads the file again when it changed); a picture
// that is the one of the round before keeps its importance map.
struct IblLoader {
    struct Entry {
        hv::String path;
        TextureImage* picture = nullptr;
        std::shared_ptr<const EnvironmentMap> map; // built on first use
        bool looked = false;                       // looked up in this round
    };
    std::vector<Entry> entries;

    IblLoader() = default;
    ~IblLoader();
    IblLoader(const IblLoader&) = delete;
    IblLoader& operator=(const IblLoader&) = delete;
    // A round begins: every path is looked up again at its next load.
    void beginRound();
    // The round ends: the pictures of paths it did not look up are let go.
    void endRound();
    // The picture of a path as the file is at this round (the loader keeps a reference); null, after
    // one error naming the file, when it cannot be read.
    TextureImage* load(const hv::String& path);
    // The importance map of a picture this loader holds, built once and shared by every slot that
    // shows it (the map depends on the pixels only); null for a picture of no entry.
    std::shared_ptr<const EnvironmentMap> mapOf(const TextureImage* picture);
};

class Ibl;

// The image dome as an intersector: a sphere at infinity that no ray query traces; paths that
// escape the scene look its radiance up through emissionLookup (out: three floats, linear RGB).
class SphericalMap final : public Intersector {
public:
    explicit SphericalMap(const Ibl& dome) : Intersector(OverridesNone, true), dome(&dome) { }
    uint32_t elementCount() const override { return 1; }
    void hitNormals(float3& geometric, float3& shading, const Ray& ray, const RayHit& hit,
        const double inverse[4][4]) const override;
    bool facingNormal(
        float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const override;
    bool surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
        const Instance& instance) const override;
    void emissionLookup(void* out, int mode, double3 direction) const override;

    const Ibl* dome;
};

// The image dome's emitter: the dome's radiance seen from inside.
class EmitterIbl final : public Emitter {
public:
    double importanceAt(double3) const override { return 1; }
    EmitterIbl const* asIbl() const override { return this; }
    const Ibl* dome = nullptr;
};

class Ibl : public Environment {
public:
    // How camera rays see the picture: by direction, or laid over the film ("screen" stretches it
    // to the film, "screenFit" keeps its aspect, fitted vertically or horizontally and centred).
    enum class Projection : uint8_t { Spherical, Screen, ScreenFit };

    Ibl();
    ~Ibl() override;

    // Reads the image dome for one environment slot, loads its picture and builds the
    // importance map; without a usable picture the dome is black and has no spherical map.
    bool readParams(IblLoader& loader, const hv::didod_sdk::Node& environment,
        const hv::didod_sdk::Node& over, unsigned slotIndex);
    // Uses a picture directly (a float RGB equirectangular image; the dome takes a reference).
    void setPicture(TextureImage* image);

    // The picture's map, null when it is black or missing or the scale cannot be sampled.
    const EnvironmentMap* importanceMap() const override
    {
        return map && !map->empty() && samplesAtScale() ? map.get() : nullptr;
    }
    float pdf(double3 dir, int32_t cell) const override;
    // Another dome draws from the same distribution when it has this dome's map, rotation and scale
    // (the slots of one picture share its map whatever they turn or repeat).
    bool samplesAs(const Environment& other) const override;
    // Rays with a film position in [0, 1]^2 see a screen-projected picture there (cell -1); every
    // other ray, and every ray of a spherical dome, sees it by direction.
    int32_t radiance(
        float out[8], const WavelengthSet* set, uint8_t rayKind, double3 dir, float2 filmPos) const override;
    // The picture's RGB radiance at a film position (x right, y down, 0 to 1) of a screen projection.
    float3 screenRgb(float2 filmPos) const;
    // The dome's radiance (8 values) for a world direction and the cell hit (-1 without a map).
    int32_t evalRadiance(float out[8], const WavelengthSet* set, uint8_t rayKind, double3 dir) const;
    // The picture's RGB radiance for a world direction.
    float3 radianceRgb(double3 dir) const;
    // A world direction by importance; false without a map. The picture's repeats are chosen
    // uniformly (whole ones across the dome, the last of a fractional scale cut off), so the
    // density follows the scale and the rotation as the radiance lookup does.
    bool sample(double3& dir, float& pdf, float u0, float2 u1) const;
    // Whether the map can sample the dome at its scale: finite, not 0, at most kMaxRepeats a side.
    bool samplesAtScale() const;
    static constexpr double kMaxRepeats = 4096;

    TextureImage* picture = nullptr;     // shared loaded image; null until loaded
    Intersector* sphericalMap = nullptr; // the dome as an intersector; null without a picture
    SphericalMap mapShape {*this};
    EmitterIbl emitter;
    std::shared_ptr<const EnvironmentMap> map; // null or empty: the picture is black or missing
    hv::didod_sdk::Node override;
    unsigned slot = 0;
    double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // dome to world (columns)
    float2 scale {1, 1};
    float intensity = 1; // the node's "intensity": scales the radiance
    Projection projection = Projection::Spherical;
    float filmAspect = 1; // the film's width over its height, for "screenFit"

private:
    void rebuild();
    double3 toDome(double3 world) const;
    double3 toWorld(double3 dome) const;
    // The picture point of a dome point (u, v).
    double2 pictureUv(double2 uv) const;
    float3 pictureRgb(double2 st) const;
    // The share of a picture point's density that one dome point receives: |sx sy| over the
    // number of repeats drawn from.
    double repeatShare() const;
};

template <class F>
bool EnvironmentMap::build(F&& luminanceAt)
{
    Vector<double, true> w;
    if (!w.allocate(CdfTable::kCells)) return false;
    for (uint32_t y = 0; y < kHeight; ++y) {
        double v = (y + 0.5) / kHeight, s = std::sin(hv::math::kPi * v);
        for (uint32_t x = 0; x < kWidth; ++x)
            w[uint64_t(y) * kWidth + x] = luminanceAt((x + 0.5) / kWidth, v) * s;
    }
    return finish(w);
}

} // namespace hv::didod
