#include "didod_cli/TurntableFrames.h"
#include "didod_cli/CliMain.h"
#include "didod_cli/Overrides.h"
#include "didod_sdk/api/OutputPlaces.h"
#include "hv_core/cli/Args.h"
#include "hv_core/fs/Path.h"

namespace hv::didod_cli {

namespace sdk = hv::didod_sdk;
namespace place = sdk::output_place;

hv::String turntableFrameName(const hv::String& base, unsigned long frame)
{
    return hv::String::format("%s_%04lu", base.buf(), frame);
}

TurntableFrames::TurntableFrames(const hv::Args& args, const sdk::Scene& scene, const SaveGuard& guard)
    : m_scene(scene), m_guard(guard)
{
    const hv::String given = scene.settings(true).input(place::kName).asString(false, nullptr);
    // After a failed output override the frames take the scene's own name, as a single render does.
    m_base = given.isEmpty() ? scene.outputName(false) : given;
    m_throughOverride = !guard.ownNames
        && ((args.have("outputName") && !args.value("outputName").isEmpty())
            || (!args.oPath().input().isEmpty() && !hv::Path::isDir(args.oPath().normalized(), true))
            || (!scene.settings(false).isNullHandle() && given.isEmpty()));
}

hv::String TurntableFrames::name(unsigned long frame, bool report) const
{
    const hv::String name = turntableFrameName(m_base, frame);
    if (m_throughOverride)
        overrideOutputName(m_scene, name, "-o or -on", report);
    else
        m_scene.settings(true).input(place::kName) = name;
    return name;
}

bool TurntableFrames::allCanBeSaved(unsigned long frames) const
{
    for (unsigned long i = 0; i < frames; ++i) {
        name(i, false);
        if (!namesCanBeSaved(m_guard, m_scene)) return false;
    }
    return true;
}

bool TurntableFrames::ready(unsigned long frame) const
{
    printNoticeBox(hv::String("Rendering turntable frame ") + name(frame, true) + ".");
    return readyToSave(m_guard, m_scene);
}

} // namespace hv::didod_cli
