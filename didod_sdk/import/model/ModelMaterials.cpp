// The model's materials as quick materials: plastic, metal or glass from the classic
// properties, a diffuse texture found on disk as a file texture on the colour, one node per
// model material, and the materials of an earlier import of the same file found again.
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "didod_sdk/import/model/ImporterAssimp.h"
#include "didod_sdk/import/model/ObjReader.h"
#include "hv_core/fs/Resolve.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

double clamp01(double v) { return std::min(std::max(v, 0.0), 1.0); }

// The roughness percentage of a gloss ratio.
double roughness(double r) { return 100.0 * (r > 1.0000000000000002 ? 1.0 : (r > 0.0 ? std::sqrt(r) : 0.0)); }

uint64_t materialSeed(const aiMaterial* material, const aiString& name)
{
    uint64_t seed = combineSeed(0, hv::String(name.C_Str()).hash());
    seed = combineSeed(seed, hv::String::format(material->mNumProperties).hash());
    for (unsigned i = 0; i < material->mNumProperties; ++i) {
        const aiMaterialProperty* p = material->mProperties ? material->mProperties[i] : nullptr;
        if (p && p->mData && p->mDataLength != 0)
            seed = combineSeed(seed, hv::hash(p->mData, p->mDataLength));
    }
    return seed;
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string stem(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A regular file in the model's folder for a texture path that does not resolve (written on
// another system: other case, other folders, another image kind): the one whose name equals the
// path's last component without regard to case, else the one whose name without extension
// equals it; the folder's names in sorted order, so the choice is the same on every run.
std::string findTextureNearModel(const std::string& folder, const std::string& texturePath)
{
    const size_t slash = texturePath.find_last_of("/\\");
    const std::string wanted
        = lowerAscii(slash == std::string::npos ? texturePath : texturePath.substr(slash + 1));
    if (wanted.empty()) return {};
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
         it.increment(ec))
        if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (lowerAscii(name) == wanted) return (std::filesystem::path(folder) / name).string();
    const std::string wantedStem = stem(wanted);
    for (const std::string& name : names)
        if (lowerAscii(stem(name)) == wantedStem) return (std::filesystem::path(folder) / name).string();
    return {};
}

// The file a model's texture name stands for, canonical, or empty when none is found: a name
// relative to the material library that gave it (libraryFolder, empty for the model's own folder)
// beside that library first; then as named, beside the model and in its texture folders; then a file
// of that name written another way (findTextureNearModel), beside the library, then the model.
hv::String findModelTexture(const char* named, const hv::String& libraryFolder, const hv::String& modelFolder)
{
    const hv::Path asNamed(named, true);
    const bool relative = !hv::String(named).startsWith("/");
    if (relative && !libraryFolder.isEmpty()) {
        const hv::String beside
            = hv::fs::resolvePath(asNamed.normalized(), {libraryFolder}, hv::StringVector());
        if (!beside.isEmpty() && hv::Path::isFile(beside, true)) return hv::Path(beside, true).canonical();
    }
    hv::Path texture = asNamed;
    if (!texture.isFile()) {
        const hv::StringVector dirs {modelFolder, hv::Path::join(modelFolder, "textures"),
            hv::Path::join(modelFolder, "../textures"), hv::Path::join(modelFolder, "res")};
        texture = hv::Path(hv::fs::resolvePath(texture.normalized(), dirs, hv::StringVector()), true);
    }
    texture = hv::Path(texture.canonical(), true);
    if (texture.isFile()) return texture.canonical();
    for (const hv::String& folder : {libraryFolder, modelFolder}) {
        if (folder.isEmpty()) continue;
        const std::string near = findTextureNearModel(folder.buf(), named);
        if (near.empty()) continue;
        const hv::Path found(hv::Path(hv::String(near.c_str()), true).canonical(), true);
        if (!found.isFile()) continue;
        hv::logInfo("Texture '%s' not found as named; using '%s'.", named, found.canonical().buf());
        return found.canonical();
    }
    return hv::String();
}

} // namespace

hv::math::Rgbad aiColorToRgba(double red, double green, double blue)
{
    return hv::math::Rgbad {clamp01(red), clamp01(green), clamp01(blue), 1.0};
}

Node ImporterAssimp::findMaterialByAiName(const hv::String& uniqueName)
{
    if (!materialsIndexed) {
        materialsIndexed = true;
        for (Node material : scene.nodes(hv::String("material"), false)) {
            if (!material.hasInput("name", AttrType::Null)) continue;
            Input meta = material["name"].meta(hv::String(), AttrType::Null);
            if (meta.hasInput("aiName", AttrType::String))
                materialsByAiName.emplace(meta["aiName"].asString(false, nullptr).buf(), material);
        }
    }
    const auto found = materialsByAiName.find(uniqueName.buf());
    return found == materialsByAiName.end() ? Node() : found->second;
}

