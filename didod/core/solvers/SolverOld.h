#pragma once
// The solver base: what render control creates for one pass, configures, starts, sends
// requests to, polls and deletes. Subclasses: the ziziro adapter and the legacy solver.
//
// Lifecycle: construction for a pass node, subscribe, applySetting for each setting,
// start(render scene, scene hash), requests while it renders, polling of `finished`,
// promoteTempQsi, deletion. Request and state flags are one-byte atomics read and written
// with relaxed order: each reader acts at its next check.
//
// Locks: `imageMutex` (write request, picture hand-over, every notification), then the observer
// list's mutex.
// Both are recursive, so an observer may subscribe, unsubscribe, request a picture or a write
// of the same solver from inside a notification.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "didod/core/base/Clock.h"
#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/observer/ObserverSystem.h"
#include "didod/core/qsi/SolverImage.h"
#include "didod/core/solvers/SolverSettings.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/image/Image.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/text/String.h"

namespace hv::didod {

class Camera;
struct EmitterRecord;
struct LightPathState;
struct LightVertex;
class DevSwitches;
class Instance;
class Material;
class Scene;
struct RayHit;

// Samples per pixel of a level and the level of a sample count; exact inverses.
double levelToSamples(double level);
double samplesToLevel(double samples);
// The sample threshold of a level, rounded up.
uint32_t levelThreshold(int level);

// A one-byte flag written by one thread and read by others at their next check.
class RelaxedFlag {
public:
    RelaxedFlag(bool v = false) : m_value(v) { }
    RelaxedFlag(const RelaxedFlag&) = delete;
    RelaxedFlag& operator=(const RelaxedFlag&) = delete;
    RelaxedFlag& operator=(bool v)
    {
        m_value.store(v, std::memory_order_relaxed);
        return *this;
    }
    operator bool() const { return m_value.load(std::memory_order_relaxed); }
    // Sets the flag; true when it was clear.
    bool raise() { return !m_value.exchange(true, std::memory_order_relaxed); }
    // Release store and acquire load: what was written before publish is seen after acquire.
    void publish() { m_value.store(true, std::memory_order_release); }
    bool acquire() const { return m_value.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_value;
};
static_assert(sizeof(RelaxedFlag) == 1);

class SolverOld : public ObserverSystem {
public:
    explicit SolverOld(hv::didod_sdk::Node pass);
    virtual ~SolverOld();

    // ---- Subclass operations --------------------------------------------------------------
    // True when the base resumes from and saves render-image files through qsiOld.
    virtual bool usesQsiOld() const = 0;
    // Produces the current picture and hands it to the observers.
    virtual void updateImage(bool final, bool denoise);
    // The same; false, with nothing handed over, when a stop or an abort gave the picture up while
    // it was made (pictureGivenUp).
    bool updatePicture(bool final, bool denoise);
    // Writes the current picture (or the given one) to a picture file.
    virtual bool writeImage(hv::didod_sdk::Node pass, hv::String path, uint64_t depth, hv::String colorSpace,
        const hv::didod_sdk::Image* picture);
    // Consumes a setting that belongs to the subclass; true when consumed.
    virtual bool applyOwnSetting(const SolverSetting& setting) = 0;
    virtual void prepareSampling() { }
    // The bytes the per-pixel buffers of a render of that size take (render image, sampler, guides),
    // and those of the render the solver holds now; the start checks the first against the machine.
    virtual uint64_t renderBytes(uint2) const { return 0; }
    virtual uint64_t heldRenderBytes() const { return 0; }
    virtual void createThreads(uint32_t count) = 0;
    // Begins rendering; must call notifyStart.
    virtual void launch() = 0;
    virtual void renderThreadBody(void* threadState) = 0;
    // Suffix of developer output names.
    virtual hv::String outputSuffix(bool denoised);

