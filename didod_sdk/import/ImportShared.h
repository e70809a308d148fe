#pragma once
// What the model and USD importers share: the scene's undo and events off for an import, and
// the defaults an import that creates a scene adds (beauty pass, sky dome, framing camera).
#include <functional>

#include "didod_sdk/api/Handles.h"
#include "hv_core/math/Types.h"

namespace hv::didod_sdk {

// Undo recording and event delivery off for the import, each put back on every way out, and
// only when it was on.
class ImportSwitches {
public:
    explicit ImportSwitches(Scene scene);
    ~ImportSwitches();
    ImportSwitches(const ImportSwitches&) = delete;
    ImportSwitches& operator=(const ImportSwitches&) = delete;

private:
    Scene m_scene;
    bool m_undo;
    bool m_events;
};

// True once a stop was asked for (hv::os::stopAsked), with "The import of '<path>' is stopped." as a
// warning: the importer that asks then makes nothing more and fails, and the scene's read gives the
// scene back what it held.
bool importStopped(const hv::String& path);

// A beauty pass on the settings when the scene has none.
void addImportBeautyPass(Scene scene);
// True when the scene's state holds a light, or an xform whose material is an emitter.
bool importSceneHasLight(Scene scene);
// A sky dome as the environment.
void addImportSkyDome(Scene scene);
// The box of a leaf other than a mesh in its own space (an importer's analytic shapes); false
// when the leaf adds nothing to the framed box.
using ImportShapeBox = std::function<bool(Node leaf, hv::math::Pos3d& lo, hv::math::Pos3d& hi)>;

// The box the default camera frames: the origin and all eight corners of every mesh's box (and
// of every box shapeBox answers) below the world, in world space; a box the render leaves out as
// beyond its range (withinTracedReach) is not framed.
void importFramingBox(Scene scene, const ImportShapeBox& shapeBox, hv::math::Pos3d& lo, hv::math::Pos3d& hi);

// Makes a camera active when the scene has none: the first camera path, else the given camera
// (or a new default camera) under two new transforms in the world, framed on importFramingBox.
void addImportDefaultCamera(Scene scene, Node camera, const ImportShapeBox& shapeBox = {});

} // namespace hv::didod_sdk
