// Texture-set channels, keyword lists, summary and the normal-map convention tests.
#include "didod_sdk/pbr/PbrTextureSet.h"

#include <mutex>

#include "didod_sdk/api/Handles.h"

namespace hv::didod_sdk::impl {

namespace {

struct ChannelRow {
    const char* name;
    const char* summaryFormat;
    std::initializer_list<const char*> keywords;
};

const ChannelRow kChannels[PbrChannelCount] = {
    {"opacity", "opacity:\t\t%s", {"opacity", "opa", "alpha", "mask"}},
    {"color", "color:\t\t%s",
        {"color", "colour", "col", "diffuse", "diff", "dif", "reflectance", "albedo", "alb", "basecolor",
            "basecol", "base_color"}},
    {"roughness", "roughness:\t%s", {"roughness", "rough", "rgh"}},
    {"metallic", "metallic:\t\t%s", {"metallic", "metal", "met"}},
    {"specular", "specular:\t%s", {"specular", "spec", "reflection", "refl"}},
    {"glossiness", "glossiness:\t%s", {"gloss", "glossiness", "glossy", "glos"}},
    {"aniso", "aniso:\t\t%s", {"anisotropy", "aniso"}},
    {"anisoRotation", "anisoRotation:\t%s",
        {"rotation", "rot", "anisorotation", "anisorot", "aniso_rotation", "anisotropyrotation",
            "anisotropy_rotation"}},
    {"bump", "bump:\t\t%s", {"bump"}},
    {"normal", "normal:\t\t%s",
        {"normalgl", "normaldx", "normal", "normgl", "normdx", "norm", "nor_gl", "nor_dx", "nor", "nrm"}},
    {"displacement", "displacement:\t%s", {"height", "displacement", "displ", "disp"}},
    {"emission", "emission:\t%s", {"emission", "emis"}},
    {"scattering", "scattering:\t%s", {"scattering", "scat"}},
    {"ao", "ao:\t\t%s", {"ao", "ambientocclusion", "ambiento", "ambient_occlusion", "amb"}},
};

// The image extensions of the "pbr" kind's "ext" enum, less ".zip" and "*". Filled by the
// first construction that finds it empty; a fill that finds nothing is tried again later.
hv::StringVector& textureSetExtensions()
{
    static hv::StringVector list;
    return list;
}

// Guards the fill and the copy. A construction nested inside the fill (the temporary "pbr"
// node may make a set) runs on the filling thread and never takes it.
std::mutex g_fillMutex;
thread_local int t_constructionDepth = 0;

void fillTextureSetExtensions(hv::StringVector& list)
{
    hv::didod_sdk::Scene scene;
    scene.loadDefs(hv::String());
    hv::didod_sdk::Node node = scene.createNode("pbr", hv::String(), hv::String());
    hv::didod_sdk::Input ext = node["ext"];
    for (unsigned long i = 0, n = ext.enumItemCount(); i < n; ++i) list.push_back(ext.enumItem(i).strValue());
    list.erase(".zip");
    list.erase("*");
}

} // namespace

const char* pbrChannelName(int channel)
{
    return channel >= 0 && channel < PbrChannelCount ? kChannels[channel].name : "";
}

hv::StringVector pbrDefaultMatches(int channel)
{
    hv::StringVector list;
    if (channel >= 0 && channel < PbrChannelCount)
        for (const char* keyword : kChannels[channel].keywords) list.push_back(keyword);
    return list;
}

PbrTextureSet::PbrTextureSet()
{
    if (++t_constructionDepth == 1) {
        std::lock_guard<std::mutex> lock(g_fillMutex);
        hv::StringVector& shared = textureSetExtensions();
        if (shared.empty()) fillTextureSetExtensions(shared);
        m_extensions = shared.dup();
    }
    reset(true);
    for (int c = 0; c < PbrChannelCount; ++c) m_channels[c].matches = pbrDefaultMatches(c);
    --t_constructionDepth;
}

void PbrTextureSet::reset(bool clearInputPath)
{
    if (clearInputPath) m_inputPath = hv::String();
    for (Channel& channel : m_channels) channel.path = hv::String();
    m_numResolvedPaths = 0;
}

int PbrTextureSet::channelIndex(const hv::String& name)
{
    for (int c = 0; c < PbrChannelCount; ++c)
        if (name.compareNoCase(hv::String(kChannels[c].name)) == 0) return c;
    return -1;
}

void PbrTextureSet::addMatch(hv::String channel, hv::String keyword)
{
    const int c = channelIndex(channel);
    if (c >= 0) m_channels[c].matches.push_back(keyword);
}

void PbrTextureSet::setMatches(hv::String channel, hv::StringVector keywords)
{
    const int c = channelIndex(channel);
    if (c >= 0) m_channels[c].matches = keywords;
}

hv::StringVector PbrTextureSet::getMatches(hv::String channel) const
{
    const int c = channelIndex(channel);
    return c >= 0 ? m_channels[c].matches : hv::StringVector();
}

hv::String PbrTextureSet::summary() const
{
    hv::StringVector lines;
    for (int c = 0; c < PbrChannelCount; ++c)
        if (!m_channels[c].path.isEmpty())
            lines.push_back(hv::String::format(kChannels[c].summaryFormat, m_channels[c].path.buf()));
    hv::String text;
    for (unsigned long i = 0; i < lines.size(); ++i) text = i ? text + "\n" + lines[i] : lines[i];
    return text;
}

hv::StringVector PbrTextureSet::resolvedPaths() const
{
    hv::StringVector paths;
    for (const Channel& channel : m_channels)
        if (!channel.path.isEmpty()) paths.push_back(channel.path);
    return paths;
}

bool findChannelFile(const std::vector<hv::Path>& files, const hv::String& stem,
    const hv::StringVector& keywords, hv::String& out)
{
    out = hv::String();
    for (const hv::Path& file : files) {
        const hv::String name = file.file(true).removeFirst(stem, true);
        for (const hv::String& keyword : keywords) {
            if (name.startsWith(keyword, true)) {
                out = file.canonical();
                return true;
            }
        }
    }
    return false;
}

bool isOpenGLNormal(const hv::String& text)
{
    return text.contains("gl", true) && !text.contains("directx", true) && !text.contains("normaldx", true)
        && !text.contains("_dx_", true);
}

bool isDirectXNormal(const hv::String& text)
{
    return (text.contains("dx", true) || text.contains("directx", true)) && !text.contains("opengl", true)
        && !text.contains("normalgl", true) && !text.contains("_gl_", true);
}

bool needsGreenFlip(const hv::String& text) { return isDirectXNormal(text) || !isOpenGLNormal(text); }

} // namespace hv::didod_sdk::impl

extern "C" hv::didod_sdk::interfaces::IPbrTextureSet* impl_createTextureSet()
{
    return new hv::didod_sdk::impl::PbrTextureSet();
}
