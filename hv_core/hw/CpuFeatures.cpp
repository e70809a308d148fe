#include "hv_core/hw/CpuFeatures.h"

#include <cpuid.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace hv::hw {

namespace {

inline bool bit(int32_t reg, int n) { return (uint32_t(reg) >> n) & 1u; }

struct Cache {
    String vendor;
    bool canUseAVX = false;
    bool canUseAVX512 = false;
    CpuFeatures features;
};

const Cache& cache()
{
    static const Cache c = [] {
        Cache built;
        built.vendor = CpuFeatures::vendor();
        built.features.detect();
        built.canUseAVX = built.features.hwAVX && built.features.osAVX;
        built.canUseAVX512 = built.features.hwAVX512_F && built.features.osAVX512;
        return built;
    }();
    return c;
}

} // namespace

void CpuFeatures::cpuid(int32_t out[4], int32_t leaf)
{
    unsigned int a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(static_cast<unsigned int>(leaf), 0, a, b, c, d);
    out[0] = int32_t(a);
    out[1] = int32_t(b);
    out[2] = int32_t(c);
    out[3] = int32_t(d);
}

uint64_t CpuFeatures::xgetbv(uint32_t index)
{
    uint32_t eax = 0, edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(index));
    return uint64_t(edx) << 32 | eax;
}

String CpuFeatures::vendor() { return vendor(&CpuFeatures::cpuid); }

String CpuFeatures::vendor(CpuidFn cpuidFn)
{
    int32_t r[4];
    cpuidFn(r, 0);
    char text[13] = {};
    std::memcpy(text, &r[1], 4);
    std::memcpy(text + 4, &r[3], 4);
    std::memcpy(text + 8, &r[2], 4);
    return String(text);
}

bool CpuFeatures::detectOsX64() { return true; }

bool CpuFeatures::detectOsAvx(CpuidFn cpuidFn, XgetbvFn xgetbvFn)
{
    int32_t r[4];
    cpuidFn(r, 1);
    if (!bit(r[2], 27) || !bit(r[2], 28)) return false;
    return (xgetbvFn(0) & 6) == 6;
}

bool CpuFeatures::detectOsAvx512(CpuidFn cpuidFn, XgetbvFn xgetbvFn)
{
    if (!detectOsAvx(cpuidFn, xgetbvFn)) return false;
    return (xgetbvFn(0) & 0xE6) == 0xE6;
}

bool CpuFeatures::detectOsAvx() { return detectOsAvx(&CpuFeatures::cpuid, &CpuFeatures::xgetbv); }

bool CpuFeatures::detectOsAvx512() { return detectOsAvx512(&CpuFeatures::cpuid, &CpuFeatures::xgetbv); }

void CpuFeatures::detect() { detect(&CpuFeatures::cpuid, &CpuFeatures::xgetbv); }

