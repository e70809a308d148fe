#pragma once
// Helpers of the stage-layer tests: a temporary folder of layer files written by the test, and
// a delegate that collects the diagnostics of one block.
#include "didod_sdk/usdstage/Usd.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace usdtest {

class TempFiles {
public:
    TempFiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "hv_usd_XXXXXX").string();
        if (mkdtemp(pattern.data())) dir_ = pattern;
    }
    ~TempFiles()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string write(const std::string& name, const std::string& text) const
    {
        std::filesystem::path p = std::filesystem::path(dir_) / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string path(const std::string& name) const { return (std::filesystem::path(dir_) / name).string(); }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

class Diagnostics : public hvusd::TfDiagnosticMgr::Delegate {
public:
    Diagnostics() { hvusd::TfDiagnosticMgr::GetInstance().AddDelegate(this); }
    ~Diagnostics() override { hvusd::TfDiagnosticMgr::GetInstance().RemoveDelegate(this); }
    void IssueError(const hvusd::TfError& e) override { add(errors, e.GetCommentary()); }
    void IssueFatalError(const hvusd::TfCallContext&, const std::string& m) override { add(errors, m); }
    void IssueStatus(const hvusd::TfStatus& s) override { add(statuses, s.GetCommentary()); }
    void IssueWarning(const hvusd::TfWarning& w) override { add(warnings, w.GetCommentary()); }
    std::vector<std::string> errors, warnings, statuses;

private:
    std::mutex mutex_;
    void add(std::vector<std::string>& v, const std::string& s)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        v.push_back(s);
    }
};

// A package of stored (uncompressed) entries, in the order given.
inline void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(z);
    for (auto& [name, data] : entries) {
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
        ASSERT_GE(i, 0);
        zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

// The whole content of a file (empty when it cannot be read).
inline std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline std::string dataDir() { return std::string(HV_TEST_DATA_DIR) + "/usd"; }

} // namespace usdtest
