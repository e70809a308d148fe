// The OBJ and MTL reader: logical lines (a backslash before the line end joins the next line),
// the statements into objects, meshes and materials kept in arrays with hashed look-ups, and the
// scene record built from them in one pass.
#include "didod_sdk/import/model/ObjReader.h"

#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/ObjMaterial.h>
#include <assimp/importerdesc.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "didod_sdk/import/model/ImporterAssimp.h"
#include "didod_sdk/import/model/ModelNormals.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Memory.h"
#include "hv_core/os/StopRequest.h"

namespace hv::didod_sdk {

namespace {

constexpr unsigned kNoMaterial = ~0u;
const char* const kDefaultObject = "defaultobject";
const char* const kDefaultMaterial = "DefaultMaterial";

// A reason to refuse the file, with the line it was found on.
struct ObjError {
    std::string text;
};

// A stop asked for during the read (hv::os::stopAsked): the read ends where it is.
struct ObjStopped { };

// How often the read looks at the stop: every so many lines, and faces of a mesh being built.
constexpr uint32_t kLinesPerStopLook = 4096, kFacesPerStopLook = 1u << 16;

[[noreturn]] void fail(unsigned line, const std::string& what)
{
    throw ObjError {"line " + std::to_string(line) + ": " + what};
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r' || c == '\0' || c == '\f'; }

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string_view skipBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    return s;
}

// The first word and what follows it.
std::string_view firstWord(std::string_view s)
{
    size_t n = 0;
    while (n < s.size() && !isBlank(s[n])) ++n;
    return s.substr(0, n);
}

// The words up to a comment.
void splitWords(std::string_view s, std::vector<std::string_view>& words)
{
    words.clear();
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i])) ++i;
        if (i >= s.size() || s[i] == '#') break;
        const size_t start = i;
        while (i < s.size() && !isBlank(s[i])) ++i;
        words.push_back(s.substr(start, i - start));
    }
}

bool equalNoCasePrefix(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i]))
            != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::string quoted(std::string_view word)
{
    std::string shown(word.substr(0, 40));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return "'" + shown + (word.size() > 40 ? "...'" : "'");
}

// Whether a decimal number that no float holds is beyond the largest one rather than closer to 0
// than the least: the power of ten of its first nonzero digit, from its digits and exponent, is
// positive.
bool beyondLargest(std::string_view number)
{
    size_t i = 0;
    long long power = 0;
    bool point = false, nonzero = false;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        const char c = number[i];
        if (c == '.') {
            point = true;
        } else if (!nonzero && c != '0') {
            nonzero = true;
            power = point ? power : power + 1;
        } else if (nonzero && !point) {
            ++power;
        } else if (!nonzero && point) {
            --power;
        }
    }
    long long exponent = 0;
    bool negative = false;
    if (i < number.size()) ++i;
    if (i < number.size() && (number[i] == '-' || number[i] == '+')) negative = number[i++] == '-';
    for (; i < number.size(); ++i) exponent = std::min(exponent * 10 + (number[i] - '0'), 1000000000LL);
    return power + (negative ? -exponent : exponent) > 0;
}

// How a word reads as a number.
struct NumberRead {
    bool number = false;   // the word starts with a number
    bool partial = false;  // text follows it, as "3.1+e2" reads as 3.1
    bool tooLarge = false; // beyond the largest float
    bool tooSmall = false; // closer to 0 than the least float, read as 0
};

NumberRead parseFloat(std::string_view word, float& value)
{
    NumberRead read;
    std::string_view digits = word;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    value = 0;
    const char* end = digits.data() + digits.size();
    const auto [at, ec] = std::from_chars(digits.data(), end, value);
    if (at == digits.data() || (ec != std::errc() && ec != std::errc::result_out_of_range)) return read;
    read.number = true;
    read.partial = at != end;
    if (ec == std::errc::result_out_of_range) {
        std::string_view text(digits.data(), static_cast<size_t>(at - digits.data()));
        const bool negative = !text.empty() && text.front() == '-';
        if (negative) text.remove_prefix(1);
        read.tooLarge = beyondLargest(text);
        read.tooSmall = !read.tooLarge;
        value = negative ? -0.0f : 0.0f;
    }
    return read;
}

bool toInt(std::string_view word, long long& value)
{
    std::string_view digits = word;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    const char* end = digits.data() + digits.size();
    const auto [at, ec] = std::from_chars(digits.data(), end, value);
    return !digits.empty() && ec == std::errc() && at == end;
}

// The logical lines of a text: a line ends at a line feed, carriage return, form feed or zero
// byte; a backslash right before the end continues it with the text after the next line feed.
class Lines {
public:
    Lines(std::string_view text, bool continuations) : m_text(text), m_continuations(continuations) { }

