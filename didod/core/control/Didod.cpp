#include "didod/core/control/Didod.h"

#include <algorithm>
#include <initializer_list>
#include <time.h>

#include "didod/core/observer/DidodObserver.h"
#include "didod/core/observer/Progress.h"
#include "didod/core/pool/ThreadStart.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/SolverOld.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/System.h"

namespace hv::didod {

namespace detail {
bool (*t_buildSceneInstances)(Scene&, UpdateFlags, bool*) = nullptr;
void (*t_startPartitionBuild)(Scene&) = nullptr;
} // namespace detail

namespace {

using hv::String;
using hv::didod_sdk::Node;

// The flags with exactly the named ones raised.
UpdateFlags only(std::initializer_list<bool UpdateFlags::*> raised)
{
    UpdateFlags f;
    for (bool UpdateFlags::*flag : raised) f.*flag = true;
    return f;
}

// Sleeps the whole duration, continuing after an interruption.
void sleepFully(long nanoseconds)
{
    timespec want {0, nanoseconds}, left {};
    while (nanosleep(&want, &left) != 0) want = left;
}

String passNameOf(const SolverOld* solver) { return solver->passName(); }

} // namespace

Didod::Didod() : m_scene(std::make_unique<Scene>()) { hv::os::disableAppNap(); }

Didod::~Didod()
{
    for (const std::unique_ptr<SolverOld>& s : m_solvers) s->stopRequest();
    m_renderQueue.stop(true, false);
    m_solvers.clear();
    m_scene.reset();
    m_observers.clear();
}

SpacePartition* Didod::spacePartition() const { return &m_scene->spacePartition; }

bool Didod::interactiveModeEnabled() const
{
    std::lock_guard<std::mutex> lock(m_modeMutex);
    return m_interactiveMode;
}

void Didod::enableInteractiveMode()
{
    std::lock_guard<std::mutex> lock(m_modeMutex);
    if (m_interactiveMode) return;
    m_interactiveMode = true;
    m_interactiveModeChanged = true;
    m_scene->interactive = true;
}

void Didod::disableInteractiveMode()
{
    std::lock_guard<std::mutex> lock(m_modeMutex);
    if (!m_interactiveMode) return;
    m_interactiveMode = false;
    m_interactiveModeChanged = true;
    m_scene->interactive = false;
}

void Didod::enableDisplayTransform()
{
    m_displayTransform.store(true);
    for (const std::unique_ptr<SolverOld>& s : m_solvers) s->displayTransform = true;
}

void Didod::disableDisplayTransform()
{
    m_displayTransform.store(false);
    for (const std::unique_ptr<SolverOld>& s : m_solvers) s->displayTransform = false;
}

void Didod::setOutputsEnabled(bool enabled)
{
    m_outputsEnabled.store(enabled);
    for (const std::unique_ptr<SolverOld>& s : m_solvers) s->savingEnabled = enabled;
}

bool Didod::start(UpdateFlags flags, uint64_t sceneHash)
{
    // The scene's hold on its colour configuration ends here: a run that starts holds its own.
    struct HoldEnd {
        Scene& scene;
        ~HoldEnd() { scene.colourHold.release(); }
    } holdEnd {*m_scene};
    // Instances: rebuilt unless the flags ask for the transforms alone.
    const bool build = flags != only({&UpdateFlags::xforms});
    bool instancesChanged = false;
    if (build) {
        const bool built = detail::t_buildSceneInstances
            ? detail::t_buildSceneInstances(*m_scene, flags, &instancesChanged)
            : m_scene->buildSceneInstances(flags, &instancesChanged);
        if (!built) {
            if (instancesChanged) m_partitionDirty = true;
            hv::logError("The scene cannot be prepared.");
            return false;
        }
    }

    // Every solver traces the top-level structure: it is built whatever the passes' solvers.
    const bool needPartition = flags.groundPlane || flags.instances || flags.xforms || flags.visibility;
    SpacePartition& partition = m_scene->spacePartition;
    if (needPartition || m_partitionDirty || instancesChanged) {
        logInfoDev("Create space partition.");
        if (detail::t_startPartitionBuild)
            detail::t_startPartitionBuild(*m_scene);
        else
            partition.startBuild(*m_scene);
        if (flags != only({&UpdateFlags::cameraXform, &UpdateFlags::instances}) && !waitForPartition())
            return false;
    }
    // A build that failed (its reason logged) leaves nothing to trace: the next render builds again.
    if (!partition.isBuilding() && !partition.failure.isEmpty()) {
        m_partitionDirty = true;
        return false;
    }

    partition.clipPlanes = &m_scene->clipPlanes;
    Intersector* ground = m_scene->groundSurface();
    Instance* groundInstance = m_scene->groundInstance();
    const bool both = ground && groundInstance;
    partition.groundSurface = both ? ground : nullptr;
    partition.groundInstance = both ? groundInstance : nullptr;
    m_partitionDirty = false;

    applyPriority();
    const std::vector<SolverOld*> list = extraPassSolvers();
    return m_renderQueue.start(beautySolver(), list, m_scene.get(), sceneHash);
}

bool Didod::waitForPartition()
{
    SpacePartition& partition = m_scene->spacePartition;
    float last = -1.0f;
    float threshold = last + 0.005f;
    while (partition.isBuilding()) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
            for (DidodObserver* o : m_observers) o->onIdle();
        }
        sleepFully(10'000'000);
        if (partition.isWaitingToBuild()) {
            postPartitionProgress(0.0);
            return false;
        }
        const float p = partition.progress.load();
        if (p >= threshold) {
            postPartitionProgress(p);
            last = p;
            threshold = last + 0.005f;
        }
    }
    return true;
}

