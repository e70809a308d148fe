#!/usr/bin/env python3
"""Checks the include structure of the tree.

Rules, each fault printed as "<file>:<line>: [<rule>] <what>":
  layer-order   a layer includes only headers of its own layer and of the layers below it
                (hv_core <- didod_sdk <- didod/core <- didod_nodes <- didod_gui <- didod_cli).
  folder-order  inside hv_core/, didod_sdk/, didod/core/ and didod_gui/ every folder has a rank; a file includes
                headers of its own folder and of folders of a lower rank only. Folders that share a
                rank do not include each other. A folder with no rank is a fault of its own.
  relative      includes are written from the repository root: no "./" or "../", and no bare name
                of a file of the tree (such as a header beside the including file).
  sdk-boundary  the layers above the SDK (didod/, didod_nodes/, didod_gui/, didod_cli/) include SDK
                headers of didod_sdk/api/ and didod_sdk/interfaces/ and of SDK_INNER only. Tests,
                benchmarks and fuzz targets may include SDK internals (they build fixtures with them
                and exercise the SDK's own readers).

Usage: check-includes.py [REPOSITORY_ROOT]   (exit status 1 on any fault)
       check-includes.py --self-test            (the rules against a small tree of known faults)
"""
import os
import re
import sys

# Layers bottom to top: (folder prefix, name).
LAYERS = [
    ("hv_core/", "hv_core"),
    ("didod_sdk/", "didod_sdk"),
    ("didod/core/", "didod/core"),
    ("didod_nodes/", "didod_nodes"),
    ("didod_gui/", "didod_gui"),
    ("didod_cli/", "didod_cli"),
]

# Folder orders, bottom to top. Folders on one line share a rank.
HV_CORE_ORDER = [
    ["base"],  # object model, contracts, embedded data
    ["math"],  # the math element records
    ["ds"],  # typed vectors, views, hash maps, data types
    ["hash"],  # the text hash
    ["random"],  # random-number generators
    ["text"],  # strings, string lists, text buffers
    ["sys"],  # time, versions
    ["log"],  # the log (and the integer parsing that reports through it)
    ["hw"],  # processor features
    ["os"],  # environment, errors, processes, memory, dialogs
    ["fs"],  # files, paths, archives, compressed blobs, buffer text, dynamic libraries
    ["digest"],  # digests of files and texts
    ["icons"],  # the icon table
    ["cli"],  # the command line
]

SDK_ORDER = [
    ["usdstage"],  # the USD stage layer (its own shared library, over the C++ library only)
    ["interfaces"],  # abstract object interfaces, value-type vocabulary, factory declarations
    ["api"],  # the public handles, over the interfaces only
    ["graph"],  # reads and traversal over the interfaces: iterators, paths, transforms, graph tables
    ["util"],  # pure helpers: maths, JSON, camera and sun calculations, projections
    ["pbr"],  # texture sets: matching files to channels, archives, wiring into a material
    ["image"],  # the SVG image object
    ["icons"],  # the SDK icon table
    ["attr"],  # attribute values, attribute information, enum items, language texts
    ["node"],  # the object graph: nodes, inputs, outputs, layouts, library information
    ["scene"],  # the scene container, its events and undo history
    ["codec", "defs"],  # scene file codecs; the node-definition reader and node help
    ["color", "obb"],  # colour configuration; oriented boxes
    ["edit"],  # scene editing: conversions, texture wiring, colour-space refresh
    ["files", "vulkan"],  # scene files by kind and the upgrade; the Vulkan device and helper layer
    ["usd"],  # USD import: the stage library's locator and diagnostics delegate
    ["import"],  # the import dispatch and the model and USD importers
]

