// Binary scene reader: replays the command stream, then node references and connections.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/codec/CodecLimits.h"
#include "didod_sdk/codec/GrownElements.h"
#include "didod_sdk/codec/QsxFormat.h"
#include "didod_sdk/codec/QsxWriter.h"
#include "didod_sdk/graph/InputPath.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/scene/Scene.h"
#include "didod_sdk/scene/SceneObserver.h"
#include "hv_core/os/StopRequest.h"
#include "hv_core/ds/DataType.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk::impl {
namespace {

using Parts = hv::ds::Vector<InputPathPart>;

unsigned long long offsetOf(const QsxSource& in) { return static_cast<unsigned long long>(in.pos()); }

// Paths are printable text: a control byte or a byte that starts no UTF-8 character (as the
// 0xFF of a reserved block) is damage.
bool damagedPathByte(unsigned char c) { return c < 0x20 || c == 0x7F || c >= 0xF8; }

bool plainPathText(const char* text, unsigned long n)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    for (unsigned long i = 0; i < n; ++i)
        if (damagedPathByte(s[i])) return false;
    return true;
}

// The position of the one dot of a path of the form "node.input" (no brackets), else -1; plain
// says whether the path is plain text. One pass over the path.
long simplePathDot(const char* text, unsigned long n, bool& plain)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    long dot = -1;
    bool simple = true;
    for (unsigned long i = 0; i < n; ++i) {
        const unsigned char c = s[i];
        if (damagedPathByte(c)) {
            plain = false;
            return -1;
        }
        if (c == '[' || c == ']') {
            simple = false;
        } else if (c == '.') {
            if (dot >= 0) simple = false;
            dot = static_cast<long>(i);
        }
    }
    plain = true;
    return simple && dot > 0 && static_cast<unsigned long>(dot) + 1 < n ? dot : -1;
}

struct NodeRef {
    hv::Ref<Input> input;
    hv::Ref<Node> node; // the input's node when the record was read
    hv::String name;
    unsigned long long offset = 0; // of the record, for its messages
    GrownElements grown;           // the elements its path appended
};

class QsxReader {
public:
    QsxReader(Scene* scene, QsxSource& file, SceneProgress* progress, bool endRecord)
        : m_scene(scene),
          m_file(file),
          m_progress(progress),
          m_gapBudget(kGapAllowance + file.len()),
          m_expectEnd(endRecord)
    { }
    bool readQsx();

private:
    bool readCommands();
    // Values stored whole leave their node to be marked changed once, after its last value.
    void storedInto(Node* node)
    {
        if (node != m_unmarked) {
            markStored();
            m_unmarked = node;
        }
    }
    void markStored()
    {
        if (m_unmarked) m_unmarked->markChanged();
        m_unmarked = nullptr;
    }
    bool create();
    bool assign();
    bool connect();
    bool remove();
    bool readValue(AttrValue& v, const char* path, hv::String& nodeName);
    // The checks of the text reader: a number that its input's type cannot hold is refused (false)
    // and the input keeps its value; one past the input's declared hard range (as the input's type
    // stores it) is kept with a warning that names the range. The texts are made only for a value
    // that needs a message.
    bool admits(const Input* input, const AttrValue& value, const char* path) const
    {
        if (!input) return true;
        if (value.type() == AttrType::String && input->type() == AttrType::String) {
            const hv::String text(value.p.text ? value.p.text : "");
            if (input->isUnknownChoice(text))
                hv::logWarning("ENUM WARNING (file offset %llu): setting non-existent enum value '%s' @ %s.",
                    offsetOf(m_file), text.buf(), path);
            return true;
        }
        if (const char* misfit = integerMisfit(value, input->type(), false)) {
            const hv::String message
                = misfitText(misfit, valueToSceneText(value), input->typeString(), hv::String(path));
            hv::logWarning("RANGE WARNING (file offset %llu): %s; the input keeps its value.",
                offsetOf(m_file), message.buf());
            return false;
        }
        AttrValue stored;
        const AttrValue& checked
            = input->type() != value.type() && numberAs(value, input->type(), stored) ? stored : value;
        if (input->type() != checked.type() || !outsideHardRange(input->info(), checked)) return true;
        const hv::String message = outsideRangeText(
            *input->info(), valueToSceneText(value), input->typeString(), hv::String(path));
        hv::logWarning(
            "RANGE WARNING (file offset %llu): %s; the value is kept.", offsetOf(m_file), message.buf());
        return true;
    }
    bool readBuffer(AttrValue& v, const char* path);
    Input* assignQsxPath(Node* node, AttrValue& value, const Parts& parts, const hv::String& path);
    // For a failed merge read: the node of a path's input and the node it refers to, which the
    // path's next part enters.
    void recordOwners(Input* input);
    bool assignQsxValue(Input* input, AttrValue& value);
    void partTypes(
        const Parts& parts, unsigned long i, AttrType tag, AttrType& required, AttrType& element) const;
    void resolveReferences();
    void resolveQsxConnections();

