#pragma once
// A private folder per fuzzing process for the files the targets write: on the memory file
// system when there is one (/dev/shm), so that no input waits on a disk, and removed when the
// process ends. Inputs are written as new files, never over old ones.
#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace fuzzscratch {

inline int removeEntry(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }
inline int removeInside(const char* p, const struct stat*, int, struct FTW* at)
{
    return at->level == 0 ? 0 : ::remove(p);
}

// Removes everything inside the folder (the folder stays when keep is true).
inline void clear(const std::string& dir, bool keep)
{
    nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (keep) ::mkdir(dir.c_str(), 0700);
}

// Empties the folder: the named sub-folders stay, emptied; everything else goes.
inline void empty(const std::string& dir, std::initializer_list<const char*> keep)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool kept = false;
        for (const char* k : keep) kept = kept || name == k;
        const std::string p = dir + "/" + name;
        nftw(p.c_str(), kept ? removeInside : removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    ::closedir(d);
}

// The folder that DIDOD_FUZZ_SCRATCH names (the test harness gives each target one of its own, so
// the paths the code under test reads are the same on every run: it hashes and compares them);
// without it, a folder named by the process id (read by system call: fuzz/FixedNames.cpp fixes
// getpid). A folder left by an earlier process is taken over only when it is a folder of this user.
inline const std::string& folder()
{
    static const std::string* dir = [] {
        struct stat st { };
        std::string path;
        if (const char* given = std::getenv("DIDOD_FUZZ_SCRATCH"); given && *given) {
            path = given;
        } else {
            const bool shm
                = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0;
            char name[32];
            std::snprintf(name, sizeof name, "/didod-fuzz-%010ld", static_cast<long>(::syscall(SYS_getpid)));
            path = std::string(shm ? "/dev/shm" : "/tmp") + name;
        }
        if (::mkdir(path.c_str(), 0700) != 0) {
            if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) abort();
            clear(path, true);
        }
        auto* made = new std::string(path);
        atexit([] { clear(folder(), false); });
        return made;
    }();
    return *dir;
}

inline std::string path(const std::string& name) { return folder() + "/" + name; }

// Writes the bytes as a new file of that name in the folder and answers its path.
inline std::string write(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string p = path(name);
    ::unlink(p.c_str());
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) abort();
    if (size && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);
    return p;
}

} // namespace fuzzscratch
