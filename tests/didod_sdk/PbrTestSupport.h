#pragma once
// A private folder per texture-set test: HOME, TMPDIR and an empty DIDOD_NODES_DIR inside it,
// and helpers that write small files and zip archives there.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hv_core/fs/Zip.h"

class PbrFolderTest : public ::testing::Test {
public:
    // Whether a name spells a normal-map convention ("dx" or "gl", any case).
    static bool namesAConvention(std::string text)
    {
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text.find("dx") != std::string::npos || text.find("gl") != std::string::npos;
    }

protected:
    void SetUp() override
    {
        // The normal-map convention is read from a file's whole path ("dx", "gl" anywhere in it),
        // so the folder's random part must not spell either.
        for (int attempt = 0; m_root.empty() && attempt < 100; ++attempt) {
            std::string pattern = (std::filesystem::temp_directory_path() / "pbr-test-XXXXXX").string();
            ASSERT_NE(mkdtemp(pattern.data()), nullptr);
            if (!namesAConvention(std::filesystem::path(pattern).filename().string()))
                m_root = pattern;
            else
                std::filesystem::remove(pattern);
        }
        ASSERT_FALSE(m_root.empty());
        for (const char* name : {"HOME", "TMPDIR", "DIDOD_NODES_DIR"}) {
            const char* old = std::getenv(name);
            m_saved.emplace_back(name, old ? std::string(old) : std::string("\x01"));
        }
        std::filesystem::create_directories(m_root + "/home");
        std::filesystem::create_directories(m_root + "/tmp");
        std::filesystem::create_directories(m_root + "/nodes");
        setenv("HOME", (m_root + "/home").c_str(), 1);
        setenv("TMPDIR", (m_root + "/tmp").c_str(), 1);
        setenv("DIDOD_NODES_DIR", (m_root + "/nodes").c_str(), 1);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value == "\x01")
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        std::error_code ec;
        std::filesystem::permissions(tmp(), std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_root, ec);
    }

    std::string root() const { return m_root; }
    std::string tmp() const { return m_root + "/tmp"; }
    // Writes a small file (folders created) and answers its path.
    std::string write(const std::string& relative, const std::string& content = "x")
    {
        const std::string path = m_root + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Packs the files into the archive (members under "res/").
    std::string zip(const std::string& archive, const std::vector<std::string>& files)
    {
        hv::StringVector list;
        for (const std::string& f : files) list.push_back(f.c_str());
        const std::string path = m_root + "/" + archive;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(hv::fs::writeZip(path.c_str(), list, nullptr));
        return path;
    }
    static std::string canonical(const std::string& path)
    {
        return std::filesystem::canonical(path).string();
    }

private:
    std::string m_root;
    std::vector<std::pair<std::string, std::string>> m_saved;
};
