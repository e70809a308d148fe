#pragma once
// Shared pieces of the scene codec tests: a scene with the fixture node types, reading and
// writing helpers.
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tests/didod_sdk/DefsTestSupport.h"
#include "didod_sdk/codec/QsaReader.h"
#include "didod_sdk/codec/QsaWriter.h"
#include "didod_sdk/codec/QsxFormat.h"
#include "didod_sdk/codec/QsxWriter.h"
#include "hv_core/text/StringIO.h"

namespace codectest {

using defstest::DefScene;
using defstest::LogLines;
using hv::didod_sdk::AttrType;
using hv::didod_sdk::impl::Input;
using hv::didod_sdk::impl::Node;
using hv::didod_sdk::impl::Scene;

inline std::string readFixture(const std::string& name)
{
    std::ifstream in(std::string(HV_TEST_DATA_DIR) + "/codec/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the scene as a binary file at path.
inline bool writeQsxOf(const Scene* scene, const std::string& path, bool writeDefaults)
{
    hv::File f;
    if (!f.open(hv::String(path.c_str()), hv::File::Write, hv::File::Binary)) return false;
    return hv::didod_sdk::impl::writeQsxFile(scene, f, writeDefaults);
}

// Reads a binary file into the scene: magic, then the stream.
inline bool readQsxInto(Scene* scene, const std::string& path)
{
    hv::File f;
    if (!f.open(hv::String(path.c_str()), hv::File::Read, hv::File::Binary)) return false;
    const bool ok
        = hv::didod_sdk::impl::readQsxMagic(f) && hv::didod_sdk::impl::readQsxFile(scene, f, nullptr);
    f.close();
    return ok;
}

// A scene that knows the fixture node types.
class CodecScene : public DefScene {
public:
    CodecScene()
    {
        static const std::string defs = readFixture("codec_nodes.qnd");
        m_ok = get()->parseDefs(hv::String(defs.c_str()));
    }
    bool defsLoaded() const { return m_ok; }
    bool parse(const std::string& text)
    {
        return hv::didod_sdk::impl::parseQsaText(get(), hv::String(text.c_str()));
    }
    std::string write(bool writeDefaults) const
    {
        hv::StringIO out;
        hv::didod_sdk::impl::writeQsaScene(get(), out, writeDefaults, nullptr);
        return std::string(out.buf(), out.len());
    }
    // Writes the scene as a binary file at path.
    bool writeQsx(const std::string& path, bool writeDefaults) const
    {
        return writeQsxOf(get(), path, writeDefaults);
    }
    // Reads a binary file: magic, then the stream.
    bool readQsx(const std::string& path) { return readQsxInto(get(), path); }
    // Reads a text file as a scene file is opened, block bytes at a time (0: the reader's own).
    bool readQsa(const std::string& path, uint64_t block = 0)
    {
        hv::File f;
        if (!f.open(hv::String(path.c_str()), hv::File::Read, hv::File::Text)) return false;
        bool ok = hv::didod_sdk::impl::readQsaFile(get(), f, nullptr, block);
        f.close();
        return ok;
    }
    unsigned long hash() const { return get()->hash(hv::StringVector()); }
    Node* node(const char* name) const { return static_cast<Node*>(get()->findNode(hv::String(name))); }
    Input* input(const char* node, const char* path) const
    {
        Node* n = this->node(node);
        return n ? n->parseInputPath(hv::String(path)) : nullptr;
    }

private:
    bool m_ok = false;
};

// A file name in the temporary directory, unique to the test process.
inline std::string tempFile(const std::string& name)
{
    return "/tmp/didod_codec_" + std::to_string(::getpid()) + "_" + name;
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text without its "# time:" line.
inline std::string withoutTime(const std::string& text)
{
    std::string out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("# time:", 0) != 0) out += line + "\n";
    return out;
}

} // namespace codectest