    Scene* m_scene;
    QsxSource& m_file;
    SceneProgress* m_progress;
    uint64_t m_gapBudget;
    // The header promised an end record; it was read; an error was logged and the read went on.
    bool m_expectEnd;
    bool m_ended = false;
    bool m_damaged = false;
    std::vector<NodeRef> m_refs;
    GrownElements m_grown; // the elements the assign's path appended
    std::vector<QsxConnectRecord> m_connections;
    // Records and texts reused from command to command.
    QsxCreateRecord m_create;
    // The path of the assign being read, its bytes up to the first NUL (the buffer is reused).
    std::string m_path;
    std::string m_typeText;
    hv::String m_refName;
    const hv::String m_noText;
    // The node the last create or assign found, under the name it was looked up by: a node's
    // assigns follow its create, so most of them need no lookup. Cleared by every remove.
    Node* m_lastNode = nullptr;
    hv::String m_lastName;
    // The node given values not yet marked as a change.
    Node* m_unmarked = nullptr;
    // The type of the last node created, defined by then.
    hv::String m_definedType;
    Node* findNode(const char* name, unsigned long length);
};

bool QsxReader::readQsx()
{
    const bool ok = readCommands();
    markStored();
    if (!ok) return false;
    if (m_progress) m_progress->progress(hv::String("Resolving references"), -1.0);
    resolveReferences();
    if (m_progress) m_progress->progress(hv::String("Resolving connections"), -1.0);
    resolveQsxConnections();
    return true;
}

bool QsxReader::readCommands()
{
    const uint64_t length = m_file.len();
    const bool big = length >= 20000000ull;
    if (m_progress) m_progress->progress(hv::String("Reading QSX"), big ? 0.0 : -1.0);
    uint64_t counter = 0;
    // A stop asked for during the read ends it quietly (the scene's read names it).
    hv::os::StopLook stop(1024);
    while (!m_file.eof() && !m_ended) {
        if (stop()) return false;
        if (m_progress && big) {
            if (counter % (length / 20000000ull) == 0)
                m_progress->progress(hv::String("Reading QSX"), double(m_file.pos()) / double(length));
            ++counter;
        }
        uint32_t command = 0;
        if (!readQsxValue(m_file, command, "QSX command")) return false;
        bool ok = false;
        switch (command) {
        case QsxCreate:
            ok = create();
            break;
        case QsxAssign:
            ok = assign();
            break;
        case QsxConnect:
            ok = connect();
            break;
        case QsxRemove:
            ok = remove();
            break;
        default:
            hv::logError("Unrecognized QSX command '%llu' near file offset %llu.",
                (unsigned long long)command, offsetOf(m_file));
            return false;
        }
        if (!ok) return false;
    }
    if (m_ended && !m_file.eof()) {
        hv::logError(
            "Data follows the end record of the scene stream at file offset %llu.", offsetOf(m_file));
        return false;
    }
    if (m_expectEnd && !m_ended) {
        hv::logError(
            "The scene stream ends before its end record (file offset %llu): the file is incomplete.",
            offsetOf(m_file));
        return false;
    }
    return !m_damaged;
}

