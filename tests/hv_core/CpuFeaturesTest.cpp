#include "hv_core/hw/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A described processor: registers per leaf, answered by the replaceable CPUID.
struct FakeCpu {
    int32_t leaf0[4];
    int32_t leaf1[4];
    int32_t leaf7[4];
    int32_t ext0[4];
    int32_t ext1[4];
    uint64_t xcr0;
};
FakeCpu fake;

void fakeCpuid(int32_t out[4], int32_t leaf)
{
    const int32_t* r = nullptr;
    switch (uint32_t(leaf)) {
    case 0:
        r = fake.leaf0;
        break;
    case 1:
        r = fake.leaf1;
        break;
    case 7:
        r = fake.leaf7;
        break;
    case 0x80000000u:
        r = fake.ext0;
        break;
    case 0x80000001u:
        r = fake.ext1;
        break;
    default: {
        static const int32_t zero[4] = {};
        r = zero;
    }
    }
    std::memcpy(out, r, 16);
}

uint64_t fakeXgetbv(uint32_t) { return fake.xcr0; }

void setVendor(const char* text, int32_t highest)
{
    fake.leaf0[0] = highest;
    std::memcpy(&fake.leaf0[1], text, 4);
    std::memcpy(&fake.leaf0[3], text + 4, 4);
    std::memcpy(&fake.leaf0[2], text + 8, 4);
}

} // namespace

TEST(CpuFeatures, HostAnswersAreStableAndVendorMatchesLeafZero)
{
    hv::String vendor = hv::hw::vendorString();
    EXPECT_EQ(vendor, hv::hw::CpuFeatures::vendor());
    EXPECT_TRUE(hv::hw::osX64());
    EXPECT_TRUE(hv::hw::hwSSE2());
    EXPECT_EQ(hv::hw::canUseAVX(), hv::hw::hwAVX() && hv::hw::osAVX());
    EXPECT_EQ(hv::hw::canUseAVX512(), hv::hw::hwAVX512_F() && hv::hw::osAVX512());
    EXPECT_EQ(std::string(hv::hw::osInfo().c_str()).substr(0, 9), "x64 Linux");
    EXPECT_EQ(hv::hw::hwInfo(), hv::hw::hwInfo());
    EXPECT_EQ(hv::hw::isIntel(), vendor == "GenuineIntel");
    EXPECT_EQ(hv::hw::isAMD(), vendor == "AuthenticAMD");
}

// The compiler's run-time library reads the same processor on its own: every flag both know agrees.
TEST(CpuFeatures, HostFlagsAgreeWithTheCompilersOwnDetection)
{
    __builtin_cpu_init();
    EXPECT_EQ(hv::hw::isIntel(), bool(__builtin_cpu_is("intel")));
    EXPECT_EQ(hv::hw::isAMD(), bool(__builtin_cpu_is("amd")));
    EXPECT_EQ(hv::hw::hwSSE3(), bool(__builtin_cpu_supports("sse3")));
    EXPECT_EQ(hv::hw::hwSSSE3(), bool(__builtin_cpu_supports("ssse3")));
    EXPECT_EQ(hv::hw::hwSSE41(), bool(__builtin_cpu_supports("sse4.1")));
    EXPECT_EQ(hv::hw::hwSSE42(), bool(__builtin_cpu_supports("sse4.2")));
    EXPECT_EQ(hv::hw::hwAES(), bool(__builtin_cpu_supports("aes")));
    EXPECT_EQ(hv::hw::hwBMI1(), bool(__builtin_cpu_supports("bmi")));
    EXPECT_EQ(hv::hw::hwBMI2(), bool(__builtin_cpu_supports("bmi2")));
    // The library counts the vector extensions only where the system saves their registers.
    EXPECT_EQ(hv::hw::canUseAVX(), bool(__builtin_cpu_supports("avx")));
    EXPECT_EQ(hv::hw::canUseAVX() && hv::hw::hwAVX2(), bool(__builtin_cpu_supports("avx2")));
    EXPECT_EQ(hv::hw::canUseAVX() && hv::hw::hwFMA3(), bool(__builtin_cpu_supports("fma")));
    EXPECT_EQ(hv::hw::canUseAVX512(), bool(__builtin_cpu_supports("avx512f")));
}

TEST(CpuFeatures, LeafSevenFlagsStayFalseBelowHighestLeafSeven)
{
    fake = {};
    setVendor("GenuineIntel", 6);
    fake.leaf1[2] = int32_t((1u << 27) | (1u << 28));
    fake.leaf7[1] = -1;
    fake.xcr0 = 0xE7;
    hv::hw::CpuFeatures f;
    f.detect(&fakeCpuid, &fakeXgetbv);
    EXPECT_TRUE(f.isIntel);
    EXPECT_TRUE(f.hwAVX);
    EXPECT_TRUE(f.osAVX512);
    EXPECT_FALSE(f.hwAVX512_F);
    EXPECT_FALSE(f.hwAVX2);
    EXPECT_FALSE(f.hwAVX512_F && f.osAVX512);
}

TEST(CpuFeatures, AvxWithoutOsXsaveIsNotUsable)
{
    fake = {};
    setVendor("AuthenticAMD", 7);
    fake.leaf1[2] = int32_t(1u << 28);
    fake.xcr0 = 0xE7;
    hv::hw::CpuFeatures f;
    f.detect(&fakeCpuid, &fakeXgetbv);
    EXPECT_TRUE(f.isAMD);
    EXPECT_TRUE(f.hwAVX);
    EXPECT_FALSE(f.osAVX);
    EXPECT_FALSE(f.osAVX512);
}

TEST(CpuFeatures, SummariesListPresentAndAbsentFeatures)
{
    fake = {};
    setVendor("SomeOtherCPU", 7);
    hv::hw::CpuFeatures none;
    none.detect(&fakeCpuid, &fakeXgetbv);
    EXPECT_FALSE(none.isIntel);
    EXPECT_FALSE(none.isAMD);
    EXPECT_EQ(hv::hw::hwInfo(none), "x86 Intel [+]  [-] SSE4.1 SSE4.2 SSE4a AVX AVX2 AVX-512 FMA3 RDRAND");
    EXPECT_EQ(hv::hw::osInfo(none), "x64 Linux [-] AVX [-] AVX-512");

    hv::hw::CpuFeatures all;
    all.isAMD = all.hwIsX64 = all.osAVX = true;
    all.hwSSE41 = all.hwSSE42 = all.hwSSE4a = all.hwAVX = all.hwAVX2 = all.hwAVX512_F = all.hwFMA3
        = all.hwRDRAND = true;
    all.osX64 = true;
    EXPECT_EQ(hv::hw::hwInfo(all), "x64 AMD [+] SSE4.1 SSE4.2 SSE4a AVX AVX2 AVX-512 FMA3 RDRAND [-] ");
    EXPECT_EQ(hv::hw::osInfo(all), "x64 Linux [+] AVX [-] AVX-512");
}

TEST(CpuFeatures, ReportPrintsPaddedYesNoLines)
{
    hv::hw::CpuFeatures f;
    f.isIntel = true;
    testing::internal::CaptureStdout();
    f.print();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, 60), "CPU Vendor:\n    AMD         = No\n    Intel       = Yes\n\nOS F");
    EXPECT_NE(out.find("    Safe to use AVX:     No\n    Safe to use AVX512:  No\n"), std::string::npos);
}
