#pragma once
// What a render image was made from: the record of the files a render reads (QsiSource), made from
// the files as they are now and checked against the files as they were before the render read them,
// and the first difference between two records. A file's record is its
// size and a 128-bit digest of its bytes, not its time: a project copied elsewhere (new times, the names
// in its folder the same) is still continued from.
#include <vector>

#include "didod_sdk/api/QsiHeader.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::interfaces {
class IScene;
}

namespace hv::didod_sdk::impl {

// The folder the scene's recorded names are relative to (its file's, canonical); empty for a scene
// of no file.
hv::String qsiSourceFolder(const interfaces::IScene* scene);
// The path a recorded name stands for in the folder.
hv::String qsiSourcePath(const hv::String& name, const hv::String& folder);
// The record of the files at these canonical paths, each once in the order given; a file that
// cannot be read is left out (the render that reads it says why). Each file's digest is taken from
// one open file, and made once a process while the file stays as it was (its identity, size and
// times), where its drive keeps a change time of its own and the file had not changed for longer
// than a drive's coarsest time step (FAT's 2 s) when the digest was made; otherwise it is made again.
std::vector<QsiSource> qsiSourcesOf(const std::vector<hv::String>& paths, const hv::String& folder);
// Notes the files a render is about to read as they are before it reads them (their identity, size,
// times and digest), in place of those of the start before.
void qsiSourcesBeforeRead(const std::vector<hv::String>& paths);
// The record for the render image of a render that has read the files (qsiSourcesOf): a file noted
// before the read that is another file now, or of other contents, changed while the render read it,
// and is recorded with a digest no contents have (with a warning naming it), so that the render image
// is continued from with neither.
std::vector<QsiSource> qsiSourcesRead(const std::vector<hv::String>& paths, const hv::String& folder);
// The record of the files a render image records, as they are now (a file gone, or no longer
// readable, left out).
std::vector<QsiSource> qsiSourcesNow(const std::vector<QsiSource>& recorded, const hv::String& folder);
// Why a render image made from `made` is not continued from by a render that reads `now` (a file
// changed, gone or new, named by its path in the folder); empty when they agree.
hv::String qsiSourcesChange(
    const std::vector<QsiSource>& made, const std::vector<QsiSource>& now, const hv::String& folder);

} // namespace hv::didod_sdk::impl
