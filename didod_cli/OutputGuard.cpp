#include "didod_cli/OutputGuard.h"
#include "didod/core/control/Didod.h"
#include "didod/core/imageio/ImageWriters.h"
#include "didod/core/qsi/PictureFiles.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod/core/solvers/RenderImageResume.h"
#include "didod_cli/CliMain.h"
#include "didod_cli/Overrides.h"
#include "hv_core/cli/Args.h"
#include "hv_core/fs/AtomicSave.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hv::didod_cli {

namespace sdk = hv::didod_sdk;

namespace {

bool isSceneFile(const hv::Path& path)
{
    const hv::String ext = path.ext(true);
    for (const char* native : {".qsa", ".qsx", ".qsz"})
        if (ext.compareNoCase(hv::String(native)) == 0) return true;
    return false;
}

void addIfFile(std::vector<ReadFile>& read, const hv::String& path, const hv::String& use)
{
    if (path.isEmpty() || !hv::Path::isFile(path, true)) return;
    read.push_back({hv::Path::canonical(path), use});
}

// The flag (chattr +i or +a) that keeps the regular file or folder at the path from being renamed or
// removed: "immutable", "append-only", or null where it has neither or its file system keeps none.
const char* fixedInPlace(const hv::String& path)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    int flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    if (!known) return nullptr;
    if (flags & FS_IMMUTABLE_FL) return "immutable";
    if (flags & FS_APPEND_FL) return "append-only";
    return nullptr;
}

} // namespace

hv::String whyNoSave(
    const char* what, const hv::String& target, const hv::String& suffix, const char* folderOf)
{
    if (const hv::String why = tooLongReason(target); !why.isEmpty())
        return hv::String::format("%s %s cannot be saved: %s", what, target.c_str(), why.c_str());
    if (const hv::String why = whyNotReplaceable(what, target); !why.isEmpty()) return why;
    // A save makes its temporary in the folder and renames it over the target.
    const hv::String dir = hv::Path::dir(target, false);
    if (const char* flag = fixedInPlace(dir.isEmpty() ? hv::String(".") : dir))
        return hv::String::format(
            "the folder of %s %s is %s, so no save can take a name in it", folderOf, dir.c_str(), flag);
    errno = 0;
    hv::fs::AtomicSave probe(target, suffix);
    if (probe.ok()) return hv::String();
    const int code = errno;
    const hv::String reason = code ? hv::String(std::strerror(code)) : hv::String("unknown reason");
    const bool folderRefuses
        = code == EACCES || code == EPERM || code == EROFS || code == ENOSPC || code == EDQUOT;
    if (folderRefuses)
        return hv::String::format("no file can be made in the folder of %s %s: %s", folderOf,
            hv::Path::dir(target, false).c_str(), reason.c_str());
    return hv::String::format("%s %s cannot be saved: %s", what, target.c_str(), reason.c_str());
}

hv::String whyNotReplaceable(const char* what, const hv::String& target)
{
    struct stat file {
    }, folder {};
    const hv::String dir = hv::Path::dir(target, false);
    if (::lstat(target.c_str(), &file) != 0 || ::stat(dir.isEmpty() ? "." : dir.c_str(), &folder) != 0)
        return hv::String();
    if (const char* flag = fixedInPlace(target))
        return hv::String::format(
            "%s %s is %s, so it can be neither replaced nor moved aside; give another name with -o:", what,
            target.c_str(), flag);
    // In a folder with the sticky bit (such as /tmp) only the owner of an entry or of the folder
    // renames or removes it (and root).
    const uid_t self = ::geteuid();
    if (!(folder.st_mode & S_ISVTX) || self == 0 || file.st_uid == self || folder.st_uid == self)
        return hv::String();
    return hv::String::format("%s %s belongs to another user, and in the shared folder %s only its owner "
                              "may replace it or move it aside; give another name with -o:",
        what, target.c_str(), dir.c_str());
}

std::vector<ReadFile> filesTheRenderReads(
    const hv::Args& args, const hv::Path& input, const sdk::Scene& scene)
{
    // The files the command line names come first, so that a model file is named as the input it is
    // rather than as a file its import opened.
    std::vector<ReadFile> read;
    addIfFile(read, input.normalized(), isSceneFile(input) ? "scene file" : "model");
    for (const hv::String& value : args.values("import"))
        addIfFile(read, hv::Path::normalize(value), "model");
    if (args.have("parseFragment"))
        for (const hv::String& value : args.values("parseFragment"))
            addIfFile(read, hv::Path::normalize(value), "fragment");
    for (ReadFile& file : hv::didod::filesTheSceneReads(scene)) read.push_back(file);
    return read;
}

hv::String whyReplacesRead(const std::vector<ReadFile>& read, const sdk::Scene& scene, bool renderImages)
{
    const hv::String why
        = hv::didod::whyReplacesRead(read, hv::didod::filesTheRenderWrites(scene, renderImages));
    if (why.isEmpty()) return why;
    return hv::String("Cannot render: ") + why + "; give another name with -o:.";
}