void Didod::postPartitionProgress(double progress)
{
    const hv::didod_sdk::Progress report(String("Space Partition"), progress);
    m_scene->spacePartition.forEachObserver([&](DidodObserver* o) { o->onProgress(String(), report); });
}

void Didod::applyPriority()
{
    std::lock_guard<std::mutex> lock(m_modeMutex);
    if (!hv::os::useHighPriority()) return;
    // The name of the process priority; this platform applies none.
    String name("low");
    const Node settings = m_scene->sdkScene.settings(true);
    if (!settings.isNullHandle() && settings.hasInput(String("priority"), hv::didod_sdk::AttrType::Null))
        name = settings.input(String("priority")).asString(true, nullptr).toLower();
    if (m_interactiveMode) name = String("low");
    (void)name;
}

void Didod::stop(bool wait, bool abort)
{
    for (const std::unique_ptr<SolverOld>& s : m_solvers) {
        if (abort) s->abortRequest();
        s->stopRequest();
    }
    m_renderQueue.stop(wait, abort);
}

void Didod::deleteSolvers()
{
    // Callers stop first; a run still going would otherwise reach deleted solvers.
    if (!m_renderQueue.isIdle()) {
        for (const std::unique_ptr<SolverOld>& s : m_solvers) s->stopRequest();
        m_renderQueue.stop(true, false);
    }
    for (std::unique_ptr<SolverOld>& s : m_solvers) {
        if (!s->finished)
            logWarningDev("Deleting solver '%s' before it has ended.", passNameOf(s.get()).c_str());
        s->promoteTempQsi();
        s.reset();
    }
    m_solvers.clear();
    m_solvers.shrink_to_fit();
}

SolverOld* Didod::findSolver(const String& passName) const
{
    if (passName.isEmpty()) return nullptr;
    for (const std::unique_ptr<SolverOld>& s : m_solvers)
        if (passNameOf(s.get()) == passName) return s.get();
    return nullptr;
}

SolverOld* Didod::findSolver(const Node& pass) const
{
    if (m_solvers.empty()) return nullptr;
    return findSolver(pass.name());
}

SolverOld* Didod::beautySolver() const
{
    if (m_solvers.empty()) return nullptr;
    return findSolver(m_scene->sdkScene.beautyPass().name());
}

std::vector<SolverOld*> Didod::extraPassSolvers() const
{
    std::vector<SolverOld*> out;
    if (m_solvers.empty()) return out;
    const hv::didod_sdk::NodeVector extras = m_scene->sdkScene.extraPasses();
    for (unsigned long i = 0; i < extras.size(); ++i)
        if (SolverOld* s = findSolver(extras[i].name())) out.push_back(s);
    return out;
}