bool QsxReader::create()
{
    QsxCreateRecord& r = m_create;
    // Runs of nodes of one type share the type's text, compared where it lies in the window.
    uint64_t typeLength = 0;
    const char* typeText = m_file.windowText(typeLength);
    bool ok = true;
    if (typeText) {
        typeLength = strnlen(typeText, typeLength);
    } else if ((ok = m_file.read(m_typeText))) {
        typeText = m_typeText.data();
        typeLength = m_typeText.size();
    } else {
        logQsxReadFailure(m_file, "create.type");
    }
    const bool sameType = ok && m_definedType.len() == typeLength
        && std::memcmp(m_definedType.buf(), typeText, typeLength) == 0;
    if (ok && !sameType) r.type = hv::String(typeText, typeLength);
    if (!ok || !readQsxValue(m_file, r.name, "create.name")
        || !readQsxReserved(m_file, 32, "create.reserved")) {
        hv::logError("Failed to parse QSX create node command.");
        return false;
    }
    const hv::String& type = sameType ? m_definedType : r.type;
    INode* n = m_scene->findNode(r.name);
    if (!n) {
        if (!sameType && !m_scene->findDef(type))
            hv::logWarning(
                "Node type missing for '%s': an ad hoc '%s' type will be created.", r.name.buf(), type.buf());
        n = m_scene->createNode(type, r.name, m_noText);
        if (!n) {
            hv::logError("Failed to create node '%s' of type '%s'.", r.name.buf(), type.buf());
            hv::logError("Failed to parse QSX create node command.");
            return false;
        }
        if (!sameType) m_definedType = r.type;
    }
    if (n->type() != type)
        hv::logWarning("Node type mismatch for '%s': expected '%s', found '%s'.", r.name.buf(), type.buf(),
            n->type().buf());
    // A lookup by the requested name finds this node when it kept that name outside a merge.
    if (!m_scene->isMerging() && static_cast<Node*>(n)->nameText() == r.name) {
        m_lastNode = static_cast<Node*>(n);
        m_lastName = r.name;
    }
    return true;
}

Node* QsxReader::findNode(const char* name, unsigned long length)
{
    if (m_lastNode && m_lastName.len() == length && std::memcmp(m_lastName.buf(), name, length) == 0)
        return m_lastNode;
    const hv::String text(name, length);
    auto* node = static_cast<Node*>(m_scene->findNode(text));
    if (node) {
        m_lastNode = node;
        m_lastName = text;
    }
    return node;
}

bool QsxReader::readBuffer(AttrValue& v, const char* path)
{
    unsigned int type = 0, stride = 0, offset = 0;
    unsigned long count = 0;
    // The field labels are built only for the message of a failed read.
    const char* failed = !m_file.read(type) ? ".type"
        : !m_file.read(count)               ? ".count"
        : !m_file.read(stride)              ? ".stride"
        : !m_file.read(offset)              ? ".offset"
                                            : nullptr;
    if (failed) {
        logQsxReadFailure(m_file, (std::string(path) + failed).c_str());
        return false;
    }
    const hv::DataType dt = static_cast<hv::DataType>(type);
    const unsigned long elemSize = hv::typeSize(dt);
    v.p.block.elemType = type;
    if (count == 0) return true;
    uint64_t bytes = 0;
    if (elemSize == 0) {
        hv::logError("Buffer %s of element type %s holds %llu elements without a size.", path,
            hv::typeName(dt), (unsigned long long)count);
        return false;
    }
    const uint64_t left = m_file.len() - static_cast<uint64_t>(m_file.pos());
    const bool packed = hv::typeElemSize(dt) == 1;
    if (!bufferByteSize(count, elemSize, bytes) || (!packed && bytes > left)) {
        hv::logError("Buffer %s states %llu elements of %s, more than the file holds.", path,
            (unsigned long long)count, hv::typeName(dt));
        return false;
    }
    if (packed) {
        // The block header states its lengths; check them before anything is inflated.
        char dot[4] = {};
        unsigned long raw = 0, payload = 0;
        hv::File& file = m_file.atPosition();
        const int64_t start = file.pos();
        bool headerOk = file.read(dot[0]) && file.read(dot[1]) && file.read(dot[2]) && file.read(raw)
            && file.read(dot[3]) && file.read(payload);
        file.seek(static_cast<long>(start));
        if (!headerOk || dot[0] != '.' || raw != bytes || payload > left) {
            hv::logError(
                "Buffer %s has a data block that does not hold %llu bytes.", path, (unsigned long long)bytes);
            return false;
        }
    }
    unsigned char* data = static_cast<unsigned char*>(std::malloc(bytes + 32));
    if (!data) {
        hv::logError("Buffer %s of %llu bytes cannot be held.", path, (unsigned long long)bytes);
        return false;
    }
    // Every byte of the data is read below; only the padding after it is cleared here.
    std::memset(data + bytes, 0, 32);
    v.p.block.data = data;
    v.p.block.count = count;
    v.p.block.byteSize = bytes;
    bool ok;
    if (packed) {
        hv::File& file = m_file.atPosition();
        hv::BufRef view {data, dt, count, 0, 0, false};
        ok = file.read(view);
        m_file.resume();
        if (!ok)
            hv::logError("Failed to read value: %s (pos: %llu, err: %s).",
                (std::string(path) + ".buf").c_str(), offsetOf(m_file), file.error().buf());
        return ok;
    }
    // What the window holds is copied, the rest read straight from the file.
    ok = bytes <= QsxSource::kWindow ? m_file.bytes(data, bytes) : m_file.bulk(data, bytes);
    if (!ok)
        hv::logError("Failed to read value: %s (pos: %llu, err: %s).", (std::string(path) + ".buf").c_str(),
            offsetOf(m_file), m_file.error().buf());
    return ok;
}