    bool next(std::string_view& line)
    {
        if (m_at >= m_text.size()) return false;
        m_number = m_nextNumber;
        const char* p = m_text.data();
        const size_t n = m_text.size();
        size_t i = m_at;
        bool joined = false;
        m_scratch.clear();
        size_t start = i;
        while (i < n && !isLineEnd(p[i])) {
            if (m_continuations && p[i] == '\\' && i + 1 < n && isLineEnd(p[i + 1])) {
                m_scratch.append(p + start, i - start);
                joined = true;
                i += 1;
                while (i < n && p[i] != '\n') ++i;
                if (i < n) {
                    ++i;
                    ++m_nextNumber;
                }
                start = i;
                continue;
            }
            ++i;
        }
        if (joined) {
            m_scratch.append(p + start, i - start);
            line = m_scratch;
        } else {
            line = m_text.substr(m_at, i - m_at);
        }
        // A carriage return and line feed end one line; one alone ends one too.
        if (i < n && p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
        if (i < n) {
            if (p[i] == '\n' || p[i] == '\r') ++m_nextNumber;
            ++i;
        }
        m_at = i;
        return true;
    }

    unsigned number() const { return m_number; }

private:
    std::string_view m_text;
    bool m_continuations;
    size_t m_at = 0;
    unsigned m_number = 1, m_nextNumber = 1;
    std::string m_scratch;
};

// The texture kinds of a material, in the order their properties are written.
enum TextureKind : unsigned {
    kDiffuseMap,
    kAmbientMap,
    kEmissiveMap,
    kSpecularMap,
    kBumpMap,
    kNormalMap,
    kDisplacementMap,
    kOpacityMap,
    kSpecularityMap,
    kRoughnessMap,
    kMetallicMap,
    kSheenMap,
    kTextureKinds,
};

const aiTextureType kTextureTypes[kTextureKinds] = {aiTextureType_DIFFUSE, aiTextureType_AMBIENT,
    aiTextureType_EMISSIVE, aiTextureType_SPECULAR, aiTextureType_HEIGHT, aiTextureType_NORMALS,
    aiTextureType_DISPLACEMENT, aiTextureType_OPACITY, aiTextureType_SHININESS,
    aiTextureType_DIFFUSE_ROUGHNESS, aiTextureType_METALNESS, aiTextureType_SHEEN};

// The texture statements by their first letters, without regard to case, in the order they are
// tried; a reflection map is known and not kept.
struct TextureStatement {
    const char* prefix;
    int kind;
};
const TextureStatement kTextureStatements[] = {{"map_Kd", kDiffuseMap}, {"map_Ka", kAmbientMap},
    {"map_Ks", kSpecularMap}, {"map_disp", kDisplacementMap}, {"disp", kDisplacementMap},
    {"map_d", kOpacityMap}, {"map_emissive", kEmissiveMap}, {"map_Ke", kEmissiveMap}, {"map_bump", kBumpMap},
    {"bump", kBumpMap}, {"map_Kn", kNormalMap}, {"norm", kNormalMap}, {"refl", -1},
    {"map_ns", kSpecularityMap}, {"map_Pr", kRoughnessMap}, {"map_Pm", kMetallicMap}, {"map_Ps", kSheenMap}};

struct Material {
    std::string name;
    aiColor3D ambient {0, 0, 0}, diffuse {0.6f, 0.6f, 0.6f}, specular {0, 0, 0}, emissive {0, 0, 0};
    aiColor3D transparent {1, 1, 1};
    float shininess = 0, alpha = 1, ior = 1, bumpMultiplier = 1, anisotropy = 0;
    int illum = 1;
    std::optional<float> roughness, metallic, clearcoat, clearcoatRoughness;
    std::optional<aiColor3D> sheen;
    std::string textures[kTextureKinds];
    // The folder of the library that named each texture, when it is not the model's.
    std::string textureFolders[kTextureKinds];
    bool clamp[kTextureKinds] = {};
};

// One face, line or point list: its corners' indices sit in the mesh's arrays, vertex indices
// first; texture and normal indices may be fewer than the corners.
struct Face {
    uint32_t vertices, uvs, normals;
    aiPrimitiveType type;
};

bool isPolygon(const Face& f) { return f.type == aiPrimitiveType_POLYGON; }

// The faces of one object and material in the order met. Its polygons, and its lines and points,
// become two meshes of the record: the import refuses a mesh that mixes them.
struct Mesh {
    std::string name;
    unsigned material = kNoMaterial;
    size_t object = 0;
    std::vector<Face> faces;
    std::vector<uint32_t> indices;
    bool hasNormals = false;
};

struct Object {
    std::string name;
    std::vector<unsigned> meshes;
};

// The kinds of warning, each logged once with the number of times it arose.
enum WarningKind : unsigned {
    kPartialNumberWarning,
    kTinyNumberWarning,
    kShortFaceWarning,
    kUndefinedMaterialWarning,
    kUnnamedLibraryWarning,
    kUnreadLibraryWarning,
    kMissingNormalsWarning,
    kMissingUvsWarning,
    kWarningKinds,
};

class Warnings {
public:
    // The first warning of a kind takes its text from text(); later ones are only counted.
    template <class Text>
    void add(WarningKind kind, const Text& text)
    {
        Counted& w = m_kinds[kind];
        if (w.count++ == 0) w.text = text();
    }

    void log() const
    {
        for (const Counted& w : m_kinds) {
            if (w.count == 1) hv::logWarning("Model import: %s.", w.text.c_str());
            if (w.count > 1) hv::logWarning("Model import: %s (%llu times in all).", w.text.c_str(), w.count);
        }
    }

private:
    struct Counted {
        unsigned long long count = 0;
        std::string text;
    };
    Counted m_kinds[kWarningKinds];
};

std::string formatNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The statements read into objects, meshes and materials. An object or group, a mesh of a new
// material and a material no library defines are only named until a face goes to them: those
// without faces leave no record.
class ObjParser {
public:
    ObjParser(const std::string& filePath, const ObjOpenFile& openFile, Warnings& warnings)
        : m_filePath(filePath), m_open(openFile), m_warnings(warnings)
    {
        const size_t slash = filePath.find_last_of("\\/");
        m_modelName = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
        m_folder = slash == std::string::npos ? std::string() : filePath.substr(0, slash);
        addMaterial(kDefaultMaterial);
    }

    void parse(std::string_view text)
    {
        Lines lines(text, true);
        std::string_view line;
        hv::os::StopLook stop(kLinesPerStopLook);
        while (lines.next(line)) {
            if (stop()) throw ObjStopped {};
            m_line = lines.number();
            statement(skipBlanks(line));
        }
    }

    void build(aiScene& record);

private:
    // Where a warning arose: the model's line, or the line of the material library being read.
    std::string at(unsigned line) const
    {
        return (m_library.empty() ? "'" + m_modelName + "'" : "material library '" + m_library + "'")
            + " line " + std::to_string(line) + ": ";
    }

    float toFloat(std::string_view word, unsigned line)
    {
        float value = 0;
        const NumberRead read = parseFloat(word, value);
        if (!read.number) fail(line, quoted(word) + " is not a number");
        if (read.tooLarge) fail(line, quoted(word) + " is beyond the range of a number (about 3.4e38)");
        if (!std::isfinite(value)) fail(line, quoted(word) + " is not a finite number");
        if (read.tooSmall)
            m_warnings.add(kTinyNumberWarning, [&] {
                return at(line) + quoted(word) + " is closer to 0 than a number can be and is read as 0";
            });
        if (read.partial)
            m_warnings.add(kPartialNumberWarning, [&] {
                return at(line) + quoted(word) + " is read as " + formatNumber(value)
                    + ", the number it starts with";
            });
        return value;
    }

