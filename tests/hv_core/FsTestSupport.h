#pragma once
// A private scratch folder per test, with HOME, TMPDIR, DIDOD_USER_DIR and DIDOD_NODES_DIR
// pointed into it (or unset), so no test touches the real home directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "hv_core/log/Log.h"

namespace hv::testing {

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* base = getenv("HV_TEST_SCRATCH_BASE");
        if (!base) {
            // The first scratch folder's base: the temporary directory before any test moved it.
            static std::string original = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
            setenv("HV_TEST_SCRATCH_BASE", original.c_str(), 1);
            base = getenv("HV_TEST_SCRATCH_BASE");
        }
        std::string tmpl = std::string(base) + "/hvfs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        char* real = realpath(root.c_str(), nullptr);
        root = real;
        top = root;
        free(real);
        mkdir((root + "/home").c_str(), 0755);
        mkdir((root + "/tmp").c_str(), 0755);
        saveEnv("HOME");
        saveEnv("TMPDIR");
        saveEnv("DIDOD_USER_DIR");
        saveEnv("DIDOD_NODES_DIR");
        setenv("HOME", (root + "/home").c_str(), 1);
        setenv("TMPDIR", (root + "/tmp").c_str(), 1);
        unsetenv("DIDOD_USER_DIR");
        unsetenv("DIDOD_NODES_DIR");
        ASSERT_EQ(getcwd(cwd, sizeof(cwd)) != nullptr, true);
        hv::subscribeLog(this, &ScratchDir::collect);
        hv::flushStartupMessages();
        hv::logNewLine();
        logText.clear();
    }

    void TearDown() override
    {
        hv::unsubscribeLog(this);
        if (chdir(cwd) != 0) ADD_FAILURE() << "cannot return to " << cwd;
        for (auto& [key, value] : saved) {
            if (value.first)
                setenv(key.c_str(), value.second.c_str(), 1);
            else
                unsetenv(key.c_str());
        }
        std::string cmd = "rm -rf '" + top + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << top;
    }

    std::string path(const std::string& rel) const { return root + "/" + rel; }

    void writeFile(const std::string& p, const std::string& content) const
    {
        std::ofstream out(p, std::ios::binary);
        out << content;
    }

    static std::string readFile(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static bool fileExists(const std::string& p)
    {
        struct stat st { };
        return ::lstat(p.c_str(), &st) == 0;
    }

    // Log lines received since the test began, one per line.
    std::string logText;
    // The scratch folder; a test may point it at a sub-folder.
    std::string root;
    std::string top;

private:
    static void collect(void* self, hv::LogType, const char* text)
    {
        static_cast<ScratchDir*>(self)->logText += std::string(text) + "\n";
    }

    void saveEnv(const char* key)
    {
        const char* v = getenv(key);
        saved.emplace_back(key, std::make_pair(v != nullptr, std::string(v ? v : "")));
    }

    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved;
    char cwd[4096] = {};
};

// The id of a process that has ended (reaped).
inline long deadPid()
{
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return long(child);
}

} // namespace hv::testing
