#include "didod_sdk/node/Output.h"

#include <algorithm>
#include <cstring>

#include "didod_sdk/node/Input.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/interfaces/IAttrInfo.h"
#include "didod_sdk/interfaces/INodeIterator.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/NodeHash.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/StringVector.h"

namespace {
std::atomic<int32_t> outputInstances {0};
}

extern "C" long impl_outputInstanceCount() { return outputInstances.load(); }

namespace hv::didod_sdk {

void resetEvalCtx(EvalCtx& ctx)
{
    static const hv::math::Mat4d identity4 {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    static const hv::math::Mat3f identity3 {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    static const hv::math::Mat4f identity4f {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    std::memset(static_cast<void*>(&ctx), 0, sizeof ctx);
    ctx.world = identity4;
    ctx.frame = identity3;
    ctx.ownCamCtx.targetDistance = 8.0f;
    ctx.ownCamCtx.focalLength = 42.0f;
    ctx.ownCamCtx.cameraToWorld = identity4f;
}

const EvalCtx& defaultEvalCtx()
{
    static const EvalCtx ctx = [] {
        EvalCtx c;
        resetEvalCtx(c);
        return c;
    }();
    return ctx;
}

namespace impl {

namespace {

// Type name in messages: "Buffer" for any buffer.
const char* messageTypeName(AttrType t) { return attrTypeName(t); }

// Restores the context's target and node data after an evaluation, also on an exception.
struct ContextGuard {
    ContextGuard(EvalCtx* ctx, interfaces::IOutput* self, void* data) : ctx(ctx), saved(ctx->output)
    {
        ctx->output = self;
        ctx->nodeData = data;
    }
    ~ContextGuard()
    {
        ctx->output = saved;
        interfaces::INode* node = saved ? saved->node() : nullptr;
        ctx->nodeData = node ? node->data() : nullptr;
    }
    EvalCtx* ctx;
    interfaces::IOutput* saved;
};

} // namespace

bool typesCompatible(AttrType output, AttrType input)
{
    if (output == input) return true;
    switch (output) {
    case AttrType::Bool:
    case AttrType::Int:
    case AttrType::UInt:
        return input == AttrType::Bool || input == AttrType::Int || input == AttrType::UInt
            || input == AttrType::Real;
    case AttrType::Real:
        return input == AttrType::Int || input == AttrType::UInt || input == AttrType::Real
            || isVectorType(input);
    case AttrType::Mat3:
    case AttrType::Mat4:
        return input == AttrType::Mat3 || input == AttrType::Mat4;
    default:
        return isVectorType(output) && isVectorType(input);
    }
}

Output::Output(const Output& source, Node* node)
    : m_info(source.m_info),
      m_name(source.m_name),
      m_type(source.m_type),
      m_bufferType(source.m_bufferType),
      m_node(node)
{
    outputInstances.fetch_add(1);
}

Output::Output(Node* node, hv::String name, AttrType type) : m_name(name), m_type(type), m_node(node)
{
    updatePath();
    outputInstances.fetch_add(1);
}

Output::Output(Node* node, hv::String name, hv::DataType elementType)
    : m_name(name), m_type(AttrType::Buffer), m_bufferType(elementType), m_node(node)
{
    updatePath();
    outputInstances.fetch_add(1);
}

Output::~Output()
{
    std::vector<hv::Ref<Input>> inputs;
    inputs.swap(m_inputs);
    for (hv::Ref<Input>& input : inputs) {
        input->setOutputField(nullptr);
        input.reset();
    }
    m_info.reset();
    outputInstances.fetch_sub(1);
}

Output* Output::cloneFor(Node* node) const
{
    Output* copy = new Output(*this, node);
    copy->incRef();
    return copy;
}

hv::String Output::path() const
{
    // "node.output" in one buffer, as an input's path is built.
    return m_path.get([this] { return m_node ? Input::pathUnder(m_node, nullptr, m_name) : m_name; });
}

void Output::updatePath() { m_path.drop(); }

interfaces::INode* Output::node() const { return m_node; }

unsigned long Output::hash(hv::StringVector ignore) const { return hashExcluding(HashExclusions(ignore)); }

unsigned long Output::hashExcluding(const HashExclusions& ignore) const
{
    if (ignore.containsNoCase(m_name)) return 0;
    unsigned long h = m_name.hash();
    if (m_node) {
        const unsigned long n = m_node->hashExcluding(ignore);
        if (n != 0) h ^= (h << 6) + (h >> 2) + 0x9e3779b9ul + n;
    }
    return h;
}

bool Output::canConnect(interfaces::IInput* in) const
{
    Input* input = static_cast<Input*>(in);
    if (!input || !input->node()) return false;
    Node* inputNode = input->ownerNode();
    if (!m_node || m_node == inputNode) return false;
    if (m_node->scene(false) != inputNode->scene(false)) return false;
    if (!typesCompatible(m_type, input->type())) return false;
    const auto deps = hv::Ref<interfaces::INodeIterator>::adopt(m_node->dependencies(false, false));
    return !(deps && deps->contains(inputNode));
}

bool Output::connect(interfaces::IInput* in)
{
    Input* input = static_cast<Input*>(in);
    if (!input || !input->node() || !m_node || input->ownerNode() == m_node) return false;
    if (connectedTo(input)) return true;
    Node* inputNode = input->ownerNode();
    if (m_node->scene(false) != inputNode->scene(false)) {
        hv::logError("Cannot connect %s '%s' to %s '%s': different scenes.", messageTypeName(input->type()),
            input->path().buf(), messageTypeName(m_type), path().buf());
        return false;
    }
    if (!typesCompatible(m_type, input->type())) {
        hv::logError("Cannot connect %s '%s' to %s '%s': incompatible types.", messageTypeName(input->type()),
            input->path().buf(), messageTypeName(m_type), path().buf());
        return false;
    }
    if (!canConnect(input)) {
        hv::logError("Cannot connect '%s' to '%s': would create a cycle.", input->path().buf(), path().buf());
        return false;
    }
    Output* before = static_cast<Output*>(input->output());
    // The list's former references go after the notice: they may be the input's last.
    const std::vector<hv::Ref<Input>> released
        = before ? before->takeOffList(input) : std::vector<hv::Ref<Input>>();
    appendInput(input);
    input->setOutputField(this);
    inputNode->notifyInputConnected(input, this, before);
    return true;
}

void Output::disconnect(interfaces::IInput* in)
{
    Input* input = static_cast<Input*>(in);
    if (!input || m_inputs.empty() || !connectedTo(input)) return;
    const std::vector<hv::Ref<Input>> released = takeOffList(input);
    input->setOutputField(nullptr);
    if (Node* node = input->ownerNode()) node->notifyInputConnected(input, nullptr, this);
}

void Output::appendInput(Input* input) { m_inputs.push_back(hv::Ref<Input>::retain(input)); }

std::vector<hv::Ref<Input>> Output::takeOffList(Input* input)
{
    std::vector<hv::Ref<Input>> taken;
    auto kept = m_inputs.begin();
    for (auto it = m_inputs.begin(); it != m_inputs.end(); ++it) {
        if (*it == input)
            taken.push_back(std::move(*it));
        else
            *kept++ = std::move(*it);
    }
    m_inputs.erase(kept, m_inputs.end());
    return taken;
}

bool Output::connectedTo(interfaces::IInput* input) const
{
    return input && std::find(m_inputs.begin(), m_inputs.end(), static_cast<Input*>(input)) != m_inputs.end();
}

interfaces::IInput* Output::inputNamed(hv::String name) const
{
    for (const hv::Ref<Input>& input : m_inputs)
        if (input->name().compareNoCase(name) == 0) return input.get();
    return nullptr;
}

interfaces::IInput* Output::input(unsigned long i) const
{
    if (i >= m_inputs.size()) {
        hv::logError("Index (%s) out of range for %s '%s' [count=%s].", hv::String(i).buf(),
            messageTypeName(m_type), m_name.buf(),
            hv::String(static_cast<unsigned long>(m_inputs.size())).buf());
        return nullptr;
    }
    return m_inputs[i].get();
}

bool Output::isBuffer(hv::DataType type) const
{
    if (m_type != AttrType::Buffer) return false;
    return type == hv::DataType::Null || m_bufferType == type;
}

hv::String Output::typeString() const
{
    if (m_type == AttrType::Buffer) return hv::String(hv::typeName(m_bufferType)) + "[]";
    return attrTypeName(m_type);
}

unsigned long Output::index() const
{
    if (m_node)
        for (unsigned long i = 0; i < m_node->outputCount(); ++i)
            if (outputAt(m_node, i) == this) return i;
    hv::logError("Output::index() called on orphan output '%s', returning 0.", path().buf());
    return 0;
}

bool Output::setAttrInfo(interfaces::IAttrInfo* info)
{
    m_info = hv::Ref<interfaces::IAttrInfo>::retain(info);
    return true;
}

hv::String Output::label(hv::String lang) const
{
    if (!m_info) return m_name;
    const hv::String text = m_info->label(lang);
    return text.isEmpty() ? m_name.titleCased(true) : text;
}

hv::String Output::desc() const
{
    if (m_node) return m_node->label("auto") + " : " + label("auto");
    return label("auto");
}

hv::String Output::help(hv::String lang) const { return m_info ? m_info->help(lang) : hv::String(); }

bool Output::setLabel(hv::String text, hv::String lang) { return m_info && m_info->setLabel(text, lang); }

bool Output::setHelp(hv::String text, hv::String lang) { return m_info && m_info->setHelp(text, lang); }

hv::StringVector Output::accepted() const { return m_info ? m_info->accepted() : hv::StringVector(); }

bool Output::setAccepted(hv::StringVector types) { return m_info && m_info->setAccepted(types); }

bool Output::accepts(hv::String typeName) const { return m_info && m_info->accepts(typeName); }

bool Output::accepts(interfaces::INode* node) const { return m_info && m_info->accepts(node); }

template <class T>
bool Output::evaluate(T& value, EvalCtx* ctx) const
{
    if (!m_node) return false;
    if (!ctx) {
        EvalCtx local = defaultEvalCtx();
        return evaluate(value, &local);
    }
    ContextGuard guard(ctx, const_cast<Output*>(this), m_node->data());
    return m_node->nodeEval(ctx, &value);
}

bool Output::asBool(bool& v, EvalCtx* c) const { return evaluate(v, c); }
bool Output::asInt(long& v, EvalCtx* c) const { return evaluate(v, c); }
bool Output::asUInt(unsigned long& v, EvalCtx* c) const { return evaluate(v, c); }
bool Output::asReal(double& v, EvalCtx* c) const { return evaluate(v, c); }
bool Output::asVec2(hv::math::Vec2d& v, EvalCtx* c) const { return evaluate(v, c); }
bool Output::asVec3(hv::math::Vec3d& v, EvalCtx* c) const { return evaluate(v, c); }
bool Output::asVec4(hv::math::Vec4d& v, EvalCtx* c) const { return evaluate(v, c); }
bool Output::asPos2(hv::math::Pos2d& v, EvalCtx* c) const { return evaluate(v, c); }
bool Output::asPos3(hv::math::Pos3d& v, EvalCtx* c) const { return evaluate(v, c); }
bool Output::asQuat(hv::math::Quatd& v, EvalCtx* c) const { return evaluate(v, c); }
bool Output::asRgba(hv::math::Rgbad& v, EvalCtx* c) const { return evaluate(v, c); }
bool Output::asMat3(hv::math::Mat3d& v, EvalCtx* c) const { return evaluate(v, c); }
bool Output::asMat4(hv::math::Mat4d& v, EvalCtx* c) const { return evaluate(v, c); }
bool Output::asString(hv::String& v, EvalCtx* c) const { return evaluate(v, c); }
bool Output::asNode(interfaces::INode*& v, EvalCtx* c) const { return evaluate(v, c); }

bool Output::asBuffer(hv::BufRef& value, EvalCtx* ctx) const
{
    if (m_bufferType == hv::DataType::Null) return false;
    hv::BufRef local;
    if (!evaluate(local, ctx)) return false;
    value = local;
    return true;
}

} // namespace impl
} // namespace hv::didod_sdk
