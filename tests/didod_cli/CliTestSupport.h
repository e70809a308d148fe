#pragma once
// Test support of the driver's in-process tests: command lines and captured standard streams.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "didod/core/qsi/QsiOld.h"
#include "didod_cli/CliMain.h"
#include "hv_core/cli/Args.h"

// "didod" and the arguments, parsed; with the option table registered when asked.
inline hv::Args commandLine(const std::vector<std::string>& arguments, bool withOptions = true)
{
    hv::StringVector list {"didod"};
    for (const auto& a : arguments) list.push_back(a.c_str());
    hv::Args args(list);
    if (withOptions) hv::didod_cli::registerOptions(args);
    return args;
}

// What the process writes to one of its standard streams while it lives.
class StreamCapture {
public:
    explicit StreamCapture(FILE* stream) : m_stream(stream), m_fd(fileno(stream))
    {
        std::fflush(m_stream);
        m_file = std::tmpfile();
        m_saved = ::dup(m_fd);
        ::dup2(fileno(m_file), m_fd);
    }
    ~StreamCapture()
    {
        restore();
        if (m_file) std::fclose(m_file);
    }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;
    std::string text()
    {
        restore();
        std::string out;
        std::rewind(m_file);
        for (int c; (c = std::fgetc(m_file)) != EOF;) out += char(c);
        return out;
    }

private:
    void restore()
    {
        if (m_saved < 0) return;
        std::fflush(m_stream);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
    }
    FILE* m_stream;
    int m_fd;
    FILE* m_file = nullptr;
    int m_saved = -1;
};

// A 4 x 3 render image of scene 77 whose values depend on the seed, written by the legacy writer.
inline void writeRenderImage(
    const std::string& path, float seed, uint64_t host, hv::didod::uint2 size = {4, 3})
{
    hv::didod::QsiOld q;
    ASSERT_TRUE(q.create(size, nullptr, 0.0f));
    for (uint64_t i = 0; i < q.colourSum.elementCount(); ++i)
        q.colourSum[i] = {seed + float(i), 2.0f * seed, 0.5f * float(i)};
    // Counts of every pixel up to the iterations (a render gives no pixel more).
    for (uint64_t i = 0; i < q.sampleCounts.elementCount(); ++i)
        q.sampleCounts[i] = uint32_t(seed) - uint32_t(i % 4);
    q.header.sceneHash = 77;
    q.header.iterations = uint64_t(seed);
    q.hostIds.allocate(1);
    q.hostSeconds.allocate(1);
    q.hostIds[0] = host;
    q.hostSeconds[0] = 1;
    hv::String error;
    ASSERT_TRUE(q.write(hv::didod_sdk::Node(), path.c_str(), &error)) << error.buf();
}

// The names of the files the render image records.
inline std::vector<std::string> recordedFiles(const std::string& qsi)
{
    hv::didod::QsiOld q;
    hv::didod::QsiHeader header;
    hv::String error;
    EXPECT_TRUE(q.loadWithCreate(header, qsi.c_str(), &error)) << qsi << ": " << error.c_str();
    std::vector<std::string> names;
    for (const auto& source : header.sources) names.push_back(source.name.c_str());
    return names;
}
