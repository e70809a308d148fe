#include "didod_sdk/graph/Path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/graph/NodeIterator.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/StringVector.h"

namespace {
std::atomic<int32_t> pathInstances {0};
}

extern "C" long impl_pathInstanceCount() { return pathInstances.load(); }

namespace hv::didod_sdk::impl {

namespace {

double stepTime(IInput* element)
{
    double t = 0.0;
    IInput* time = childNamed(element, "time");
    if (!time || !time->asReal(t, true, nullptr)) return 0.0;
    return t;
}

Mat4d stepMatrix(IInput* element)
{
    Mat4d m = identityMat4();
    IInput* xform = childNamed(element, "xform");
    if (!xform || !xform->asMat4(m, true, nullptr)) return identityMat4();
    return m;
}

// Number of whole 64-byte matrices a buffer holds.
unsigned long instanceCount(const hv::BufRef& buffer)
{
    const hv::DataType t = buffer.type;
    if (t == hv::DataType::Null || hv::typeSize(t) == 0) return 0;
    if (hv::typeSize(t) == 64 && hv::typeElemSize(t) == 4) return buffer.count;
    return buffer.count * hv::typeSize(t) / 64;
}

// The k-th 64-byte block of an instance buffer as a matrix; identity past the whole blocks
// the buffer holds, whatever its element type.
Mat4d instanceMatrix(const hv::BufRef& buffer, unsigned long k)
{
    if (!buffer.ptr || k >= instanceCount(buffer)) return identityMat4();
    float f[16];
    std::memcpy(f, static_cast<const char*>(buffer.ptr) + buffer.offset + k * 64, sizeof f);
    Mat4d m {};
    for (int i = 0; i < 16; ++i) m.m[i] = f[i];
    return m;
}

// Applies one motion-step list at time t to r.
void applySteps(const std::vector<MotionStep>& list, double t, Mat4d& r)
{
    if (list.empty()) return;
    if (list.size() == 1) {
        r = multiply(list[0].matrix, r);
        return;
    }
    const MotionStep* lower = nullptr;
    const MotionStep* upper = nullptr;
    const MotionStep* exact = nullptr;
    for (const MotionStep& step : list) {
        if (lower && upper) break;
        if (step.time < t)
            lower = &step;
        else if (step.time > t)
            upper = &step;
        else {
            exact = &step;
            break;
        }
    }
    double f = 0.0;
    if (exact) {
        lower = upper = exact;
    } else if (lower && upper) {
        f = (t - lower->time) / (upper->time - lower->time);
    } else {
        // Outside the steps: the nearest step's transform holds.
        const MotionStep* nearest = &list[0];
        for (const MotionStep& step : list)
            if (std::fabs(step.time - t) < std::fabs(nearest->time - t)) nearest = &step;
        lower = upper = nearest;
    }
    const TransformParts p = interpolateTransform(removeScale(lower->matrix), removeScale(upper->matrix), f);
    r = multiply(composeTransform(p), r);
}

} // namespace

Path::Path() { pathInstances.fetch_add(1); }

Path::~Path()
{
    m_nodes.clear();
    pathInstances.fetch_sub(1);
}

void Path::append(INode* node)
{
    if (!node) return;
    m_nodes.push_back(hv::Ref<INode>::retain(node));
    // The text of the chain so far, one more name: the same as updateText, in one step.
    m_text = m_nodes.size() == 1 ? node->name() : m_text + "|" + node->name();
}

void Path::updateText()
{
    hv::String text;
    for (unsigned long i = 0; i < m_nodes.size(); ++i) {
        if (i) text += "|";
        text += m_nodes[i]->name();
    }
    m_text = text;
}

Path* Path::fromChain(const std::vector<INode*>& nodes)
{
    Path* p = hv::newCounted<Path>();
    p->m_nodes.reserve(nodes.size());
    std::string text;
    for (INode* node : nodes) {
        if (!node) continue;
        if (!p->m_nodes.empty()) text += '|';
        const hv::String name = node->name();
        text.append(name.buf(), name.len());
        p->m_nodes.push_back(hv::Ref<INode>::retain(node));
    }
    p->m_text = hv::String(text.c_str());
    return p;
}

Path* Path::copy() const
{
    Path* p = hv::newCounted<Path>();
    p->m_nodes = m_nodes;
    p->m_steps = m_steps;
    p->m_text = m_text;
    return p;
}

bool Path::dirty() const
{
    for (unsigned long i = 1; i < m_nodes.size(); ++i)
        if (m_nodes[i]->dirty(false)) return true;
    return false;
}

interfaces::INodeIterator* Path::nodes() const
{
    std::vector<INode*> chain;
    chain.reserve(m_nodes.size());
    for (const hv::Ref<INode>& node : m_nodes) chain.push_back(node.get());
    return hv::newCounted<NodeIterator>(chain, false, false);
}

bool Path::contains(INode* node) const
{
    return node && std::find(m_nodes.begin(), m_nodes.end(), node) != m_nodes.end();
}

INode* Path::parent(unsigned long i) const
{
    if (m_nodes.size() < i + 2) return nullptr;
    return m_nodes[m_nodes.size() - i - 2].get();
}

void Path::gatherSteps() const
{
    // One list per chain node (empty for nodes without motion steps), so a list always
    // pairs with its own node.
    m_steps.assign(m_nodes.size(), {});
    for (unsigned long i = 0; i < m_nodes.size(); ++i) {
        INode* node = m_nodes[i].get();
        if (!node->isTypeOf("xform")) continue;
        IInput* steps = childNamed(node, "steps");
        if (!steps) continue;
        auto& list = m_steps[i];
        for (unsigned long j = 0; j < steps->inputCount(); ++j) {
            IInput* element = inputAt(steps, j);
            if (!element)
                list.push_back({0.0, identityMat4()});
            else
                list.push_back({stepTime(element), stepMatrix(element)});
        }
    }
}

hv::math::Mat4d Path::transform(double time, unsigned long instance) const
{
    Mat4d r = identityMat4();
    if (m_nodes.empty()) return r;
    if (m_steps.size() != m_nodes.size() || dirty()) gatherSteps();
    for (unsigned long i = 0; i < m_nodes.size(); ++i) {
        applySteps(m_steps[i], time, r);
        INode* node = m_nodes[i].get();
        if (instance == ~0ul || !node->isTypeOf("instancer")) continue;
        IInput* steps = childNamed(node, "steps");
        if (!steps) continue;
        std::vector<MotionStep> list;
        for (unsigned long j = 0; j < steps->inputCount(); ++j) {
            IInput* element = inputAt(steps, j);
            MotionStep step {element ? stepTime(element) : 0.0, identityMat4()};
            hv::BufRef buffer;
            IInput* instances = childNamed(element, "instances");
            if (instances && instances->asBuffer(buffer, true, nullptr))
                step.matrix = instanceMatrix(buffer, instance);
            list.push_back(step);
        }
        applySteps(list, time, r);
    }
    return r;
}

bool Path::visible() const
{
    for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) {
        INode* node = it->get();
        if (!node->isTypeOf("xform")) continue;
        IInput* visibility = childNamed(node, "visibility");
        if (!visibility) continue;
        hv::String text;
        if (!visibility->asString(text, true, nullptr) || text.isEmpty()) continue;
        if (text.compareNoCase("hidden") == 0) return false;
        if (text.compareNoCase("visible") == 0) return true;
    }
    return true;
}

