#pragma once
// What a render image was made from: the record of the files a render reads (QsiSource), made from
// the files as they are now and checked against the files as they were before the render read them,
// and the first difference between two records. A file's record is its
// size and a 128-bit digest of its bytes, not its time: a project copied elsewhere (new times, the names
// in its folder the same) is still continued from.
#include <memory>
#include <vector>

#include "didod_sdk/api/QsiHeader.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk {
class Scene;
namespace interfaces {
class IScene;
}
} // namespace hv::didod_sdk

namespace hv::didod_sdk::impl {

// The real path of each file a render of the scene reads, each once. The render control, which owns
// that list, sets the one lister at the start of the process (true, for a static initialiser); the
// record of a render image and every answer whether one is continued from ask it.
using SceneReadsLister = std::vector<hv::String> (*)(const hv::didod_sdk::Scene& scene);
bool setSceneReadsLister(SceneReadsLister lister);
// Empty without a lister.
std::vector<hv::String> filesARenderReads(const hv::didod_sdk::Scene& scene);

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
// What a render noted of the files it is about to read, as they were before it read them (their
// identity, size, times and digest). Each render keeps its own (an engine's render scene holds them),
// so that another engine's start between the note and the read leaves them as they are.
struct QsiNotedFiles;
using QsiReadNotes = std::shared_ptr<const QsiNotedFiles>;
QsiReadNotes qsiSourcesBeforeRead(const std::vector<hv::String>& paths);
// The record for the render image of a render that has read the files (qsiSourcesOf): a file noted
// before the read (`before`, null: none noted) that is another file now, or of other contents,
// changed while the render read it, and is recorded with a digest no contents have (with a warning
// naming it), so that the render image is continued from with neither.
std::vector<QsiSource> qsiSourcesRead(
    const std::vector<hv::String>& paths, const hv::String& folder, const QsiReadNotes& before);
// The record of the files a render image records, as they are now (a file gone, or no longer
// readable, left out).
std::vector<QsiSource> qsiSourcesNow(const std::vector<QsiSource>& recorded, const hv::String& folder);
// The record of the files a render of the scene reads, as they are now (filesARenderReads, named from
// qsiSourceFolder): the one answer that a render image's record is held against, wherever the scene
// stands. False, with nothing made, where no lister is set (the SDK without its renderer).
bool qsiSourcesOfScene(const interfaces::IScene* scene, std::vector<QsiSource>& record);
// The record as a scene in the folder `to` names the same files: each name relative to `from` (the
// folder of the scene that made the record) becomes the file's path, named from `to` when inside it.
std::vector<QsiSource> qsiSourcesMoved(
    std::vector<QsiSource> recorded, const hv::String& from, const hv::String& to);
// Why a render image made from `made` is not continued from by a render that reads `now` (a file
// changed, gone or new, named by its path in the folder); empty when they agree.
hv::String qsiSourcesChange(
    const std::vector<QsiSource>& made, const std::vector<QsiSource>& now, const hv::String& folder);

} // namespace hv::didod_sdk::impl