    void statement(std::string_view s)
    {
        if (s.empty()) return;
        const std::string_view word = firstWord(s);
        const std::string_view rest = skipBlanks(s.substr(word.size()));
        if (word == "v") {
            vertex(rest);
        } else if (word == "vt") {
            splitWords(rest, m_words);
            if (m_words.size() != 2 && m_words.size() != 3)
                fail(m_line,
                    "a texture coordinate has " + std::to_string(m_words.size()) + " numbers, not 2 or 3");
            float uvw[3] = {0, 0, 0};
            for (size_t i = 0; i < m_words.size(); ++i) uvw[i] = toFloat(m_words[i], m_line);
            m_uvs.emplace_back(uvw[0], uvw[1], uvw[2]);
            m_uvDimension = std::max(m_uvDimension, static_cast<unsigned>(m_words.size()));
        } else if (word == "vn") {
            splitWords(rest, m_words);
            if (m_words.size() < 3)
                fail(m_line, "a normal has " + std::to_string(m_words.size()) + " numbers, not 3");
            m_normals.emplace_back(
                toFloat(m_words[0], m_line), toFloat(m_words[1], m_line), toFloat(m_words[2], m_line));
        } else if (word == "f") {
            face(rest, aiPrimitiveType_POLYGON);
        } else if (word == "l") {
            face(rest, aiPrimitiveType_LINE);
        } else if (word == "p") {
            face(rest, aiPrimitiveType_POINT);
        } else if (word == "usemtl") {
            useMaterial(trimBlanks(rest));
        } else if (word == "mtllib") {
            materialLibrary(std::string(trimBlanks(rest)));
        } else if (word == "o") {
            const std::string_view name = firstWord(rest);
            if (name.empty()) return;
            m_named = true;
            m_name.assign(name);
            // A name seen before is that object again (the current mesh stays as it is).
            const auto found = m_objectsByName.find(m_name);
            if (found != m_objectsByName.end())
                m_object = found->second;
            else if (m_pendingObject && m_pendingObjectName == m_name)
                m_object = kPending;
            else
                newObject(m_name);
        } else if (word == "g") {
            // A group is a new object each time the group changes, even to a name seen before.
            m_named = true;
            if (rest != m_activeGroup) {
                m_activeGroup.assign(rest);
                newObject(m_activeGroup);
            }
        }
    }

    void vertex(std::string_view rest)
    {
        splitWords(rest, m_words);
        const size_t n = m_words.size();
        if (n != 3 && n != 4 && n != 6)
            fail(m_line, "a vertex has " + std::to_string(n) + " numbers, not 3, 4 or 6");
        float v[6];
        for (size_t i = 0; i < n; ++i) v[i] = toFloat(m_words[i], m_line);
        if (n == 4) {
            if (v[3] == 0) fail(m_line, "a vertex has the weight 0");
            m_vertices.emplace_back(v[0] / v[3], v[1] / v[3], v[2] / v[3]);
            return;
        }
        m_vertices.emplace_back(v[0], v[1], v[2]);
        if (n == 6) {
            m_colors.resize(m_vertices.size() - 1);
            m_colors.emplace_back(v[3], v[4], v[5]);
        }
    }

    // An index as a position in its array: from 1, or from the end when negative.
    uint32_t resolve(long long value, size_t size, const char* what)
    {
        if (value == 0) fail(m_line, std::string("a face has the ") + what + " index 0; indices start at 1");
        if (value > 0) {
            if (value > static_cast<long long>(UINT32_MAX))
                fail(
                    m_line, std::string("the ") + what + " index " + std::to_string(value) + " is too large");
            return static_cast<uint32_t>(value - 1);
        }
        if (value < -static_cast<long long>(size))
            fail(m_line,
                std::string("the relative ") + what + " index " + std::to_string(value)
                    + " reaches before the first " + what + " (" + std::to_string(size) + " so far)");
        return static_cast<uint32_t>(static_cast<long long>(size) + value);
    }

    void face(std::string_view rest, aiPrimitiveType type)
    {
        splitWords(rest, m_words);
        m_named = true;
        m_cornerV.clear();
        m_cornerT.clear();
        m_cornerN.clear();
        const bool skipUvs = m_uvs.empty() && !m_normals.empty();
        for (std::string_view word : m_words) {
            std::string_view parts[3];
            size_t count = 0, start = 0;
            for (size_t i = 0; i <= word.size(); ++i) {
                if (i < word.size() && word[i] != '/') continue;
                if (count == 3) fail(m_line, quoted(word) + " has more than three indices");
                parts[count++] = word.substr(start, i - start);
                start = i + 1;
            }
            bool normal = false;
            for (size_t k = 0; k < count; ++k) {
                if (parts[k].empty()) {
                    if (k == 0) fail(m_line, quoted(word) + " has no vertex index");
                    continue;
                }
                long long value = 0;
                if (!toInt(parts[k], value)) fail(m_line, quoted(word) + " is not a face corner");
                // Without texture coordinates a second index is the normal's.
                const size_t slot = k == 1 && skipUvs ? 2 : k;
                if (slot == 0) {
                    const uint32_t index = resolve(value, m_vertices.size(), "vertex");
                    m_cornerV.push_back(index);
                    if (m_maxVertexLine == 0 || index > m_maxVertex) {
                        m_maxVertex = index;
                        m_maxVertexLine = m_line;
                    }
                } else if (slot == 1) {
                    m_cornerT.push_back(resolve(value, m_uvs.size(), "texture coordinate"));
                } else if (!normal) {
                    m_cornerN.push_back(resolve(value, m_normals.size(), "normal"));
                    normal = true;
                }
            }
        }
        // A face needs three corners; the mesh check would refuse the whole mesh for one of fewer.
        if (type == aiPrimitiveType_POLYGON && m_cornerV.size() < 3) {
            m_warnings.add(kShortFaceWarning, [&] {
                const size_t corners = m_cornerV.size();
                return at(m_line) + "a face of " + std::to_string(corners)
                    + (corners == 1 ? " corner" : " corners") + " in object '" + faceObjectName()
                    + "' is left out";
            });
            return;
        }
        if (m_cornerV.empty()) return;
        Mesh& mesh = faceMesh();
        mesh.faces.push_back(Face {static_cast<uint32_t>(m_cornerV.size()),
            static_cast<uint32_t>(m_cornerT.size()), static_cast<uint32_t>(m_cornerN.size()), type});
        mesh.indices.insert(mesh.indices.end(), m_cornerV.begin(), m_cornerV.end());
        mesh.indices.insert(mesh.indices.end(), m_cornerT.begin(), m_cornerT.end());
        mesh.indices.insert(mesh.indices.end(), m_cornerN.begin(), m_cornerN.end());
        if (!m_cornerN.empty()) mesh.hasNormals = true;
    }

