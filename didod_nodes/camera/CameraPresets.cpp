// The camera's resolution presets: choosing a named preset writes its size into `resolution`,
// editing `resolution` by hand switches `preset` to "custom".
#include "didod_nodes/NodeKind.h"
#include "didod_sdk/api/Handles.h"

using hv::didod_nodes::IInput;
using namespace hv::didod_sdk;

namespace {

struct ResolutionPreset {
    const char* name;
    double width, height;
};

// In the order of the camera definition's enum after "custom"; the first match wins.
constexpr ResolutionPreset kPresets[] = {
    {"240p", 426, 240},
    {"360p", 640, 360},
    {"480p", 854, 480},
    {"540p", 960, 540},
    {"720p", 1280, 720},
    {"1080p", 1920, 1080},
    {"1440p", 2560, 1440},
    {"2160p", 3840, 2160},
    {"4kDCI", 4096, 2160},
    {"8kUHDTV", 7680, 4320},
    {"Res320", 320, 240},
    {"Res640", 640, 480},
    {"Square1k", 1024, 1024},
    {"Square2k", 2048, 2048},
    {"Square3k", 3072, 3072},
    {"Square4k", 4096, 4096},
    {"CCIRQuantelPAL", 720, 576},
    {"CCIRQuantelNTSC", 720, 486},
    {"Full1024", 1024, 768},
    {"Full1280", 1280, 1024},
    {"HD540", 960, 540},
    {"HD720", 1280, 720},
    {"HD1080", 1920, 1080},
    {"NTSC4d", 646, 485},
    {"PAL768", 768, 576},
    {"PAL780", 780, 576},
    {"Targa486", 512, 486},
    {"TargaNTSC", 512, 482},
    {"TargaPAL", 512, 576},
};

// The camera this thread is adjusting now: the change notices its own edits raise do nothing.
thread_local hv::String t_adjusting;

// Marks the camera as adjusted by this thread for the life of the scope, inside one undo group.
class Adjusting {
public:
    explicit Adjusting(const Node& camera) : m_undo(camera.scene(true), hv::String(), hv::String())
    {
        t_adjusting = camera.id();
    }
    ~Adjusting() { t_adjusting = hv::String(); }
    Adjusting(const Adjusting&) = delete;
    Adjusting& operator=(const Adjusting&) = delete;

private:
    Scene::UndoScope m_undo;
};

} // namespace

DIDOD_NODE_EXPORT bool cameraChanged(IInput* changed)
{
    if (!changed) return true;
    const Input edited(changed);
    const Node camera = edited.node();
    if (camera.isNullHandle()) return true;
    const hv::String preset = camera.input(hv::String("preset")).asString(false, nullptr);
    if (preset == "custom") return true;
    const hv::String name = edited.name();
    if (name == "preset") {
        if (t_adjusting == camera.id()) return true;
        Adjusting scope(camera);
        for (const ResolutionPreset& p : kPresets)
            if (preset.compareNoCase(hv::String(p.name)) == 0) {
                camera.input(hv::String("resolution")).set(hv::math::Vec2d {{p.width, p.height}});
                break;
            }
    } else if (name == "resolution") {
        if (t_adjusting == camera.id()) return true;
        Adjusting scope(camera);
        camera.input(hv::String("preset")).set(hv::String("custom"));
    }
    return true;
}
