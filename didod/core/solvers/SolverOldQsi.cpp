// Render-image resume and the hand-over of the temporary render-image file.
#include "didod/core/camera/Camera.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/qsi/PictureFiles.h"
#include "didod/core/qsi/QsiOldSolverImage.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/RenderImageResume.h"
#include "didod/core/solvers/SolverOld.h"
#include "didod_sdk/api/QsiCounts.h"
#include "didod_sdk/api/QsiSources.h"
#include "hv_core/fs/File.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/StringVector.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace hv::didod {

using hv::didod_sdk::impl::QsiHeader;
using hv::didod_sdk::impl::QsiSource;

namespace {

bool isEmptyFile(const hv::String& path)
{
    std::error_code ec;
    return std::filesystem::file_size(path.buf(), ec) == 0 && !ec;
}

// Reads the header and answers whether a render of the pass and hash resumes from it (a header not
// read reads as zero). damaged (optional) receives why an existing file's header could not be read,
// else stays empty. The render acts on this answer, and says its refusal's line here, once.
bool readMatching(QsiHeader& header, const hv::String& path, const hv::didod_sdk::Node& pass, uint64_t hash,
    const std::vector<QsiSource>& sources, hv::String* damaged)
{
    hv::String why;
    if (path.isEmpty() || !hv::didod_sdk::impl::readQsiHeader(header, path, &why)) {
        header.clear();
        if (damaged && !path.isEmpty() && hv::fs::isFile(path))
            *damaged = isEmptyFile(path) ? hv::String("the file is empty.") : why;
        return false;
    }
    const auto answer = hv::didod_sdk::impl::qsiResumeAnswer(header, pass.impl(), hash, &sources, path);
    if (!answer.line.isEmpty())
        hv::logMessage(answer.refusal == answer.Solver ? hv::LogType::Info : hv::LogType::Warning, "%s",
            answer.line.buf());
    return answer.resumes;
}

// The record of the files a render of the scene has read, for its render image, held against what
// its start noted of them before it read them.
std::vector<QsiSource> renderSources(
    const hv::didod_sdk::Scene& scene, const hv::didod_sdk::impl::QsiReadNotes& before)
{
    return hv::didod_sdk::impl::qsiSourcesRead(hv::didod_sdk::impl::filesARenderReads(scene),
        hv::didod_sdk::impl::qsiSourceFolder(scene.impl()), before);
}

// Moves the file at path to the first free "<path>.bak-N" and logs where; the render's own file takes
// its name. False, with the reason logged, when it cannot be moved.
bool keepAside(const hv::String& path)
{
    const hv::String aside = hv::fs::moveAside(path);
    if (!aside.isEmpty()) {
        hv::logWarning("The render image %s, which this render did not resume from, is kept as %s; the "
                       "render saves its own as %s.",
            path.buf(), aside.buf(), path.buf());
        return true;
    }
    const bool noName = errno == EEXIST;
    hv::logError("The render image %s, which this render did not resume from, cannot be moved aside "
                 "(%s); the render does not save over it.",
        path.buf(), noName ? "no free name" : hv::fs::systemReason().buf());
    return false;
}

void reportUnused(const hv::String& path, const hv::String& why)
{
    if (!why.isEmpty())
        hv::logWarning(
            "The render image %s was not resumed from, its header cannot be read: %s", path.buf(), why.buf());
}

} // namespace

bool SolverOld::sizeQsiOld(bool all)
{
    if (!qsiOld) return false;
    const uint2 res = cameraResolution();
    if (keepFullQsi) return qsiOld->create(res, this, camera ? camera->sensor.sharpness : 0.0f);
    return all ? qsiOld->resize(res) : qsiOld->resizeUnbordered(res);
}