    // The name of the object the next face goes to.
    std::string faceObjectName() const
    {
        const size_t object = m_object == kNone ? kNone
            : m_pendingMesh                     ? m_pendingMeshObject
                                                : m_meshes[m_mesh]->object;
        if (object == kNone) return kDefaultObject;
        return object == kPending ? m_pendingObjectName : m_objects[object]->name;
    }

    // The mesh the face goes to, made (with its object) if it is only named so far.
    Mesh& faceMesh()
    {
        if (m_object == kNone) newObject(kDefaultObject);
        if (!m_pendingMesh) return *m_meshes[m_mesh];
        size_t object = m_pendingMeshObject;
        if (object == kPending) {
            m_objects.push_back(std::make_unique<Object>());
            m_objects.back()->name = m_pendingObjectName;
            object = m_objects.size() - 1;
            m_objectsByName.emplace(m_pendingObjectName, object);
            if (m_object == kPending) m_object = object;
            m_pendingObject = false;
        }
        auto mesh = std::make_unique<Mesh>();
        mesh->name = m_pendingMeshName;
        mesh->material = definedMaterial(m_pendingMeshMaterial);
        mesh->object = object;
        m_meshes.push_back(std::move(mesh));
        m_mesh = m_meshes.size() - 1;
        m_objects[object]->meshes.push_back(static_cast<unsigned>(m_mesh));
        m_pendingMesh = false;
        return *m_meshes[m_mesh];
    }

    unsigned addMaterial(const std::string& name)
    {
        m_materials.push_back(std::make_unique<Material>());
        m_materials.back()->name = name;
        const unsigned index = static_cast<unsigned>(m_materials.size() - 1);
        m_materialsByName.emplace(name, index);
        return index;
    }

    unsigned findMaterial(const std::string& name) const
    {
        const auto found = m_materialsByName.find(name);
        return found == m_materialsByName.end() ? kNoMaterial : found->second;
    }

    // The material of a reference: a name no library defined when it was used is looked up again
    // and otherwise gets a material of the default values.
    unsigned definedMaterial(unsigned material)
    {
        if (material != kUndefinedMaterial) return material;
        unsigned index = findMaterial(m_undefinedName);
        if (index == kNoMaterial) {
            m_warnings.add(kUndefinedMaterialWarning, [&] {
                return at(m_undefinedLine) + "the material '" + m_undefinedName
                    + "' is not defined; it gets the default values";
            });
            index = addMaterial(m_undefinedName);
        }
        if (m_material == kUndefinedMaterial) m_material = index;
        if (m_pendingMeshMaterial == kUndefinedMaterial) m_pendingMeshMaterial = index;
        return index;
    }

    // A mesh to come, in the current object.
    void newMesh(const std::string& name, unsigned material)
    {
        m_pendingMesh = true;
        m_pendingMeshName = name;
        m_pendingMeshMaterial = material;
        m_pendingMeshObject = m_object;
    }

    // An object to come, with its first mesh named after it.
    void newObject(const std::string& name)
    {
        m_pendingObject = true;
        m_pendingObjectName = name;
        m_object = kPending;
        newMesh(name, m_material);
    }

    void useMaterial(std::string_view name)
    {
        if (name.empty()) return;
        const bool current = m_material == kUndefinedMaterial
            ? m_undefinedName == name
            : m_material != kNoMaterial && m_materials[m_material]->name == name;
        if (current) return;
        m_name.assign(name);
        const unsigned found = findMaterial(m_name);
        if (found == kNoMaterial) {
            m_undefinedName = m_name;
            m_undefinedLine = m_line;
            m_material = kUndefinedMaterial;
        } else {
            m_material = found;
        }
        // A mesh without faces takes the material; so does one with faces and no material yet.
        if (m_pendingMesh) {
            m_pendingMeshMaterial = m_material;
        } else if (m_mesh != kNone
            && (m_meshes[m_mesh]->material == kNoMaterial || m_meshes[m_mesh]->material == m_material)) {
            m_meshes[m_mesh]->material = definedMaterial(m_material);
        } else {
            newMesh(m_name, m_material);
        }
    }

    // Each library is read once per file; naming it again makes its last material current, as a
    // second read would.
    void materialLibrary(const std::string& name)
    {
        if (name.empty()) {
            m_warnings.add(
                kUnnamedLibraryWarning, [&] { return at(m_line) + "a material library without a name"; });
            return;
        }
        const std::string path = name.front() == '/' || m_folder.empty() ? name : m_folder + "/" + name;
        const auto [library, first] = m_libraries.emplace(path, Library {});
        if (!first) {
            if (!library->second.read)
                m_warnings.add(kUnreadLibraryWarning, [&] { return unreadLibrary(name); });
            else if (library->second.last != kNoMaterial)
                m_material = library->second.last;
            return;
        }
        std::string text;
        std::string opened = path;
        if (!m_open(path, text)) {
            // A library that is not found as named is looked for as the model's own name.
            opened = m_filePath.substr(0, m_filePath.size() - std::min<size_t>(3, m_filePath.size())) + "mtl";
            if (!m_open(opened, text)) {
                m_warnings.add(kUnreadLibraryWarning, [&] { return unreadLibrary(name); });
                return;
            }
        }
        const unsigned objLine = m_line;
        const size_t newmtlBefore = m_newmtlCount;
        m_library = name;
        m_libraryFolder = libraryFolder(opened);
        try {
            parseMaterials(text);
        } catch (const ObjError& e) {
            throw ObjError {
                "material library '" + name + "' (from line " + std::to_string(objLine) + "), " + e.text};
        }
        m_library.clear();
        m_libraryFolder.clear();
        m_line = objLine;
        library->second.read = true;
        if (m_newmtlCount != newmtlBefore) library->second.last = m_material;
    }

    // The folder of an opened library, empty when it is the model's own.
    std::string libraryFolder(const std::string& opened) const
    {
        std::error_code ec, ownEc;
        const std::filesystem::path folder
            = std::filesystem::weakly_canonical(std::filesystem::path(opened).parent_path(), ec);
        const std::filesystem::path own = std::filesystem::weakly_canonical(
            m_folder.empty() ? std::filesystem::path(".") : std::filesystem::path(m_folder), ownEc);
        return ec || ownEc || folder == own ? std::string() : folder.string();
    }

