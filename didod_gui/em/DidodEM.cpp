#include "didod_gui/em/DidodEM.h"

#include <imgui.h>

#include "hv_core/log/Log.h"

namespace hv::didod_gui::em {

const char* const testNodeTypes[4] = {"qemChecker", "qemChecker3d", "qoptChecker", "qoptChecker3d"};

DidodEM::DidodEM(const hv::Args* args) : FivePanelApp(args, false)
{
    logSessionInfo();
    hv::didod_sdk::Scene scene = ctx.engine.scene();
    scene.loadDefs("");
    // No node library defines these types: the nodes are made all the same (they stay in the
    // scene), and only a defined type's inputs and outputs are listed (an undefined one has the
    // SDK's own "name" input alone).
    for (const char* type : testNodeTypes) {
        const bool defined = !scene.findDef(type).isNullHandle();
        const hv::didod_sdk::Node node = scene.createNode(type, "", "");
        hv::logInfo("%s", type);
        if (!defined) continue;
        for (const hv::didod_sdk::Input& input : node.inputs())
            hv::logInfo("  input: %s", input.name().c_str());
        for (const hv::didod_sdk::Output& output : node.outputs())
            hv::logInfo("  output: %s", output.name().c_str());
    }
}

// The panels go in reverse order of declaration (histogram first, the console last), then the
// window base with the context.
DidodEM::~DidodEM() = default;

void DidodEM::logSessionInfo() { logStartupReport(true); }

} // namespace hv::didod_gui::em
