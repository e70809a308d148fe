#pragma once
// The object behind every engine handle: a scene observer of the current SDK scene and a
// renderer observer of the render front object it owns. It keeps what the caller's thread, the
// scene's notifications, the renderer's notifications and its four timer threads share: the
// observer list, the posted images, the recorded scene changes, the watched files and the
// state flags.
//
// Lock order: engineMutex, updateMutex, fileMutex; observerMutex only while the observer list
// is copied or changed, never while an observer runs.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "didod/core/observer/DidodObserver.h"
#include "didod/core/control/EngineEditHelpers.h"
#include "didod/core/control/RenderTablePrefetch.h"
#include "didod/core/control/EngineTimer.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/image/Image.h"
#include "didod_sdk/scene/SceneObserver.h"
#include "hv_core/base/RefCounted.h"
#include "hv_core/ds/HashMap.h"
#include "hv_core/ds/Vector.h"
#include "hv_core/fs/Path.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"

namespace hv::didod {
class Didod;
class Scene;
class SpacePartition;
} // namespace hv::didod

namespace hv::didod_sdk {

class EngineObserver;

namespace impl {

// The scene's attribute paths and two node lists built from them (the input-change
// classification builds it; empty paths mean it must be rebuilt).
struct PathIndex {
    hv::didod_sdk::PathVector paths;
    hv::didod_sdk::NodeVector scatterDependencies;
    hv::didod_sdk::NodeVector surfaceDependencies;
};

// What a recorded scene change was (the values are stored in ChangeRecord::kind).
enum ChangeKind : int32_t {
    NodeAdded = 1,
    NodeRemoved = 2,
    InputAdded = 4,
    InputRemoved = 5,
    InputChanged = 6,
    InputConnected = 7,
};

// The core scene's well-known nodes and the inputs the edit classification compares with,
// looked up once for a run of edits and again after an edit that may change which node is which.
struct WellKnownNodes {
    bool known = false;
    // The environment is an image dome: the solar context lies at the end of a chain of domes that
    // an edit of any dome may change, so nothing is kept.
    bool chained = false;
    hv::didod_sdk::Scene scene {nullptr}; // looked up in
    unsigned long made = 0;               // the engine's count of core nodes made when looked up
    hv::didod_sdk::Node global, state, settings, camera, world, environment, groundPlane, sun, solarContext;
    hv::didod_sdk::Node sensor, lens, region;                         // the camera's
    hv::didod_sdk::Node direction, dateTime, location;                // the solar context's
    hv::didod_sdk::Input liveLights, cameraChoice, environmentChoice; // the settings'
    // Looks the nodes up when they are not known for this scene, or nodes were made in it since
    // (made: Engine::coreNodesMade).
    const WellKnownNodes& of(const hv::didod_sdk::Scene& core, unsigned long made);
    // True when an edit of the node may change which node is well known.
    bool holds(const hv::didod_sdk::Node& node) const;
    void forget() { known = false; }
};

// The core scene's meshes with a connected displacement or a grass node: found on first need,
// again after a merge that may change one (forget) or make nodes, and kept from one apply run to
// the next while the scene's nodes stay the same (its node names' stamp, read when checkStamp).
struct DeformedMeshes {
    const hv::didod_sdk::NodeVector& of(
        const hv::didod_sdk::Scene& core, unsigned long made, bool checkStamp);
    void forget() { known = false; }

private:
    bool known = false;
    unsigned long stamp = 0;
    unsigned long made = 0;
    hv::didod_sdk::NodeVector meshes;
};

// The rule chain's outcomes for edits of nodes that it tests by nothing but their kinds and the
// input's and its parent's names (no identity test holds): the flags after, for the flags before.
struct RuleMemo {
    struct Entry {
        uint32_t kinds = 0;
        hv::String name, parent;
        hv::didod::UpdateFlags before, after;
    };
    // The flags after, or null when the edit is not known.
    const hv::didod::UpdateFlags* find(uint32_t kinds, const hv::String& name, const hv::String& parent,
        const hv::didod::UpdateFlags& before) const;
    void add(uint32_t kinds, const hv::String& name, const hv::String& parent,
        const hv::didod::UpdateFlags& before, const hv::didod::UpdateFlags& after);
    std::vector<Entry> entries;
};

// Copies of the path index's two node lists, taken with the records by the apply step, and what
// one apply run learns of the core scene: its well-known nodes (found on first need and again
// after an edit that can change them), its deformed meshes (the engine's list, or one of their
// own when `kept` is empty; the scene's stamp is read once a run) and the rule chain's outcomes.
struct DependencyLists {
    hv::didod_sdk::NodeVector scatter;
    hv::didod_sdk::NodeVector surface;
    mutable WellKnownNodes wellKnown;
    edits::NodeKinds kinds;
    mutable RuleMemo rules;
    DeformedMeshes* kept = nullptr;
    mutable DeformedMeshes own;
    mutable bool stampRead = false;
    DeformedMeshes& deformed() const { return kept ? *kept : own; }
    const hv::didod_sdk::NodeVector& deformedOf(const hv::didod_sdk::Scene& core, unsigned long made) const
    {
        const bool check = !stampRead;
        stampRead = true;
        return deformed().of(core, made, check);
    }
};

// What an input edit leads to (the input-change classification).
enum class EditOutcome { Ignored, MirrorOnly, ImageRefresh, SceneEdit };

// One scene change recorded for the apply step, with what the merge needs of the input, read
// on the thread that records it.
struct ChangeRecord {
    ChangeRecord() = default;
    ChangeRecord(int32_t kind, hv::didod_sdk::Node node, hv::didod_sdk::Input input)
        : kind(kind), node(node), input(input), captured(input)
    { }
    int32_t kind = 0;
    hv::didod_sdk::Node node;   // for an input event, the input's node
    hv::didod_sdk::Input input; // empty for node events
    edits::CapturedInput captured;
};

// The latest picture a pass posted: 8-bit RGBA and float RGB pixels and the region.
struct PostedPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<hv::math::Rgba8> rgba8;
    std::vector<hv::math::Rgbf> rgbf;
};
struct PostedImage {
    std::shared_ptr<PostedPixels> pixels;
    hv::didod_sdk::Region region;
};
struct ImageSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

class Engine : public hv::RefCounted, public hv::didod_sdk::SceneObserver, public hv::didod::DidodObserver {
public:
    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine() override;

