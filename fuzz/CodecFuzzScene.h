#pragma once
// Shared by the scene codec fuzz targets: a scene with a small definition set, copied from a
// template, and the write-both-formats-and-read-again step applied to whatever a reader produced.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "didod_sdk/codec/QsaReader.h"
#include "didod_sdk/codec/QsaWriter.h"
#include "didod_sdk/codec/QsxFormat.h"
#include "didod_sdk/codec/QsxWriter.h"
#include "didod_sdk/interfaces/IInput.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/fs/File.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/StringIO.h"

namespace codecfuzz {

inline const char* kDefs = R"({"libInfo": {"prefix": "f", "version": "1", "sdkVersion": "1"},
  "node": {"inputs": {"name": {"type": "string"}}},
  "item": {"inputs": {"b": {"type": "bool"}, "i": {"type": "int"}, "r": {"type": "real", "value": 0.5},
                      "v3": {"type": "vec3"}, "m4": {"type": "mat4"}, "s": {"type": "string"},
                      "ref": {"type": "node"}, "pts": {"type": "vec3f[]"}, "bytes": {"type": "byte[]"},
                      "shapes": {"type": "node[]"}, "steps": {"type": "object[]"},
                      "o": {"type": "object", "inputs": {"x": {"type": "real"}}}},
           "outputs": {"out": {"type": "real"}}}})";

inline void quiet(void*, hv::LogType, const char*) { }

using hv::didod_sdk::impl::Scene;

// The definitions are read once per process, into a template scene (LLVMFuzzerInitialize of
// each target makes it); every input starts from a copy of it.
inline Scene* templateScene()
{
    static Scene* scene = [] {
        hv::subscribeLog(nullptr, &quiet);
        auto* s = static_cast<Scene*>(impl_createScene());
        s->incRef();
        s->parseDefs(hv::String(kDefs));
        return s;
    }();
    return scene;
}

inline Scene* newScene()
{
    auto* scene = static_cast<Scene*>(templateScene()->clone());
    scene->incRef();
    return scene;
}

// Reads a binary scene stream held in memory into the scene.
inline void readQsx(Scene* scene, const void* data, uint64_t size)
{
    hv::File in;
    if (in.openMemory(data, size, hv::File::Binary) && hv::didod_sdk::impl::readQsxMagic(in))
        hv::didod_sdk::impl::readQsxFile(scene, in, nullptr);
}

// A digest of the input (FNV-1a) that picks which of the costlier checks an input gets: the same
// ones on every run of that input.
inline uint32_t selector(const uint8_t* data, size_t size)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

// The most buffer elements (over all inputs of all nodes) that a scene may hold to be written back.
// The formats let a short input declare a long buffer whose rest reads as zeros: its read is
// checked, but writing 77 million zero vectors as text costs seconds and tests nothing more.
constexpr unsigned long long kMaxRewriteElements = 1ull << 20;

inline volatile unsigned char touchedBytes = 0;

// The buffer elements below every input of the scene's nodes. The first and last byte of each
// buffer are read, so a buffer shorter than its count fails under the address checker.
inline unsigned long long bufferElements(Scene* scene)
{
    using hv::didod_sdk::interfaces::IInput;
    using hv::didod_sdk::interfaces::IInputContainer;
    unsigned long long total = 0;
    unsigned char touched = 0;
    std::vector<const IInputContainer*> open;
    for (hv::didod_sdk::interfaces::INode* node : scene->nodeListSnapshot())
        if (node) open.push_back(node);
    while (!open.empty()) {
        const IInputContainer* c = open.back();
        open.pop_back();
        for (unsigned long i = 0; i < c->inputCount(); ++i) {
            IInput* in = c->input(i);
            if (!in) continue;
            open.push_back(in);
            hv::BufRef b;
            if (in->type() != hv::didod_sdk::AttrType::Buffer || !in->asBuffer(b, false, nullptr)
                || b.count == 0 || !b.ptr || b.step() == 0)
                continue;
            total += b.count;
            touched ^= *static_cast<const unsigned char*>(b.at(0));
            touched ^= static_cast<const unsigned char*>(b.at(b.count - 1))[b.step() - 1];
        }
    }
    touchedBytes = touched;
    return total;
}

// Writes the scene as text and as binary and reads both back into fresh scenes; a read that
// made no node, or one over kMaxRewriteElements, leaves nothing to write. Reading the text again costs most, so it runs for a
// quarter of the inputs; the text holds the inputs at their defaults too for half of all, and
// the binary stream is read back for half.
inline void rewrite(Scene* scene, const uint8_t* data, size_t size)
{
    if (scene->nodeCount() == 0 || bufferElements(scene) > kMaxRewriteElements) return;
    const uint32_t pick = selector(data, size);
    hv::StringIO text;
    hv::didod_sdk::impl::writeQsaScene(scene, text, (pick & 4) != 0, nullptr);
    if ((pick & 3) == 0) {
        Scene* again = newScene();
        hv::didod_sdk::impl::parseQsaText(again, hv::String(text.buf(), text.len()));
        again->decRef();
    }

    // The binary stream is read back for half of the inputs.
    hv::File out;
    const unsigned char* bytes = nullptr;
    uint64_t length = 0;
    const bool written = out.openMemory(hv::File::Write, hv::File::Binary)
        && hv::didod_sdk::impl::writeQsxFile(scene, out, false);
    if (out.close() && written && (pick & 8) == 0 && out.written(bytes, length)) {
        Scene* back = newScene();
        readQsx(back, bytes, length);
        back->decRef();
    }
}

} // namespace codecfuzz