Node ImporterAssimp::importMaterial(const aiMesh* mesh)
{
    if (!mesh || !aiScene) return Node();
    if (mesh->mMaterialIndex >= aiScene->mNumMaterials || !aiScene->mMaterials[mesh->mMaterialIndex])
        return Node();
    const aiMaterial* material = aiScene->mMaterials[mesh->mMaterialIndex];
    aiString name;
    aiGetMaterialString(material, AI_MATKEY_NAME, &name);
    if (const Node* cached = materialNodes.find(material)) return *cached;

    const hv::String displayName = nameOrDefault(name.C_Str(), "aiMaterial");
    const hv::String uniqueName = makeUniqueName(prefix, nameTag(materialSeed(material, name)), "aiMaterial");
    if (displayName.compareNoCase(hv::String("ai_defaultmaterial")) == 0) return Node();
    if (Node existing = findMaterialByAiName(uniqueName); !existing.isNullHandle()) return existing;

    // Reals and colours come as ai_real; widened to double below.
    aiColor4D diffuse(0, 0, 0, 0);
    aiGetMaterialColor(material, AI_MATKEY_COLOR_DIFFUSE, &diffuse);
    aiString textureText;
    const bool textureRead
        = aiGetMaterialString(material, AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, 0), &textureText)
        == AI_SUCCESS;
    aiColor4D specular(0, 0, 0, 0);
    const bool specularRead = aiGetMaterialColor(material, AI_MATKEY_COLOR_SPECULAR, &specular) == AI_SUCCESS;
    ai_real opacity = 1;
    unsigned one = 1;
    const bool opacityRead
        = aiGetMaterialFloatArray(material, AI_MATKEY_OPACITY, &opacity, &one) == AI_SUCCESS;
    // The library gives the transparent colour of a Collada material only in the colour modes,
    // whose opacity it reads as the file says; otherwise an older file's share of light let
    // through below 1 is turned into the opacity. A share of 1 stays opaque: the colour that would
    // tell a clear white from Maya's opaque black is not handed over.
    aiColor4D transparentColour;
    if (opacityRead && colladaBeforeOpaqueModes && opacity < 1
        && aiGetMaterialColor(material, AI_MATKEY_COLOR_TRANSPARENT, &transparentColour) != AI_SUCCESS)
        opacity = 1 - opacity;
    ai_real shininess = 0;
    one = 1;
    const bool shininessRead
        = aiGetMaterialFloatArray(material, AI_MATKEY_SHININESS, &shininess, &one) == AI_SUCCESS;
    int shading = 2;
    one = 1;
    aiGetMaterialIntegerArray(material, AI_MATKEY_SHADING_MODEL, &shading, &one);

    const double red = diffuse.r, green = diffuse.g, blue = diffuse.b;
    const bool transparent = opacityRead && clamp01(static_cast<double>(opacity)) < 1.0;
    double strength = 0.0;
    if (specularRead) {
        const double sum = static_cast<double>(specular.r) + static_cast<double>(specular.g)
            + static_cast<double>(specular.b);
        strength = sum > 3.0 ? 1.0 : std::max(sum / 3.0, 0.0);
    }
    const bool hasSpecular = strength > 0.01;
    const double gloss = static_cast<double>(shininess);
    const bool hasShininess = shininessRead && gloss > 0.01;
    const bool whiteDiffuse
        = std::fabs(1.0 - red) < 1e-12 && std::fabs(1.0 - green) < 1e-12 && std::fabs(1.0 - blue) < 1e-12;

    hv::Path texture;
    bool hasTexture = false;
    if (textureRead) {
        aiString libraryFolder;
        if (aiGetMaterialString(material, kObjTextureFolderKey, aiTextureType_DIFFUSE, 0, &libraryFolder)
            != AI_SUCCESS)
            libraryFolder.Clear();
        const hv::String found = findModelTexture(textureText.C_Str(), libraryFolder.C_Str(), dir);
        hasTexture = !found.isEmpty();
        if (hasTexture) texture = hv::Path(found, true);
        if (!hasTexture) hv::logWarning("Failed to find texture: %s", textureText.C_Str());
    }

    Node qm = findOrCreateNode("quickMaterial", uniqueName, displayName);
    if (transparent) {
        qm["type"] = "archGlass";
    } else if (hasSpecular && hasShininess && !hasTexture && whiteDiffuse && shading == 3) {
        qm["type"] = "metal";
        qm["color"] = aiColorToRgba(red, green, blue);
        qm["roughness"] = roughness(2.0 / (strength * gloss + 2.0));
    } else {
        const double s = hasSpecular ? strength : 0.5;
        const double g = hasShininess ? gloss : 1.0;
        const double r = 2.0 / ((hasSpecular ? s * g : g) + 2.0);
        qm["type"] = "plastic";
        qm["color"] = aiColorToRgba(red, green, blue);
        qm["roughness"] = roughness(r);
        qm["specularity"] = clamp01(s);
        if (hasTexture) {
            Node file = findOrCreateNode("fileTexture", qm.id() + "_file", hv::String());
            file.setPath(texture.dir(), texture.file(false), texture.ext(true));
            qm["color"] |= file.output("outColor");
        }
    }
    qm["name"].meta(hv::String(), AttrType::Null).createInput("aiName", AttrType::String).set(qm.id());
    materialsByAiName.emplace(qm.id().buf(), qm);
    materialNodes.set(material, qm);
    return qm;
}

} // namespace hv::didod_sdk