    // ---- Renderer events (forwarded to the engine observers) -----------------------------
    void onStart(hv::String pass) override;
    void onStatus(hv::String pass, hv::String text) override;
    void onError(hv::String pass, hv::String text) override;
    void onProgress(hv::String pass, hv::didod_sdk::Progress progress) override;
    // Keeps a copy of the picture for the image timer's delivery.
    void onImage(hv::String pass, hv::didod_sdk::Image image) override;
    void onPauseRequest(hv::String pass) override;
    void onStopRequest(hv::String pass) override;
    void onAbortRequest(hv::String pass) override;
    void onEnd(hv::String pass) override;
    void onIdle() override;

    // ---- Scene events --------------------------------------------------------------------
    // Watched-node upkeep and the capture of edits of an interactive render.
    void onNodeAdded(const hv::didod_sdk::Node& node) override;
    void onNodeRemoved(const hv::didod_sdk::Node& node) override;
    void onInputAdded(const hv::didod_sdk::Input& input) override;
    void onInputRemoved(const hv::didod_sdk::Input& input) override;
    void onInputChanged(const hv::didod_sdk::Input& input) override;
    void onInputConnected(const hv::didod_sdk::Input& input) override;
    void onEventGroupBegin() override;
    void onEventGroupEnd() override;
    void onUndoGroupBegin() override { }
    void onUndoGroupEnd() override { }

    // ---- Modes and render-side access (a specialised engine may replace them) ------------
    virtual void enableInteractiveMode();
    virtual void disableInteractiveMode();
    virtual bool interactiveModeEnabled() const;
    virtual void enableDisplayTransform();
    virtual void disableDisplayTransform();
    virtual bool displayTransformEnabled() const;
    virtual hv::didod::Didod* renderFront();
    virtual hv::didod::Scene* renderScene();
    virtual hv::didod::SpacePartition* spacePartition();

    // ---- Observers -----------------------------------------------------------------------
    bool subscribe(EngineObserver* observer);
    bool unsubscribe(EngineObserver* observer);
    bool unsubscribeAll();
    // Calls f on a copy of the observer list, outside observerMutex; nothing while closing.
    template <class F>
    void notifyAll(F&& f)
    {
        if (closing.load()) return;
        const std::vector<EngineObserver*> copy = observerCopy();
        for (EngineObserver* o : copy) f(o);
    }