hv::didod_sdk::Image Didod::passImage(const String& passName) const
{
    if (m_renderQueue.isRunning()) return hv::didod_sdk::Image();
    SolverOld* s = findSolver(passName);
    return s ? s->generateSdkImage() : hv::didod_sdk::Image();
}

bool Didod::writeImage(
    const String& passName, const String& outputPath, uint64_t bitDepth, const String& colorSpace)
{
    const Node pass = m_scene->sdkScene.findNode(passName);
    // The picture is converted with the render's colour configuration, which no other render may
    // replace meanwhile.
    hv::didod_sdk::ColorConfigHold hold;
    String refusal;
    if (!hold.take(m_scene->colourConfig, refusal)) {
        hv::logError("%s", refusal.c_str());
        return false;
    }
    return writePassImage(pass, outputPath, bitDepth, colorSpace);
}

void Didod::setFilesRead(std::vector<ReadFile> files)
{
    std::lock_guard<std::mutex> lock(m_filesReadMutex);
    m_filesRead = std::move(files);
}

bool Didod::writePassImage(
    const Node& pass, const String& outputPath, uint64_t bitDepth, const String& colorSpace)
{
    {
        std::lock_guard<std::mutex> lock(m_filesReadMutex);
        const String why = whyReplacesRead(m_filesRead, withSaveTemporaries({{outputPath, "the picture"}}));
        if (!why.isEmpty()) {
            hv::logError("Cannot write the picture: %s.", why.c_str());
            return false;
        }
    }
    // The beauty pass's solver accumulates every pass and writes the one it is given.
    SolverOld* solver = beautySolver();
    if (!solver) {
        hv::logError("Cannot write image for non-existent pass '%s'.", pass.name().c_str());
        return false;
    }
    if (solver->finished) return solver->writeFinishedImage({pass, outputPath, bitDepth, colorSpace});
    solver->queueWriteImage(pass, outputPath, bitDepth, colorSpace);
    return true;
}

std::thread Didod::requestImage(const String& passName)
{
    m_imageRequestDone.store(false);
    std::thread request;
    if (tryStartThread(request, [this, passName] { runForNamedSolvers(passName); })) return request;
    // No thread (or no copy of the name) to be had: the request is done, with nothing asked.
    m_imageRequestDone.store(true);
    hv::os::logOutOfMemory(LogType::Error, "no thread can request an image of pass '%s'", passName.c_str());
    return request;
}

void Didod::runForNamedSolvers(String passName)
{
    // A request that finds no memory asks for nothing more; the next refresh asks again.
    char why[512];
    if (!runCatching(
            [&] {
                if (!passName.isEmpty())
                    for (const std::unique_ptr<SolverOld>& s : m_solvers)
                        if (passNameOf(s.get()) == passName) s->requestImage();
            },
            why, sizeof why))
        logExceptionText(why);
    m_imageRequestDone.store(true);
}

void Didod::subscribe(DidodObserver* observer)
{
    if (!observer) return;
    std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
    for (const std::unique_ptr<SolverOld>& s : m_solvers) s->subscribe(observer);
    m_scene->spacePartition.subscribe(observer);
}

void Didod::unsubscribe(DidodObserver* observer)
{
    if (!observer) return;
    std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
    for (const std::unique_ptr<SolverOld>& s : m_solvers) s->unsubscribe(observer);
    m_scene->spacePartition.unsubscribe(observer);
}

void Didod::unsubscribeAll()
{
    std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
    m_observers.clear();
    m_observers.shrink_to_fit();
    for (const std::unique_ptr<SolverOld>& s : m_solvers) s->clearObservers();
    m_scene->spacePartition.clearObservers();
}

void Didod::notifyEnd(const String& passName)
{
    std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
    for (DidodObserver* o : m_observers) o->onEnd(passName);
}

void Didod::notifyIdle()
{
    std::lock_guard<std::recursive_mutex> lock(m_observerMutex);
    for (DidodObserver* o : m_observers) o->onIdle();
}

} // namespace hv::didod