CORE_ORDER = [
    ["base"],  # vectors, atomics, clocks, matrices, floating-point control, sorting
    ["simd"],  # vector arithmetic
    ["devlog"],  # developer log, switches, trace and build queries
    ["observer"],  # progress records, the renderer's observer and its fan-out
    ["pool"],  # worker pools
    ["data"],  # compressed tables
    ["numerics"],  # roots, special functions, solvers
    ["color"],  # colour science
    ["spectral"],  # spectra
    ["sampling"],  # distributions, cumulative tables, random managers
    ["noise"],  # noise functions
    ["fft"],  # transforms
    ["image"],  # float images and their processing
    ["texture"],  # texture images, their cache and sampling
    ["imageio"],  # image files and debug pictures
    ["tangentspace"],  # the tangent generator
    ["tonemap"],  # tone mappers and camera responses
    ["camera"],  # cameras, sensor, exposure formulas
    ["raytrace"],  # rays, frames, instances, intersectors, emitter records, context inputs
    ["geometry"],  # geometry searches, strands, planes, the mesh optimiser
    ["shading"],  # shading contexts
    ["scattering"],  # scattering models
    ["materials"],  # materials
    ["lights"],  # emitters and environments
    ["surfaces"],  # surfaces and meshes
    ["scene"],  # the render scene, its space partition and environment gathering
    ["update"],  # the scene update
    ["denoise"],  # the denoiser
    ["lens"],  # lens effects
    ["gpu"],  # the GPU compute layer
    ["qsi"],  # the render image, picture files, production pictures
    ["solvers"],  # the solver base and the solvers
    ["control"],  # render control and the facade
]

GUI_ORDER = [
    ["resources"],  # embedded logos and fonts
    ["theme"],  # style, theme colours, the GUI scale, the fonts
    ["widgets", "dock"],  # panel helpers; the dock tree and dock space
    ["app"],  # the application context, the session report, the GUI's file reads
    ["window"],  # panels, the application window, the frame's panel edits, unsaved changes
    ["loop"],  # the loops' shared state and the OpenGL loop
    ["vulkan"],  # the Vulkan renderer of the draw data and the Vulkan loop
    ["texture"],  # textures of the running back end, the icon cache
    ["panels"],  # console, node editor, node list, hierarchy
    ["run"],  # the back-end choice, close signals
    ["ws"],  # the node-editing application and what the applications share
    ["dr", "em"],  # the image application; the EM application
    ["tools"],  # the logo generator
]

FOLDER_ORDERS = {
    "hv_core/": HV_CORE_ORDER,
    "didod_sdk/": SDK_ORDER,
    "didod/core/": CORE_ORDER,
    "didod_gui/": GUI_ORDER,
}

# The SDK's inner interface: the SDK headers beyond api/ and interfaces/ that the layers above it
# may include. Implementation objects the renderer and the node library take, then services.
SDK_INNER = [
    "didod_sdk/node/Node.h",  # impl::Node
    "didod_sdk/node/NodeScene.h",  # impl::NodeScene, the scene a node reaches
    "didod_sdk/scene/Scene.h",  # impl::Scene (change stamps, copies), safeFileName
    "didod_sdk/scene/SceneObserver.h",  # scene events
    "didod_sdk/graph/Path.h",  # impl::Path (motion steps, copies)
    "didod_sdk/graph/MeshCheck.h",  # mesh validation and point counts
    "didod_sdk/graph/NodeSlots.h",  # the node kinds' input and output slots
    "didod_sdk/graph/TextureSlots.h",  # the texture kinds' slots
    "didod_sdk/graph/Transform.h",  # transform maths of paths
    "didod_sdk/image/Image.h",  # the SDK image the renderer hands out
    "didod_sdk/color/ColorConfig.h",  # colour configuration
    "didod_sdk/color/ColorProcessors.h",  # colour processors
    "didod_sdk/color/OiioAdaptor.h",  # the image library's colour adaptor
    "didod_sdk/util/XformParts.h",  # transform parts and inverses
    "didod_sdk/util/CameraNav.h",  # camera moves
    "didod_sdk/util/SunPosition.h",  # sun position
    "didod_sdk/util/TextureProjection.h",  # texture projections
    "didod_sdk/util/SvgPixels.h",  # SVG pixels (the preview generator)
    "didod_sdk/obb/Obb.h",  # oriented boxes of meshes
    "didod_sdk/node/LibInfo.h",  # library information, licence text
    "didod_sdk/defs/DefReaders.h",  # the definition readers' number rounding
    "didod_sdk/vulkan/VulkanInfo.h",  # the Vulkan device choice
    "didod_sdk/vulkan/VulkanLoader.h",  # the Vulkan loader
    "didod_sdk/vulkan/VkUtilRecords.h",  # the helper library's pipeline records
    "didod_sdk/vulkan/VulkanInstance.h",  # the one Vulkan bring-up: instance and window device
    "didod_sdk/vulkan/VkUtil.h",  # the helper library: swapchains and window set-ups
]
SDK_PUBLIC = ("didod_sdk/api/", "didod_sdk/interfaces/")
ABOVE_SDK = ("didod/", "didod_nodes/", "didod_gui/", "didod_cli/")

