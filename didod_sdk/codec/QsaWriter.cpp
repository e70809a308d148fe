// Scene text writer: header, one block per node, value and connection lines.
#include "didod_sdk/codec/QsaWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/codec/CodecLimits.h"
#include "didod_sdk/codec/WrittenValues.h"
#include "didod_sdk/interfaces/INodeIterator.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/ds/DataType.h"
#include "hv_core/log/Log.h"
#include "hv_core/sys/Time.h"

namespace hv::didod_sdk::impl {

bool isUnwrittenNode(const interfaces::INode* node)
{
    static const hv::StringVector skip = [] {
        hv::StringVector v;
        v.push_back(hv::String("defaultUVs"));
        v.push_back(hv::String("namedUV"));
        v.push_back(hv::String("impactInfo"));
        return v;
    }();
    return node && node->isTypeOf(skip);
}

namespace {

// The two sinks; every write reports whether it succeeded.
struct TextSink {
    hv::StringIO& out;
    bool ok = true;
    void fail(const char*) { ok = false; }
    void line(const std::string& s) { out.write(s.data(), s.size(), true); }
    void line(const hv::String& s) { out.writeLn(s); }
    void text(const std::string& s) { out.write(s.data(), s.size(), false); }
    void body(const hv::BufRef& view) { out.write(hv::StringIO(view, true)); }
    unsigned long pos() const { return out.pos(); }
    void semicolonOverColon(unsigned long p)
    {
        out.seek(p - 2);
        out.write(hv::StringIO(';'));
    }
};

struct FileSink {
    hv::File& f;
    bool ok = true;
    hv::String reason; // the file's error text at the first failure
    void fail(const char* why)
    {
        if (ok) reason = why;
        ok = false;
    }
    void check(bool written)
    {
        if (!written && ok) reason = f.error();
        ok = written && ok;
    }
    void line(const std::string& s) { check(f.write((s + '\n').c_str())); }
    void line(const hv::String& s) { check(f.write(s + "\n")); }
    void text(const std::string& s) { check(f.write(s.c_str())); }
    void body(const hv::BufRef& view) { check(f.write(hv::StringIO(view, true))); }
    unsigned long pos() const { return static_cast<unsigned long>(f.pos()); }
    void semicolonOverColon(unsigned long p)
    {
        check(f.seek(static_cast<long>(p - 2)) >= 0);
        check(f.write(';'));
    }
};

} // namespace

// The input's metadata default, or null when there is none.
const AttrValue* inputDefault(const Input* in)
{
    const AttrInfo* info = in->info();
    if (!info && in->parent() && in->parent()->isArray(AttrType::Null)) info = in->parent()->info();
    return info ? &info->item(0) : nullptr;
}

bool inputDiffersFromDefault(const Input* in, bool nanIsDefault)
{
    return valueDiffersFromDefault(in, in->value(), nanIsDefault);
}

bool valueDiffersFromDefault(const Input* in, const AttrValue& v, bool nanIsDefault)
{
    const AttrValue* d = inputDefault(in);
    const bool same = d && d->type() == v.type();
    switch (v.type()) {
    case AttrType::Bool:
        return v.p.boolValue != (same ? d->p.boolValue : false);
    case AttrType::Int:
    case AttrType::UInt:
        return v.p.uintValue != (same ? d->p.uintValue : 0);
    case AttrType::Real: {
        const double def = same ? d->p.realValue : 0.0;
        if (nanIsDefault && std::isnan(v.p.realValue)) return false;
        return !(v.p.realValue == def);
    }
    case AttrType::String: {
        const char* a = v.p.text ? v.p.text : "";
        const char* b = (same && d->p.text) ? d->p.text : "";
        return std::strcmp(a, b) != 0;
    }
    case AttrType::Node:
        return v.p.node != nullptr;
    case AttrType::Buffer:
        return v.p.block.count > 0;
    case AttrType::Null:
        return false;
    default: {
        unsigned n = componentCount(v.type());
        for (unsigned i = 0; i < n; ++i) {
            const double def = same ? d->p.components[i] : 0.0;
            if (nanIsDefault && std::isnan(v.p.components[i])) continue;
            if (!(std::fabs(v.p.components[i] - def) < 1e-12)) return true;
        }
        return false;
    }
    }
}

namespace {

hv::String valueText(const AttrValue& v)
{
    switch (v.type()) {
    case AttrType::Real:
        return realToSceneText(v.p.realValue);
    case AttrType::Node:
        return v.p.node ? v.p.node->name() : hv::String("null");
    default:
        return valueToSceneText(v);
    }
}

// One line of text, built in a buffer that every line of a write reuses.
class Line {
public:
    const std::string& text() const { return m_text; }
    Line& clear()
    {
        m_text.clear();
        return *this;
    }
    Line& add(const char* s)
    {
        m_text.append(s);
        return *this;
    }
    Line& add(const char* s, unsigned long n)
    {
        m_text.append(s, n);
        return *this;
    }
    Line& add(const hv::String& s) { return add(s.buf(), s.len()); }
    // Cuts the line to its first n bytes.
    Line& cut(unsigned long n)
    {
        m_text.resize(n);
        return *this;
    }
    // Blanks up to width bytes, as printf's "%-<width>s" pads.
    Line& pad(unsigned long width)
    {
        if (m_text.size() < width) m_text.append(width - m_text.size(), ' ');
        return *this;
    }
    Line& add(unsigned long long n)
    {
        char digits[24];
        const int k = std::snprintf(digits, sizeof(digits), "%llu", n);
        return add(digits, static_cast<unsigned long>(k));
    }

private:
    std::string m_text;
};

// Starts the line with the input's name: two blanks and its path from the first dot (a path
// without one gets a dot before it).
void startInputLine(Line& line, const Input* in)
{
    const hv::String path = in->path();
    line.clear().add("  ");
    if (path.startsWith(hv::String("."))) {
        line.add(path);
    } else {
        const int dot = path.find('.');
        if (dot < 0) line.add(".");
        const unsigned long from = dot >= 0 ? static_cast<unsigned long>(dot) : 0;
        line.add(path.buf() + from, path.len() - from);
    }
}

// Appends " = <type>[<count>]{" to the name, padded, for a buffer of that element type.
Line& startBuffer(Line& line, hv::DataType type, unsigned long long count)
{
    return line.pad(26)
        .add(" = ")
        .add(hv::String(hv::typeName(type)).toLower(true))
        .add("[")
        .add(count)
        .add("]{");
}

// What the lines of a write share: the line buffer and the values written in place of inputs' own.
struct Writing {
    Line line;
    const WrittenValues* values = nullptr;
};

template <class Sink>
void writeQsaNode(
    Sink& sink, Writing& w, const Input* in, bool writeDefaults, bool suppressNullLinks, unsigned depth)
{
    Line& line = w.line;
    if (in->isArray(AttrType::Null) || in->isObject()) {
        if (depth >= kMaxPathParts) {
            // Its value would be lost from the file: the write fails.
            hv::logError("Input %s is nested too deeply to write.", in->path().buf());
            sink.fail("an input is nested too deeply to write");
            return;
        }
        bool childDefaults = writeDefaults, childSuppress = suppressNullLinks;
        if (!writeDefaults && in->isObjectArray() && in->inputCount() >= 2) {
            childDefaults = true;
            childSuppress = true;
        }
        for (unsigned long i = 0; i < in->inputCount(); ++i)
            if (const Input* c = in->child(i))
                writeQsaNode(sink, w, c, childDefaults, childSuppress, depth + 1);
        return;
    }
    const AttrValue& v = writtenValue(w.values, in);
    const bool write = writeDefaults || valueDiffersFromDefault(in, v, false);
    interfaces::IOutput* o = in->output();
    interfaces::INode* from = o ? o->node() : nullptr;
    const bool link = from && !isUnwrittenNode(from);
    if (!write && !link && !(writeDefaults && !suppressNullLinks)) return;
    startInputLine(line, in);
    const unsigned long nameEnd = line.text().size();
    if (write) {
        if (v.type() == AttrType::Buffer) {
            hv::BufRef view;
            v.toBuffer(view);
            if (view.count) {
                sink.text(startBuffer(line, view.type, view.count).text());
                sink.body(view);
                sink.line(hv::String("};"));
            } else {
                const AttrValue* d = inputDefault(in);
                if (d && d->type() == AttrType::Buffer) {
                    sink.line(startBuffer(line, static_cast<hv::DataType>(d->p.block.elemType), 0)
                                  .add("};")
                                  .text());
                } else if (v.p.block.elemType != 0) {
                    sink.line(
                        startBuffer(line, static_cast<hv::DataType>(v.p.block.elemType), 0).add("};").text());
                } else {
                    hv::logWarning(
                        "The empty buffer %s has no element type and is not written: it reads back "
                        "as the input's default.",
                        in->path().buf());
                }
            }
        } else if (v.type() == AttrType::Node && in->isArrayElement(AttrType::Node)) {
            // The element's index becomes a star: "name[*]".
            const std::string named = line.text();
            const std::string::size_type b = named.rfind('[');
            line.clear().add(named.data(), b != std::string::npos ? b + 1 : named.size()).add("*]").pad(26);
            if (v.p.node)
                sink.line(line.add(" = ").add(v.p.node->name()).add(";").text());
            else if (writeDefaults)
                sink.line(line.add(" = null;").text());
            line.clear().add(named.data(), named.size()); // the name again, for the link line
        } else {
            sink.line(line.pad(26).add(" = ").add(valueText(v)).add(";").text());
        }
    }
    if (link || (writeDefaults && !suppressNullLinks)) {
        line.cut(nameEnd).pad(25).add(" |= ");
        if (link)
            line.add(o->path());
        else
            line.add("null");
        sink.line(line.add(";").text());
    }
}

template <class Sink>
void writeNodeBlock(Sink& sink, Writing& w, const Node* node, bool writeDefaults)
{
    sink.line(w.line.clear().add(node->type()).add(" ").add(node->name()).add(":").text());
    const unsigned long start = sink.pos();
    for (unsigned long i = 0; i < node->inputCount(); ++i)
        if (const Input* in = node->input(i)) writeQsaNode(sink, w, in, writeDefaults, false, 0);
    if (sink.pos() == start) sink.semicolonOverColon(start);
    sink.line(hv::String());
}

template <class Sink>
void writeScene(Sink& sink, const Scene* scene, bool writeDefaults, const WrittenValues* values)
{
    Writing w;
    w.values = values;
    sink.line(hv::String("# didod scene"));
    sink.line(hv::String::format("# version: %llu", (unsigned long long)currentFileVersion));
    sink.line(hv::String::format("# time: %s", hv::sys::Time::strftime("%FT%T%z", true).buf()));
    sink.line(hv::String());
    SceneWalkLock walk(scene);
    for (INode* n : scene->nodeListSnapshot()) {
        if (!n || isUnwrittenNode(n)) continue;
        writeNodeBlock(sink, w, static_cast<const Node*>(n), writeDefaults);
    }
}

} // namespace

bool writeQsaScene(const Scene* scene, hv::StringIO& out, bool writeDefaults, SceneProgress*)
{
    if (!scene) return false;
    TextSink sink {out};
    writeScene(sink, scene, writeDefaults, nullptr);
    return sink.ok;
}

bool writeQsaFile(const Scene* scene, hv::File& file, bool writeDefaults, SceneProgress*,
    const WrittenValues* values, hv::String* failure)
{
    if (!scene) return false;
    FileSink sink {file, true, hv::String()};
    writeScene(sink, scene, writeDefaults, values);
    const bool flushed = file.flush();
    if (!flushed) sink.check(false);
    const bool closed = file.close();
    if (!closed) sink.check(false);
    if (!sink.ok && failure) *failure = sink.reason;
    return sink.ok;
}

bool serializeQsaNode(const Node* node, hv::StringIO& out, bool writeDefaults, bool withDependencies)
{
    out.clear();
    if (!node) return false;
    TextSink sink {out};
    Writing w;
    writeNodeBlock(sink, w, node, writeDefaults);
    if (withDependencies) {
        if (const auto it = hv::Ref<interfaces::INodeIterator>::adopt(node->dependencies(true, false)))
            while (interfaces::INode* d = it->next())
                if (d != node && !isUnwrittenNode(d))
                    writeNodeBlock(sink, w, static_cast<const Node*>(d), writeDefaults);
    }
    return sink.ok;
}

hv::String writeQsaSceneText(const Scene* scene, bool writeDefaults, SceneProgress* progress)
{
    hv::StringIO out;
    writeQsaScene(scene, out, writeDefaults, progress);
    return hv::String(out.buf(), out.len());
}

} // namespace hv::didod_sdk::impl