void CpuFeatures::detect(CpuidFn cpuidFn, XgetbvFn xgetbvFn)
{
    osX64 = detectOsX64();
    osAVX = detectOsAvx(cpuidFn, xgetbvFn);
    osAVX512 = detectOsAvx512(cpuidFn, xgetbvFn);

    String v = vendor(cpuidFn);
    if (v == "GenuineIntel")
        isIntel = true;
    else if (v == "AuthenticAMD")
        isAMD = true;

    int32_t r[4];
    cpuidFn(r, 0);
    int32_t highest = r[0];
    cpuidFn(r, int32_t(0x80000000u));
    uint32_t highestExtended = uint32_t(r[0]);

    if (highest > 0) {
        cpuidFn(r, 1);
        hwMMX = bit(r[3], 23);
        hwSSE = bit(r[3], 25);
        hwSSE2 = bit(r[3], 26);
        hwSSE3 = bit(r[2], 0);
        hwSSSE3 = bit(r[2], 9);
        hwFMA3 = bit(r[2], 12);
        hwSSE41 = bit(r[2], 19);
        hwSSE42 = bit(r[2], 20);
        hwAES = bit(r[2], 25);
        hwAVX = bit(r[2], 28);
        hwRDRAND = bit(r[2], 30);
    }
    if (highest > 6) {
        cpuidFn(r, 7);
        hwBMI1 = bit(r[1], 3);
        hwAVX2 = bit(r[1], 5);
        hwBMI2 = bit(r[1], 8);
        hwMPX = bit(r[1], 14);
        hwAVX512_F = bit(r[1], 16);
        hwAVX512_DQ = bit(r[1], 17);
        hwADX = bit(r[1], 19);
        hwAVX512_IFMA = bit(r[1], 21);
        hwAVX512_PF = bit(r[1], 26);
        hwAVX512_ER = bit(r[1], 27);
        hwAVX512_CD = bit(r[1], 28);
        hwSHA = bit(r[1], 29);
        hwAVX512_BW = bit(r[1], 30);
        hwAVX512_VL = bit(r[1], 31);
        hwPREFETCHWT1 = bit(r[2], 0);
        hwAVX512_VBMI = bit(r[2], 1);
    }
    if (highestExtended > 0x80000000u) {
        cpuidFn(r, int32_t(0x80000001u));
        hwIsX64 = bit(r[3], 29);
        hwABM = bit(r[2], 5);
        hwSSE4a = bit(r[2], 6);
        hwXOP = bit(r[2], 11);
        hwFMA4 = bit(r[2], 16);
    }
}

void CpuFeatures::printLine(const char* label, bool yes)
{
    std::printf("%s%s\n", label, yes ? "Yes" : "No");
    std::fflush(stdout);
}

void CpuFeatures::print() const
{
    auto line = [](const char* label, bool yes) {
        char padded[64];
        std::snprintf(padded, sizeof padded, "    %-12s= ", label);
        printLine(padded, yes);
    };
    auto header = [](const char* text) {
        std::printf("%s\n", text);
        std::fflush(stdout);
    };
    auto gap = [] {
        std::printf("\n");
        std::fflush(stdout);
    };
    header("CPU Vendor:");
    line("AMD", isAMD);
    line("Intel", isIntel);
    gap();
    header("OS Features:");
    line("OS AVX", osAVX);
    line("OS AVX512", osAVX512);
    gap();
    header("Hardware Features:");
    line("MMX", hwMMX);
    line("x64", hwIsX64);
    line("ABM", hwABM);
    line("RDRAND", hwRDRAND);
    line("BMI1", hwBMI1);
    line("BMI2", hwBMI2);
    line("ADX", hwADX);
    line("MPX", hwMPX);
    line("PREFETCHWT1", hwPREFETCHWT1);
    gap();
    header("SIMD: 128-bit");
    line("SSE", hwSSE);
    line("SSE2", hwSSE2);
    line("SSE3", hwSSE3);
    line("SSSE3", hwSSSE3);
    line("SSE4a", hwSSE4a);
    line("SSE4.1", hwSSE41);
    line("SSE4.2", hwSSE42);
    line("AES-NI", hwAES);
    line("SHA", hwSHA);
    gap();
    header("SIMD: 256-bit");
    line("AVX", hwAVX);
    line("XOP", hwXOP);
    line("FMA3", hwFMA3);
    line("FMA4", hwFMA4);
    line("AVX2", hwAVX2);
    gap();
    header("SIMD: 512-bit");
    line("AVX512-F", hwAVX512_F);
    line("AVX512-CD", hwAVX512_CD);
    line("AVX512-PF", hwAVX512_PF);
    line("AVX512-ER", hwAVX512_ER);
    line("AVX512-VL", hwAVX512_VL);
    line("AVX512-BW", hwAVX512_BW);
    line("AVX512-DQ", hwAVX512_DQ);
    line("AVX512-IFMA", hwAVX512_IFMA);
    line("AVX512-VBMI", hwAVX512_VBMI);
    gap();
    header("Summary:");
    printLine("    Safe to use AVX:     ", hwAVX && osAVX);
    printLine("    Safe to use AVX512:  ", hwAVX512_F && osAVX512);
    gap();
}

