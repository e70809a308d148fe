// Render-image resume and the hand-over of the temporary render-image file.
#include <algorithm>

#include "didod/core/camera/Camera.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/qsi/QsiOldSolverImage.h"
#include "didod/core/solvers/SolverOld.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/log/Log.h"

#include <filesystem>
#include <system_error>

namespace hv::didod {

using hv::didod_sdk::impl::QsiHeader;

namespace {

bool isEmptyFile(const hv::String& path)
{
    std::error_code ec;
    return std::filesystem::file_size(path.buf(), ec) == 0 && !ec;
}

// Reads the header and checks it against the pass and hash; a header not read reads as zero.
// damaged (optional) receives why an existing file's header could not be read, else stays empty.
bool readMatching(QsiHeader& header, const hv::String& path, const hv::didod_sdk::Node& pass, uint64_t hash,
    hv::String* damaged = nullptr)
{
    hv::String why;
    if (path.isEmpty() || !hv::didod_sdk::impl::readQsiHeader(header, path, &why)) {
        header.clear();
        if (damaged && !path.isEmpty() && hv::fs::isFile(path))
            *damaged = isEmptyFile(path) ? hv::String("the file is empty.") : why;
        return false;
    }
    return hv::didod_sdk::impl::checkQsiResume(header, pass.impl(), hash);
}

void reportUnused(const hv::String& path, const hv::String& why)
{
    if (!why.isEmpty())
        hv::logWarning(
            "The render image %s was not resumed from, its header cannot be read: %s", path.buf(), why.buf());
}

// Every iteration gives each pixel it renders one sample, except the iteration a stop ends at once
// (a few stopped starts are allowed for), so a loaded image's largest pixel count bounds its
// iterations. An image whose pixels all hold one count stores none: its count is the iteration
// count, which must then leave the 32-bit pixel counters and pass numbers room to go on (2^31
// iterations are weeks of a one-pixel render).
constexpr uint64_t kStoppedIterationsAllowed = 16;
constexpr uint64_t kMostIterations = uint64_t(1) << 31;

bool iterationsFit(uint64_t iterations, const SolverImage& image)
{
    if (iterations >= kMostIterations) return false;
    if (auto const* old = dynamic_cast<QsiOldSolverImage const*>(&image)) {
        const Vector2d<uint32_t, true>& counts = old->image.sampleCounts;
        uint64_t most = 0;
        for (uint64_t i = 0; i < counts.elementCount(); ++i) most = std::max<uint64_t>(most, counts.data[i]);
        if (!counts.empty() && iterations > most + kStoppedIterationsAllowed) return false;
    }
    return iterations <= image.totalSamples() + kStoppedIterationsAllowed;
}

// Forgets what a refused load put into the image, so that the render starts from an empty one.
void dropLoaded(SolverImage& image)
{
    image.setIterations(0);
    if (auto* old = dynamic_cast<QsiOldSolverImage*>(&image)) {
        old->image.resumed = false;
        old->image.clear();
    }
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
    resumed = false;
    passesAtStart = 0;
    totalSamples = totalSamplesAtStart = resumedSeconds = ownResumedSeconds = 0;
    const bool beauty = !passNode.isNullHandle() && passNode.isTypeOf("beautyPass");
    if (hash == 0 || dev->devMode() || !usesQsiOld() || !beauty) return;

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
    const hv::String finalPath = scene.qsiPath(passNode);
    const hv::String tempPath = scene.qsiTempPath(passNode);
    QsiHeader a, b;
    hv::String finalDamage, tempDamage;
    const bool okFinal = readMatching(a, finalPath, passNode, sceneHash, &finalDamage);
    const bool okTemp = readMatching(b, tempPath, passNode, sceneHash, &tempDamage);
    reportUnused(finalPath, finalDamage);
    reportUnused(tempPath, tempDamage);

    const QsiHeader* chosen = nullptr;
    if (okFinal && okTemp) {
        chosen = b.iterations >= a.iterations ? &b : &a;
    } else if (okFinal || okTemp) {
        chosen = okTemp ? &b : &a;
    } else {
        // Nothing to resume from: write where the render with more iterations survives.
        const bool finalExists = hv::fs::isFile(finalPath);
        const bool tempExists = hv::fs::isFile(tempPath);
        if (!finalExists)
            qsiPath = finalPath;
        else if (!tempExists)
            qsiPath = tempPath;
        else
            qsiPath = a.iterations < b.iterations ? finalPath : tempPath;
        return;
    }
    qsiPath = chosen == &b ? tempPath : finalPath;
    if (!qsiOld) return;
    hv::String error;
    resumed = qsiOld->load(*chosen, qsiPath, sceneHash, mode.compareNoCase("byName") == 0, error);
    if (resumed && !iterationsFit(chosen->iterations, *qsiOld)) {
        hv::logError("QSI: %s counts %llu iterations, more than its samples can have taken; the render "
                     "starts afresh.",
            qsiPath.c_str(), (unsigned long long)chosen->iterations);
        resumed = false;
        dropLoaded(*qsiOld);
        return;
    }
    if (resumed) {
        totalSamples = totalSamplesAtStart = qsiOld->totalSamples();
        resumedSeconds = qsiOld->ownHostSeconds(&ownResumedSeconds);
        passesAtStart = uint32_t(qsiOld->iterations());
        generateImage(false, false);
        hv::logInfo("Resume QSI: %s [%llu %llu]", qsiPath.c_str(), (unsigned long long)chosen->iterations,
            (unsigned long long)chosen->sceneHash);
    } else if (!error.isEmpty()) {
        hv::logError("QSI: %s", error.c_str());
    }
}

void SolverOld::promoteTempQsi()
{
    // Only a solver that writes render-image files hands one over: any other would judge a
    // leftover of an interrupted render against the wrong scene hash.
    if (!usesQsiOld() || passNode.isNullHandle()) return;
    const hv::String finalPath = scene.qsiPath(passNode);
    const hv::String tempPath = scene.qsiTempPath(passNode);
    if (tempPath.isEmpty()) return;
    QsiHeader a, b;
    const bool okFinal = readMatching(a, finalPath, passNode, sceneHash);
    const bool okTemp = readMatching(b, tempPath, passNode, sceneHash);
    if (okTemp && (!okFinal || !hv::fs::isFile(finalPath) || b.iterations > a.iterations))
        hv::fs::moveFile(tempPath, finalPath);
    else if (hv::fs::ownedByUser(tempPath))
        hv::fs::rmFile(tempPath); // another user's temporary in a shared output folder stays
}

} // namespace hv::didod