# Folders of the tree whose sources are checked; the relative rule covers all of them.
SOURCE_ROOTS = ["hv_core", "didod_sdk", "didod", "didod_nodes", "didod_gui", "didod_cli", "tests", "bench", "fuzz", "tools"]
INCLUDE = re.compile(r'^\s*#\s*include\s+(["<])([^">]+)[">]')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")


def layer_of(path):
    for i, (prefix, _) in enumerate(LAYERS):
        if path.startswith(prefix):
            return i
    return None


def folder_rank(order):
    rank = {}
    for i, folders in enumerate(order):
        for folder in folders:
            rank[folder] = i
    return rank


def sources(root):
    for top in SOURCE_ROOTS:
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def check(root):
    files = list(sources(root))
    names = {os.path.basename(f) for f in files}
    ranks = {lib: folder_rank(order) for lib, order in FOLDER_ORDERS.items()}
    inner = set(SDK_INNER)
    faults = []

    # Every folder of an ordered library has a rank.
    for lib, rank in ranks.items():
        base = os.path.join(root, lib)
        if not os.path.isdir(base):
            continue
        for entry in sorted(os.listdir(base)):
            if os.path.isdir(os.path.join(base, entry)) and entry not in rank and not entry.startswith("."):
                faults.append(f"{lib}{entry}/: [folder-order] folder has no place in the {lib[:-1]} folder order")

    for shown in files:
        own_layer = layer_of(shown)
        own_lib = next((lib for lib in FOLDER_ORDERS if shown.startswith(lib)), None)
        own_folder = shown[len(own_lib) :].split("/")[0] if own_lib else None
        if own_lib and "/" not in shown[len(own_lib) :]:
            own_folder = None  # a file at the library's top (none today)
        with open(os.path.join(root, shown), encoding="utf-8", errors="replace") as f:
            for line_no, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                quoted, target = m.group(1) == '"', m.group(2)
                where = f'{shown}:{line_no}: includes "{target}"'
                segments = target.split("/")
                if "." in segments or ".." in segments:
                    faults.append(f"{where}: [relative] write the path from the repository root")
                    continue
                if quoted and len(segments) == 1 and target in names:
                    faults.append(f"{where}: [relative] a header of the tree, written without its folders")
                    continue
                target_layer = layer_of(target)
                if target_layer is None:
                    continue
                if own_layer is not None and target_layer > own_layer:
                    faults.append(
                        f"{where}: [layer-order] {LAYERS[own_layer][1]} includes a header of "
                        f"{LAYERS[target_layer][1]}, a layer above it"
                    )
                    continue
                if shown.startswith(ABOVE_SDK) and target.startswith("didod_sdk/"):
                    if not target.startswith(SDK_PUBLIC) and target not in inner:
                        faults.append(
                            f"{where}: [sdk-boundary] an SDK internal; include didod_sdk/api/, "
                            f"didod_sdk/interfaces/ or a header of the SDK's inner interface "
                            f"(SDK_INNER in scripts/check-includes.py, docs/architecture.md)"
                        )
                    continue
                if own_lib is None or own_folder is None or not target.startswith(own_lib):
                    continue
                rest = target[len(own_lib) :].split("/")
                if len(rest) < 2:
                    continue
                other, rank = rest[0], ranks[own_lib]
                if other == own_folder or own_folder not in rank:
                    continue
                name = own_lib[:-1]
                if other not in rank:
                    faults.append(f"{where}: [folder-order] a folder outside the {name} folder order")
                elif rank[other] > rank[own_folder]:
                    faults.append(
                        f"{where}: [folder-order] {other}/ sits above {own_folder}/ in the {name} folder order"
                    )
                elif rank[other] == rank[own_folder]:
                    faults.append(f"{where}: [folder-order] {other}/ shares the rank of {own_folder}/ in the {name} folder order")
    return faults