    std::string unreadLibrary(const std::string& name) const
    {
        return at(m_line) + "the material library '" + name
            + "' cannot be read; its materials get the default values";
    }

    void parseMaterials(std::string_view text);
    void materialStatement(std::string_view s);
    void texture(std::string_view s);
    aiColor3D colour(std::string_view rest);
    float number(std::string_view rest);
    aiMesh* toMesh(const Mesh& in, bool polygons) const;

    static constexpr size_t kNone = ~size_t(0);
    // The object or group named last, before its first face.
    static constexpr size_t kPending = kNone - 1;
    // A material name no library defined when it was used.
    static constexpr unsigned kUndefinedMaterial = kNoMaterial - 1;

    struct Library {
        bool read = false;
        // The material its read left current, if it defined any.
        unsigned last = kNoMaterial;
    };

    std::string m_filePath, m_modelName, m_folder;
    const ObjOpenFile& m_open;
    Warnings& m_warnings;
    unsigned m_line = 0;
    std::string m_library;
    // The folder of the library being read, when it is not the model's.
    std::string m_libraryFolder;
    std::vector<std::string_view> m_words;
    std::string m_name;
    std::vector<uint32_t> m_cornerV, m_cornerT, m_cornerN;
    std::vector<aiVector3D> m_vertices, m_uvs, m_normals, m_colors;
    unsigned m_uvDimension = 0;
    uint32_t m_maxVertex = 0;
    unsigned m_maxVertexLine = 0;
    // Whether the file has an object, group or face statement.
    bool m_named = false;
    std::vector<std::unique_ptr<Object>> m_objects;
    std::unordered_map<std::string, size_t> m_objectsByName;
    std::vector<std::unique_ptr<Mesh>> m_meshes;
    std::vector<std::unique_ptr<Material>> m_materials;
    std::unordered_map<std::string, unsigned> m_materialsByName;
    std::unordered_map<std::string, Library> m_libraries;
    size_t m_newmtlCount = 0;
    // The current object (an index, kNone or kPending) and the mesh the next face goes to: an
    // index, or the pending one, made with that face in the object current when it was named.
    size_t m_object = kNone, m_mesh = kNone;
    bool m_pendingObject = false, m_pendingMesh = false;
    std::string m_pendingObjectName, m_pendingMeshName;
    size_t m_pendingMeshObject = kNone;
    unsigned m_pendingMeshMaterial = kNoMaterial;
    // The current material: an index, kNoMaterial, or kUndefinedMaterial for m_undefinedName.
    unsigned m_material = kNoMaterial;
    std::string m_undefinedName;
    unsigned m_undefinedLine = 0;
    std::string m_activeGroup;
};

void ObjParser::parseMaterials(std::string_view text)
{
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);
    Lines lines(text, false);
    std::string_view line;
    hv::os::StopLook stop(kLinesPerStopLook);
    while (lines.next(line)) {
        if (stop()) throw ObjStopped {};
        m_line = lines.number();
        materialStatement(skipBlanks(line));
    }
}

float ObjParser::number(std::string_view rest)
{
    splitWords(rest, m_words);
    if (m_words.empty()) fail(m_line, "a number is missing");
    return toFloat(m_words[0], m_line);
}

// One number is the red channel alone; three are the colour.
aiColor3D ObjParser::colour(std::string_view rest)
{
    splitWords(rest, m_words);
    if (m_words.size() != 1 && m_words.size() < 3)
        fail(m_line, "a colour has " + std::to_string(m_words.size()) + " numbers, not 1 or 3");
    aiColor3D c(toFloat(m_words[0], m_line), 0, 0);
    if (m_words.size() >= 3) {
        c.g = toFloat(m_words[1], m_line);
        c.b = toFloat(m_words[2], m_line);
    }
    return c;
}

void ObjParser::materialStatement(std::string_view s)
{
    if (s.empty()) return;
    const std::string_view word = firstWord(s);
    const std::string_view rest = skipBlanks(s.substr(word.size()));
    if (word == "newmtl") {
        std::string name(trimBlanks(rest));
        if (name.empty()) name = kDefaultMaterial;
        ++m_newmtlCount;
        const unsigned found = findMaterial(name);
        if (found != kNoMaterial) {
            m_material = found;
            return;
        }
        m_material = addMaterial(name);
        if (m_pendingMesh)
            m_pendingMeshMaterial = m_material;
        else if (m_mesh != kNone)
            m_meshes[m_mesh]->material = m_material;
        return;
    }
    // A library's statements before its first "newmtl" go to the current material, which a name
    // that no library had defined yet then becomes.
    if (m_material == kUndefinedMaterial) definedMaterial(m_material);
    Material* m = m_material == kNoMaterial ? nullptr : m_materials[m_material].get();
    const char c0 = s[0], c1 = s.size() > 1 ? s[1] : '\0';
    if (c0 == 'K' || c0 == 'k') {
        if (!m) return;
        aiColor3D* target = c1 == 'a' ? &m->ambient
            : c1 == 'd'               ? &m->diffuse
            : c1 == 's'               ? &m->specular
            : c1 == 'e'               ? &m->emissive
                                      : nullptr;
        if (target) *target = colour(s.substr(2));
    } else if (c0 == 'T' && c1 == 'f') {
        if (m) m->transparent = colour(s.substr(2));
    } else if (c0 == 'T' && c1 == 'r') {
        const float d = number(s.substr(2));
        if (m) m->alpha = 1.0f - d;
    } else if (c0 == 'd') {
        if (equalNoCasePrefix(s, "disp"))
            texture(s);
        else if (m)
            m->alpha = number(s.substr(1));
    } else if (c0 == 'N' || c0 == 'n') {
        if (c1 == 's' && m) m->shininess = number(s.substr(2));
        if (c1 == 'i' && m) m->ior = number(s.substr(2));
        if (c1 == 'o') texture(s);
    } else if (c0 == 'P') {
        if (!m) return;
        if (c1 == 'r') m->roughness = number(s.substr(2));
        if (c1 == 'm') m->metallic = number(s.substr(2));
        if (c1 == 's') m->sheen = colour(s.substr(2));
        if (c1 == 'c' && s.size() > 2 && s[2] == 'r') m->clearcoatRoughness = number(s.substr(3));
        if (c1 == 'c' && !(s.size() > 2 && s[2] == 'r')) m->clearcoat = number(s.substr(2));
    } else if (c0 == 'm' || c0 == 'b' || c0 == 'r') {
        texture(s);
    } else if (c0 == 'i') {
        if (!m) return;
        // The model number as the C library reads an integer: what does not start one gives 0.
        const std::string w(firstWord(rest));
        m->illum = static_cast<int>(std::strtol(w.c_str(), nullptr, 10));
    } else if (word == "aniso") {
        if (m) m->anisotropy = number(rest);
    }
}

