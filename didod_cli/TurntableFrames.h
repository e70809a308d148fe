#pragma once
// The frames of a turntable, built-in or of developer mode: their names in the scene and the checks
// of their saves.
#include "didod_cli/OutputGuard.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

namespace hv {
class Args;
}

namespace hv::didod_cli {

// "<base>_<frame in at least four digits>".
hv::String turntableFrameName(const hv::String& base, unsigned long frame);

// Names the frames "<base>_NNNN" after the scene's output name, its own one (Scene::outputName)
// when none is set or after a failed output override; where an output override names the output,
// each name goes through it, so that the passes' own names follow.
class TurntableFrames {
public:
    TurntableFrames(const hv::Args& args, const hv::didod_sdk::Scene& scene, const SaveGuard& guard);

    // Names the frame in the scene and returns the name; report: the console says so.
    hv::String name(unsigned long frame, bool report) const;
    // The names of every one of the frames can be saved (namesCanBeSaved), all checked before the
    // first frame renders. False after the error box.
    bool allCanBeSaved(unsigned long frames) const;
    // Names the frame, says so in a notice box and readies its saves (readyToSave). False after the
    // error box.
    bool ready(unsigned long frame) const;

private:
    hv::didod_sdk::Scene m_scene;
    const SaveGuard& m_guard;
    hv::String m_base;
    bool m_throughOverride = false;
};

} // namespace hv::didod_cli
