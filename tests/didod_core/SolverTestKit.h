#pragma once
// A recording solver over the solver base, a picture-only render image and a recording
// observer, for the tests of the solver base.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/SolverOld.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace solvertest {

namespace sdk = hv::didod_sdk;

// A render image that holds its two pictures and records what the base asks of it.
struct FakeImage : hv::didod::SolverImage {
    hv::didod::uint2 res {0, 0};
    std::vector<hv::math::Rgba8> rgba;
    std::vector<hv::math::Rgbf> rgbf;
    uint64_t iters = 0;
    uint64_t samples = 0;
    std::vector<uint64_t> hostIds, hostSecs;
    hv::didod::SolverOld* owner = nullptr;
    int generated = 0;
    std::atomic<int> writes {0};
    std::vector<std::string> writtenPaths;
    std::mutex writeMutex;
    bool loadResult = true;
    std::string loadedPath;
    bool lastDenoise = false;
    double lastTextureStrength = -1.0;

    void updateFromScene(sdk::Scene) override { }
    void readLensEffects(sdk::Scene) override { }
    bool create(hv::didod::uint2 r, hv::didod::SolverOld* solver, float) override
    {
        owner = solver;
        return resize(r);
    }
    bool resize(hv::didod::uint2 r) override
    {
        res = r;
        rgba.assign(size_t(r.x) * r.y, hv::math::Rgba8 {});
        rgbf.assign(size_t(r.x) * r.y, hv::math::Rgbf {});
        return true;
    }
    bool resizeUnbordered(hv::didod::uint2 r) override { return resize(r); }
    bool load(const sdk::impl::QsiHeader& header, hv::String path, uint64_t, bool, hv::String& error) override
    {
        loadedPath = path.c_str();
        if (!loadResult) {
            error = "cannot read the buffers";
            return false;
        }
        iters = header.iterations;
        return true;
    }
    uint64_t totalSamples() const override { return samples; }
    uint64_t ownHostSeconds(uint64_t* own) const override
    {
        uint64_t total = 0;
        *own = 0;
        for (size_t i = 0; i < hostIds.size(); ++i) {
            total += hostSecs[i];
            if (owner && hostIds[i] == owner->hostSeed) *own = hostSecs[i];
        }
        return total;
    }
    uint64_t iterations() const override { return iters; }
    void setIterations(uint64_t p) override { iters = p; }
    bool generateImage(
        bool, hv::String, hv::didod::Tonemapping*, bool, bool denoise, double strength) override
    {
        ++generated;
        lastDenoise = denoise;
        lastTextureStrength = strength;
        return true;
    }
    sdk::Image makeSdkImage(sdk::Region region) override
    {
        if (rgba.empty()) return sdk::Image();
        return sdk::Image(res.x, res.y, region, rgba.data(), rgbf.data());
    }
    bool writeImage(sdk::Node const&, hv::String path, uint64_t, hv::String, const sdk::Image*) override
    {
        std::lock_guard<std::mutex> lock(writeMutex);
        ++writes;
        writtenPaths.push_back(path.c_str());
        return true;
    }
};

// A solver whose subclass operations record their calls in order.
struct RecordingSolver : hv::didod::SolverOld {
    explicit RecordingSolver(sdk::Node pass, bool withQsi = true) : SolverOld(pass), qsi(withQsi)
    {
        image = new FakeImage;
        qsiOld.reset(image);
    }
    bool usesQsiOld() const override { return qsi; }
    bool applyOwnSetting(const hv::didod::SolverSetting& s) override
    {
        if (s.name == "ownSetting" || s.name == ownName.c_str()) {
            ++ownConsumed;
            return true;
        }
        return false;
    }
    void prepareSampling() override { calls.push_back("prepareSampling"); }
    void createThreads(uint32_t n) override { calls.push_back("createThreads " + std::to_string(n)); }
    void launch() override
    {
        calls.push_back("launch");
        notifyStart();
    }
    void renderThreadBody(void*) override { }

    bool qsi;
    FakeImage* image; // owned by qsiOld
    std::vector<std::string> calls;
    int ownConsumed = 0;
    std::string ownName;
};

// An observer that counts every call and can act from inside a notification.
struct RecordingObserver : hv::didod::DidodObserver {
    std::mutex m;
    std::vector<std::string> events;
    std::vector<sdk::Progress> progress;
    std::function<void()> onImageHook, onProgressHook;

    void add(std::string e)
    {
        std::lock_guard<std::mutex> lock(m);
        events.push_back(std::move(e));
    }
    int count(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(m);
        int n = 0;
        for (auto& x : events) n += x == e;
        return n;
    }
    void onStart(hv::String p) override { add(std::string("start ") + p.c_str()); }
    void onStatus(hv::String s, hv::String t) override
    {
        add(std::string("status ") + s.c_str() + " " + t.c_str());
    }
    void onError(hv::String s, hv::String t) override
    {
        add(std::string("error ") + s.c_str() + " " + t.c_str());
    }
    void onProgress(hv::String, sdk::Progress p) override
    {
        {
            std::lock_guard<std::mutex> lock(m);
            progress.push_back(p);
        }
        add("progress");
        if (onProgressHook) onProgressHook();
    }
    void onImage(hv::String, sdk::Image) override
    {
        add("image");
        if (onImageHook) onImageHook();
    }
    void onPauseRequest(hv::String) override { add("pause"); }
    void onStopRequest(hv::String) override { add("stop"); }
    void onAbortRequest(hv::String) override { add("abort"); }
    void onEnd(hv::String) override { add("end"); }
};

// An SDK scene with the core library, a beauty pass named "beauty", and a render scene of
// the given camera resolution over it.
struct RenderFixture {
    explicit RenderFixture(unsigned w = 64, unsigned h = 64)
    {
        sdkScene = coreonly::coreScene();
        pass = sdkScene.createNode("beautyPass", "beauty", "");
        sdkScene.settings(true).input("beautyPass").set(pass);
        render.sdkScene = sdkScene;
        setResolution(w, h);
    }
    void setResolution(unsigned w, unsigned h)
    {
        render.camera->sensor.resolution = {w, h};
        render.camera->sensor.region = {0, 0, w, h};
    }
    sdk::Scene sdkScene;
    sdk::Node pass;
    hv::didod::Scene render;
};

// A scene whose outputs go to a fresh directory, with a beauty pass named "img".
struct OutputFixture {
    OutputFixture()
    {
        char d[] = "/tmp/didod-out-XXXXXX";
        if (::mkdtemp(d)) dir = d;
        f.sdkScene.settings(true).input("outputDir").set(hv::String(dir.c_str()));
        f.pass.input("outputName").set("img");
    }
    ~OutputFixture() { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string path(const char* name) const { return dir + "/" + name; }
    RenderFixture f;
    std::string dir;
};

} // namespace solvertest
