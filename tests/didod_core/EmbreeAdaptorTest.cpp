// The ray-tracing kernel adaptor: the only includer of the library, and each mapping of the
// newer query interface onto 3.13 on a one-triangle scene; the device's set-up and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>
#include <xmmintrin.h>

#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/RayTracingDevice.h"

// The kernel library's thread-pinning observer (high-priority devices, set_affinity=1) is
// never freed by oneTBB; the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:tbb::detail::r1::observe\n"; }

namespace {

namespace fs = std::filesystem;
using namespace hv::didod;

TEST(EmbreeAdaptor, IsTheOnlyFileThatIncludesTheLibrary)
{
    const fs::path root = fs::path(HV_TEST_DATA_DIR).parent_path().parent_path();
    const std::regex include(R"(^\s*#\s*include\s*[<"]embree)");
    std::vector<std::string> offenders;
    for (const char* layer :
        {"hv_core", "didod_sdk", "didod", "didod_nodes", "didod_cli", "tests", "bench", "fuzz"}) {
        if (!fs::exists(root / layer)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".hpp")) continue;
            if (entry.path().filename() == "EmbreeAdaptor.h") continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                if (std::regex_search(line, include)) offenders.push_back(entry.path().string());
        }
    }
    EXPECT_TRUE(offenders.empty()) << offenders.front();
}

// One triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) in a scene of its own.
struct OneTriangle {
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = nullptr;
    float vertices[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
    unsigned indices[3] = {0, 1, 2};

    explicit OneTriangle(RTCSceneFlags flags = RTC_SCENE_FLAG_NONE)
    {
        scene = rtcNewScene(device);
        rtcSetSceneFlags(scene, flags);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices, 0, 12, 3);
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, indices, 0, 12, 1);
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
    }
    ~OneTriangle()
    {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
};

RTCRayHit downRay(float x, float y)
{
    RTCRayHit r {};
    r.ray.org_x = x;
    r.ray.org_y = y;
    r.ray.org_z = 2.0f;
    r.ray.dir_z = -1.0f;
    r.ray.tfar = 100.0f;
    r.ray.mask = UINT32_MAX;
    r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    return r;
}

TEST(EmbreeAdaptor, InitialisersGiveTheDefaultsOfTheNewerInterface)
{
    RTCRayQueryContext context;
    std::memset(&context, 0x33, sizeof context);
    rtcInitRayQueryContext(&context);
    for (unsigned l = 0; l < RTC_MAX_INSTANCE_LEVEL_COUNT; ++l) {
        EXPECT_EQ(context.instID[l], RTC_INVALID_GEOMETRY_ID);
        EXPECT_EQ(context.instPrimID[l], RTC_INVALID_GEOMETRY_ID);
    }
    RTCIntersectArguments args;
    std::memset(&args, 0x33, sizeof args);
    rtcInitIntersectArguments(&args);
    EXPECT_EQ(args.flags, RTC_RAY_QUERY_FLAG_INCOHERENT);
    EXPECT_EQ(args.featureMask, RTC_FEATURE_FLAG_ALL);
    EXPECT_EQ(args.context, nullptr);
    EXPECT_EQ(args.filter, nullptr);
    EXPECT_EQ(args.intersect, nullptr);
    RTCOccludedArguments occluded;
    rtcInitOccludedArguments(&occluded);
    EXPECT_EQ(occluded.occluded, nullptr);
}

TEST(EmbreeAdaptor, QueryFlagsMapOntoTheContextFlags)
{
    EXPECT_EQ(rtcIntersectContextFlags(RTC_RAY_QUERY_FLAG_COHERENT), RTC_INTERSECT_CONTEXT_FLAG_COHERENT);
    EXPECT_EQ(rtcIntersectContextFlags(RTC_RAY_QUERY_FLAG_INCOHERENT), RTC_INTERSECT_CONTEXT_FLAG_INCOHERENT);
    EXPECT_EQ(rtcIntersectContextFlags(RTC_RAY_QUERY_FLAG_NONE), RTC_INTERSECT_CONTEXT_FLAG_INCOHERENT);
    RTCRayQueryContext context;
    rtcInitRayQueryContext(&context);
    context.instID[0] = 4;
    RTCIntersectArguments args;
    rtcInitIntersectArguments(&args);
    args.flags = RTC_RAY_QUERY_FLAG_COHERENT;
    args.context = &context;
    RTCIntersectContext ctx;
    rtcContextFromArguments(ctx, &args);
    EXPECT_EQ(ctx.flags, RTC_INTERSECT_CONTEXT_FLAG_COHERENT);
    EXPECT_EQ(ctx.instID[0], 4u);
    EXPECT_EQ(ctx.filter, nullptr);
}

