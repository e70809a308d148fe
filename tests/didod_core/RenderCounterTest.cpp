// The developer render counter in a per-user directory made for the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "didod/core/solvers/RenderCounter.h"
#include "didod/core/devlog/DevLog.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment key for the scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* key, const char* value) : m_key(key)
    {
        if (const char* old = std::getenv(key)) m_old = old;
        if (value)
            setenv(key, value, 1);
        else
            unsetenv(key);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_key, m_old->c_str(), 1);
        else
            unsetenv(m_key);
    }

private:
    const char* m_key;
    std::optional<std::string> m_old;
};

struct UserDir {
    fs::path root;
    UserDir()
    {
        char tmpl[] = "/tmp/didod-counter-XXXXXX";
        root = ::mkdtemp(tmpl);
        fs::create_directories(root / "output");
    }
    ~UserDir() { fs::remove_all(root); }
    fs::path counter() const { return root / "output" / "idRender.txt"; }
    void write(const std::string& text) const { std::ofstream(counter()) << text; }
    std::optional<std::string> read() const
    {
        if (!fs::exists(counter())) return std::nullopt;
        std::stringstream s;
        s << std::ifstream(counter()).rdbuf();
        return s.str();
    }
};

TEST(RenderCounter, AdvancesTheFileInDeveloperMode)
{
    const struct {
        std::optional<std::string> before;
        uint32_t id;
        std::optional<std::string> after;
    } cases[] = {
        {"41", 42, "42"}, {"999999", 1000000, "1000000"}, {"1000000", 1000000, "1000000"},
        {"4000000000", 4000000000u, "4000000000"}, // beyond the limit: written back unchanged
        {"", 0, "0"}, {"abc", 0, "0"}, {std::nullopt, 0, std::nullopt}, // never created here
    };
    for (const auto& c : cases) {
        UserDir dir;
        ScopedEnv user("DIDOD_USER_DIR", dir.root.c_str());
        ScopedEnv dev("DIDOD_DEV", "1");
        if (c.before) dir.write(*c.before);
        hv::didod::DevSwitches switches;
        EXPECT_EQ(hv::didod::nextRenderId(switches), c.id) << c.before.value_or("<no file>");
        EXPECT_EQ(dir.read(), c.after) << c.before.value_or("<no file>");
    }
    // A file that held no number starts over: 0, then 1.
    UserDir dir;
    ScopedEnv user("DIDOD_USER_DIR", dir.root.c_str());
    ScopedEnv dev("DIDOD_DEV", "1");
    dir.write("abc");
    hv::didod::DevSwitches switches;
    EXPECT_EQ(hv::didod::nextRenderId(switches), 0u);
    EXPECT_EQ(hv::didod::nextRenderId(switches), 1u);
}

TEST(RenderCounter, DeveloperModeOffLeavesTheFileAlone)
{
    for (const char* value : {"0", "true", static_cast<const char*>(nullptr)}) {
        UserDir dir;
        ScopedEnv user("DIDOD_USER_DIR", dir.root.c_str());
        ScopedEnv dev("DIDOD_DEV", value);
        dir.write("41");
        hv::didod::DevSwitches switches;
        EXPECT_EQ(hv::didod::nextRenderId(switches), 0u);
        EXPECT_EQ(dir.read(), std::optional<std::string>("41"));
    }
}

} // namespace