// A texture statement: its options, then the rest of the line (blanks included) as the file.
void ObjParser::texture(std::string_view s)
{
    Material* m = m_material == kNoMaterial ? nullptr : m_materials[m_material].get();
    int kind = -2;
    for (const TextureStatement& t : kTextureStatements)
        if (equalNoCasePrefix(s, t.prefix)) {
            kind = t.kind;
            break;
        }
    if (kind < 0 || !m) return;
    std::string_view rest = skipBlanks(s.substr(firstWord(s).size()));
    bool clamp = false;
    // Skips the option word and the given number of words after it.
    auto skipWords = [&rest](int count) {
        for (int i = 0; i < count; ++i) rest = skipBlanks(rest.substr(firstWord(rest).size()));
    };
    while (!rest.empty() && rest.front() == '-') {
        int words = 1;
        if (equalNoCasePrefix(rest, "-clamp")) {
            std::string_view after = skipBlanks(rest.substr(firstWord(rest).size()));
            clamp = equalNoCasePrefix(after, "on");
            words = 2;
        } else if (equalNoCasePrefix(rest, "-type")) {
            words = 2;
        } else if (equalNoCasePrefix(rest, "-bm")) {
            m->bumpMultiplier = number(skipBlanks(rest.substr(firstWord(rest).size())));
            words = 2;
        } else if (equalNoCasePrefix(rest, "-blendu") || equalNoCasePrefix(rest, "-blendv")
            || equalNoCasePrefix(rest, "-boost") || equalNoCasePrefix(rest, "-texres")
            || equalNoCasePrefix(rest, "-imfchan")) {
            words = 2;
        } else if (equalNoCasePrefix(rest, "-mm")) {
            words = 3;
        } else if (equalNoCasePrefix(rest, "-o") || equalNoCasePrefix(rest, "-s")
            || equalNoCasePrefix(rest, "-t")) {
            words = 4;
        }
        skipWords(words);
    }
    m->clamp[kind] = clamp;
    m->textures[kind] = std::string(rest);
    m->textureFolders[kind] = m_libraryFolder;
}

int shadingModel(int illum)
{
    return illum == 0 ? aiShadingMode_NoShading : illum == 2 ? aiShadingMode_Phong : aiShadingMode_Gouraud;
}