namespace {

// The refusal of a file whose kind (the extension of its path) is not written, naming the kind as
// the scene gives it: an outputExt written without its dot ends the name with no extension.
hv::String notWrittenKind(const hv::didod::WrittenFile& file, const hv::String& kind)
{
    const hv::String given = file.kind.isEmpty() ? kind : file.kind;
    const char* const hint
        = given.startsWith(hv::String(".")) ? "" : "; a kind begins with its dot, as '.png' does";
    return hv::String::format("%s %s is of a kind that is not written ('%s'%s); %s", file.what,
        file.path.c_str(), given.c_str(), hint, pictureKindsText().c_str());
}

} // namespace

hv::String whyUnsaveable(const sdk::Scene& scene, bool renderImages)
{
    for (const hv::didod::WrittenFile& file : hv::didod::filesTheRenderWrites(scene, false)) {
        if (!file.needed || file.namesStart) continue;
        const hv::String& picture = file.path;
        const hv::String folder = hv::Path::dir(picture, false);
        if (!hv::Path::isDir(folder, true)) {
            if (const hv::String why = tooLongReason(folder); !why.isEmpty())
                return hv::String::format(
                    "the folder of its pictures %s cannot be used: %s", folder.c_str(), why.c_str());
            return hv::String::format("the folder of its pictures does not exist: %s", folder.c_str());
        }
        const hv::String kind = hv::String(".") + hv::didod::pictureExtension(picture);
        if (!isPictureKind(kind)) return notWrittenKind(file, kind);
        const hv::String why = whyNoSave(file.what, picture, kind, "its pictures");
        if (!why.isEmpty()) return why;
    }
    if (!renderImages) return hv::String();
    for (const sdk::Node& pass : scene.beautyPasses()) {
        if (!hv::didod::passWritesRenderImage(pass)) continue;
        const hv::String image = scene.qsiPath(pass);
        hv::String why = whyNoSave("the render image", scene.qsiTempPath(pass), hv::String(), "its pictures");
        if (why.isEmpty()) why = whyNotReplaceable("the render image", image);
        // The lock is the longest name the render keeps beside its render image.
        const hv::String lock = hv::didod::renderImageLockPath(image);
        if (why.isEmpty() && !tooLongReason(lock).isEmpty())
            why = hv::String::format("the lock %s of the render image cannot be made: %s", lock.c_str(),
                tooLongReason(lock).c_str());
        if (!why.isEmpty()) return why;
        // Any file there is kept aside, an empty one too.
        if (hv::fs::examineEntry(image) != hv::fs::Entry::Regular
            || hv::didod::renderResumesFromImage(scene, pass))
            continue;
        if (!hv::fs::freeAsideName(image).isEmpty()) continue;
        if (errno != EEXIST)
            return hv::String::format("the render image %s, which it does not resume from, cannot be kept "
                                      "aside as %s.bak-N: %s",
                image.c_str(), image.c_str(), hv::fs::systemReason().c_str());
        return hv::String::format("the render image %s, which it does not resume from, cannot be kept "
                                  "aside: every name %s.bak-N is taken",
            image.c_str(), image.c_str());
    }
    return hv::String();
}

hv::String tooLongReason(const hv::String& path)
{
    struct stat st { };
    if (path.isEmpty() || ::stat(path.c_str(), &st) == 0 || errno != ENAMETOOLONG) return hv::String();
    return hv::String(std::strerror(ENAMETOOLONG));
}

bool keepOwnPicturesAside(const sdk::Scene& scene)
{
    for (const hv::didod::WrittenFile& file : hv::didod::filesTheRenderWrites(scene, false)) {
        const hv::String& picture = file.path;
        if (file.namesStart || !hv::fs::isFile(picture)) continue;
        const hv::String aside = hv::fs::moveAside(picture);
        if (aside.isEmpty()) {
            printErrorBox(hv::String::format("Cannot keep the picture %s aside (%s), which the render would "
                                             "replace under the scene's own name; nothing is rendered.",
                picture.c_str(), hv::fs::systemReason().c_str()));
            return false;
        }
        hv::logWarning("The output override failed, so the render saves under the scene's own name %s; the "
                       "picture that was there is kept as %s.",
            picture.c_str(), aside.c_str());
    }
    return true;
}

const char kUnsaveable[] = "Cannot save the render, nothing is rendered: ";

bool namesCanBeSaved(const SaveGuard& guard, const sdk::Scene& scene)
{
    if (const hv::String why = whyReplacesRead(guard.read, scene, true); !why.isEmpty()) {
        printErrorBox(why);
        return false;
    }
    if (const hv::String why = whyUnsaveable(scene, true); !why.isEmpty()) {
        printErrorBox(hv::String(kUnsaveable) + why + ".");
        return false;
    }
    return true;
}

bool readyToSave(const SaveGuard& guard, const sdk::Scene& scene)
{
    return namesCanBeSaved(guard, scene) && (!guard.ownNames || keepOwnPicturesAside(scene));
}

} // namespace hv::didod_cli
