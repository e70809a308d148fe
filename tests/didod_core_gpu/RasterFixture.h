#pragma once
// Small render scenes for the raster preview's tests: meshes placed under a transform node of a
// core-definition scene (so their paths have a parent), and a pinhole camera looking along +Z.
// The raster preview's benchmark builds its scenes here too.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/SphereSurface.h"
#include "didod_sdk/api/Handles.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace hv::test {

struct RasterWorld {
    RasterWorld(uint32_t width = 32, uint32_t height = 24)
    {
        sdk = coreonly::coreScene();
        scene.sdkScene = sdk;
        hv::didod_sdk::Node xform = sdk.createNode(hv::String("xform"), hv::String("x"), hv::String(""));
        hv::didod_sdk::Input top = sdk.world(true)[hv::String("children")].appendElement();
        top = xform;
        hv::didod_sdk::Node leaf = sdk.createNode(hv::String("mesh"), hv::String("m"), hv::String(""));
        hv::didod_sdk::Input child = xform[hv::String("children")].appendElement();
        child = leaf;
        path = sdk.firstPathTo(leaf, false);
        // Pinhole: film height equal to the sensor distance, so tan(fov / 2) = 1/2 and a point at
        // view (x, y, z) lands on pixel (W/2 + H x / z, H/2 + H y / z).
        didod::Camera& camera = scene.thinLensCamera;
        camera.sensor.resolution = {width, height};
        camera.sensor.filmSize = {0.024f * float(width) / float(height), 0.024f};
        camera.imageDistance = 0.024f;
        scene.camera = &camera;
    }

    // A mesh of the points and triangles placed by the transform (rows, translation last).
    didod::Mesh* addMesh(const std::vector<didod::float3>& points, const std::vector<didod::uint3>& triangles,
        const double (&transform)[4][4], bool withParent = true)
    {
        didod::Mesh* mesh = scene.createMesh();
        mesh->points.allocate(points.size());
        for (size_t i = 0; i < points.size(); ++i) mesh->points[i] = points[i];
        mesh->triangles.allocate(triangles.size());
        for (size_t i = 0; i < triangles.size(); ++i) mesh->triangles[i] = triangles[i];
        scene.createInstance(
            withParent ? path : hv::didod_sdk::Path(), nextId++, mesh, transform, nullptr, {}, false, true);
        return mesh;
    }
    // The axis-aligned rectangle [x0, x1] x [y0, y1] at depth z as two triangles.
    didod::Mesh* addRectangle(float x0, float x1, float y0, float y1, float z)
    {
        return addMesh(
            {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, {{0, 1, 2}, {0, 2, 3}}, kIdentity);
    }

    static constexpr double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    hv::didod_sdk::Scene sdk;
    didod::Scene scene;
    hv::didod_sdk::Path path;
    uint64_t nextId = 1;
};

// The colours of the first n taken meshes as the preview defines them: PCG32 (multiplier
// 6364136223846793005, increment 3) from state 0x6147d0b53255fcb7, three outputs per mesh in
// reverse order, scaled by 4.6566126e-11; written here without the renderer's generator.
inline std::vector<std::vector<double>> expectedMeshColours(int n)
{
    uint64_t state = 0x6147d0b53255fcb7ull;
    auto next = [&state]() {
        const uint64_t s = state;
        state = s * 6364136223846793005ull + 3u;
        const uint32_t x = uint32_t(((s >> 18) ^ s) >> 27);
        const uint32_t r = uint32_t(s >> 59);
        return uint32_t((x >> r) | (x << ((32 - r) & 31)));
    };
    std::vector<std::vector<double>> out;
    for (int i = 0; i < n; ++i) {
        const double a = next(), b = next(), c = next();
        out.push_back({c * 4.6566126e-11, b * 4.6566126e-11, a * 4.6566126e-11});
    }
    return out;
}

// A rectangle's pixels: those whose centres lie inside it, in pixel coordinates.
struct PixelRect {
    int x0, x1, y0, y1; // [x0, x1) x [y0, y1)
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The pinhole image, on a width x height film of the world's camera, of the rectangle
// [x0, x1] x [y0, y1] at depth z.
inline PixelRect imageOf(uint32_t width, uint32_t height, float x0, float x1, float y0, float y1, float z)
{
    auto px = [&](float x) { return int(std::lround(width / 2.0 + height * double(x) / z)); };
    auto py = [&](float y) { return int(std::lround(height / 2.0 + height * double(y) / z)); };
    return {px(x0), px(x1), py(y0), py(y1)};
}

// A mesh colour as opaque RGBA bytes.
inline std::vector<int> bytesOf(const std::vector<double>& colour)
{
    return {int(std::lround(colour[0] * 255)), int(std::lround(colour[1] * 255)),
        int(std::lround(colour[2] * 255)), 255};
}

inline const std::vector<int> kClearBytes {0, 0, 0, 255};

// Compares every pixel of a width x height RGBA frame with the bytes the test expects there
// (+-1 level); counts the mismatching channels and reports the first few.
template <class Expect>
int mismatches(const uint8_t* pixels, uint32_t width, uint32_t height, Expect expect)
{
    int bad = 0;
    for (int y = 0; y < int(height); ++y) {
        for (int x = 0; x < int(width); ++x) {
            const std::vector<int> want = expect(x, y);
            for (int c = 0; c < 4; ++c) {
                if (std::abs(int(pixels[4 * (y * int(width) + x) + c]) - want[c]) > 1) {
                    if (++bad <= 5) ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c;
                }
            }
        }
    }
    return bad;
}

} // namespace hv::test