aiMaterial* toMaterial(const Material& m)
{
    aiMaterial* mat = new aiMaterial;
    const aiString name(m.name);
    mat->AddProperty(&name, AI_MATKEY_NAME);
    const int shading = shadingModel(m.illum);
    mat->AddProperty(&shading, 1, AI_MATKEY_SHADING_MODEL);
    mat->AddProperty(&m.illum, 1, AI_MATKEY_OBJ_ILLUM);
    mat->AddProperty(&m.ambient, 1, AI_MATKEY_COLOR_AMBIENT);
    mat->AddProperty(&m.diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    mat->AddProperty(&m.specular, 1, AI_MATKEY_COLOR_SPECULAR);
    mat->AddProperty(&m.emissive, 1, AI_MATKEY_COLOR_EMISSIVE);
    mat->AddProperty(&m.shininess, 1, AI_MATKEY_SHININESS);
    mat->AddProperty(&m.alpha, 1, AI_MATKEY_OPACITY);
    mat->AddProperty(&m.transparent, 1, AI_MATKEY_COLOR_TRANSPARENT);
    if (m.roughness) mat->AddProperty(&*m.roughness, 1, AI_MATKEY_ROUGHNESS_FACTOR);
    if (m.metallic) mat->AddProperty(&*m.metallic, 1, AI_MATKEY_METALLIC_FACTOR);
    if (m.sheen) mat->AddProperty(&*m.sheen, 1, AI_MATKEY_SHEEN_COLOR_FACTOR);
    if (m.clearcoat) mat->AddProperty(&*m.clearcoat, 1, AI_MATKEY_CLEARCOAT_FACTOR);
    if (m.clearcoatRoughness)
        mat->AddProperty(&*m.clearcoatRoughness, 1, AI_MATKEY_CLEARCOAT_ROUGHNESS_FACTOR);
    mat->AddProperty(&m.anisotropy, 1, AI_MATKEY_ANISOTROPY_FACTOR);
    mat->AddProperty(&m.ior, 1, AI_MATKEY_REFRACTI);
    const int uvSource = 0;
    const int clampMode = aiTextureMapMode_Clamp;
    for (unsigned k = 0; k < kTextureKinds; ++k) {
        if (m.textures[k].empty()) continue;
        const aiTextureType type = kTextureTypes[k];
        const aiString file(m.textures[k]);
        mat->AddProperty(&file, AI_MATKEY_TEXTURE(type, 0));
        if (!m.textureFolders[k].empty()) {
            const aiString folder(m.textureFolders[k]);
            mat->AddProperty(&folder, kObjTextureFolderKey, type, 0);
        }
        mat->AddProperty(&uvSource, 1, AI_MATKEY_UVWSRC(type, 0));
        if ((k == kBumpMap || k == kNormalMap) && m.bumpMultiplier != 1.0f)
            mat->AddProperty(&m.bumpMultiplier, 1, AI_MATKEY_OBJ_BUMPMULT(type, 0));
        if (m.clamp[k]) {
            mat->AddProperty(&clampMode, 1, AI_MATKEY_MAPPINGMODE_U(type, 0));
            mat->AddProperty(&clampMode, 1, AI_MATKEY_MAPPINGMODE_V(type, 0));
        }
    }
    return mat;
}

// The mesh of one kind of a list's faces, its polygons or its lines and points: every corner a
// vertex of its own; a line of n points becomes n - 1 segments whose inner points are doubled; each
// point of a point list a face of its own. Lines and points keep no normals, so that the library's
// mesh joining never puts them back beside the polygons.
aiMesh* ObjParser::toMesh(const Mesh& in, bool polygons) const
{
    auto mesh = std::make_unique<aiMesh>();
    mesh->mName = aiString(in.name);
    size_t faceCount = 0, cornerCount = 0;
    bool uvs = false;
    for (const Face& f : in.faces) {
        if (isPolygon(f) != polygons) continue;
        if (f.uvs > 0) uvs = true;
        if (f.type == aiPrimitiveType_LINE) {
            faceCount += f.vertices - 1;
            cornerCount += 2 * (f.vertices - 1);
            mesh->mPrimitiveTypes |= aiPrimitiveType_LINE;
        } else if (f.type == aiPrimitiveType_POINT) {
            faceCount += f.vertices;
            cornerCount += f.vertices;
            mesh->mPrimitiveTypes |= aiPrimitiveType_POINT;
        } else {
            faceCount += 1;
            cornerCount += f.vertices;
            mesh->mPrimitiveTypes |= f.vertices > 3 ? aiPrimitiveType_POLYGON : aiPrimitiveType_TRIANGLE;
        }
    }
    // A line of one point has no segment and no vertex.
    if (faceCount == 0 || cornerCount == 0) return nullptr;
    if (faceCount > std::numeric_limits<int32_t>::max() || cornerCount > std::numeric_limits<int32_t>::max())
        throw ObjError {"a mesh has more faces or vertices than a model mesh holds"};
    if (in.material != kNoMaterial) mesh->mMaterialIndex = in.material;
    const unsigned n = static_cast<unsigned>(cornerCount);
    mesh->mNumFaces = static_cast<unsigned>(faceCount);
    mesh->mFaces = new aiFace[faceCount];
    mesh->mNumVertices = n;
    mesh->mVertices = new aiVector3D[n];
    if (polygons && !m_normals.empty() && in.hasNormals) mesh->mNormals = new aiVector3D[n];
    if (!m_colors.empty()) mesh->mColors[0] = new aiColor4D[n];
    if (!m_uvs.empty() && uvs) {
        mesh->mNumUVComponents[0] = m_uvDimension;
        mesh->mTextureCoords[0] = new aiVector3D[n];
    }
    bool normalsOk = mesh->mNormals != nullptr, uvsOk = mesh->mTextureCoords[0] != nullptr;
    unsigned next = 0, out = 0;
    size_t at = 0;
    hv::os::StopLook stop(kFacesPerStopLook);
    for (const Face& f : in.faces) {
        if (stop()) throw ObjStopped {};
        const uint32_t* v = in.indices.data() + at;
        const uint32_t* t = v + f.vertices;
        const uint32_t* nn = t + f.uvs;
        at += f.vertices + f.uvs + f.normals;
        if (isPolygon(f) != polygons || (f.type == aiPrimitiveType_LINE && f.vertices < 2)) continue;
        const unsigned perFace = f.type == aiPrimitiveType_LINE ? 2
            : f.type == aiPrimitiveType_POINT                   ? 1
                                                                : f.vertices;
        const unsigned faces = f.type == aiPrimitiveType_LINE ? f.vertices - 1
            : f.type == aiPrimitiveType_POINT                 ? f.vertices
                                                              : 1;
        for (unsigned k = 0; k < faces; ++k) {
            mesh->mFaces[out + k].mNumIndices = perFace;
            mesh->mFaces[out + k].mIndices = new unsigned[perFace];
        }
        for (uint32_t c = 0; c < f.vertices; ++c) {
            // Indices were checked against the file's vertices before the build.
            mesh->mVertices[next] = m_vertices[v[c]];
            if (normalsOk && c < f.normals) {
                if (nn[c] >= m_normals.size())
                    normalsOk = false;
                else
                    mesh->mNormals[next] = m_normals[nn[c]];
            }
            if (mesh->mColors[0] && v[c] < m_colors.size()) {
                const aiVector3D& rgb = m_colors[v[c]];
                mesh->mColors[0][next] = aiColor4D(rgb.x, rgb.y, rgb.z, 1.0f);
            }
            if (uvsOk && c < f.uvs) {
                if (t[c] >= m_uvs.size())
                    uvsOk = false;
                else
                    mesh->mTextureCoords[0][next] = m_uvs[t[c]];
            }
            if (f.type == aiPrimitiveType_POINT) {
                mesh->mFaces[out++].mIndices[0] = next;
            } else if (f.type == aiPrimitiveType_LINE) {
                const bool last = c + 1 == f.vertices;
                if (!last) mesh->mFaces[out].mIndices[0] = next;
                if (c > 0) {
                    if (!last) {
                        // The inner point ends the previous segment as a copy of its own.
                        mesh->mVertices[next + 1] = mesh->mVertices[next];
                        if (mesh->mTextureCoords[0])
                            mesh->mTextureCoords[0][next + 1] = mesh->mTextureCoords[0][next];
                        ++next;
                    }
                    mesh->mFaces[out - 1].mIndices[1] = next;
                }
                if (!last) ++out;
            } else {
                mesh->mFaces[out].mIndices[c] = next;
                if (c + 1 == f.vertices) ++out;
            }
            ++next;
        }
    }
    if (!normalsOk && mesh->mNormals) {
        m_warnings.add(kMissingNormalsWarning, [&] {
            return "mesh '" + in.name
                + "' refers to normals the file does not hold; its normals are computed";
        });
        delete[] mesh->mNormals;
        mesh->mNormals = nullptr;
    }
    if (!uvsOk && mesh->mTextureCoords[0]) {
        m_warnings.add(kMissingUvsWarning, [&] {
            return "mesh '" + in.name
                + "' refers to texture coordinates the file does not hold; it is read without them";
        });
        delete[] mesh->mTextureCoords[0];
        mesh->mTextureCoords[0] = nullptr;
        mesh->mNumUVComponents[0] = 0;
    }
    return mesh.release();
}

void ObjParser::build(aiScene& record)
{
    if (m_maxVertexLine != 0 && m_maxVertex >= m_vertices.size())
        fail(m_maxVertexLine,
            "the vertex " + std::to_string(uint64_t(m_maxVertex) + 1) + " is past the file's "
                + std::to_string(m_vertices.size()) + " vertices");
    record.mRootNode = new aiNode(m_modelName);
    aiNode* root = record.mRootNode;
    if (!m_named) {
        if (m_vertices.empty()) return;
        // Vertices without faces: one mesh of the points.
        auto mesh = std::make_unique<aiMesh>();
        const unsigned n
            = static_cast<unsigned>(std::min<size_t>(m_vertices.size(), std::numeric_limits<int32_t>::max()));
        mesh->mPrimitiveTypes = aiPrimitiveType_POINT;
        mesh->mNumVertices = n;
        mesh->mVertices = new aiVector3D[n];
        std::copy(m_vertices.begin(), m_vertices.begin() + n, mesh->mVertices);
        if (!m_normals.empty() && m_normals.size() >= n) {
            mesh->mNormals = new aiVector3D[n];
            std::copy(m_normals.begin(), m_normals.begin() + n, mesh->mNormals);
        }
        root->mNumMeshes = 1;
        root->mMeshes = new unsigned[1] {0};
        record.mMeshes = new aiMesh* [1] { mesh.release() };
        record.mNumMeshes = 1;
        return;
    }
    // Only the materials that meshes use are kept, renumbered in their order (the library's
    // redundant-material step would drop the others).
    std::vector<unsigned> materialSlot(m_materials.size(), kNoMaterial);
    std::vector<aiMesh*> meshes;
    std::vector<unsigned> objectMeshes;
    root->mChildren = new aiNode*[m_objects.size()];
    try {
        for (const auto& object : m_objects) {
            objectMeshes.clear();
            for (unsigned id : object->meshes) {
                for (const bool polygons : {true, false}) {
                    aiMesh* mesh = toMesh(*m_meshes[id], polygons);
                    if (!mesh) continue;
                    materialSlot[mesh->mMaterialIndex] = 0;
                    objectMeshes.push_back(static_cast<unsigned>(meshes.size()));
                    meshes.push_back(mesh);
                }
            }
            // An object whose faces were all left out has no node.
            if (objectMeshes.empty()) continue;
            aiNode* node = new aiNode(object->name);
            node->mParent = root;
            root->mChildren[root->mNumChildren++] = node;
            node->mNumMeshes = static_cast<unsigned>(objectMeshes.size());
            node->mMeshes = new unsigned[objectMeshes.size()];
            std::copy(objectMeshes.begin(), objectMeshes.end(), node->mMeshes);
        }
    } catch (...) {
        for (aiMesh* mesh : meshes) delete mesh;
        throw;
    }
    if (!meshes.empty()) {
        record.mMeshes = new aiMesh*[meshes.size()];
        std::copy(meshes.begin(), meshes.end(), record.mMeshes);
        record.mNumMeshes = static_cast<unsigned>(meshes.size());
    }
    unsigned used = 0;
    for (unsigned& slot : materialSlot)
        if (slot == 0) slot = used++;
    // A file without meshes keeps the default material.
    if (used == 0) materialSlot[0] = used++;
    for (aiMesh* mesh : meshes) mesh->mMaterialIndex = materialSlot[mesh->mMaterialIndex];
    record.mMaterials = new aiMaterial*[used];
    for (size_t m = 0; m < m_materials.size(); ++m)
        if (materialSlot[m] != kNoMaterial)
            record.mMaterials[record.mNumMaterials++] = toMaterial(*m_materials[m]);
}

// The importer's loader: the file and its material libraries are read through the importer's
// file system, which opens regular files only.
class ObjLoader : public Assimp::BaseImporter {
public:
    bool CanRead(const std::string& file, Assimp::IOSystem* io, bool) const override
    {
        static const char* tokens[] = {"mtllib", "usemtl", "v ", "vt ", "vn ", "o ", "g ", "s ", "f "};
        return SearchFileHeaderForToken(io, file, tokens, sizeof(tokens) / sizeof(*tokens), 200, false, true);
    }

    const aiImporterDesc* GetInfo() const override
    {
        static const aiImporterDesc desc
            = {"OBJ reader", "", "", "", aiImporterFlags_SupportTextFlavour, 0, 0, 0, 0, "obj"};
        return &desc;
    }

protected:
    // The library keeps no text of an exception of ours, so the reason stays here.
    void InternReadFile(const std::string& file, aiScene* record, Assimp::IOSystem* io) override
    {
        error.clear();
        std::string text;
        if (!readAll(io, file, text)) error = "it cannot be opened";
        const ObjOpenFile open
            = [io](const std::string& path, std::string& out) { return readAll(io, path, out); };
        if (error.empty()) parseObj(text, file, open, *record, error);
        // Every read of the importer asks for smooth normals.
        for (unsigned m = 0; error.empty() && m < record->mNumMeshes; ++m) {
            addSmoothNormals(*record->mMeshes[m]);
            if (hv::os::stopAsked()) error = kObjReadStopped;
        }
        if (!error.empty()) throw std::runtime_error(error);
    }

public:
    std::string error;

private:
    static bool readAll(Assimp::IOSystem* io, const std::string& path, std::string& text)
    {
        Assimp::IOStream* stream = io->Open(path.c_str(), "rb");
        if (!stream) return false;
        text.resize(stream->FileSize());
        const size_t got = text.empty() ? 0 : stream->Read(text.data(), 1, text.size());
        text.resize(got);
        io->Close(stream);
        return true;
    }
};

} // namespace

bool parseObj(std::string_view text, const std::string& filePath, const ObjOpenFile& openFile,
    aiScene& record, std::string& error)
{
    Warnings warnings;
    bool read = false;
    try {
        ObjParser parser(filePath, openFile, warnings);
        parser.parse(text);
        parser.build(record);
        read = true;
    } catch (const ObjError& e) {
        error = e.text;
    } catch (const ObjStopped&) {
        error = kObjReadStopped;
    } catch (const std::bad_alloc&) {
        char left[96];
        hv::os::describeMemoryLeft(left, sizeof left);
        error = std::string("it needs more memory than there is (") + left + ")";
    }
    warnings.log();
    // What was built so far goes with the record's destructor; its counts match its arrays.
    return read;
}

Assimp::BaseImporter* newObjLoader() { return new ObjLoader; }

std::string objReadError(const Assimp::Importer& importer)
{
    const auto* loader = dynamic_cast<const ObjLoader*>(importer.GetImporter("obj"));
    return loader ? loader->error : std::string();
}

} // namespace hv::didod_sdk
