#pragma once
// The checks before a render starts that keep its saves from harming what it reads or from failing
// only at its end: no file the render writes is a file its scene reads, every output can be made,
// and a picture that a failed output override would replace is kept aside.
#include <vector>

#include "didod/core/control/RenderFiles.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

namespace hv {
class Args;
class Path;
} // namespace hv

namespace hv::didod_cli {

using hv::didod::ReadFile;

// Every existing file the render reads: the files of the scene and of its referenced scenes
// (hv::didod::filesTheSceneReads), the input, the "--import" files and the "-pf" fragment files.
std::vector<ReadFile> filesTheRenderReads(
    const hv::Args& args, const hv::Path& input, const hv::didod_sdk::Scene& scene);

// The error text when a file the render would write (every file each pass writes; with
// renderImages each beauty pass's render image) is one of the files read as the drive sees it
// (links and hard links followed, names compared as the drive compares them); empty when none is.
hv::String whyReplacesRead(
    const std::vector<ReadFile>& read, const hv::didod_sdk::Scene& scene, bool renderImages);

// Why the render could not save what it makes, or empty: the folder of every picture a pass
// writes must exist, each picture be of a kind that is written, and the folder take the save's own
// temporary file beside the picture (made with no other file replaced and removed at once), each
// render image likewise (with renderImages), and an existing render image that a pass does not
// resume from must have a free name to be kept aside under.
hv::String whyUnsaveable(const hv::didod_sdk::Scene& scene, bool renderImages);

// Why no file can be saved at the target, or empty: its name is one the folder takes, a file there
// can be replaced (whyNotReplaceable), the folder is neither immutable nor append-only, and the
// save's own temporary (with the suffix) is made in the folder and removed again, so nothing at the
// target is touched. what names the file in the text
// ("the picture"), folderOf the folder's files ("its pictures").
hv::String whyNoSave(
    const char* what, const hv::String& target, const hv::String& suffix, const char* folderOf);

// Why an existing entry at the target could be neither replaced nor moved aside, or empty: one
// marked immutable or append-only (chattr +i, +a), or another user's, in a folder with the sticky
// bit that is not ours either.
hv::String whyNotReplaceable(const char* what, const hv::String& target);

// The system's reason when the path cannot even be looked at because it is longer than the system
// takes (as a whole or in one of its names); else empty.
hv::String tooLongReason(const hv::String& path);

// After a failed output override the render saves under the scene's own names: each picture a pass
// writes that is already there is moved to the first free "<name>.bak-N" and the console says
// where. False with an error box when one cannot be moved.
bool keepOwnPicturesAside(const hv::didod_sdk::Scene& scene);

// What the checks before each start of the render need: the files the render reads, and whether a
// failed output override leaves the render saving under the scene's own names.
struct SaveGuard {
    std::vector<ReadFile> read;
    bool ownNames = false;
};

// The start of the error text when an output cannot be saved.
extern const char kUnsaveable[];

// The names the render saves under now replace no file it reads (whyReplacesRead), and each of its
// files can be made (whyUnsaveable). False after the error box.
bool namesCanBeSaved(const SaveGuard& guard, const hv::didod_sdk::Scene& scene);

// The checks right before a start, for the names it saves under: namesCanBeSaved, and after a
// failed output override the pictures under the scene's own names are kept aside. False after the
// error box.
bool readyToSave(const SaveGuard& guard, const hv::didod_sdk::Scene& scene);

} // namespace hv::didod_cli
