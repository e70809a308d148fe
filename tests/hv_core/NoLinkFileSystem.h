#pragma once
// While one lives, the no-replace moves of hv::fs meet what FAT, exFAT and some network and FUSE
// file systems answer: renameat2 knows no RENAME_NOREPLACE (EINVAL) and link is refused (EPERM).
#include <cerrno>

#include "hv_core/fs/Fs.h"

namespace hv::testing {

struct NoLinkFileSystem {
    NoLinkFileSystem() { hv::fs::setSystemMoveCallsForTesting(&noFlag, &noLink); }
    ~NoLinkFileSystem() { hv::fs::setSystemMoveCallsForTesting(nullptr, nullptr); }
    NoLinkFileSystem(const NoLinkFileSystem&) = delete;
    NoLinkFileSystem& operator=(const NoLinkFileSystem&) = delete;

    static int noFlag(const char*, const char*)
    {
        errno = EINVAL;
        return -1;
    }
    static int noLink(const char*, const char*)
    {
        errno = EPERM;
        return -1;
    }
};

} // namespace hv::testing