bool QsxReader::readValue(AttrValue& v, const char* path, hv::String& nodeName)
{
    bool ok = true;
    auto& p = v.p;
    switch (v.type()) {
    case AttrType::Bool:
        ok = m_file.read(p.boolValue);
        break;
    case AttrType::Int:
        ok = m_file.read(p.intValue);
        break;
    case AttrType::UInt:
        ok = m_file.read(p.uintValue);
        break;
    case AttrType::Real:
        ok = m_file.read(p.realValue);
        break;
    case AttrType::String: {
        // The bytes read become the value's own text.
        char* bytes = nullptr;
        uint64_t n = 0;
        ok = m_file.readText(bytes, n);
        if (ok && bytes && bytes[0]) {
            p.text = bytes;
            bytes = nullptr;
        }
        std::free(bytes);
        break;
    }
    case AttrType::Node:
        ok = m_file.read(nodeName);
        break;
    case AttrType::Buffer:
        return readBuffer(v, path);
    default: {
        const unsigned n = componentCount(v.type());
        for (unsigned i = 0; i < n && ok; ++i) ok = m_file.read(p.components[i]);
        break;
    }
    }
    if (!ok)
        hv::logError("Failed to read value: %s (%s) (pos: %llu, err: %s).", path, attrTypeName(v.type()),
            offsetOf(m_file), m_file.error().buf());
    return ok;
}

bool QsxReader::assign()
{
    uint32_t tag = 0;
    bool ok = readQsxValue(m_file, tag, "assign.type");
    if (ok && !(ok = m_file.read(m_path))) logQsxReadFailure(m_file, "assign.path");
    if (!ok || !readQsxReserved(m_file, 32, "assign.reserved")) {
        hv::logError("Failed to parse QSX assign command.");
        return false;
    }
    const AttrType type = static_cast<AttrType>(tag);
    const char* pathText = m_path.c_str();
    const unsigned long pathLength = m_path.size();
    if (type == AttrType::Object && pathLength == 0 && m_expectEnd) {
        m_ended = true;
        return true;
    }
    if (type == AttrType::Array || type == AttrType::Object) return true;
    if (type == AttrType::Null || tag > static_cast<uint32_t>(AttrType::Object)) {
        hv::logError(
            "Assign command of %s has the unknown value type %u.", pathText, static_cast<unsigned>(tag));
        hv::logError("Failed to parse QSX assign command.");
        return false;
    }
    // Most paths are "node.input": those skip the split into parts and the path walk, and the
    // path is never made a string.
    bool plain = true;
    const long dot = simplePathDot(pathText, pathLength, plain);
    if (!plain) {
        hv::logError("Damaged input path in the assign command near file offset %llu.", offsetOf(m_file));
        return false;
    }
    const Parts parts = dot > 0 ? Parts() : splitInputPath(hv::String(pathText));
    for (unsigned long i = 0; i < parts.size; ++i)
        if (parts.data[i].index == InputPathPart::InvalidIndex) m_damaged = true;
    const hv::String& first = parts.size ? parts.data[0].name : m_noText;
    Node* node = dot > 0 ? findNode(pathText, static_cast<unsigned long>(dot))
        : parts.size     ? findNode(first.buf(), first.len())
                         : nullptr;
    if (!node) {
        hv::logError("Failed to find node '%s'.",
            dot > 0 ? hv::String(pathText, static_cast<unsigned long>(dot)).buf() : first.buf());
        hv::logError("Failed to parse QSX assign command.");
        return false;
    }
    AttrValue value(type);
    hv::String& refName = m_refName;
    if (!readValue(value, pathText, refName)) {
        hv::logError("Failed to parse QSX assign command.");
        return false;
    }
    Input* in = nullptr;
    m_grown.clear();
    if (dot > 0) {
        const char* inputName = pathText + dot + 1;
        const long at = node->indexOfInputNoCase(inputName);
        if (at >= 0 && !admits(node->peekInput(static_cast<unsigned long>(at)), value, pathText)) return true;
        // A value for an input still the definition's is kept as read until the input is used.
        if (at >= 0 && node->storeReadValue(static_cast<unsigned long>(at), value)) {
            storedInto(node);
            return true;
        }
        if (at >= 0) {
            Input* existing = node->input(static_cast<unsigned long>(at));
            in = assignQsxValue(existing, value) ? existing : nullptr;
        } else {
            Parts single;
            InputPathPart part;
            part.name = hv::String(inputName);
            part.kind = InputPathPart::Last;
            single.push_back(part);
            in = assignQsxPath(node, value, single, hv::String(pathText));
        }
    } else {
        Parts rest;
        rest.reserve(parts.size);
        for (unsigned long i = 1; i < parts.size; ++i) rest.push_back(parts.data[i]);
        in = assignQsxPath(node, value, rest, hv::String(pathText));
    }
    if (!in) {
        hv::logWarning(
            "Failed to find or create '%s' as %s (this likely means the type has been changed in the node "
            "definition).",
            pathText, attrTypeName(type));
        return true;
    }
    if (in->type() == AttrType::Node) {
        m_refs.push_back({hv::Ref<Input>::retain(in), hv::Ref<Node>::retain(in->ownerNode()), refName,
            offsetOf(m_file), std::move(m_grown)});
    }
    return true;
}

