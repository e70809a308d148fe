// The legacy solver's control thread: launch, the iteration loop with its ending rule, pictures
// and render-image files at their due times, the radius preprocessing, teardown and failures.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "didod/core/base/FpControl.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/pool/RunOnThreads.h"
#include "didod/core/pool/ThreadStart.h"
#include "didod/core/qsi/PictureFiles.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/RenderMemory.h"
#include "didod/core/solvers/legacy/CameraSample.h"
#include "didod/core/solvers/legacy/Tiki.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Memory.h"

namespace hv::didod {

namespace {

constexpr uint64_t kControlState = 0xea1b84321029ee21ull;
constexpr uint64_t kControlIncrement = 0xb47c73972972b7b7ull;

uint32_t levelOf(uint32_t iterations)
{
    return uint32_t(std::max(std::ceil(samplesToLevel(double(iterations))), 0.0));
}

} // namespace

void Tiki::launch()
{
    notifyStart();
    if (solverThread.joinable()) solverThread.join();
    // Nothing of a render before carries over: each start begins its own.
    restartRequested = false;
    endedByStop = false;
    endedByAbort = false;
    m_pictureMade = false;
    // The start fails at once (failed set, the reason reported) without threads or sampler:
    // otherwise a level-target render would never end.
    hv::String failure;
    if (!memoryError.isEmpty())
        failure = memoryError;
    else if (!qsiRefusal.isEmpty())
        failure = qsiRefusal;
    else if (pool.count == 0)
        failure = renderThreadsRefused();
    else if (samplingFailed)
        failure = hv::String::format("The sampler could not be set up: %s.", lds.failure.buf());
    else if (!resumed && !sizeQsiOld(true))
        failure = renderAllocationFailure(cameraResolution(), renderBytes(cameraResolution()));
    if (!failure.isEmpty()) {
        // Reported once, by the observers; on this thread when no other can be had.
        auto fail = [this, failure] {
            reportFailure(failure.c_str());
            abandonStart(true);
        };
        if (!tryStartThread(solverThread, fail)) fail();
        return;
    }
    // What the render lets escape (a failed allocation, a thread a library could not start) fails the
    // render with its reason instead of ending the process.
    auto body = [this] {
        char why[512];
        if (runCatching([this] { run(); }, why, sizeof why)) return;
        reportFailure(why);
        abandonStart(true);
    };
    if (tryStartThread(solverThread, body)) return;
    reportFailure(controlThreadRefused().c_str());
    abandonStart(true);
}

void Tiki::abandonStart(bool failedStart)
{
    pool.teardown();
    if (failedStart)
        notifyFailed();
    else
        notifyEnd();
}

void Tiki::run()
{
    showProgress();
    setFlushDenormals(true);
    if (!renderScene || renderScene->lights.sampled.size == 0) mode = kPpt;
    if (const SpectralConversion::VectorizedData* table = SpectralConversion::VectorizedData::standard())
        wavelengths = table->samples;
    else
        wavelengths = decltype(wavelengths)();
    QsiOld& q = image();
    if (q.resumed) totalSamples = q.totalSamples();
    radiusScale = camera ? cameraSensorFactor(*camera) : 0.0f;
    m_firstRun = true;
    if (!q.prepareAlphaSums(passEmbedsAlpha(passNode) ? cameraResolution() : uint2 {0, 0})) {
        char left[96];
        hv::os::describeMemoryLeft(left, sizeof left);
        hv::logWarning(
            "The picture's alpha channel finds no memory (%s): it shows every pixel covered.", left);
    }
    for (;;) {
        // A loaded image is kept by the first run only; a restarted run starts from nothing.
        if (q.resumed)
            q.resumed = false;
        else
            q.clear();
        renderTimer.start();
        const bool again = iterate();
        if (renderTimer.running()) renderTimer.stop();
        m_firstRun = false;
        if (!again) break;
    }
    showProgress();
    if (!abortRequested && !interactive)
        // A level names the samples the render holds, which a resumed render image (a merge of
        // several) may carry past the target.
        reportEnd(stopRequested && m_ended != EndCondition::Time ? EndCondition::Stopped : m_ended,
            uint64_t(samplesPerPixel(totalSamples)));
    pool.teardown();
    // The picture a write takes is one of this render's samples, made by it.
    rendered = passes > m_cutIterations && m_pictureMade;
    endedByAbort = bool(abortRequested);
    endedByStop = !abortRequested && stopRequested;
    wavelengths.release();
    notifyEnd();
}

EndCondition Tiki::endingReached() const
{
    if (stopRequested) return stopCameAfterTimeLimit() ? EndCondition::Time : EndCondition::Stopped;
    if (hasTimeLimit() && renderTimer.seconds() > settings.renderSeconds) return EndCondition::Time;
    if (!hasLevelTarget() || settings.renderLevel < 0) return EndCondition::None;
    const double held = samplesPerPixel(totalSamples);
    return held > 0.0 && held >= double(settings.renderLevel) ? EndCondition::Level : EndCondition::None;
}

uint32_t Tiki::fewestRegionSamples() const
{
    const Vector2d<uint32_t, true>& counts = image().sampleCounts;
    const uint4 r = cameraRegion();
    if (counts.empty() || r.z == 0 || r.w == 0 || r.x + r.z > counts.width || r.y + r.w > counts.height)
        return 0;
    uint32_t fewest = 0xFFFFFFFFu;
    for (uint32_t y = r.y; y < r.y + r.w; ++y)
        for (uint32_t x = r.x; x < r.x + r.z; ++x) fewest = std::min(fewest, counts(x, y));
    return fewest;
}

bool Tiki::iterate()
{
    beginIterations();
    uint64_t rngState = kControlState;
    bool done = m_ended != EndCondition::None;
    for (;;) {
        if (!runIteration(done)) return false;
        countIteration();
        if (abortRequested || (stopRequested && interactive)) return false;
        collectPhotons();
        if (abortRequested) return false;
        m_ended = endingReached();
        done = m_ended != EndCondition::None;
        // Stopped before its first whole iteration, with none resumed: there is nothing to save (a
        // limit that ends the render so early still saves what it has, as before).
        if (stopRequested && passes == m_cutIterations) return false;
        if (done) {
            saveEnd();
            return false;
        }
        if (!saveDue()) return false;
        guiding.update(rngState, kControlIncrement, passes);
        if (restartRequested) {
            restartRequested = false;
            return true;
        }
    }
}

void Tiki::beginIterations()
{
    useHighPriority();
    if (resumed && m_firstRun) {
        passes = passesAtStart;
    } else {
        passes = 0;
        totalSamples = 0;
    }
    iterationStep = 1;
    m_cutIterations = 0;
    // A render image stopped within an iteration holds it counted, its samples in the pixels it
    // reached: the run first gives the others theirs, so that every iteration is whole (its light
    // paths one per pixel of the region, as the splats weigh them).
    m_completing = resumed && m_firstRun && fewestRegionSamples() < passes;
    m_lastReportedSecond = 0;
    m_ended = endingReached();
    preprocessRadii();
}

bool Tiki::runIteration(bool idle)
{
    iterationTarget = m_completing ? passes : passes + iterationStep;
    for (uint32_t i = 0; i < pool.count; ++i) pool.workers[i].resetWorkItem(passes, iterationStep);
    if (idle) return true;
    if (!pool.running) pool.launch();
    if (!pool.running) {
        // Not one render thread could be started: the render cannot go on.
        failed = true;
        reportError(renderThreadsRefused());
        return false;
    }
    pool.dispatch();
    pool.waitIdle();
    pool.waitParked();
    if (!pool.anyFailed()) return true;
    failed = true;
    reportError(kFpErrorMessage);
    return false;
}

void Tiki::countIteration()
{
    uint64_t added = 0;
    bool whole = true;
    for (uint32_t i = 0; i < pool.count; ++i) {
        added += pool.workers[i].pathsThisIteration;
        whole = whole && !pool.workers[i].leftEarly;
    }
    totalSamples += added;
    // Only an iteration that added samples counts: a render already at its end (a finished render
    // image resumed) adds none, and its picture and file stay as they were. One a stop ended early
    // left its samples in the pixels it reached, which count them; it counts too, so that no pixel
    // holds more samples than the count, and the run that resumes from it completes it. Its
    // completion adds no iteration.
    if (m_completing) {
        if (whole) m_completing = fewestRegionSamples() < passes;
    } else {
        if (added > 0) passes += iterationStep;
        if (!whole && added > 0) m_cutIterations += iterationStep;
    }
    maxGatherRadius = std::max(gatherRadii.isEmpty() ? 0.0f : gatherRadii.maxValue(), 1e-7f);
}

bool Tiki::saveDue()
{
    const bool qsi = shouldSaveQsi(false);
    if (!savePicture(false, denoiseWanted(false) || image().generationMode(false) > 1)) return false;
    if (!qsi) return true;
    if (abortRequested) return false;
    saveQsiAtLevel(false);
    return true;
}

void Tiki::saveEnd()
{
    endReached = true;
    const bool qsi = shouldSaveQsi(true);
    const bool post = denoiseWanted(true) || image().generationMode(false) > 1;
    // The render image first: the picture takes longer, and a kill soon after a stop (a scheduler's
    // grace) then still leaves what the render resumes from.
    if (qsi && !abortRequested && !saveQsiAtLevel(true)) failed = true;
    if (!savePicture(true, post)) return;
    renderTimer.stop();
    if (abortRequested || !post) return;
    const bool denoise = denoiseWanted(true);
    m_pictureMade = updatePicture(true, denoise) || m_pictureMade;
    if (abortRequested) return;
    const bool attempted = savingEnabled && !interactive && passSavesPictures(passNode);
    if (attempted && !saveImage(true, nullptr, hv::String(), hv::String())) failed = true;
    // A denoised picture also goes to its companion file beside the main one.
    if (attempted && denoise && !saveDenoisedImage(nullptr) && denoisedOutputPath != outputPath)
        failed = true;
    // The file then holds the finished picture's state as well.
    if (qsi && !abortRequested && !saveQsi()) failed = true;
}

bool Tiki::savePicture(bool done, bool post)
{
    const float elapsed = renderTimer.seconds();
    const bool requested = newLevelReached();
    const bool due = shouldSaveImage(done, true);
    // The end's picture is made whether or not it is saved (a post-processed one follows in saveEnd).
    const bool final = done && !post;
    if (!due && !requested && !final) {
        if (elapsed > float(m_lastReportedSecond) + 1.0f) {
            m_lastReportedSecond = uint32_t(elapsed);
            showProgress();
        }
        return true;
    }
    showProgress();
    // A picture a stop gave up before the end is not saved: the end's own follows.
    const bool shown = updatePicture(final, denoiseWanted(done));
    m_pictureMade = shown || m_pictureMade;
    if (abortRequested) return false;
    if (!due) return true;
    const bool attempted = savingEnabled && !interactive;
    // A picture that misses rows (warned of) leaves the earlier file; the finished one fails the render.
    const bool whole = !image().pictureWhole.missesRows();
    const bool saved = shown && (whole || final)
        && saveImage(done, nullptr, hv::String(), post ? hv::String(kUnprocessedSuffix) : hv::String());
    // The finished picture that could not be written fails the render.
    if (final && attempted && !saved) failed = true;
    imageSaveTimer.start();
    m_pictureLevel = levelOf(passes);
    nextImageSaveSamples = std::max(levelThreshold(int(m_pictureLevel)), passes + 1);
    return true;
}

bool Tiki::saveQsiAtLevel(bool final)
{
    const bool saved = saveQsi(final);
    m_qsiLevel = levelOf(passes);
    nextQsiSaveSamples = std::max(levelThreshold(int(m_qsiLevel)), passes + 1);
    return saved;
}

bool Tiki::saveQsi(bool final)
{
    if (abortRequested || interactive || !savingEnabled || dev->devMode()) return true;
    if (qsiPath.isEmpty()) return true;
    // No sample taken: there is nothing a later render could continue from (its reader refuses an
    // image of no iterations), and a render image there is left as it is.
    if (passes == 0) {
        hv::logInfo(
            "No render image is saved to %s: the render ended before its first sample.", qsiPath.c_str());
        return true;
    }
    QsiOld& q = image();
    q.header.sceneHash = sceneHash;
    q.header.iterations = passes;
    hv::String error;
    const auto iterations = (unsigned long long)passes;
    const auto hash = (unsigned long long)sceneHash;
    // A file there that this render did not resume from is kept aside (an empty one removed), never
    // written over: the name is taken only while it stays free (the save fails on a file that
    // appears meanwhile, and the next one keeps it aside).
    const bool saved = makeRoomForQsi() && q.write(passNode, qsiPath, &error, qsiPathOwn);
    if (saved) {
        qsiPathOwn = true;
        hv::logInfo("Saved QSI: %s [%llu %llu]", qsiPath.c_str(), iterations, hash);
    } else {
        hv::logMessage(final ? hv::LogType::Error : hv::LogType::Warning,
            "Failed to save QSI: %s [%llu %llu]%s%s%s", qsiPath.c_str(), iterations, hash,
            error.isEmpty() ? "" : ": ", error.c_str(), final ? "" : " A later save writes it again.");
    }
    qsiSaveTimer.start();
    return saved;
}

void Tiki::preprocessRadii()
{
    maxGatherRadius = 0.0f;
    const uint4 region = cameraRegion();
    const uint32_t n = pool.count;
    pixelsPerThread = n ? uint32_t(uint64_t(region.z) * region.w / n) : 0;
    if (!gatherRadii.allocate({region.z, region.w})) gatherRadii.release();
    if (!gatherRadii.isEmpty()) gatherRadii.fill(0.0f);
    if (!pixelRecords.create(region.z, region.w)) pixelRecords.release();
    // Photons of an earlier run do not carry over: the map fills at the first collection.
    photonMap.release();
    photonPaths = 0;
    logInfoDev("-- Preprocessing Radii... ");
    const std::clock_t started = std::clock();
    if (n > 0 && region.w > 0) {
        // Band 0 holds rows y0 to y0 + q, band i > 0 rows y0 + i q + 1 to y0 + (i + 1) q, the last
        // band to the region's end; a band whose thread cannot be had runs here.
        const uint32_t y0 = region.y, h = region.w, q = h / n;
        runOnThreads(n, [this, y0, h, q, n](unsigned i) {
            const uint32_t first = i == 0 ? y0 : y0 + i * q + 1;
            const uint32_t last = i + 1 == n ? y0 + h - 1 : y0 + (i + 1) * q;
            if (first <= last) preprocessRadiiRows(i, first, last);
        });
    }
    maxGatherRadius = std::max(gatherRadii.isEmpty() ? 0.0f : gatherRadii.maxValue(), 1e-7f);
    logInfoDev("-- Preprocess Radii done in %f s", double(std::clock() - started) * 1e-6);
}

} // namespace hv::didod