// A node of a kind the input does not accept is passed over (a render names it as it starts).
INode* Path::assigned(const char* input) const
{
    INode* result = nullptr;
    for (const hv::Ref<INode>& held : m_nodes) {
        INode* node = held.get();
        if (!node->isTypeOf("xform")) break;
        if (!node->hasInput(input, AttrType::Node)) {
            hv::logWarning(
                "Missing '%s' input on '%s' node '%s'.", input, node->type().buf(), node->name().buf());
            continue;
        }
        if (INode* value = acceptedNode(hv::didod_sdk::Input(childNamed(node, input))).impl()) result = value;
    }
    return result;
}

INode* Path::material() const { return assigned("material"); }

INode* Path::subdivision() const { return assigned("subdivision"); }

std::vector<Mat4d> Path::transformSteps(const Path& path)
{
    std::vector<Mat4d> result;
    Mat4d t = identityMat4();
    for (const hv::Ref<INode>& held : path.m_nodes) {
        INode* node = held.get();
        Mat4d x = identityMat4();
        const bool isXform = node->isTypeOf("xform");
        IInput* steps = childNamed(node, "steps");
        IInput* first = steps && steps->inputCount() ? inputAt(steps, 0) : nullptr;
        if (isXform && first) x = stepMatrix(first);
        t = multiply(x, t);
        if (node->isTypeOf("instancer")) {
            hv::BufRef buffer;
            IInput* instances = childNamed(first, "instances");
            if (!instances || !instances->asBuffer(buffer, true, nullptr)) buffer = hv::BufRef();
            const unsigned long n = instanceCount(buffer);
            std::vector<Mat4d> next;
            next.reserve(n * std::max<size_t>(result.size(), 1));
            if (result.empty()) {
                // An instancer placed at the identity (the common case) takes its copies' matrices as they are.
                const Mat4d identity = identityMat4();
                const bool placed = std::memcmp(t.m, identity.m, sizeof t.m) != 0;
                for (unsigned long j = 0; j < n; ++j)
                    next.push_back(
                        placed ? multiply(instanceMatrix(buffer, j), t) : instanceMatrix(buffer, j));
            } else {
                for (unsigned long j = 0; j < n; ++j) {
                    const Mat4d ij = multiply(instanceMatrix(buffer, j), x);
                    for (const Mat4d& e : result) next.push_back(multiply(ij, e));
                }
            }
            result.swap(next);
        } else if (isXform && !result.empty()) {
            for (Mat4d& e : result) e = multiply(x, e);
        }
    }
    return result;
}

} // namespace hv::didod_sdk::impl
