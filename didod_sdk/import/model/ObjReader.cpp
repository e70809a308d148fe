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
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

constexpr unsigned kNoMaterial = ~0u;
const char* const kDefaultObject = "defaultobject";
const char* const kDefaultMaterial = "DefaultMaterial";

// A reason to refuse the file, with the line it was found on.
struct ObjError {
    std::string text;
};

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

// A number, or the number a word starts with (then partial is set, as "3.1+e2" reads as 3.1);
// false when the word does not start with one.
bool parseFloat(std::string_view word, float& value, bool& partial)
{
    std::string_view digits = word;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    value = 0;
    const char* end = digits.data() + digits.size();
    const auto [at, ec] = std::from_chars(digits.data(), end, value);
    // Out of range is taken as the nearest value the type holds, as a C library read does.
    if (at == digits.data() || (ec != std::errc() && ec != std::errc::result_out_of_range)) return false;
    partial = at != end;
    return true;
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
    bool clamp[kTextureKinds] = {};
};

// One face, line or point list: its corners' indices sit in the mesh's arrays, vertex indices
// first; texture and normal indices may be fewer than the corners.
struct Face {
    uint32_t vertices, uvs, normals;
    aiPrimitiveType type;
};

struct Mesh {
    std::string name;
    unsigned material = kNoMaterial;
    std::vector<Face> faces;
    std::vector<uint32_t> indices;
    size_t uvCount = 0;
    bool hasNormals = false;
};

struct Object {
    std::string name;
    std::vector<unsigned> meshes;
};

class ObjParser {
public:
    ObjParser(const std::string& filePath, const ObjOpenFile& openFile)
        : m_filePath(filePath), m_open(openFile)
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
        while (lines.next(line)) {
            m_line = lines.number();
            statement(skipBlanks(line));
        }
    }

    void build(aiScene& record);