void QsxReader::partTypes(
    const Parts& parts, unsigned long i, AttrType tag, AttrType& required, AttrType& element) const
{
    element = AttrType::Null;
    auto indexed = [&](unsigned long k) { return parts.data[k].index != InputPathPart::NoIndex; };
    if (i + 1 >= parts.size) {
        required = tag;
    } else if (!indexed(i + 1)) {
        required = AttrType::Object;
    } else {
        required = AttrType::Array;
        if (i + 2 < parts.size)
            element = indexed(i + 2) ? AttrType::Array : AttrType::Object;
        else
            element = tag;
    }
}

void QsxReader::recordOwners(Input* input)
{
    m_scene->recordForRead(input->ownerNode());
    if (input->type() == AttrType::Node) m_scene->recordForRead(input->value().p.node);
}

Input* QsxReader::assignQsxPath(Node* node, AttrValue& value, const Parts& parts, const hv::String& path)
{
    if (parts.size == 0) return nullptr;
    if (parts.size > kMaxPathParts) {
        hv::logError("Input path %s has more than %llu parts near file offset %llu.", path.buf(),
            (unsigned long long)kMaxPathParts, offsetOf(m_file));
        m_damaged = true;
        return nullptr;
    }
    AttrType required, element;
    partTypes(parts, 0, value.type(), required, element);
    const hv::String& name = parts.data[0].name;
    Input* cur = node->hasInput(name, AttrType::Null)
        ? node->input(name)
        : (required == AttrType::Array ? node->createArray(name, element)
                                       : node->createInput(name, required));
    for (unsigned long i = 1; cur && i < parts.size; ++i) {
        const InputPathPart& part = parts.data[i];
        recordOwners(cur);
        partTypes(parts, i, value.type(), required, element);
        if (cur->type() == AttrType::Null) {
            AttrValue container(part.index == InputPathPart::NoIndex ? AttrType::Object : AttrType::Array);
            if (container.type() == AttrType::Array)
                container.p.block.elemType = static_cast<uint32_t>(required);
            cur->assignValue(std::move(container));
        } else if (cur->type() == AttrType::Array && cur->arrayType() == AttrType::Null
            && part.index != InputPathPart::NoIndex) {
            // An element of an array of arrays starts without an element type.
            AttrValue container(AttrType::Array);
            container.p.block.elemType = static_cast<uint32_t>(required);
            cur->assignValue(std::move(container));
        }
        if (cur->isArray(AttrType::Null) && cur->arrayType() != required) {
            hv::logWarning("Expected %s for %s, found %s.", attrTypeName(required), cur->path().buf(),
                attrTypeName(cur->arrayType()));
            return nullptr;
        }
        Input* child = nullptr;
        if (part.index == InputPathPart::NoIndex && cur->hasInput(part.name, AttrType::Null)) {
            child = static_cast<Input*>(cur->input(part.name));
        } else if (!cur->isArray(AttrType::Null)) {
            if (part.index != InputPathPart::NoIndex) return nullptr;
            child = required == AttrType::Array ? cur->createArray(part.name, element)
                                                : cur->createInput(part.name, required);
        } else {
            if (part.index == InputPathPart::InvalidIndex || part.index > long(kMaxArrayIndex)) {
                hv::logError(
                    "Invalid array index in %s near file offset %llu.", path.buf(), offsetOf(m_file));
                m_damaged = true;
                return nullptr;
            }
            unsigned long index = part.index < 0 ? cur->inputCount() : static_cast<unsigned long>(part.index);
            if (index > cur->inputCount()) {
                const uint64_t gap = index - cur->inputCount();
                if (gap > m_gapBudget) {
                    hv::logError(
                        "Invalid array index in %s near file offset %llu.", path.buf(), offsetOf(m_file));
                    m_damaged = true;
                    return nullptr;
                }
                m_gapBudget -= gap;
            }
            const unsigned long before = cur->inputCount();
            while (cur->inputCount() <= index)
                if (!cur->appendElement()) break;
            m_grown.note(cur, before, index);
            child = index < cur->inputCount() ? static_cast<Input*>(cur->input(index)) : nullptr;
        }
        cur = child;
    }
    if (!cur) return nullptr;
    recordOwners(cur);
    // A refused number leaves the input as it was.
    if (!admits(cur, value, path.buf())) return cur;
    return assignQsxValue(cur, value) ? cur : nullptr;
}