TEST(EmbreeAdaptor, IntersectAndOccludedFindTheTriangle)
{
    OneTriangle t;
    for (uint32_t flags : {uint32_t(RTC_RAY_QUERY_FLAG_COHERENT), uint32_t(RTC_RAY_QUERY_FLAG_INCOHERENT)}) {
        RTCRayQueryContext context;
        rtcInitRayQueryContext(&context);
        RTCIntersectArguments args;
        rtcInitIntersectArguments(&args);
        args.flags = static_cast<RTCRayQueryFlags>(flags);
        args.featureMask = RTC_FEATURE_FLAG_ALL;
        args.context = &context;
        RTCRayHit hit = downRay(0.25f, 0.25f);
        rtcIntersect1(t.scene, &hit, &args);
        EXPECT_EQ(hit.hit.geomID, 0u);
        EXPECT_EQ(hit.hit.primID, 0u);
        EXPECT_FLOAT_EQ(hit.ray.tfar, 2.0f);
        EXPECT_EQ(rtcHitInstPrimID(hit.hit), RTC_INVALID_GEOMETRY_ID);
    }
    RTCRayHit miss = downRay(0.75f, 0.75f);
    rtcIntersect1(t.scene, &miss); // no arguments: incoherent, no callbacks
    EXPECT_EQ(miss.hit.geomID, RTC_INVALID_GEOMETRY_ID);

    RTCRayHit shadow = downRay(0.25f, 0.25f);
    rtcOccluded1(t.scene, &shadow.ray);
    EXPECT_EQ(shadow.ray.tfar, -std::numeric_limits<float>::infinity());
    RTCRayHit clear = downRay(0.75f, 0.75f);
    RTCOccludedArguments oargs;
    rtcInitOccludedArguments(&oargs);
    rtcOccluded1(t.scene, &clear.ray, &oargs);
    EXPECT_EQ(clear.ray.tfar, 100.0f);
}

int g_filterCalls = 0;
void rejectAll(const RTCFilterFunctionNArguments* args)
{
    ++g_filterCalls;
    args->valid[0] = 0;
}

TEST(EmbreeAdaptor, ArgumentFilterRunsThroughTheContext)
{
    OneTriangle t(RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION);
    RTCIntersectArguments args;
    rtcInitIntersectArguments(&args);
    args.filter = rejectAll;
    g_filterCalls = 0;
    RTCRayHit hit = downRay(0.25f, 0.25f);
    rtcIntersect1(t.scene, &hit, &args);
    EXPECT_GT(g_filterCalls, 0);
    EXPECT_EQ(hit.hit.geomID, RTC_INVALID_GEOMETRY_ID);
}

// A user geometry: the unit square of z = 0, whose intersect callback hands every candidate
// to the geometry's filter through the adaptor.
void squareBounds(const RTCBoundsFunctionArguments* args)
{
    *args->bounds_o = RTCBounds {0, 0, -1e-3f, 0, 1, 1, 1e-3f, 0};
}

void squareIntersect(const RTCIntersectFunctionNArguments* args)
{
    auto* rh = reinterpret_cast<RTCRayHit*>(args->rayhit);
    if (!args->valid[0] || rh->ray.dir_z == 0.0f) return;
    const float t = -rh->ray.org_z / rh->ray.dir_z;
    const float x = rh->ray.org_x + t * rh->ray.dir_x, y = rh->ray.org_y + t * rh->ray.dir_y;
    if (t < rh->ray.tnear || t > rh->ray.tfar || x < 0 || x > 1 || y < 0 || y > 1) return;
    RTCHit candidate {};
    candidate.Ng_z = 1.0f;
    candidate.u = x;
    candidate.v = y;
    candidate.primID = args->primID;
    candidate.geomID = args->geomID;
    for (unsigned l = 0; l < RTC_MAX_INSTANCE_LEVEL_COUNT; ++l)
        candidate.instID[l] = args->context->instID[l];
    const float old = rh->ray.tfar;
    rh->ray.tfar = t;
    int valid = -1;
    RTCFilterFunctionNArguments f;
    f.valid = &valid;
    f.geometryUserPtr = args->geometryUserPtr;
    f.context = args->context;
    f.ray = reinterpret_cast<RTCRayN*>(&rh->ray);
    f.hit = reinterpret_cast<RTCHitN*>(&candidate);
    f.N = 1;
    rtcInvokeIntersectFilterFromGeometry(args, &f);
    if (valid == -1)
        rh->hit = candidate;
    else
        rh->ray.tfar = old;
}

TEST(EmbreeAdaptor, GeometryFilterRunsFromAUserGeometry)
{
    for (bool reject : {false, true}) {
        RTCDevice device = rtcNewDevice(nullptr);
        RTCScene scene = rtcNewScene(device);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_USER);
        rtcSetGeometryUserPrimitiveCount(g, 1);
        rtcSetGeometryBoundsFunction(g, squareBounds, nullptr);
        rtcSetGeometryIntersectFunction(g, squareIntersect);
        if (reject) rtcSetGeometryIntersectFilterFunction(g, rejectAll);
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
        g_filterCalls = 0;
        RTCRayHit hit = downRay(0.5f, 0.25f);
        rtcIntersect1(scene, &hit);
        EXPECT_EQ(g_filterCalls, reject ? 1 : 0);
        EXPECT_EQ(hit.hit.geomID, reject ? RTC_INVALID_GEOMETRY_ID : 0u);
        if (!reject) {
            EXPECT_FLOAT_EQ(hit.hit.u, 0.5f);
        }
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
}

