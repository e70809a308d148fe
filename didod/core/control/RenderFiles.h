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
    // True for the files whose names start with the path (a save's temporaries): each is one the
    // render may write or remove, and none may be a file the scene reads. Not a file to save.
    bool namesStart = false;
    // The picture kind as the scene gives it (a pass's picture only; "xyz" where its name ends in
    // an outputExt written without its dot); empty: the path's own extension.
    hv::String kind = hv::String();
};

// A picture of a referenced file that a render reads before it starts (readPictureFirst): the
// node that reads it and whether it is read for a light.
struct FirstPicture {
    hv::String path;
    hv::String reader;
    bool light = false;
};

// Every file a render of the scene reads by the names its nodes give (hv::didod_sdk::
// forEachFileRead: textures, texture sets with their overrides, dome pictures, light profiles,
// spectral and colour data, referenced files...) that exists, and the same of each file it
// references (read as a reference node reads it, nested references too, each file once; their
// uses end "in <file>"). A referenced file is read once while it is unchanged, and only what it
// reads is kept of it; a file that cannot be read is left out (the render says why).
// The list is kept for the scene state it was made from (the scene and its change stamp): asked
// again for that state it is not made again, so that the checks before a render and the engine's
// start walk the files once.
std::vector<ReadFile> filesTheSceneReads(const hv::didod_sdk::Scene& scene);
// The same for the engine's start: the kept list when no start has taken it yet (the checks just
// before this start made it), else the files walked again. It stays kept for this start's solvers
// (the record of their render images) once keepFilesReadThroughPreparation has seen the start's
// preparation of the scene; a solver started otherwise walks the files when it asks.
std::vector<ReadFile> filesTheStartReads(const hv::didod_sdk::Scene& scene);
// After a start's preparation of the scene, whose change stamp was `unprepared` before it: the list
// that start took for that state serves its solvers; a list an earlier start took is dropped.
void keepFilesReadThroughPreparation(const hv::didod_sdk::Scene& scene, unsigned long unprepared);

// The pictures of the scene's referenced files (as filesTheSceneReads reads them) that a render
// reads before it starts.
std::vector<FirstPicture> firstPicturesOfReferences(const hv::didod_sdk::Scene& scene);

// Every file the pass's render may write: its picture; for a beauty pass that denoises, the
// denoised picture; for a beauty pass of the legacy solver, the unprocessed picture
// "<picture>_nopost" it writes whenever it post-processes the picture (denoising, bloom,
// diffraction) — none of these when its pictures are not saved (passSavesPictures of the beauty
// pass); with renderImages its render image (passWritesRenderImage), the render image's
// temporary and its lock. Each with the temporaries of its saves (namesStart), which a save also
// removes when the process that left them is gone.
std::vector<WrittenFile> filesThePassWrites(
    const hv::didod_sdk::Scene& scene, const hv::didod_sdk::Node& pass, bool renderImages);
// The files with the temporaries of their saves added (namesStart).
std::vector<WrittenFile> withSaveTemporaries(std::vector<WrittenFile> written);
// The same for every pass of the scene.
std::vector<WrittenFile> filesTheRenderWrites(const hv::didod_sdk::Scene& scene, bool renderImages);

// "<what> <path> would replace <file>, which the scene reads (<use>)" for the first file written
// that is one of the files read as the drive sees it (hv::fs::sameFileOnDrive); empty when none is.
hv::String whyReplacesRead(const std::vector<ReadFile>& read, const std::vector<WrittenFile>& written);

} // namespace hv::didod
