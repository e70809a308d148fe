// Capture of structural scene edits during an interactive render (nodes added and removed,
// inputs added, removed and connected), the watched-node upkeep that goes with node edits, and
// the path index that tells the apply step which nodes scatter nodes depend on.
#include <algorithm>
#include <cstring>

#include "didod/core/control/Didod.h"
#include "didod/core/control/EngineEditHelpers.h"
#include "didod/core/control/EngineImpl.h"
#include "didod/core/scene/Scene.h"

namespace hv::didod_sdk::impl {

namespace sdk = hv::didod_sdk;

namespace {

void appendOnce(sdk::NodeVector& list, const sdk::NodeVector& nodes)
{
    for (unsigned long i = 0; i < nodes.size(); ++i)
        if (!list.contains(nodes[i])) list.push_back(nodes[i]);
}

// Elements an address may add to an array beyond its current end.
constexpr unsigned long kMaxGrowth = 1024;

} // namespace

namespace edits {

InputAddress addressOf(const sdk::Input& input)
{
    InputAddress address;
    const sdk::Node node = input.node();
    sdk::Input in = input;
    while (!in.isNullHandle()) {
        const sdk::Input parent = in.parent();
        const bool top = parent.isNullHandle();
        // Its place among its siblings; past the end when it is no longer one of them.
        const unsigned long count = top ? node.inputCount() : parent.inputCount();
        unsigned long index = 0;
        while (index < count && (top ? node.input(index) : parent.input(index)) != in) ++index;
        address.push_back({in.name(), index, !top && parent.isArray(sdk::AttrType::Null)});
        in = parent;
    }
    std::reverse(address.begin(), address.end());
    return address;
}

sdk::Input inputAt(const sdk::Node& node, const InputAddress& address)
{
    if (node.isNullHandle() || address.empty()) return sdk::Input();
    sdk::Input current;
    for (const InputStep& step : address) {
        const bool top = current.isNullHandle();
        const unsigned long count = top ? node.inputCount() : current.inputCount();
        auto child = [&](unsigned long i) { return top ? node.input(i) : current.input(i); };
        if (step.element) {
            if (top || !current.isArray(sdk::AttrType::Null) || step.index >= count + kMaxGrowth)
                return sdk::Input();
            while (current.inputCount() <= step.index)
                if (current.appendElement().isNullHandle()) return sdk::Input();
            current = current.input(step.index);
            continue;
        }
        if (step.index < count) {
            sdk::Input same = child(step.index);
            if (same.name().compareNoCase(step.name) == 0) {
                current = same;
                continue;
            }
        }
        const bool has = top ? node.hasInput(step.name, sdk::AttrType::Null)
                             : current.hasInput(step.name, sdk::AttrType::Null);
        if (!has) return sdk::Input();
        current = top ? node.input(step.name) : current.input(step.name);
    }
    return current;
}

CapturedInput::CapturedInput(const sdk::Input& input)
{
    if (input.isNullHandle()) return;
    name = input.name();
    type = input.type();
    outputDisabled = input.outputDisabled();
    const sdk::Input parent = input.parent();
    if (!parent.isNullHandle()) {
        inArray = parent.isArray(sdk::AttrType::Null);
        inObject = parent.isObject();
        siblings = parent.inputCount();
    }
    address = addressOf(input);
    switch (type) {
#define HV_CAPTURE_PLAIN(A, Name, number, T, ...)                                                            \
    case sdk::AttrType::Name:                                                                                \
        value.emplace<number>(input.as##Name(false, nullptr));                                               \
        break;
        HV_ATTR_PLAIN_ROWS(HV_CAPTURE_PLAIN, _)
#undef HV_CAPTURE_PLAIN
    case sdk::AttrType::String:
        value.emplace<14>(input.asString(false, nullptr));
        break;
    case sdk::AttrType::Node:
        value.emplace<15>(input.asNode(false, nullptr));
        break;
    case sdk::AttrType::Buffer: {
        // The input owns the elements and frees them when set again: they are copied.
        const hv::BufRef b = input.asBuffer(false, nullptr);
        BufferCopy copy;
        copy.type = b.type;
        if (b.ptr != nullptr && b.count != 0) {
            const unsigned long size = hv::typeSize(b.type);
            auto bytes = std::make_shared<std::vector<unsigned char>>(b.count * size);
            for (unsigned long i = 0; i < b.count; ++i) std::memcpy(bytes->data() + i * size, b.at(i), size);
            copy.count = b.count;
            copy.bytes = std::move(bytes);
        }
        value.emplace<16>(std::move(copy));
        break;
    }
    default:
        break;
    }
}

bool CapturedInput::assignTo(sdk::Input target) const
{
    if (target.isNullHandle()) return false;
    switch (value.index()) {
#define HV_ASSIGN_PLAIN(A, Name, number, T, ...)                                                             \
    case number:                                                                                             \
        return target.set##Name(std::get<number>(value));
        HV_ATTR_PLAIN_ROWS(HV_ASSIGN_PLAIN, _)
#undef HV_ASSIGN_PLAIN
    case 14:
        return target.set(std::get<14>(value).c_str());
    case 15:
        return target.setNode(std::get<15>(value));
    case 16: {
        const BufferCopy& b = std::get<16>(value);
        hv::BufRef ref;
        ref.type = b.type;
        if (b.bytes) {
            ref.ptr = const_cast<unsigned char*>(b.bytes->data());
            ref.count = b.count;
        }
        return target.setBuffer(ref);
    }
    default:
        return false;
    }
}

hv::String CapturedInput::text() const { return value.index() == 14 ? std::get<14>(value) : hv::String(); }

sdk::Node CapturedInput::node() const { return value.index() == 15 ? std::get<15>(value) : sdk::Node(); }

} // namespace edits

hv::didod_sdk::Scene Engine::coreScene()
{
    std::lock_guard<std::mutex> lock(updateMutex);
    return renderScene()->sdkScene;
}

bool Engine::renderGate() const
{
    return didod->solverCount() != 0 && running.load() && interactiveModeEnabled();
}

void Engine::appendChange(int32_t kind, const sdk::Node& node, const sdk::Input& input)
{
    ChangeRecord record {kind, node, input};
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        changes.push_back(std::move(record));
    }
    wakeTimers();
}

void Engine::onNodeAdded(const sdk::Node& node)
{
    if (closing.load()) return;
    {
        std::lock_guard<std::recursive_mutex> lock(fileMutex);
        if (node.isTypeOf("inputPath") && !watchedNodes.contains(node)) watchedNodes.push_back(node);
        refreshWatchedFiles();
    }
    if (node.isTypeOf("environment") && renderGate()) appendChange(NodeAdded, node, sdk::Input());
}

void Engine::onNodeRemoved(const sdk::Node& node)
{
    if (closing.load()) return;
    {
        std::lock_guard<std::recursive_mutex> lock(fileMutex);
        watchedNodes.erase(node);
        refreshWatchedFiles();
    }
    if (node.isTypeOf("environment") && renderGate()) appendChange(NodeRemoved, node, sdk::Input());
}

void Engine::onInputAdded(const sdk::Input& input)
{
    if (!closing.load() && renderGate()) appendChange(InputAdded, input.node(), input);
}

void Engine::onInputRemoved(const sdk::Input& input)
{
    if (!closing.load() && renderGate()) appendChange(InputRemoved, input.node(), input);
}

void Engine::onInputConnected(const sdk::Input& input)
{
    if (!closing.load() && renderGate()) appendChange(InputConnected, input.node(), input);
}

void Engine::rebuildPathIndex()
{
    const hv::didod_sdk::Scene user = currentScene();
    pathIndex.paths = user.paths(hv::String(), false);
    // New lists: the copies the apply step took keep their contents.
    sdk::NodeVector scatter, surface;
    const hv::didod_sdk::PathVector& paths = pathIndex.paths;
    for (unsigned long p = 0; p < paths.size(); ++p) {
        const sdk::NodeVector nodes = paths[p].nodes();
        sdk::Node n;
        for (unsigned long i = 0; i < nodes.size() && n.isNullHandle(); ++i)
            if (nodes[i].isTypeOf("scatter")) n = nodes[i];
        if (n.isNullHandle()) continue;
        appendOnce(scatter, n.dependencies(false, false));
        const hv::didod_sdk::InputVector children = n.input(hv::String("children")).inputs();
        for (unsigned long c = 0; c < children.size(); ++c) {
            const sdk::Node child = children[c].asNode(false, nullptr);
            if (!child.isNullHandle()) appendOnce(scatter, child.dependencies(false, false));
        }
        const hv::didod_sdk::InputVector surfaces = n.input(hv::String("surfaces")).inputs();
        for (unsigned long s = 0; s < surfaces.size(); ++s) {
            const sdk::Node m = surfaces[s].asNode(false, nullptr);
            if (m.isNullHandle()) continue;
            for (unsigned long q = 0; q < paths.size(); ++q)
                if (paths[q].contains(m)) appendOnce(surface, paths[q].nodes());
        }
    }
    pathIndex.scatterDependencies = scatter;
    pathIndex.surfaceDependencies = surface;
}

} // namespace hv::didod_sdk::impl
