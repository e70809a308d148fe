#pragma once
// A volume for the tests and benchmarks: an image file made with mkfs.exfat (or mkntfs), mounted
// through FUSE (mount.exfat-fuse, or lowntfs-3g -o ignore_case) on a loop device, and taken down
// again. Without root, the tools or the devices it is not made, and why() says what was missing,
// for the test to skip with.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// A FUSE volume mounted at mount() in a folder; why() names what was missing when it could not be made.
class FuseVolume {
public:
    enum class Kind { Exfat, NtfsIgnoringCase };

    // In the folder of a test's TempDir (anything with path()).
    template <class Dir>
    explicit FuseVolume(const Dir& dir, Kind kind = Kind::Exfat, const char* size = "32M")
        : FuseVolume(dir.path(), kind, size)
    { }
    FuseVolume(const std::string& folder, Kind kind, const char* size)
        : m_image(folder + "/volume.img"), m_mount(folder + "/volume")
    {
        const bool exfat = kind == Kind::Exfat;
        if (::geteuid() != 0) {
            m_why = "mounting a file system needs root";
            return;
        }
        const std::vector<std::string> tools = exfat
            ? std::vector<std::string> {"mkfs.exfat", "mount.exfat-fuse"}
            : std::vector<std::string> {"mkntfs", "lowntfs-3g"};
        for (const std::string& tool : tools) {
            if (!runQuietly("command -v " + tool) || !runQuietly("command -v losetup")) {
                m_why = tool + " or losetup is not installed ("
                    + (exfat ? "exfatprogs, exfat-fuse" : "ntfs-3g") + ", mount)";
                return;
            }
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0 || ::access("/dev/loop-control", R_OK | W_OK) != 0) {
            m_why = "no /dev/fuse or /dev/loop-control";
            return;
        }
        const std::string made = exfat ? "mkfs.exfat '" + m_image + "'" : "mkntfs -F -f -q '" + m_image + "'";
        if (!runQuietly("truncate -s " + std::string(size) + " '" + m_image + "'") || !runQuietly(made)) {
            m_why = tools[0] + " failed";
            return;
        }
        m_loop = commandOutput("losetup -f --show '" + m_image + "' 2>/dev/null");
        if (m_loop.rfind("/dev/loop", 0) != 0) {
            m_why = "no free loop device";
            m_loop.clear();
            return;
        }
        std::filesystem::create_directory(m_mount);
        const std::string mount = exfat ? "mount.exfat-fuse '" + m_loop + "' '" + m_mount + "'"
                                        : "lowntfs-3g -o ignore_case '" + m_loop + "' '" + m_mount + "'";
        if (!runQuietly(mount)) {
            m_why = tools[1] + " failed";
            return;
        }
        m_mounted = true;
    }
    ~FuseVolume()
    {
        if (m_mounted) runQuietly("umount '" + m_mount + "'");
        if (!m_loop.empty()) runQuietly("losetup -d '" + m_loop + "'");
    }
    FuseVolume(const FuseVolume&) = delete;
    FuseVolume& operator=(const FuseVolume&) = delete;

    bool ok() const { return m_mounted; }
    // False once the FUSE driver has gone away (its process ended): the mount then answers nothing.
    bool driverAnswers() const
    {
        struct stat st { };
        return ::stat(m_mount.c_str(), &st) == 0 || errno != ENOTCONN;
    }
    const std::string& why() const { return m_why; }
    std::string file(const std::string& name) const { return m_mount + "/" + name; }
    const std::string& mount() const { return m_mount; }

private:
    std::string m_image, m_mount, m_loop, m_why;
    bool m_mounted = false;
};

using ExfatVolume = FuseVolume;

} // namespace didod_cli_test