    // ---- Scene loading and start ---------------------------------------------------------
    bool loadScene(hv::didod_sdk::Scene newScene);
    bool loadScene(hv::String path, hv::didod_sdk::SceneProgress* progress);
    bool start();
    // Waits for the helper releasing the copy the last start unbound: its handle is gone then,
    // and the copy with it unless another handle holds it.
    void awaitCopyRelease();
    // running := false, stop the render front object (waiting), and in interactive mode
    // onStopped with an empty name.
    void stopStep();
    // The facade's stop, abort and pause.
    void stopRender(bool wait, bool abort, bool pause);
    bool resume();
    void resetPendingChanges();
    // The render scene's dirty flags around a preparation: markAllDirty sets every node dirty;
    // clearDirtyFlags clears every node's but the geometry's (geometry keeps its own).
    void markAllDirty();
    void clearDirtyFlags();
    void resetPostedImages();
    // Drops the posted images of passes that left the scene.
    void prunePostedImages(hv::didod_sdk::Scene sceneOfPasses);

    // ---- Interactive edits ---------------------------------------------------------------
    // A render was started, still runs and is interactive: structural edits are recorded.
    bool renderGate() const;
    void appendChange(int32_t kind, const hv::didod_sdk::Node& node, const hv::didod_sdk::Input& input);
    // The outcome of an input edit, from the node, the active nodes and the input's name.
    EditOutcome classifyInputChange(const hv::didod_sdk::Input& input);
    // Whether edits of the node can reach the picture (false for inactive cameras and the like).
    bool affectsRender(const hv::didod_sdk::Node& node) const;
    static hv::didod_sdk::InputVector liveLightGroups(const hv::didod_sdk::Node& node);
    // Rebuilds pathIndex from the engine's scene; pendingMutex held.
    void rebuildPathIndex();
    // The SDK scene bound to the render scene (read under updateMutex).
    hv::didod_sdk::Scene coreScene();

    // Counterparts in the core scene and copies from the user's scene (updateMutex held).
    // coreNodeFor counts the nodes it restores or creates in coreNodesMade.
    hv::didod_sdk::Node coreNodeFor(hv::didod_sdk::Scene core, const hv::didod_sdk::Node& node, bool create);
    hv::didod_sdk::Input coreInputFor(
        hv::didod_sdk::Scene core, const hv::didod_sdk::Input& input, bool create);
    void copyNodeInputs(hv::didod_sdk::Scene core, const hv::didod_sdk::Node& source,
        hv::didod_sdk::Node destination, bool create);
    void copyInput(const hv::didod_sdk::Input& source, hv::didod_sdk::Input destination, bool create);
    // Repeats one recorded change on the core scene and raises the flags it needs.
    void mergeChange(const ChangeRecord& record, const DependencyLists& deps, hv::didod_sdk::Scene core,
        const hv::didod_sdk::NodeVector& camDeps, const hv::didod_sdk::Path& camPath,
        hv::didod::UpdateFlags& flags);
    // Raises the flags of the render-scene parts an edit of node (input) touches.
    void classifyEdit(const DependencyLists& deps, const hv::didod_sdk::Scene& core,
        const hv::didod_sdk::NodeVector& camDeps, const hv::didod_sdk::Path& camPath,
        const hv::didod_sdk::Node& node, const hv::didod_sdk::Input& input,
        const hv::didod_sdk::Node& userNode, hv::didod::UpdateFlags& flags);
    // The same, where the caller knows the node's kinds and the input's node.
    void classifyEdit(const DependencyLists& deps, const hv::didod_sdk::Scene& core,
        const hv::didod_sdk::NodeVector& camDeps, const hv::didod_sdk::Path& camPath,
        const hv::didod_sdk::Node& node, uint32_t kinds, const hv::didod_sdk::Input& input,
        const hv::didod_sdk::Node& inputNode, const hv::didod_sdk::Node& userNode,
        hv::didod::UpdateFlags& flags);
    // The apply timer's step: stop, merge every record, update the render scene once, start.
    void applyChanges();
    // Copies a pass's inputs into the core scene and renders that pass again.
    bool reRender(hv::String pass);

    // ---- Images --------------------------------------------------------------------------
    // The image timer's body: hands every held picture to the observers when any was posted.
    void deliverImages();
    // The refresh timer's body: asks for a fresh picture of the beauty pass while requested.
    void refreshImages();
    // Returns once no refresh runs (its request thread joined).
    void waitForRefreshEnd() const;
    // Held (before engineMutex) by whatever replaces the render side's solvers or rebinds its
    // scene (a start, a load, a re-render): no refresh runs meanwhile, since its request thread
    // reads the solver and the scene of the render that finished. The one in flight is waited
    // for, and the refreshes asked for until then are dropped (the next render makes pictures).
    class RefreshHold {
    public:
        explicit RefreshHold(Engine& engine);
        ~RefreshHold();
        RefreshHold(const RefreshHold&) = delete;
        RefreshHold& operator=(const RefreshHold&) = delete;