    // The dynamic kind, set by the subclass's constructor.
    enum class Kind : uint8_t { Other, Ziziro, Tiki };
    bool isZiziro() const { return kind == Kind::Ziziro; }
    bool isTiki() const { return kind == Kind::Tiki; }

    // ---- Lifecycle ------------------------------------------------------------------------
    void init(Scene* scene);
    void start(Scene* scene, uint64_t sceneHash);

    // ---- Requests and notifications -------------------------------------------------------
    hv::String passName() const;
    void pauseRequest();
    void stopRequest();
    void abortRequest();
    void notifyStart();
    // The observers hear of the end unless the render is interactive; then sets `finished`
    // under imageMutex and serves, on this thread, the picture and write requests still pending
    // (later ones are served by their callers at once).
    void notifyEnd();
    // The end of a render whose preparation failed: `failed`, then `finished` (pending requests
    // served as by notifyEnd); no observer call.
    void notifyFailed() noexcept;
    // Reports why the render fails to the observers; to the log when that report cannot be made.
    void reportFailure(const char* why) noexcept;
    // Waits until the render has finished (notifyEnd or notifyFailed) or the time has passed;
    // true when finished. `finished` is published with release order, after `failed`.
    bool waitFinished(std::chrono::microseconds timeout);
    // ---- Render control (control55) -------------------------------------------------------
    // Called at every end besides the wake of waitFinished, under the end lock (so a listener
    // cleared here is never called afterwards); null clears it. The render queue's worker waits
    // on it.
    void setEndListener(std::function<void()> listener);
    // ---- end render control ---------------------------------------------------------------
    void reportStatus(hv::String text);
    void reportError(hv::String text);
    // The status line naming what ended the render; `limit` is the samples per pixel of Samples and Level and the
    // noise target of Noise. Nothing for None.
    void reportEnd(EndCondition ended, uint64_t limit);
    void showZiziroProgress(float progress, uint32_t benchmark, int32_t targetNoise);
    void showProgress();
    void notifyProgressQsi(float progress, uint32_t index, uint32_t count);

    // ---- Settings and the save schedule ---------------------------------------------------
    void applySetting(const SolverSetting& setting);
    bool hasQualityTarget() const { return settings.endingMode == kEndQuality; }
    bool hasLevelTarget() const
    {
        return settings.endingMode == kEndLevel || settings.endingMode == kEndFirst;
    }
    bool hasTimeLimit() const { return settings.endingMode == kEndTime || settings.endingMode == kEndFirst; }
    int saveImageIntervalSeconds() const;
    int saveImageSamples() const;
    int saveQsiSamples() const;
    bool newLevelReached() const;
    bool shouldSaveImage(bool atEnd, bool byTime) const;
    bool shouldSaveQsi(bool atEnd) const;

    // ---- Output paths and picture saving --------------------------------------------------
    void computeDenoisedOutputPath();
    void computeDevOutputPath(
        hv::String& imagePath, hv::String& qsiPathOut, hv::String subDir, hv::String suffix, bool withSuffix);
    bool saveImage(
        bool withSuffix, const hv::didod_sdk::Image* picture, hv::String subDir, hv::String suffix);
    // Writes the picture to `denoisedOutputPath` (the denoised companion of the main picture); false
    // without writing when saving is off or that path is empty or the main picture's own.
    bool saveDenoisedImage(const hv::didod_sdk::Image* picture);
    // The pass's picture to path at the pass's depth and colour space (8 bits, "sRGB" without one).
    bool writePassPicture(const hv::String& path, const hv::didod_sdk::Image* picture);

    // ---- Render-image resume and hand-over ------------------------------------------------
    // Takes the pass's render image for this render (qsiLock) when the render saves it
    // (savesRenderImage), then resumes from the better of its two files that loads, else from the
    // other.
    void resume(uint64_t hash);
    // Hands the render's temporary file to the final name, never over a file there, and lets
    // go of the render image.
    void promoteTempQsi();
    // Makes qsiPath free for a save: a non-empty file there that is not the render's own (resumed
    // from or written by it) is moved to the first free "<qsiPath>.bak-N" and the log says where,
    // an empty one removed. False, with the reason logged, when it cannot be moved. Virtual so that
    // tests can put a file at the name between it and the save.
    virtual bool makeRoomForQsi();
    bool sizeQsiOld(bool all);

