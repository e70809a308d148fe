#pragma once
// A private folder under the temporary directory for a test's files, removed with the object.
#include <stdlib.h>

#include <filesystem>
#include <string>

struct TempFolder {
    explicit TempFolder(std::string const& prefix)
    {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/" + prefix + "-XXXXXX";
        if (mkdtemp(tmpl.data())) dir = tmpl;
    }
    ~TempFolder()
    {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;
    std::string at(std::string const& name) const { return dir + "/" + name; }

    std::string dir;
};
