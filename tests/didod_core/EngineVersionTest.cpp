// Version, build date and the open-source notices: the texts, one inflation under concurrent
// first calls, and a section for every library this program links.
#include <gtest/gtest.h>

#include <elf.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "didod/core/control/Engine.h"
#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/node/LibInfo.h"

namespace {

namespace sdk = hv::didod_sdk;

// The NEEDED entries of this program, read from its own ELF file.
std::vector<std::string> neededLibraries()
{
    std::ifstream in("/proc/self/exe", std::ios::binary);
    const std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    if (elf.size() < sizeof(Elf64_Ehdr)) return out;
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(elf.data());
    const auto* ph = reinterpret_cast<const Elf64_Phdr*>(elf.data() + eh->e_phoff);
    auto offsetOf = [&](uint64_t vaddr) -> uint64_t {
        for (int i = 0; i < eh->e_phnum; ++i)
            if (ph[i].p_type == PT_LOAD && vaddr >= ph[i].p_vaddr && vaddr < ph[i].p_vaddr + ph[i].p_filesz)
                return vaddr - ph[i].p_vaddr + ph[i].p_offset;
        return 0;
    };
    for (int i = 0; i < eh->e_phnum; ++i) {
        if (ph[i].p_type != PT_DYNAMIC) continue;
        const auto* dyn = reinterpret_cast<const Elf64_Dyn*>(elf.data() + ph[i].p_offset);
        const size_t n = ph[i].p_filesz / sizeof(Elf64_Dyn);
        uint64_t strtab = 0;
        for (size_t k = 0; k < n; ++k)
            if (dyn[k].d_tag == DT_STRTAB) strtab = offsetOf(dyn[k].d_un.d_ptr);
        for (size_t k = 0; k < n && dyn[k].d_tag != DT_NULL; ++k)
            if (dyn[k].d_tag == DT_NEEDED) out.emplace_back(elf.data() + strtab + dyn[k].d_un.d_val);
    }
    return out;
}

TEST(EngineVersion, TextsAndTheBuildDate)
{
    EXPECT_STREQ(sdk::Engine::version().toString(false).c_str(), "26.4.0");
    EXPECT_STREQ(sdk::Engine::version().toString(true).c_str(), "26.4.0.0");
    EXPECT_TRUE(sdk::Engine::version() == hv::didodSdkVersion()) << "one constant for both";
    EXPECT_EQ(sdk::Engine::buildDate(), didodSdkBuildDate());
    EXPECT_EQ(sdk::Engine::buildDate(), didodBuildDate());
    EXPECT_GT(sdk::Engine::buildDate(), 1'600'000'000u); // after September 2020
}

TEST(EngineVersion, ConcurrentFirstCallsShareOneText)
{
    constexpr int kThreads = 8;
    std::vector<hv::String> got(kThreads);
    std::atomic<int> ready {0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) { }
            got[i] = sdk::Engine::thirdPartyLicenseInfo();
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(got[i].impl(), got[0].impl()) << i;
    EXPECT_EQ(sdk::Engine::thirdPartyLicenseInfo().impl(), got[0].impl());
    EXPECT_TRUE(got[0] == sdk::impl::thirdPartyLicenseText());
    EXPECT_GT(got[0].len(), 10'000u);
}

TEST(EngineVersion, TheNoticesNameEveryLinkedLibrary)
{
    const std::string text = sdk::Engine::thirdPartyLicenseInfo().c_str();
    std::vector<std::string> libraries = neededLibraries();
    ASSERT_FALSE(libraries.empty());
    // The loaders the program opens at run time.
    libraries.push_back("libvulkan.so.1");
    libraries.push_back("libOpenCL.so.1");
    for (const std::string& lib : libraries) {
        if (lib == "libc.so.6" || lib == "libm.so.6" || lib == "libmvec.so.1"
            || lib.rfind("ld-linux", 0) == 0)
            continue; // the system's C library and loader
        if (lib.rfind("libasan", 0) == 0 || lib.rfind("libubsan", 0) == 0 || lib.rfind("libtsan", 0) == 0)
            continue;                              // the sanitizer runtimes of the test trees, not shipped
        if (lib.rfind("libhv_", 0) == 0) continue; // our own shipped libraries
        if (lib.rfind("libgtest", 0) == 0 || lib.rfind("libgmock", 0) == 0) continue; // the test framework
        EXPECT_NE(text.find(lib), std::string::npos) << lib;
    }
}

} // namespace