private:
    float toFloat(std::string_view word, unsigned line)
    {
        float value = 0;
        bool partial = false;
        if (!parseFloat(word, value, partial)) fail(line, quoted(word) + " is not a number");
        if (partial && !m_warnedPartial) {
            m_warnedPartial = true;
            hv::logWarning("Model import: '%s' line %u: %s is read as %g, the number it starts with.",
                m_modelName.c_str(), line, quoted(word).c_str(), static_cast<double>(value));
        }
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
            for (size_t i = 0; i < m_words.size(); ++i) {
                uvw[i] = toFloat(m_words[i], m_line);
                if (!std::isfinite(uvw[i])) uvw[i] = 0;
            }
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
            useMaterial(std::string(trimBlanks(rest)));
        } else if (word == "mtllib") {
            materialLibrary(std::string(trimBlanks(rest)));
        } else if (word == "o") {
            const std::string name(firstWord(rest));
            if (name.empty()) return;
            const auto found = m_objectsByName.find(name);
            if (found != m_objectsByName.end())
                m_object = found->second;
            else
                createObject(name);
        } else if (word == "g") {
            // A group is a new object each time the group changes, even to a name seen before.
            const std::string name(rest);
            if (name != m_activeGroup) {
                createObject(name);
                m_activeGroup = name;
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
        if (m_words.empty()) return;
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
        if (m_cornerV.empty()) return;
        if (m_object == kNone) createObject(kDefaultObject);
        if (m_mesh == kNone) createMesh(kDefaultObject);
        Mesh& mesh = *m_meshes[m_mesh];
        mesh.faces.push_back(Face {static_cast<uint32_t>(m_cornerV.size()),
            static_cast<uint32_t>(m_cornerT.size()), static_cast<uint32_t>(m_cornerN.size()), type});
        mesh.indices.insert(mesh.indices.end(), m_cornerV.begin(), m_cornerV.end());
        mesh.indices.insert(mesh.indices.end(), m_cornerT.begin(), m_cornerT.end());
        mesh.indices.insert(mesh.indices.end(), m_cornerN.begin(), m_cornerN.end());
        mesh.uvCount += m_cornerT.size();
        if (!m_cornerN.empty()) mesh.hasNormals = true;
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

    void createMesh(const std::string& name)
    {
        m_meshes.push_back(std::make_unique<Mesh>());
        m_meshes.back()->name = name;
        m_mesh = m_meshes.size() - 1;
        if (m_object != kNone) m_objects[m_object]->meshes.push_back(static_cast<unsigned>(m_mesh));
    }

    void createObject(const std::string& name)
    {
        m_objects.push_back(std::make_unique<Object>());
        m_objects.back()->name = name;
        m_object = m_objects.size() - 1;
        m_objectsByName.emplace(name, m_object);
        createMesh(name);
        if (m_material != kNoMaterial) m_meshes[m_mesh]->material = m_material;
    }

    void useMaterial(const std::string& name)
    {
        if (name.empty() || (m_material != kNoMaterial && m_materials[m_material]->name == name)) return;
        unsigned index = findMaterial(name);
        if (index == kNoMaterial) {
            hv::logWarning(
                "Model import: '%s' line %u: the material '%s' is not defined; it gets the default values.",
                m_modelName.c_str(), m_line, name.c_str());
            index = addMaterial(name);
        }
        m_material = index;
        const Mesh* mesh = m_mesh == kNone ? nullptr : m_meshes[m_mesh].get();
        if (!mesh || (mesh->material != kNoMaterial && mesh->material != index && !mesh->faces.empty()))
            createMesh(name);
        m_meshes[m_mesh]->material = index;
    }

    void materialLibrary(const std::string& name)
    {
        if (name.empty()) {
            hv::logWarning("Model import: '%s' line %u: a material library without a name.",
                m_modelName.c_str(), m_line);
            return;
        }
        const std::string path = name.front() == '/' || m_folder.empty() ? name : m_folder + "/" + name;
        std::string text;
        if (!m_open(path, text)) {
            // A library that is not found as named is looked for as the model's own name.
            const std::string fallback
                = m_filePath.substr(0, m_filePath.size() - std::min<size_t>(3, m_filePath.size())) + "mtl";
            if (!m_open(fallback, text)) {
                hv::logWarning(
                    "Model import: '%s' line %u: the material library '%s' cannot be read; its materials get "
                    "the default values.",
                    m_modelName.c_str(), m_line, name.c_str());
                return;
            }
        }
        const unsigned objLine = m_line;
        try {
            parseMaterials(text);
        } catch (const ObjError& e) {
            throw ObjError {
                "material library '" + name + "' (from line " + std::to_string(objLine) + "), " + e.text};
        }
        m_line = objLine;
    }

    void parseMaterials(std::string_view text);
    void materialStatement(std::string_view s);
    void texture(std::string_view s);
    aiColor3D colour(std::string_view rest);
    float number(std::string_view rest);

    static constexpr size_t kNone = ~size_t(0);

    std::string m_filePath, m_modelName, m_folder;
    const ObjOpenFile& m_open;
    unsigned m_line = 0;
    std::vector<std::string_view> m_words;
    std::vector<uint32_t> m_cornerV, m_cornerT, m_cornerN;
    std::vector<aiVector3D> m_vertices, m_uvs, m_normals, m_colors;
    unsigned m_uvDimension = 0;
    uint32_t m_maxVertex = 0;
    unsigned m_maxVertexLine = 0;
    std::vector<std::unique_ptr<Object>> m_objects;
    std::unordered_map<std::string, size_t> m_objectsByName;
    std::vector<std::unique_ptr<Mesh>> m_meshes;
    std::vector<std::unique_ptr<Material>> m_materials;
    std::unordered_map<std::string, unsigned> m_materialsByName;
    size_t m_object = kNone, m_mesh = kNone;
    unsigned m_material = kNoMaterial;
    std::string m_activeGroup;
    bool m_warnedPartial = false;
};

void ObjParser::parseMaterials(std::string_view text)
{
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);
    Lines lines(text, false);
    std::string_view line;
    while (lines.next(line)) {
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
        const unsigned found = findMaterial(name);
        if (found != kNoMaterial) {
            m_material = found;
            return;
        }
        m_material = addMaterial(name);
        if (m_mesh != kNone) m_meshes[m_mesh]->material = m_material;
        return;
    }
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

// The mesh of one list of faces: every corner a vertex of its own; a line of n points becomes
// n - 1 segments whose inner points are doubled; each point of a point list a face of its own.
aiMesh* toMesh(const Mesh& in, const std::vector<aiVector3D>& vertices, const std::vector<aiVector3D>& uvs,
    const std::vector<aiVector3D>& normals, const std::vector<aiVector3D>& colors, unsigned uvDimension)
{
    auto mesh = std::make_unique<aiMesh>();
    mesh->mName = aiString(in.name);
    size_t faceCount = 0, cornerCount = 0;
    for (const Face& f : in.faces) {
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
    if (!normals.empty() && in.hasNormals) mesh->mNormals = new aiVector3D[n];
    if (!colors.empty()) mesh->mColors[0] = new aiColor4D[n];
    if (!uvs.empty() && in.uvCount > 0) {
        mesh->mNumUVComponents[0] = uvDimension;
        mesh->mTextureCoords[0] = new aiVector3D[n];
    }
    bool normalsOk = mesh->mNormals != nullptr, uvsOk = mesh->mTextureCoords[0] != nullptr;
    unsigned next = 0, out = 0;
    size_t at = 0;
    for (const Face& f : in.faces) {
        const uint32_t* v = in.indices.data() + at;
        const uint32_t* t = v + f.vertices;
        const uint32_t* nn = t + f.uvs;
        at += f.vertices + f.uvs + f.normals;
        if (f.type == aiPrimitiveType_LINE && f.vertices < 2) continue;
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
            mesh->mVertices[next] = vertices[v[c]];
            if (normalsOk && c < f.normals) {
                if (nn[c] >= normals.size())
                    normalsOk = false;
                else
                    mesh->mNormals[next] = normals[nn[c]];
            }
            if (mesh->mColors[0] && v[c] < colors.size()) {
                const aiVector3D& rgb = colors[v[c]];
                mesh->mColors[0][next] = aiColor4D(rgb.x, rgb.y, rgb.z, 1.0f);
            }
            if (uvsOk && c < f.uvs) {
                if (t[c] >= uvs.size())
                    uvsOk = false;
                else
                    mesh->mTextureCoords[0][next] = uvs[t[c]];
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
                        if (mesh->mNormals && f.normals > 0) mesh->mNormals[next + 1] = mesh->mNormals[next];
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
        hv::logWarning(
            "Model import: mesh '%s' refers to normals the file does not hold; its normals are computed.",
            in.name.c_str());
        delete[] mesh->mNormals;
        mesh->mNormals = nullptr;
    }
    if (!uvsOk && mesh->mTextureCoords[0]) {
        hv::logWarning(
            "Model import: mesh '%s' refers to texture coordinates the file does not hold; it is read "
            "without them.",
            in.name.c_str());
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
    if (m_objects.empty()) {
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
    std::vector<aiMesh*> meshes;
    std::vector<unsigned> objectMeshes;
    root->mChildren = new aiNode*[m_objects.size()];
    try {
        for (const auto& object : m_objects) {
            aiNode* node = new aiNode(object->name);
            node->mParent = root;
            root->mChildren[root->mNumChildren++] = node;
            objectMeshes.clear();
            for (unsigned id : object->meshes) {
                aiMesh* mesh = toMesh(*m_meshes[id], m_vertices, m_uvs, m_normals, m_colors, m_uvDimension);
                if (!mesh) continue;
                objectMeshes.push_back(static_cast<unsigned>(meshes.size()));
                meshes.push_back(mesh);
            }
            if (!objectMeshes.empty()) {
                node->mNumMeshes = static_cast<unsigned>(objectMeshes.size());
                node->mMeshes = new unsigned[objectMeshes.size()];
                std::copy(objectMeshes.begin(), objectMeshes.end(), node->mMeshes);
            }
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
    record.mMaterials = new aiMaterial*[m_materials.size()];
    for (const auto& material : m_materials)
        record.mMaterials[record.mNumMaterials++] = toMaterial(*material);
}

// The smooth normals the library's normal step gives a mesh of faces without normals, in
// linear time instead of its sort: each face's normal (from its first, second and last corner)
// on its corners, lines and points none; then, for each vertex in order that no earlier one
// reached, every vertex closer than a radius of 1e-4 of the mesh's size gets the normalised sum of
// their face normals. Candidates come from cells of twice that size, eight around each vertex.
// A mesh whose size is zero or not finite, or too large for the cells, is left to the library's
// step.
void addSmoothNormals(aiMesh& mesh)
{
    if (mesh.mNormals || !(mesh.mPrimitiveTypes & (aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON)))
        return;
    const unsigned n = mesh.mNumVertices;
    const aiVector3D* p = mesh.mVertices;
    aiVector3D lo = p[0], hi = p[0];
    for (unsigned i = 1; i < n; ++i) {
        lo.x = std::min(lo.x, p[i].x), lo.y = std::min(lo.y, p[i].y), lo.z = std::min(lo.z, p[i].z);
        hi.x = std::max(hi.x, p[i].x), hi.y = std::max(hi.y, p[i].y), hi.z = std::max(hi.z, p[i].z);
    }
    // The radius comes from the least and greatest vertex in the vectors' own order (first x,
    // then y, then z), as the library takes them.
    aiVector3D least(1e10f, 1e10f, 1e10f), greatest(-1e10f, -1e10f, -1e10f);
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] < least) least = p[i];
        if (greatest < p[i]) greatest = p[i];
    }
    const float eps = (greatest - least).Length() * 1e-4f;
    if (!(eps > 0) || !std::isfinite(eps) || !std::isfinite(lo.x + lo.y + lo.z + hi.x + hi.y + hi.z)) return;
    for (unsigned i = 0; i < n; ++i)
        if (!std::isfinite(p[i].x + p[i].y + p[i].z)) return;
    // Cell numbers must fit their 21 bits.
    const double span = std::max({static_cast<double>(hi.x) - lo.x, static_cast<double>(hi.y) - lo.y,
        static_cast<double>(hi.z) - lo.z});
    if (span / (2.0 * eps) > double(1u << 20)) return;

    std::vector<aiVector3D> faceNormals(n);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices < 3) {
            for (unsigned k = 0; k < face.mNumIndices; ++k) faceNormals[face.mIndices[k]] = aiVector3D(nan);
            continue;
        }
        const aiVector3D& a = p[face.mIndices[0]];
        const aiVector3D& b = p[face.mIndices[1]];
        const aiVector3D& c = p[face.mIndices[face.mNumIndices - 1]];
        const aiVector3D normal = ((b - a) ^ (c - a)).NormalizeSafe();
        for (unsigned k = 0; k < face.mNumIndices; ++k) faceNormals[face.mIndices[k]] = normal;
    }

    // Cells of twice the radius: the neighbours of a point lie in the eight cells nearest it.
    const double cell = 2.0 * eps;
    auto coordinate = [&](float v, float origin) { return (static_cast<double>(v) - origin) / cell; };
    auto key = [](uint64_t x, uint64_t y, uint64_t z) { return (x << 42) | (y << 21) | z; };
    std::vector<std::pair<uint64_t, unsigned>> order(n);
    for (unsigned i = 0; i < n; ++i) {
        const uint64_t x = static_cast<uint64_t>(coordinate(p[i].x, lo.x)) + 1;
        const uint64_t y = static_cast<uint64_t>(coordinate(p[i].y, lo.y)) + 1;
        const uint64_t z = static_cast<uint64_t>(coordinate(p[i].z, lo.z)) + 1;
        order[i] = {key(x, y, z), i};
    }
    // Sorted by cell, and by vertex within a cell: a large mesh in four passes of 16 bits over
    // the 63-bit keys, a small one (where the passes' tables would cost more) by comparison.
    if (n < (1u << 16)) {
        std::sort(order.begin(), order.end());
    } else {
        std::vector<std::pair<uint64_t, unsigned>> spare(n);
        std::vector<unsigned> counts(1u << 16);
        for (unsigned shift = 0; shift < 64; shift += 16) {
            std::fill(counts.begin(), counts.end(), 0u);
            for (const auto& e : order) ++counts[(e.first >> shift) & 0xFFFF];
            unsigned sum = 0;
            for (unsigned& c : counts) sum += std::exchange(c, sum);
            for (const auto& e : order) spare[counts[(e.first >> shift) & 0xFFFF]++] = e;
            order.swap(spare);
        }
    }
    // The cells' ranges in that order, in a table of open addressing (keys are never 0).
    struct Cell {
        uint64_t key = 0;
        unsigned begin = 0, end = 0;
    };
    size_t distinct = 0;
    for (unsigned i = 0; i < n; ++i) distinct += i == 0 || order[i].first != order[i - 1].first;
    size_t slots = 16;
    while (slots < 2 * distinct) slots *= 2;
    std::vector<Cell> cells(slots);
    auto slotOf = [&](uint64_t k) {
        size_t at = (k * 0x9E3779B97F4A7C15ull) >> 20 & (slots - 1);
        while (cells[at].key != 0 && cells[at].key != k) at = (at + 1) & (slots - 1);
        return at;
    };
    for (unsigned i = 0; i < n;) {
        unsigned j = i;
        while (j < n && order[j].first == order[i].first) ++j;
        cells[slotOf(order[i].first)] = Cell {order[i].first, i, j};
        i = j;
    }

    auto* normals = new aiVector3D[n];
    std::vector<char> reached(n, 0);
    std::vector<unsigned> found;
    const float eps2 = eps * eps;
    for (unsigned i = 0; i < n; ++i) {
        if (reached[i]) continue;
        const double u[3] = {coordinate(p[i].x, lo.x), coordinate(p[i].y, lo.y), coordinate(p[i].z, lo.z)};
        uint64_t c0[3], c1[3];
        for (unsigned k = 0; k < 3; ++k) {
            const uint64_t c = static_cast<uint64_t>(u[k]) + 1;
            const bool low = u[k] - std::floor(u[k]) < 0.5;
            c0[k] = low ? c - 1 : c;
            c1[k] = low ? c : c + 1;
        }
        found.clear();
        for (uint64_t x : {c0[0], c1[0]})
            for (uint64_t y : {c0[1], c1[1]})
                for (uint64_t z : {c0[2], c1[2]}) {
                    const Cell& at = cells[slotOf(key(x, y, z))];
                    for (unsigned k = at.begin; k < at.end; ++k) {
                        const unsigned j = order[k].second;
                        if ((p[j] - p[i]).SquareLength() < eps2) found.push_back(j);
                    }
                }
        std::sort(found.begin(), found.end());
        aiVector3D sum;
        for (unsigned j : found)
            if (!std::isnan(faceNormals[j].x)) sum += faceNormals[j];
        sum.NormalizeSafe();
        for (unsigned j : found) {
            normals[j] = sum;
            reached[j] = 1;
        }
    }
    mesh.mNormals = normals;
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
        if (!error.empty()) throw std::runtime_error(error);
        // Every read of the importer asks for smooth normals.
        for (unsigned m = 0; m < record->mNumMeshes; ++m) addSmoothNormals(*record->mMeshes[m]);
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
    try {
        ObjParser parser(filePath, openFile);
        parser.parse(text);
        parser.build(record);
        return true;
    } catch (const ObjError& e) {
        error = e.text;
    } catch (const std::bad_alloc&) {
        error = "it needs more memory than there is";
    }
    // What was built so far goes with the record's destructor; its counts match its arrays.
    return false;
}

Assimp::BaseImporter* newObjLoader() { return new ObjLoader; }

std::string objReadError(const Assimp::Importer& importer)
{
    const auto* loader = dynamic_cast<const ObjLoader*>(importer.GetImporter("obj"));
    return loader ? loader->error : std::string();
}

} // namespace hv::didod_sdk
