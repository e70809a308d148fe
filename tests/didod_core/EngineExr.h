#pragma once
// A scene rendered through the whole engine as a user's render runs (`sdk::Engine`: load, start, the
// scene's own environment and passes, to the stop) and its beauty picture written as a 32-bit linear
// EXR and read back: the picture a user gets, for the tests that compare it with analytic values.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineObserver.h"
#include "tests/SecondRenderCases.h"

namespace engineexr {

namespace sdk = hv::didod_sdk;

// The linear RGB of a picture, row by row, three values a pixel.
using LinearRgb = hvtest::LinearRgb;

struct Stopped : sdk::EngineObserver {
    std::atomic<int> count {0};
    void onStopped(hv::String) override { count.fetch_add(1); }
};

// Starts the engine's render, waits until it has stopped and reads its beauty picture back from the
// linear EXR written to `dir` (the file is removed afterwards). The engine's observers include
// `stopped`, whose count is taken before the start.
inline ::testing::AssertionResult renderEngineLinearExr(sdk::Engine& engine, Stopped& stopped,
    std::filesystem::path const& dir, LinearRgb& out, int seconds = 120)
{
    std::filesystem::create_directories(dir);
    int const before = stopped.count.load();
    if (!engine.start()) return ::testing::AssertionFailure() << "the render did not start";
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!(stopped.count.load() > before && engine.stopped()) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!engine.stopped() || engine.failed()) return ::testing::AssertionFailure() << "the render failed";
    std::string const file = (dir / "beauty.exr").string();
    if (!engine.writeImage(hv::String("beauty"), hv::String(file.c_str()), 32, hv::String("linear")))
        return ::testing::AssertionFailure() << "no picture written";
    bool const read = hvtest::readLinearRgb(file, out);
    std::filesystem::remove(file);
    if (!read) return ::testing::AssertionFailure() << "cannot read the RGB picture " << file;
    return ::testing::AssertionSuccess();
}

// Renders the scene (whose settings name `dir` as the output directory) through a new engine and
// reads the beauty picture back (`dir` is removed afterwards).
inline ::testing::AssertionResult renderLinearExr(
    sdk::Scene& scene, std::filesystem::path const& dir, LinearRgb& out, int seconds = 120)
{
    Stopped stopped; // outlives the engine
    sdk::Engine engine;
    engine.subscribe(&stopped);
    if (!engine.loadScene(scene)) return ::testing::AssertionFailure() << "the scene did not load";
    ::testing::AssertionResult const made = renderEngineLinearExr(engine, stopped, dir, out, seconds);
    engine.unsubscribe(&stopped);
    std::filesystem::remove_all(dir);
    return made;
}

} // namespace engineexr