void CpuFeatures::printHost()
{
    CpuFeatures features;
    features.detect();
    features.print();
}

String osInfo(const CpuFeatures& f)
{
    std::string text = f.osX64 ? "x64" : "x86";
    text += " Linux";
    text += f.osAVX ? " [+] " : " [-] ";
    text += "AVX";
    text += f.osAVX512 ? " [+] " : " [-] ";
    text += "AVX-512";
    return String(text.c_str());
}

String hwInfo(const CpuFeatures& f)
{
    const std::pair<const char*, bool> list[] = {
        {"SSE4.1", f.hwSSE41},
        {"SSE4.2", f.hwSSE42},
        {"SSE4a", f.hwSSE4a},
        {"AVX", f.hwAVX},
        {"AVX2", f.hwAVX2},
        {"AVX-512", f.hwAVX512_F},
        {"FMA3", f.hwFMA3},
        {"RDRAND", f.hwRDRAND},
    };
    std::string present, absent;
    for (const auto& [name, has] : list) {
        std::string& to = has ? present : absent;
        if (!to.empty()) to += ' ';
        to += name;
    }
    std::string text = f.hwIsX64 ? "x64" : "x86";
    text += f.isAMD ? " AMD" : " Intel";
    text += " [+] " + present + " [-] " + absent;
    return String(text.c_str());
}

String vendorString() { return cache().vendor; }
bool canUseAVX() { return cache().canUseAVX; }
bool canUseAVX512() { return cache().canUseAVX512; }
String osInfo() { return osInfo(cache().features); }
String hwInfo() { return hwInfo(cache().features); }

#define HV_CPU_FLAG(name)                                                                                    \
    bool name() { return cache().features.name; }
HV_CPU_FLAG(isAMD)
HV_CPU_FLAG(isIntel)
HV_CPU_FLAG(osX64)
HV_CPU_FLAG(osAVX)
HV_CPU_FLAG(osAVX512)
HV_CPU_FLAG(hwMMX)
HV_CPU_FLAG(hwIsX64)
HV_CPU_FLAG(hwABM)
HV_CPU_FLAG(hwRDRAND)
HV_CPU_FLAG(hwBMI1)
HV_CPU_FLAG(hwBMI2)
HV_CPU_FLAG(hwADX)
HV_CPU_FLAG(hwPREFETCHWT1)
HV_CPU_FLAG(hwMPX)
HV_CPU_FLAG(hwSSE)
HV_CPU_FLAG(hwSSE2)
HV_CPU_FLAG(hwSSE3)
HV_CPU_FLAG(hwSSSE3)
HV_CPU_FLAG(hwSSE41)
HV_CPU_FLAG(hwSSE42)
HV_CPU_FLAG(hwSSE4a)
HV_CPU_FLAG(hwAES)
HV_CPU_FLAG(hwSHA)
HV_CPU_FLAG(hwAVX)
HV_CPU_FLAG(hwXOP)
HV_CPU_FLAG(hwFMA3)
HV_CPU_FLAG(hwFMA4)
HV_CPU_FLAG(hwAVX2)
HV_CPU_FLAG(hwAVX512_F)
HV_CPU_FLAG(hwAVX512_PF)
HV_CPU_FLAG(hwAVX512_ER)
HV_CPU_FLAG(hwAVX512_CD)
HV_CPU_FLAG(hwAVX512_VL)
HV_CPU_FLAG(hwAVX512_BW)
HV_CPU_FLAG(hwAVX512_DQ)
HV_CPU_FLAG(hwAVX512_IFMA)
HV_CPU_FLAG(hwAVX512_VBMI)
#undef HV_CPU_FLAG

} // namespace hv::hw
