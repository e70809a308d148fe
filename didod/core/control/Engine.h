#pragma once
// The engine facade: create an engine, subscribe observers, load a scene, start, stop, pause and
// query renders, switch the interactive modes and ask the viewport questions. A handle shares
// the engine it refers to; the engine shuts down (its observers cleared, its timer threads
// joined, the renderer stopped) when its last handle goes. The static operations need no
// engine. The mesh optimisation is also exported under plain names for code without SDK
// headers (the model importers find them with dlSym on the executable).
#include <cstdint>

#include "didod_sdk/api/Handles.h"
#include "hv_core/base/RefCounted.h"
#include "hv_core/ds/ScalarVectors.h"
#include "hv_core/math/Types.h"
#include "hv_core/sys/Version.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk {

class EngineObserver;
class SceneProgress;

class Engine : public hv::RefersTo<hv::IRefCounted> {
public:
    // A new engine with its own empty scene and its four timer threads.
    Engine();
    Engine(const Engine&) = default;
    Engine& operator=(const Engine&) = default;
    ~Engine() override = default;

    // ---- Observers and scene -------------------------------------------------------------
    // False (and no change) for null or an observer already subscribed.
    bool subscribe(EngineObserver* observer);
    // False when the observer was not subscribed.
    bool unsubscribe(EngineObserver* observer);
    // False when there was none.
    bool unsubscribeAll();
    // The engine's current scene; every load replaces it.
    Scene scene();
    // Makes the given scene the engine's scene (the render scene is bound to it at once).
    bool loadScene(Scene scene);
    // Reads a scene file into a new scene that becomes the engine's scene; false when the
    // definitions or the file could not be read. The node type "__cli__shared__scene__" and
    // the global "usdzTempDir" of the outgoing scene are carried over.
    bool loadScene(hv::String path, SceneProgress* progress);
    // Subscribes the engine's scene observer to another scene; scene() is not changed.
    bool subscribeTo(Scene scene);
    bool unsubscribeFrom(Scene scene);

    // ---- Rendering -----------------------------------------------------------------------
    // Prepares and starts a render of the current scene on the calling thread; returns once the
    // render queue runs (observers get onIdle every 10 ms while the top-level structure is
    // built). False when the render cannot start.
    bool start();
    // Stop requests to every solver (and abort requests with abort); with wait, returns when
    // the render queue is idle. Always true.
    bool stop(bool wait, bool abort);
    bool abort(bool wait);
    bool pause(bool wait, bool abort);
    // True when a paused render was resumed (the restart is left to the apply step).
    bool resume();
    // Renders the named pass again.
    bool reRender(hv::String pass);
    bool writeImage(hv::String pass, hv::String outputPath, uint64_t bitDepth, hv::String colorSpace);
    // Input changes of nodes outside a non-empty filter are not captured.
    void setFilter(NodeVector nodes);

    // ---- State ---------------------------------------------------------------------------
    // A render was started and neither stopped, aborted nor replaced by a scene load.
    bool running() const;
    bool paused() const;
    // The render queue's state: Running, Stopping, Aborting, Idle (also never started).
    bool rendering() const;
    bool stopping() const;
    bool aborting() const;
    bool stopped() const;
    // The render queue recorded a failure of the last render.
    bool failed() const;
    // The last render ended with samples to save (taken or resumed); false for one stopped before
    // its first sample.
    bool rendered() const;

    // ---- Modes ---------------------------------------------------------------------------
    void enableInteractiveMode();
    void disableInteractiveMode();
    bool interactiveModeEnabled() const;
    void enableDisplayTransform();
    void disableDisplayTransform();
    bool displayTransformEnabled() const;
    void enableFileWatcher();
    void disableFileWatcher();
    bool fileWatcherEnabled() const;

    // ---- Viewport questions (answered by the beauty pass's solver; misses before a render) --
    // Distance from the camera to the first surface through the pixel; -1 on a miss.
    float pickCameraDistance(int x, int y);
    // The node just above the geometry of the hit instance; null on a miss.
    Node pickInstance(int x, int y);
    // The material hit; null on a miss.
    Node pickMaterial(int x, int y);
    // The hit instance (or its outermost reference), its material and id; the instance id (or
    // the shortened path's hash); 0 on a miss, with both nodes null and id unchanged.
    uint64_t pickInstanceAndMaterial(Node& instance, Node& material, hv::String& id, int x, int y);
    // The camera ray through the pixel centre; false (outputs unchanged) when there is none.
    bool generateRay(hv::math::Vec3f& origin, hv::math::Vec3f& direction, int x, int y);
    // Parameter t of the point pivot + t axis nearest to the camera ray through the pixel; 0
    // for no ray, a parallel axis or a nearest point behind the camera.
    float projectNearestRayPointToPivotAxis(hv::math::Vec3f pivot, hv::math::Vec3f axis, int x, int y);
    // World bounds of the render scene (no ids) or of the instances found (an empty box, min
    // above max, when none is found).
    void instancesBoundingBoxes(hv::math::Vec3f& min, hv::math::Vec3f& max, hv::ds::UInt64Vector ids);
    // Has no effect.
    void translate(hv::math::Vec3f offset, float amount, hv::ds::UInt64Vector ids);

    // ---- Static operations ---------------------------------------------------------------
    // The mesh problems of the node as text; empty for a sound mesh.
    static hv::String checkMesh(Node node);
    // The non-empty problem texts of the nodes, in order.
    static hv::StringVector checkMeshes(NodeVector nodes);
    // Optimises one mesh node; false when it is a mesh that fails validation.
    static bool optimizeMesh(Node node);
    // Optimises every mesh node on worker threads; false when any mesh fails validation.
    static bool optimizeMeshes(NodeVector nodes);
    // 26.4.0.0.
    static hv::Version version();
    // Seconds since 1970-01-01 00:00 UTC, fixed when the program was configured.
    static uint64_t buildDate();
    // The notices of the open-source libraries the program links; empty when unavailable.
    static hv::String thirdPartyLicenseInfo();
};

} // namespace hv::didod_sdk

namespace hv {
// The renderer's version (the SDK's).
Version didodVersion();
} // namespace hv

extern "C" {
// Seconds since 1970-01-01 00:00 UTC of the build.
uint64_t didodBuildDate();
// node: the object a Node handle refers to, may be null (true).
bool EngineOptimizeMesh(hv::didod_sdk::interfaces::INode* node);
// nodes: count node objects (null ones are skipped); a count of 0 or below gives true.
bool EngineOptimizeMeshes(hv::didod_sdk::interfaces::INode** nodes, int count);
}
