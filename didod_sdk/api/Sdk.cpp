// The SDK head: version, build date, linked-core check, film fit, camera resolution
// helpers, the stored resources and the preview scene.
#include "didod_sdk/api/Sdk.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "hv_core/base/Embedded.h"
#include "hv_core/fs/Blob.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/File.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/fs/Zip.h"
#include "hv_core/log/Log.h"
#include "hv_core/fs/Library.h"
#include "didod_sdk/api/FilmFit.h"

HV_DECLARE_EMBEDDED(didodCoreQnd)
HV_DECLARE_EMBEDDED(didodPreviewQsz)

namespace hv {

namespace {
const Version g_sdkVersion(26, 4, 0, 0);
}

Version didodSdkVersion() { return g_sdkVersion; }

} // namespace hv

extern "C" uint64_t didodSdkBuildDate() { return hvCoreBuildDate(); }

extern "C" bool impl_didodCoreNodesLinked()
{
    return hv::os::dlSym(hv::String("didodCoreNodesLinked"), nullptr) != nullptr;
}

namespace hv::didod_sdk {

FilmFit filmFitFromString(hv::String text)
{
    const hv::String t = text.trim();
    if (t.compareNoCase(hv::String("vertical")) == 0) return vertical;
    if (t.compareNoCase(hv::String("fill")) == 0) return fill;
    if (t.compareNoCase(hv::String("overscan")) == 0) return overscan;
    return horizontal;
}

hv::String filmFitToString(FilmFit fit)
{
    switch (fit) {
    case vertical:
        return hv::String("vertical");
    case fill:
        return hv::String("fill");
    case overscan:
        return hv::String("overscan");
    default:
        return hv::String("horizontal");
    }
}

hv::math::Vec2u renderedResolution(hv::math::Vec2u resolution, bool fullSize)
{
    const uint64_t limit = 1920ull * 1080ull;
    const uint64_t pixels = uint64_t(resolution[0]) * uint64_t(resolution[1]);
    if (fullSize || pixels <= limit) return resolution;
    // Truncated, but never to a side of 0.
    const double k = std::sqrt(double(limit) / double(pixels));
    auto side = [k](unsigned int v) { return std::max(1u, static_cast<unsigned int>(v * k)); };
    return hv::math::Vec2u {{side(resolution[0]), side(resolution[1])}};
}

Region constrainRegion(hv::math::Vec2d size, hv::math::Vec2d offset, hv::math::Vec2d resolution)
{
    auto whole = [](double v) { return static_cast<unsigned int>(roundToInt32(std::max(0.0, v))); };
    return constrainRegion(hv::math::Vec2u {{whole(size[0]), whole(size[1])}},
        hv::math::Vec2i {{roundToInt32(offset[0]), roundToInt32(offset[1])}},
        hv::math::Vec2u {{whole(resolution[0]), whole(resolution[1])}});
}

namespace {

// Inflates a stored resource into out; a result of another size leaves out empty.
void inflateStored(
    hv::ds::Vector<unsigned char>& out, const unsigned char* z, unsigned long zSize, unsigned long rawSize)
{
    out = hv::decompress(z, zSize, false, rawSize);
    if (out.size != rawSize) out.release();
}

// Whether the file holds exactly the bytes.
bool holdsBytes(const hv::String& path, const hv::ds::Vector<unsigned char>& bytes)
{
    hv::File file;
    if (!file.open(path, hv::File::Read, hv::File::Binary) || file.len() != bytes.size) return false;
    hv::ds::Vector<unsigned char> content;
    return file.read(content, hv::Compression::None) && content.size == bytes.size
        && (bytes.size == 0 || std::memcmp(content.data, bytes.data, bytes.size) == 0);
}

// Writes the bytes to a new file beside the target and renames it over the target, so the
// target is never left partly written. Logs the failure.
bool writeArchive(const hv::String& archive, const hv::ds::Vector<unsigned char>& bytes)
{
    std::string temp = std::string(archive.buf()) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        hv::logError("Unable to find preview QSZ: failed to open '%s' for writing.", archive.buf());
        return false;
    }
    ::close(fd);
    const hv::String tempPath(temp.c_str());
    const hv::fs::ListedTemporary listed(tempPath);
    bool opened = false, written = false;
    {
        hv::File file;
        opened = file.open(tempPath, hv::File::Write, hv::File::Binary);
        written = opened && bytes.size != 0 && file.write(bytes, hv::Compression::None);
        written = file.close() && written;
    }
    written = written && hv::fs::Frename(tempPath, archive) == 0;
    if (!written) {
        hv::fs::rmFile(tempPath);
        if (!opened)
            hv::logError("Unable to find preview QSZ: failed to open '%s' for writing.", archive.buf());
        else
            hv::logError("Unable to find preview QSZ: failed to write data to '%s'.", archive.buf());
    }
    return written;
}

} // namespace

const hv::ds::Vector<unsigned char>& coreQndText()
{
    static hv::ds::Vector<unsigned char> text;
    static std::once_flag once;
    std::call_once(
        once, [] { inflateStored(text, didodCoreQnd_z, didodCoreQnd_zSize, didodCoreQnd_rawSize); });
    return text;
}

const hv::ds::Vector<unsigned char>& previewQszData()
{
    static hv::ds::Vector<unsigned char> data;
    static std::once_flag once;
    std::call_once(
        once, [] { inflateStored(data, didodPreviewQsz_z, didodPreviewQsz_zSize, didodPreviewQsz_rawSize); });
    return data;
}

hv::String previewPath()
{
    hv::String dir;
    if (!hv::fs::getDidodPreviewDir(dir, true)) {
        hv::logError("Unable to find preview QSZ: failed to find/create preview directory.");
        return hv::String();
    }
    const hv::String name = hv::String::format("preview-%s.qsz", hv::didodSdkVersion().toString(true).buf());
    const hv::String archive = hv::Path::join(dir, name);
    const hv::String scenePath = hv::Path::changeExt(archive, ".qsx");
    if (hv::Path::isFile(scenePath, true)) return scenePath;

    // An archive left by an earlier run is used only when it holds the stored bytes.
    const hv::ds::Vector<unsigned char>& stored = previewQszData();
    if (!holdsBytes(archive, stored) && !writeArchive(archive, stored)) return hv::String();

    // The expansion lands beside the archive and stays there for later runs: the scene file
    // at the archive's path with the extension .qsx, its images under "res". The scene file
    // comes last in the archive, so it exists only once its images do.
    hv::fs::readZip(archive, dir, nullptr);
    Scene scene;
    scene.loadDefs(hv::String());
    if (!hv::Path::isFile(scenePath, true) || scene.read(scenePath, false, nullptr).isNullHandle()) {
        hv::fs::rmFile(scenePath); // tried again by the next call
        hv::logError("Unable to find preview QSZ: failed to read '%s'.", archive.buf());
        return hv::String();
    }
    return scene.location(true);
}

} // namespace hv::didod_sdk