    private:
        Engine& m_engine;
    };

    // ---- File watching -------------------------------------------------------------------
    void watchInputPaths(hv::didod_sdk::NodeVector nodes);
    void refreshWatchedFiles();
    void pollWatchedFiles(bool force);
    // Takes the reports of the file; true when one was taken and the file exists now.
    bool takeFileChange(hv::String path);

    // The current scene, for threads that do not hold engineMutex (loads replace it under
    // engineMutex and sceneMutex; holders of engineMutex read `scene` directly).
    hv::didod_sdk::Scene currentScene() const;
    void replaceScene(hv::didod_sdk::Scene next);

    // Wakes the apply and refresh timers (after a store that creates their work).
    void wakeTimers();

    // ---- Members -------------------------------------------------------------------------
    hv::didod_sdk::NodeVector watchedNodes;
    hv::ds::Vector<hv::Path> watchedFiles;
    hv::ds::Vector<hv::Path> changedFiles;
    mutable std::recursive_mutex fileMutex;
    std::atomic<int32_t> fileChangeCount {0};
    std::atomic<int32_t> fileWatcherFlag {0};
    hv::didod_sdk::Scene scene;
    std::unique_ptr<hv::didod::Didod> didod;
    std::vector<EngineObserver*> observers;
    hv::didod_sdk::NodeVector filter;
    PathIndex pathIndex;
    DeformedMeshes deformedMeshes;                // the apply step's, under updateMutex
    std::atomic<unsigned long> coreNodesMade {0}; // nodes coreNodeFor restored or created
    hv::ds::HashMap<hv::String, PostedImage> postedImages;
    hv::ds::HashMap<hv::String, ImageSize> postedSizes;
    hv::StringVector unheldPasses; // passes whose picture the observers were not given, warned of once
    std::vector<ChangeRecord> changes;
    std::unique_ptr<Timer> applyTimer, imageTimer, refreshTimer, fileTimer;
    RenderTablePrefetch tablePrefetch; // started by the first scene file loaded
    std::atomic<bool> applying {false};
    std::atomic<bool> refreshing {false};
    std::atomic<bool> closing {false};
    std::atomic<bool> running {false};
    std::atomic<bool> paused {false};
    std::atomic<bool> applyState {false};
    std::atomic<bool> restartPending {false};
    std::atomic<int64_t> eventGroupDepth {0};
    std::atomic<int64_t> postedImageCount {0};
    std::atomic<int64_t> refreshRequests {0};
    std::atomic<int32_t> refreshHolds {0}; // RefreshHold objects alive
    std::atomic<int64_t> pendingEdits {0};
    // The edits of `pendingEdits` that a running apply step has taken (under pendingMutex): a
    // start's reset leaves them counted, since that step subtracts them when it ends.
    int64_t editsInApply = 0;
    mutable std::mutex observerMutex;
    mutable std::recursive_mutex imageMutex;
    mutable std::mutex pendingMutex;
    mutable std::mutex updateMutex;
    mutable std::recursive_mutex engineMutex;
    mutable std::mutex filterMutex;
    mutable std::mutex sceneMutex; // the `scene` handle itself

private:
    std::vector<EngineObserver*> observerCopy() const;
    bool startRenderer(uint64_t sceneHash);
    // The steps of start; refuseStart ends a start that cannot render: not running, nothing rendered,
    // failed where memory or threads ran out, the observers told it stopped.
    bool startRender();
    // failed: memory or threads ran out; so did a start during which a memory shortage was said.
    void refuseStart(bool failed) noexcept;
    uint64_t shortagesAtStart = 0;
    // Releases the render side's previous scene copy on a helper thread while the start goes
    // on (previous is emptied); the helper is joined before the next copy is made (the two
    // never free and allocate at once) and at teardown.
    void releaseCopyAside(hv::didod_sdk::Scene& previous);
    void joinCopyRelease();
    std::thread copyRelease;
    // The apply timer's body; the apply step itself belongs to the interactive-edits step.
    Timer::Next applyTick();
    bool refreshReady() const;
    // Stores a flag byte with a full fence, then wakes the timers.
    void storeFlag(std::atomic<bool>& flag, bool value);
    // The four toggles' shared sequence around the render front object's own toggle.
    template <class Toggle>
    void toggleMode(Toggle&& toggle);
    void reportChangedFile(const hv::Path& fresh);
};

} // namespace impl
} // namespace hv::didod_sdk