    // ---- Pictures, requests and picking ---------------------------------------------------
    bool generateImage(bool final, bool denoise);
    bool denoiseWanted(bool final) const;
    double denoiserTextureStrength() const;
    hv::String outputColorSpace() const;
    // Hands the current picture to the observers and serves a pending write request.
    void notifyImage();
    // The same with a picture of the caller's (the raster preview's frame), valid during the call.
    void notifyImage(const hv::didod_sdk::Image& picture);
    virtual hv::didod_sdk::Image generateSdkImage();
    void requestImage();
    void queueWriteImage(hv::didod_sdk::Node node, hv::String path, uint64_t depth, hv::String colorSpace);
    // A pending write request, taken (and cleared) under imageMutex; false when none waits.
    struct WriteRequest {
        hv::didod_sdk::Node node;
        hv::String path;
        uint64_t depth = 0;
        hv::String colorSpace;
    };
    bool takeWriteRequest(WriteRequest& out);
    // Writes the picture of the request once the render has finished; false, the file left as it is
    // and the reason logged, when the render ended before its first sample (`rendered` unset).
    bool writeFinishedImage(const WriteRequest& request);
    // Clears a pending picture request; true when one was pending.
    bool takeImageRequest();
    // The picture handed to observers: camera resolution, the render region (empty for the
    // whole image) and the pixels of qsiOld; invalid without them.
    hv::didod_sdk::Image currentImage() const;
    // A pixel is x in the low 32 bits, y in the high 32 bits. `picked` is the render scene the
    // ray was traced in (read once, under imageMutex: a run's start sets it).
    bool pickHit(RayHit& hit, uint64_t pixel, Scene*& picked) const;
    float pickCameraDistance(uint64_t pixel) const;
    Instance* pickInstance(uint64_t pixel) const;
    Material* pickMaterial(uint64_t pixel) const;
    void pickInstanceAndMaterial(Instance*& instance, Material*& material, uint64_t pixel) const;

    // ---- Light choice of the legacy solver ------------------------------------------------
    // One light of the render scene chosen uniformly; its shape draws the vertex's sample and
    // the vertex's weight is divided by the number of lights. Null when none can be drawn.
    const EmitterRecord* sampleLightUniform(LightVertex& vertex, double u0, double u1, double u2) const;
    // With at most 64 lights, a uniform choice among those of the mask that can light the
    // vertex (the weight divided by their number); with more, the uniform choice.
    bool sampleLight(LightVertex& vertex, const LightPathState& state, uint64_t lightMask, double u0,
        double u1, double u2, double sceneValue) const;

    // The developer switches this solver reads (the process's unless a test replaces them).
    DevSwitches* dev;