void SolverOld::resume(uint64_t hash)
{
    if (qsiOld) qsiOld->updateFromScene(hv::didod_sdk::Scene());
    sceneHash = 0;
    qsiPath = hv::String();
    qsiRefusal = hv::String();
    resumed = false;
    savesRenderImage = false;
    passesAtStart = 0;
    totalSamples = totalSamplesAtStart = resumedSeconds = ownResumedSeconds = 0;
    const bool beauty = !passNode.isNullHandle() && passNode.isTypeOf("beautyPass");
    if (hash == 0 || dev->devMode() || !usesQsiOld() || !beauty) return;

    const hv::String finalPath = scene.qsiPath(passNode);
    const hv::String tempPath = scene.qsiTempPath(passNode);
    // A render that saves holds its render image until the hand-over (a restart keeps it); one that
    // saves none takes no lock.
    const hv::String lockPath = renderImageLockPath(finalPath);
    savesRenderImage = !interactive && savingEnabled && saveQsiSamples() >= 0;
    if (!savesRenderImage) qsiLock.release();
    if (savesRenderImage && !qsiLock.heldFor(lockPath)) {
        const int code = qsiLock.take(lockPath);
        if (code == EWOULDBLOCK) {
            qsiRefusal = hv::String::format(
                "The render image %s is in use by another render (%s is locked); this render is refused.",
                finalPath.buf(), lockPath.buf());
            return;
        }
        if (code != 0) {
            errno = code;
            hv::logWarning("The render image %s cannot be locked for this render (%s: %s); a second render "
                           "of it at the same time is not refused.",
                finalPath.buf(), lockPath.buf(), hv::fs::systemReason().buf());
        }
    }

    if (qsiOld) qsiOld->updateFromScene(scene);
    sceneHash = hash;
    isBeautyPass = beauty;
    if (qsiOld) {
        const uint2 res = cameraResolution();
        if (keepFullQsi)
            qsiOld->create(res, this, camera ? camera->sensor.sharpness : 0.0f);
        else
            qsiOld->resize(res);
    }
    const hv::String mode = passNode.input("resume").asString(false, nullptr);
    const std::vector<QsiSource> sources
        = renderSources(scene, renderScene ? renderScene->readNotes : hv::didod_sdk::impl::QsiReadNotes());
    QsiHeader a, b;
    hv::String finalDamage, tempDamage;
    const bool okFinal = readMatching(a, finalPath, passNode, sceneHash, sources, &finalDamage);
    const bool okTemp = readMatching(b, tempPath, passNode, sceneHash, sources, &tempDamage);
    reportUnused(finalPath, finalDamage);
    reportUnused(tempPath, tempDamage);

    // A render that resumes from neither file saves under the final name; what is there is kept
    // aside at its first save (makeRoomForQsi).
    qsiPath = finalPath;
    if (!qsiOld) return;
    qsiOld->setSources(sources);
    // The file of more iterations first (the temporary one on a tie); the other when it fails.
    struct Candidate {
        const QsiHeader* header;
        hv::String path;
    } order[2];
    unsigned count = 0;
    const bool tempFirst = okTemp && (!okFinal || b.iterations >= a.iterations);
    if (tempFirst) order[count++] = {&b, tempPath};
    if (okFinal) order[count++] = {&a, finalPath};
    if (okTemp && !tempFirst) order[count++] = {&b, tempPath};
    const bool byName = mode.compareNoCase("byName") == 0;
    for (unsigned i = 0; i < count; ++i) {
        const Candidate& c = order[i];
        hv::String error;
        // The load refuses a file whose counts disagree with its header.
        if (qsiOld->load(*c.header, c.path, sceneHash, byName, error)) {
            qsiOld->setSources(sources); // the load took the file's record
            resumed = true;
            qsiPath = c.path;
            qsiPathOwn = true;
            totalSamples = totalSamplesAtStart = qsiOld->totalSamples();
            resumedSeconds = qsiOld->ownHostSeconds(&ownResumedSeconds);
            passesAtStart = uint32_t(qsiOld->iterations());
            generateImage(false, false);
            hv::logInfo("Resume QSI: %s [%llu %llu]", qsiPath.c_str(),
                (unsigned long long)c.header->iterations, (unsigned long long)c.header->sceneHash);
            return;
        }
        const hv::String refusal = hv::String::format("%s cannot be resumed from: %s", c.path.buf(),
            error.isEmpty() ? "it does not load." : error.buf());
        const hv::String next = i + 1 < count
            ? hv::String::format("The render tries %s instead.", order[i + 1].path.buf())
            : hv::String("The render starts afresh.");
        hv::logWarning("QSI: %s %s", refusal.buf(), next.buf());
    }
}

bool renderResumesFromImage(const hv::didod_sdk::Scene& scene, const hv::didod_sdk::Node& pass)
{
    const uint64_t hash = scene.hash(hv::StringVector());
    // Before the render: the files as they are now.
    std::vector<QsiSource> sources;
    hv::didod_sdk::impl::qsiSourcesOfScene(scene.impl(), sources);
    for (const hv::String& path : {scene.qsiPath(pass), scene.qsiTempPath(pass)}) {
        QsiHeader header;
        hv::File file;
        if (!hv::didod_sdk::impl::readQsiHeader(header, path, file, nullptr)
            || !hv::didod_sdk::impl::qsiResumeAnswer(header, pass.impl(), hash, &sources, path).resumes)
            continue;
        // The load refuses a file whose counts disagree with its header.
        if (hv::didod_sdk::impl::qsiFileCountsDisagree(header, file).isEmpty()) return true;
    }
    return false;
}

bool SolverOld::makeRoomForQsi()
{
    if (qsiPathOwn || qsiPath.isEmpty()) return true;
    // Any file there is kept, an empty one too; the save then takes only a free name.
    if (hv::fs::examineEntry(qsiPath) == hv::fs::Entry::Regular) return keepAside(qsiPath);
    return true;
}

void SolverOld::promoteTempQsi()
{
    // Only a solver that writes render-image files hands one over, and only its own temporary file
    // (resumed from or written) takes the final name; any other stays where it is, and so does the
    // one a render that saves none resumed from.
    const bool own = usesQsiOld() && !passNode.isNullHandle() && qsiPathOwn && (savesRenderImage || !resumed);
    const hv::String tempPath = own ? scene.qsiTempPath(passNode) : hv::String();
    if (!tempPath.isEmpty() && qsiPath == tempPath && hv::fs::isFile(tempPath)) {
        // The move replaces nothing: whatever holds the final name is moved aside and the move
        // tried again, so a file that appears in between is kept too.
        const hv::String finalPath = scene.qsiPath(passNode);
        int code = EEXIST;
        for (int attempt = 0; attempt < 3 && code == EEXIST; ++attempt) {
            code = hv::fs::renameNoReplace(tempPath, finalPath);
            if (code == EEXIST && !keepAside(finalPath)) break;
        }
        if (code != 0) {
            errno = code;
            // Nothing is lost: a render of the pass resumes from the temporary name too.
            hv::logWarning("The render image %s cannot take the name %s: %s; it stays where it is.",
                tempPath.buf(), finalPath.buf(), hv::fs::systemReason().buf());
        }
    }
    qsiLock.release();
}

} // namespace hv::didod
