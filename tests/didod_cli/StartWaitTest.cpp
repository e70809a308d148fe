// The 60-second wait for an engine to begin rendering, on a fake clock.
#include "didod_cli/RenderDriver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct FakeEngine {
    unsigned startsAfterMs; // rendering() is true once this much fake time has passed
    unsigned now = 0;
    unsigned polls = 0;
};

std::string run(FakeEngine& engine, bool& started)
{
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    started = hv::didod_cli::waitForEngineStart(
        [&] {
            ++engine.polls;
            return engine.now >= engine.startsAfterMs;
        },
        [&](unsigned ms) { engine.now += ms; }, out);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

} // namespace

TEST(EngineStartWait, PrintsOneLinePerMissedSecondWithSingularForOne)
{
    struct Case {
        unsigned startsAfterMs;
        bool started;
        std::string firstLine, lastLine;
        int lines;
    } cases[] = {
        {0, true, "", "", 0},
        {999, true, "", "", 0},
        {2500, true, " Waiting 59 more seconds for engine to start ...\n",
            " Waiting 58 more seconds for engine to start ...\n", 2},
        {1u << 30, false, " Waiting 59 more seconds for engine to start ...\n",
            " Waiting 0 more seconds for engine to start ...\n", 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startsAfterMs);
        FakeEngine engine {c.startsAfterMs};
        bool started = false;
        std::string text = run(engine, started);
        EXPECT_EQ(started, c.started);
        int lines = 0;
        for (char ch : text) lines += ch == '\n';
        EXPECT_EQ(lines, c.lines);
        if (c.lines > 0) {
            EXPECT_EQ(text.substr(0, c.firstLine.size()), c.firstLine);
            EXPECT_EQ(text.substr(text.size() - c.lastLine.size()), c.lastLine);
        }
        if (c.lines == 60) {
            EXPECT_NE(text.find(" Waiting 1 more second for engine to start ...\n"), std::string::npos);
            EXPECT_EQ(engine.now, 60000u); // one 1 ms sleep after each false answer, no more
        }
    }
}
