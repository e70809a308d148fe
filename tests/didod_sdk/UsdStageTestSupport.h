#pragma once
// Helpers of the stage-layer tests: a temporary folder of layer files written by the test, and
// a delegate that collects the diagnostics of one block.
#include "didod_sdk/usdstage/Usd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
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

inline std::string dataDir() { return std::string(HV_TEST_DATA_DIR) + "/usd"; }

} // namespace usdtest
