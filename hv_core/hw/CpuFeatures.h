#pragma once
// x86-64 processor features from CPUID and XGETBV, detected once per process.
#include "hv_core/text/String.h"

#include <cstdint>

namespace hv::hw {

struct CpuFeatures {
    bool isAMD = false;
    bool isIntel = false;
    bool osX64 = false;
    bool osAVX = false;
    bool osAVX512 = false;
    bool hwMMX = false;
    bool hwIsX64 = false;
    bool hwABM = false;
    bool hwRDRAND = false;
    bool hwBMI1 = false;
    bool hwBMI2 = false;
    bool hwADX = false;
    bool hwPREFETCHWT1 = false;
    bool hwMPX = false;
    bool hwSSE = false;
    bool hwSSE2 = false;
    bool hwSSE3 = false;
    bool hwSSSE3 = false;
    bool hwSSE41 = false;
    bool hwSSE42 = false;
    bool hwSSE4a = false;
    bool hwAES = false;
    bool hwSHA = false;
    bool hwAVX = false;
    bool hwXOP = false;
    bool hwFMA3 = false;
    bool hwFMA4 = false;
    bool hwAVX2 = false;
    bool hwAVX512_F = false;
    bool hwAVX512_PF = false;
    bool hwAVX512_ER = false;
    bool hwAVX512_CD = false;
    bool hwAVX512_VL = false;
    bool hwAVX512_BW = false;
    bool hwAVX512_DQ = false;
    bool hwAVX512_IFMA = false;
    bool hwAVX512_VBMI = false;

    // The instructions behind detection; replaceable so that other processors can be described.
    using CpuidFn = void (*)(int32_t out[4], int32_t leaf);
    using XgetbvFn = uint64_t (*)(uint32_t index);

    CpuFeatures() = default;
    void detect();
    void detect(CpuidFn cpuid, XgetbvFn xgetbv);
    void print() const;
    static void printHost();
    static void printLine(const char* label, bool yes);

    static String vendor();
    static String vendor(CpuidFn cpuid);
    static void cpuid(int32_t out[4], int32_t leaf);
    static uint64_t xgetbv(uint32_t index);
    static bool detectOsX64();
    static bool detectOsAvx();
    static bool detectOsAvx512();
    static bool detectOsAvx(CpuidFn cpuid, XgetbvFn xgetbv);
    static bool detectOsAvx512(CpuidFn cpuid, XgetbvFn xgetbv);
};

String vendorString();
bool canUseAVX();
bool canUseAVX512();
String osInfo();
String hwInfo();

// The summaries of a given record and vendor flag set.
String osInfo(const CpuFeatures& features);
String hwInfo(const CpuFeatures& features);

bool isAMD();
bool isIntel();
bool osX64();
bool osAVX();
bool osAVX512();
bool hwMMX();
bool hwIsX64();
bool hwABM();
bool hwRDRAND();
bool hwBMI1();
bool hwBMI2();
bool hwADX();
bool hwPREFETCHWT1();
bool hwMPX();
bool hwSSE();
bool hwSSE2();
bool hwSSE3();
bool hwSSSE3();
bool hwSSE41();
bool hwSSE42();
bool hwSSE4a();
bool hwAES();
bool hwSHA();
bool hwAVX();
bool hwXOP();
bool hwFMA3();
bool hwFMA4();
bool hwAVX2();
bool hwAVX512_F();
bool hwAVX512_PF();
bool hwAVX512_ER();
bool hwAVX512_CD();
bool hwAVX512_VL();
bool hwAVX512_BW();
bool hwAVX512_DQ();
bool hwAVX512_IFMA();
bool hwAVX512_VBMI();

} // namespace hv::hw