    // ---- Members --------------------------------------------------------------------------
    uint32_t publishedLevel = 0;
    RelaxedFlag interactive;
    RelaxedFlag savingEnabled {true};
    mutable std::recursive_mutex imageMutex;
    hv::didod_sdk::Node writeRequestNode;
    hv::String writeRequestPath;
    uint64_t writeRequestDepth = 0;
    hv::String writeRequestColorSpace;
    hv::String outputPath;
    hv::String denoisedOutputPath;
    bool isBeautyPass = false;
    hv::String qsiPath;
    // True when the file at qsiPath is the render's own: the one it resumed from, or one it wrote.
    RelaxedFlag qsiPathOwn;
    // Set by resume when the render saves its render image: it then holds it from resume to the
    // hand-over (qsiLock; a second render that saves the same render image is refused) and hands its
    // temporary file over at the end. A render that saves none takes no lock, and leaves the file it
    // resumed from where it is.
    RelaxedFlag savesRenderImage;
    hv::fs::FileLock qsiLock;
    // Why the render may not start (the render image is in use), or empty.
    hv::String qsiRefusal;
    // Why the render may not start for lack of memory (renderMemoryShortage), or empty; set by start
    // before any of the render's buffers are made, which a refused start leaves unmade.
    hv::String memoryError;
    hv::didod_sdk::Scene scene;
    hv::didod_sdk::Node passNode;
    uint32_t threadCount = 1;
    std::thread solverThread;
    // The older render image, made by the subclass that uses one; null otherwise.
    std::unique_ptr<SolverImage> qsiOld;
    uint32_t passesAtStart = 0;
    Scene* renderScene = nullptr;
    Camera* camera = nullptr;
    float invWidth = 0.0f;
    float invHeight = 0.0f;
    uint64_t totalSamples = 0;
    uint64_t totalSamplesAtStart = 0;
    uint32_t passes = 0;
    uint64_t resumedSeconds = 0;
    uint64_t ownResumedSeconds = 0;
    uint32_t nextImageSaveSamples = 0;
    uint32_t nextQsiSaveSamples = 0xFFFFFFFFu;
    Stopwatch imageSaveTimer;
    Stopwatch qsiSaveTimer;
    Stopwatch startTimer;
    Stopwatch renderTimer;
    RelaxedFlag pauseRequested;
    RelaxedFlag stopRequested;
    RelaxedFlag abortRequested;
    // When stopRequest first asked for the stop (nowNanoseconds's clock); 0 before, and for the stops
    // the render sets itself.
    std::atomic<int64_t> stopRequestNs {0};
    // True when that stop came once the running render timer had reached the time limit: the limit,
    // not the stop, ends the render (its last iteration or cycle then ends where the stop cut it).
    // Read by the thread that owns the render timer.
    bool stopCameAfterTimeLimit() const;
    // Set by the control loop once the render has ended, before its last pictures; cleared by init.
    RelaxedFlag endReached;
    // Whether a picture being made is given up: at an abort, and at a stop while the render runs
    // (the pictures of its end, a stop's included, and those after it are made whole).
    bool pictureGivenUp() const { return abortRequested || (stopRequested && !endReached); }
    RelaxedFlag failed;
    // Set by the render when it ends with samples to save (taken or resumed); a render stopped
    // before its first sample leaves it false.
    RelaxedFlag rendered;
    bool keepFullQsi = true;
    uint64_t sceneHash = 0;
    uint64_t hostSeed = 0;
    // Test hook: when set, a production start takes this host seed instead of the clock's.
    std::optional<uint64_t> fixedHostSeed;
    RelaxedFlag resumed;
    RelaxedFlag finished;
    RelaxedFlag imageRequested;
    RelaxedFlag writeRequestPending;
    // ---- Render control (control54) -------------------------------------------------------
    // The render front object's display-transform switch, mirrored into every solver.
    RelaxedFlag displayTransform;
    // ---- end render control ---------------------------------------------------------------
    SolverSettings settings;
    // Filled and used by the legacy solver; freed with the solver.
    Vector<float> sampleTable;

protected:
    Kind kind = Kind::Other;
    // Camera resolution and render region of the current render; zero without a camera.
    uint2 cameraResolution() const;
    uint4 cameraRegion() const;
    // The samples per pixel that a count of samples gives the pixels of the render region; 0
    // without a region.
    double samplesPerPixel(uint64_t samples) const;

private:
    // Sets `finished` and wakes waitFinished.
    void markFinished();
    // Under imageMutex: markFinished, then the requests still pending.
    void finishAndServe();
    std::mutex endMutex;
    std::condition_variable endSignal;
    std::function<void()> endListener; // guarded by endMutex
    // The counter step of start (developer mode, production renders only).
    void advanceRenderId();
};

} // namespace hv::didod
