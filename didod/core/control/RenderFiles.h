#pragma once
// The files a render reads and the files it writes, as the engine's start and save and the command
// line's checks before a render all list them: no file a render writes may be one its scene reads.
#include <vector>

#include "didod/core/qsi/PictureFiles.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

namespace hv::didod {

// A file the render reads and what reads it ("texture of 'tex'", "model").
struct ReadFile {
    hv::String path;
    hv::String use;
};

// A file the render writes, and how the messages name it ("the picture").
struct WrittenFile {
    hv::String path;
    const char* what;
    // False for a companion whose failed save leaves the render whole (the unprocessed picture):
    // the checks before a render do not ask that it can be saved.
    bool needed = true;
    // The picture kind as the scene gives it (a pass's picture only; "xyz" where its name ends in
    // an outputExt written without its dot); empty: the path's own extension.
    hv::String kind = hv::String();
};

// The scenes a reference node of the scene reads, each read as the render reads it (a scene of the
// system's own kinds, or a model file the scene reader imports, its paths resolved from its own
// folder), nested references too, each file once. A file that cannot be read is left out (the
// render says why).
std::vector<hv::didod_sdk::Scene> referencedScenes(const hv::didod_sdk::Scene& scene);

// Every existing file a render of the scene reads through its path nodes (textures, dome pictures,
// light profiles, referenced files...; a texture set with its files), and those of its referenced
// scenes (referencedScenes; their uses end "in <file>").
std::vector<ReadFile> filesTheSceneReads(
    const hv::didod_sdk::Scene& scene, const std::vector<hv::didod_sdk::Scene>& referenced);

// Every file the pass's render may write: its picture; for a beauty pass that denoises, the
// denoised picture; for a beauty pass of the legacy solver, the unprocessed picture
// "<picture>_nopost" it writes whenever it post-processes the picture (denoising, bloom,
// diffraction) — none of these when its pictures are not saved (passSavesPictures of the beauty
// pass); with renderImages its render image (passWritesRenderImage).
std::vector<WrittenFile> filesThePassWrites(
    const hv::didod_sdk::Scene& scene, const hv::didod_sdk::Node& pass, bool renderImages);
// The same for every pass of the scene.
std::vector<WrittenFile> filesTheRenderWrites(const hv::didod_sdk::Scene& scene, bool renderImages);

// "<what> <path> would replace <file>, which the scene reads (<use>)" for the first file written
// that is one of the files read as the drive sees it (hv::fs::sameFileOnDrive); empty when none is.
hv::String whyReplacesRead(const std::vector<ReadFile>& read, const std::vector<WrittenFile>& written);

} // namespace hv::didod
