// A scene text larger than the reader's window of blocks (a mebibyte), read by the real program:
// the values of the statements at each window's end are those the text gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/didod_cli/DidodProcess.h"

using namespace didod_cli_test;

namespace {

constexpr size_t kWindow = size_t(1) << 20;

std::string xformStatement(const std::string& name, long x)
{
    return "xform " + name + ":\n .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 " + std::to_string(x)
        + ".5 0 0 1);\n";
}

} // namespace

// Transforms as typed values, one statement after another. At each window's end the statement
// before it ends with its list, and the window ends in the name of the statement after it (at a
// different byte each time): the list's parts are read before that name's scan refills the window.
TEST(CliSceneTextWindow, ListsBeforeAWindowsEndKeepTheirValues)
{
    TempDir dir;
    std::string text;
    std::vector<std::string> checked;
    long count = 0;
    const size_t shifts[] = {0, 2, 5, 8}; // bytes of "w0000001:" before the window's end
    for (size_t k = 0; k < sizeof shifts / sizeof shifts[0]; ++k) {
        const size_t end = (k + 1) * kWindow;
        const std::string last = "v" + std::to_string(1000000 + k);
        const std::string next = "w" + std::to_string(1000000 + k);
        // The name of the statement after the last one starts shifts[k] bytes before the end: the
        // window ends at that byte of the name.
        const size_t lastAt = end - shifts[k] - xformStatement(last, long(k)).size() - 6;
        while (text.size() + 200 < lastAt)
            text += xformStatement("f" + std::to_string(count), count), ++count;
        text += "#" + std::string(lastAt - text.size() - 2, '-') + "\n";
        ASSERT_EQ(text.size(), lastAt);
        text += xformStatement(last, long(k)) + xformStatement(next, long(k) + 10);
        ASSERT_EQ(text.substr(end, 1), shifts[k] == 8 ? ":" : next.substr(shifts[k], 1));
        checked.push_back(last);
    }
    text += xformStatement("tail", 99);
    const std::string path = dir.write("large.qsa", text);
    std::string query = "-qa:";
    for (const std::string& name : checked) query += name + ".steps[0].xform;";
    const DidodRun run = runDidod({"-i:" + path, query});
    ASSERT_EQ(run.status, 0) << lastLine(run.both);
    for (size_t k = 0; k < checked.size(); ++k)
        EXPECT_TRUE(contains(run.out, "mat4(1 0 0 0 0 1 0 0 0 0 1 0 " + std::to_string(k) + ".5 0 0 1)\n"))
            << checked[k] << "\n"
            << run.out;
}
