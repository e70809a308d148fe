#pragma once
// An exFAT volume for the tests: an image file made with mkfs.exfat, mounted through FUSE
// (mount.exfat-fuse) on a loop device, and taken down again. Without root, the tools or the devices
// it is not made, and why() says what was missing, for the test to skip with.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/didod_cli/DidodProcess.h"

namespace didod_cli_test {

inline bool runQuietly(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string commandOutput(const std::string& command)
{
    std::string text;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
        ::pclose(p);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// An exFAT volume mounted at mount(); why() names what was missing when it could not be made.
class ExfatVolume {
public:
    explicit ExfatVolume(const TempDir& dir) : m_image(dir.file("volume.img")), m_mount(dir.file("volume"))
    {
        if (::geteuid() != 0) {
            m_why = "mounting a file system needs root";
            return;
        }
        for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup"}) {
            if (!runQuietly(std::string("command -v ") + tool)) {
                m_why = std::string(tool) + " is not installed (exfatprogs, exfat-fuse, mount)";
                return;
            }
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0 || ::access("/dev/loop-control", R_OK | W_OK) != 0) {
            m_why = "no /dev/fuse or /dev/loop-control";
            return;
        }
        if (!runQuietly("truncate -s 32M '" + m_image + "'") || !runQuietly("mkfs.exfat '" + m_image + "'")) {
            m_why = "mkfs.exfat failed";
            return;
        }
        m_loop = commandOutput("losetup -f --show '" + m_image + "' 2>/dev/null");
        if (m_loop.rfind("/dev/loop", 0) != 0) {
            m_why = "no free loop device";
            m_loop.clear();
            return;
        }
        std::filesystem::create_directory(m_mount);
        if (!runQuietly("mount.exfat-fuse '" + m_loop + "' '" + m_mount + "'")) {
            m_why = "mount.exfat-fuse failed";
            return;
        }
        m_mounted = true;
    }
    ~ExfatVolume()
    {
        if (m_mounted) runQuietly("umount '" + m_mount + "'");
        if (!m_loop.empty()) runQuietly("losetup -d '" + m_loop + "'");
    }
    ExfatVolume(const ExfatVolume&) = delete;
    ExfatVolume& operator=(const ExfatVolume&) = delete;

    bool ok() const { return m_mounted; }
    const std::string& why() const { return m_why; }
    std::string file(const std::string& name) const { return m_mount + "/" + name; }
    const std::string& mount() const { return m_mount; }

private:
    std::string m_image, m_mount, m_loop, m_why;
    bool m_mounted = false;
};

} // namespace didod_cli_test