TEST(RayTracingDevice, ErrorTextsCoverEveryCode)
{
    EXPECT_EQ(rayTracingErrorText(0), "");
    EXPECT_EQ(rayTracingErrorText(1), "An unknown error has occurred.");
    EXPECT_EQ(rayTracingErrorText(3), "The operation is not allowed for the specified object.");
    EXPECT_EQ(rayTracingErrorText(6),
        "The operation got canceled by a memory monitor callback or progress monitor callback function.");
    EXPECT_EQ(rayTracingErrorText(7), "Invalid Embree RTCError code: 7");
    EXPECT_EQ(rayTracingErrorText(-2), "Invalid Embree RTCError code: -2");
}

TEST(RayTracingDevice, CapabilitiesReadUnsupportedWithTheLibrarysError)
{
    RTCDevice device = rtcNewDevice(nullptr);
    DeviceCapabilities caps;
    readDeviceCapabilities(caps, device);
    EXPECT_TRUE(caps.deviceValid);
    EXPECT_TRUE(caps.message.isEmpty());
    EXPECT_TRUE(caps.entries[10].supported); // triangles
    // Property 62 (back-face culling of spheres) is unknown to 3.13.
    EXPECT_EQ(DeviceCapabilities::kProperties[5], 62);
    EXPECT_FALSE(caps.entries[5].supported);
    EXPECT_EQ(caps.entries[5].error, "An invalid argument was specified.");
    for (const auto& e : caps.entries)
        if (e.supported) {
            EXPECT_TRUE(e.error.isEmpty());
        }
    rtcReleaseDevice(device);

    DeviceCapabilities none;
    readDeviceCapabilities(none, nullptr);
    EXPECT_FALSE(none.deviceValid);
    for (const auto& e : none.entries) {
        EXPECT_FALSE(e.supported);
        EXPECT_TRUE(e.error.isEmpty());
    }
}

TEST(RayTracingDevice, ConfigurationIsNullOrHighPriority)
{
    for (bool high : {false, true}) {
        const char* used = "unset";
        RTCDevice device = createRayTracingDevice(high, &used);
        ASSERT_NE(device, nullptr);
        // Flush-to-zero and denormals-are-zero were on around creation only.
        EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
        if (high)
            EXPECT_STREQ(used, "start_threads=1,set_affinity=1,frequency_level=simd128");
        else
            EXPECT_EQ(used, nullptr);
        // The error callback prints the library's code and message.
        RTCScene scene = rtcNewScene(device);
        testing::internal::CaptureStdout();
        rtcDetachGeometry(scene, 12345);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("error ", 0), 0u) << out;
        EXPECT_EQ(out.back(), '\n');
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
}

// A high-priority device starts its worker threads pinned to cores, and the library pins the
// creating thread with them; the device's maker gives that thread its processor set back, so
// threads it starts later run on every core. The library's own creation beside it shows the
// pinning (on a machine of one core there is nothing to pin).
TEST(RayTracingDevice, MakingAHighPriorityDeviceKeepsTheCallersProcessorSet)
{
    auto allowed = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
    };
    for (bool raw : {false, true}) {
        int before = 0, after = 0;
        std::thread([&] {
            before = allowed();
            RTCDevice device = raw ? rtcNewDevice(kHighPriorityDeviceConfig) : createRayTracingDevice(true);
            after = allowed();
            ASSERT_NE(device, nullptr);
            rtcReleaseDevice(device);
        }).join();
        ASSERT_GT(before, 0);
        if (!raw) {
            EXPECT_EQ(after, before);
        } else if (before > 1) {
            EXPECT_EQ(after, 1) << "the library no longer pins the thread that makes a device";
        }
    }
}

TEST(RayTracingDevice, TheSharedDeviceIsOnePerConfigurationAndOutlivesItsUsers)
{
    RTCDevice plain = sharedRayTracingDevice(false);
    RTCDevice high = sharedRayTracingDevice(true);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(high, nullptr);
    EXPECT_NE(plain, high);
    for (bool highPriority : {false, true}) {
        RTCDevice again = sharedRayTracingDevice(highPriority);
        EXPECT_EQ(again, highPriority ? high : plain);
        rtcReleaseDevice(again);
    }
    // Every user's reference released: the process still holds the device, which still works.
    rtcReleaseDevice(plain);
    rtcReleaseDevice(high);
    RTCDevice later = sharedRayTracingDevice(false);
    EXPECT_EQ(later, plain);
    RTCScene scene = rtcNewScene(later);
    ASSERT_NE(scene, nullptr);
    rtcCommitScene(scene);
    EXPECT_EQ(rtcGetDeviceError(later), RTC_ERROR_NONE);
    rtcReleaseScene(scene);
    rtcReleaseDevice(later);
}

} // namespace