bool QsxReader::assignQsxValue(Input* in, AttrValue& value)
{
    const AttrType t = in->type(), v = value.type();
    if (t != AttrType::Null && t != v) {
        auto scalar = [](AttrType x) {
            return x == AttrType::Bool || x == AttrType::Int || x == AttrType::UInt || x == AttrType::Real;
        };
        bool accepted = false;
        if (v == AttrType::Bool || v == AttrType::Int || v == AttrType::UInt)
            accepted = scalar(t);
        else if (v == AttrType::Real)
            accepted = (scalar(t) && t != AttrType::Bool) || isVectorType(t);
        else if (isVectorType(v))
            accepted = isVectorType(t);
        else if (v == AttrType::Mat3 || v == AttrType::Mat4)
            accepted = t == AttrType::Mat3 || t == AttrType::Mat4;
        if (!accepted) {
            hv::logWarning(
                "Attempting to change %s from %s to %s.", in->path().buf(), attrTypeName(t), attrTypeName(v));
            return false;
        }
    }
    // Same types store directly; others go through the input's conversions.
    if (t == AttrType::Null || t == v) {
        in->takeChildren(std::move(value));
        storedInto(in->ownerNode());
        return true;
    }
    if (!in->setValue(std::move(value))) {
        hv::logWarning("Failed to set data of type %s on %s (near file offset %llu).", attrTypeName(v),
            in->path().buf(), offsetOf(m_file));
        return false;
    }
    return true;
}

bool QsxReader::connect()
{
    QsxConnectRecord r;
    if (!r.read(m_file)) {
        hv::logError("Failed to parse QSX connect command.");
        return false;
    }
    if (!plainPathText(r.input.buf(), r.input.len()) || !plainPathText(r.output.buf(), r.output.len())) {
        hv::logError("Damaged path in the connect command near file offset %llu.", offsetOf(m_file));
        return false;
    }
    m_connections.push_back(r);
    return true;
}

bool QsxReader::remove()
{
    QsxRemoveRecord r;
    if (!r.read(m_file)) {
        hv::logError("Failed to parse QSX remove node command.");
        return false;
    }
    m_lastNode = nullptr;
    m_lastName = m_noText;
    markStored();
    if (!m_scene->findNode(r.name)) {
        hv::logError("Failed to find node '%s' for removal from scene.", r.name.buf());
        m_damaged = true;
    }
    if (!m_scene->removeNode(r.name)) {
        hv::logError("Failed to parse QSX remove node command.");
        return false;
    }
    return true;
}