# A tree of one file per fault, and the rule each must break; plus files that break none.
SELF_TEST_TREE = {
    "hv_core/text/Up.cpp": ('#include "hv_core/fs/Path.h"\n', "folder-order"),
    "hv_core/text/Layer.cpp": ('#include "didod_sdk/api/Handles.h"\n', "layer-order"),
    "didod_sdk/graph/Up.cpp": ('#include "didod_sdk/scene/Scene.h"\n', "folder-order"),
    "didod_sdk/codec/Same.cpp": ('#include "didod_sdk/defs/DefReaders.h"\n', "folder-order"),
    "didod/core/base/Up.cpp": ('#include "didod/core/devlog/DevLog.h"\n', "folder-order"),
    "didod/core/scene/Unranked.cpp": ('#include "didod/core/nowhere/X.h"\n', "folder-order"),
    "didod/core/nowhere/X.h": ("", "folder-order"),
    "didod_gui/loop/Up.cpp": ('#include "didod_gui/texture/IconTextures.h"\n', "folder-order"),
    "didod_gui/dr/Same.cpp": ('#include "didod_gui/em/DidodEM.h"\n', "folder-order"),
    "didod_gui/panels/Fine.cpp": ('#include "didod_gui/window/Panel.h"\n#include "didod_gui/texture/GuiTexture.h"\n', None),
    "didod/core/raytrace/Parent.cpp": ('#include "../base/Vector.h"\n', "relative"),
    "tests/didod_core/Beside.cpp": ('#include "Helper.h"\n', "relative"),
    "tests/didod_core/Helper.h": ('#include "./Other.h"\n', "relative"),
    "didod_nodes/Inner.cpp": ('#include "didod_sdk/attr/AttrInfo.h"\n', "sdk-boundary"),
    "didod_nodes/Down.cpp": ('#include "didod_gui/app/AppCtx.h"\n', "layer-order"),
    "didod/core/control/Fine.cpp": (
        '#include "didod/core/scene/Scene.h"\n#include "didod_sdk/api/Handles.h"\n'
        '#include "didod_sdk/node/Node.h"\n#include "hv_core/text/String.h"\n#include <vector>\n'
        '#include "imgui.h"\n',
        None,
    ),
    "tests/didod_core/Internal.cpp": ('#include "didod_sdk/attr/AttrInfo.h"\n', None),
}


def self_test():
    import tempfile

    with tempfile.TemporaryDirectory() as root:
        for path, (text, _) in SELF_TEST_TREE.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        faults = check(root)
    wrong = []
    for path, (_, rule) in SELF_TEST_TREE.items():
        found = [x for x in faults if x.startswith(path + ":") or x.startswith(os.path.dirname(path) + "/:")]
        if rule is None and [x for x in faults if x.startswith(path + ":")]:
            wrong.append(f"{path}: reported, though it breaks no rule")
        elif rule is not None and not any(f"[{rule}]" in x for x in found):
            wrong.append(f"{path}: not reported under [{rule}]")
    for x in faults:
        print("  reported:", x)
    for x in wrong:
        print(x)
    print("self-test " + ("failed" if wrong else "passed"))
    return 1 if wrong else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the include rules (scripts/check-includes.py)")
        return 1
    print("Includes follow the layer and folder orders, the SDK boundary, and are written from the root")
    return 0


if __name__ == "__main__":
    sys.exit(main())
