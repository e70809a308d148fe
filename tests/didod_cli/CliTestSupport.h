#pragma once
// Test support of the driver's in-process tests: command lines and captured standard streams.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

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