void QsxReader::resolveReferences()
{
    for (NodeRef& r : m_refs) {
        if (!r.node || r.input->ownerNode() != r.node.get()
            || m_scene->findNode(r.node->name()) != r.node.get()) {
            hv::logWarning("Skipping the node reference of %s: its node was removed.", r.input->path().buf());
            continue;
        }
        if (r.name.isEmpty()) {
            r.input->setNode(nullptr);
            continue;
        }
        INode* n = m_scene->findNode(r.name);
        if (!n)
            hv::logWarning(
                "Failed to find node '%s', referenced by '%s'.", r.name.buf(), r.input->path().buf());
        else if (!r.input->accepts(n))
            hv::logWarning(
                "TYPE WARNING (file offset %llu): expected a node of kind %s @ %s but found the node "
                "%s (%s); the input keeps its value.",
                r.offset, r.input->accepted().join(hv::String(" or ")).buf(), r.input->path().buf(),
                n->name().buf(), n->type().buf());
        else if (!r.input->setNode(n))
            hv::logWarning(
                "Failed to set node reference on '%s' to '%s'.", r.input->path().buf(), r.name.buf());
        // A refused node leaves the input as it was, and takes out the list elements its path appended.
        if (!n || !r.input->accepts(n)) removeGrownElements(r.grown);
    }
}

hv::String decodeMetaName(const hv::String& name)
{
    std::string out;
    const char* s = name.buf();
    const unsigned long n = name.len();
    for (unsigned long i = 0; i < n; ++i) {
        if (s[i] != '_') {
            out.push_back(s[i]);
            continue;
        }
        if (i + 1 < n && s[i + 1] >= '0' && s[i + 1] <= '9') {
            out.push_back('[');
            ++i;
            while (i < n && s[i] >= '0' && s[i] <= '9') out.push_back(s[i++]);
            out.push_back(']');
            if (i >= n) break;
            // s[i] stands for the closing bracket and is consumed
            continue;
        }
        out.push_back('.');
    }
    return hv::String(out.data(), out.size());
}

void QsxReader::resolveQsxConnections()
{
    for (const QsxConnectRecord& c : m_connections) {
        const hv::String& A = c.input;
        const hv::String& B = c.output;
        auto nodeOf = [&](const hv::String& p) {
            int dot = p.find('.');
            return static_cast<Node*>(
                m_scene->findNode(dot >= 0 ? p.left(static_cast<unsigned long>(dot)) : hv::String()));
        };
        Node* na = nodeOf(A);
        if (!na) {
            hv::logWarning("Failed to find '%s' for connecting '%s'.", A.buf(), B.buf());
            continue;
        }
        Node* nb = nodeOf(B);
        interfaces::IOutput* out = nb ? nb->findOutput(B) : nullptr;
        if (!out) {
            hv::logWarning("Failed to find '%s' for connecting '%s'.", B.buf(), A.buf());
            continue;
        }
        Input* in = na->findInput(A);
        if (!in) {
            AttrValue value(out->type());
            Parts parts = splitInputPath(A);
            Parts rest;
            for (unsigned long i = 1; i < parts.size; ++i) rest.push_back(parts.data[i]);
            hv::String source;
            if (A.contains(hv::String("._meta")))
                source = rest.size > 1 ? rest.data[1].name : hv::String();
            else if (rest.size)
                source = rest.data[0].name;
            if (!source.isEmpty()) {
                Input* typed = na->findInput(source);
                if (!typed) typed = na->findInput(decodeMetaName(source));
                if (typed && typed->type() != value.type()) value = AttrValue(typed->type());
            }
            in = assignQsxPath(na, value, rest, A);
            if (!in) {
                hv::logWarning("Failed to find '%s' for connecting '%s'.", A.buf(), B.buf());
                continue;
            }
        }
        if (!in->connect(out))
            hv::logWarning("Failed to connect '%s' to '%s'.", in->path().buf(), out->path().buf());
    }
}

} // namespace

bool readQsxFile(Scene* scene, hv::File& file, SceneProgress* progress)
{
    if (!scene) return false;
    QsxSource in(file);
    QsxHeader header;
    if (!header.read(in)) return false;
    scene->setFileVersion(header.version);
    scene->setFileTime(header.time);
    scene->clearFileComments();
    QsxReader reader(scene, in, progress, header.endRecord);
    const bool ok = reader.readQsx();
    // The file is left where the stream's reading stopped.
    in.atPosition();
    return ok;
}

} // namespace hv::didod_sdk::impl
