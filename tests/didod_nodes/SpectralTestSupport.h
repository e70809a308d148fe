#pragma once
// What the spectral kinds' tests share: pair lists as plain vectors, and a private folder of data
// files (a sparse file stands for one too large to read).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "didod_nodes/spectral/ComplexIorData.h"

namespace spectraltest {

using Pairs = std::vector<std::pair<double, double>>;

inline Pairs pairs(const hv::didod_nodes::SpectralPairs& v)
{
    Pairs out;
    for (unsigned long i = 0; i < v.size; ++i) out.emplace_back(v.data[i].c[0], v.data[i].c[1]);
    return out;
}

// A folder of files removed with it.
class DataFolder {
public:
    DataFolder()
    {
        char tmpl[] = "/tmp/didod-spectral-XXXXXX";
        if (::mkdtemp(tmpl)) m_dir = tmpl;
        EXPECT_FALSE(m_dir.empty());
    }
    ~DataFolder()
    {
        for (const std::string& f : m_files) std::remove(f.c_str());
        ::rmdir(m_dir.c_str());
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    const std::string& dir() const { return m_dir; }
    void write(const char* name, const std::string& text)
    {
        const std::string path = m_dir + "/" + name;
        m_files.push_back(path);
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    // The text, then a hole up to 64 MiB and one byte.
    void writeOversized(const char* name, const std::string& text)
    {
        write(name, text);
        const int fd = ::open((m_dir + "/" + name).c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, (64l << 20) + 1), 0);
        ::close(fd);
    }

private:
    std::string m_dir;
    std::vector<std::string> m_files;
};

} // namespace spectraltest
