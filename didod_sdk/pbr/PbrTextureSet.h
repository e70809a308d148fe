#pragma once
// A PBR texture set: the image files of one material sorted into fourteen channels by
// keywords of their file names, one full path per channel.
#include <atomic>
#include <vector>

#include "didod_sdk/interfaces/IPbrTextureSet.h"
#include "hv_core/fs/Path.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk::impl {

// The channels, in the order of every list, summary and loop over them.
enum PbrChannel : int {
    PbrOpacity,
    PbrColor,
    PbrRoughness,
    PbrMetallic,
    PbrSpecular,
    PbrGlossiness,
    PbrAniso,
    PbrAnisoRotation,
    PbrBump,
    PbrNormal,
    PbrDisplacement,
    PbrEmission,
    PbrScattering,
    PbrAo,
    PbrChannelCount
};

// "opacity", "color", ... "ao".
const char* pbrChannelName(int channel);
// A new list of the channel's default keywords.
hv::StringVector pbrDefaultMatches(int channel);

class PbrTextureSet final : public hv::Counted<interfaces::IPbrTextureSet> {
public:
    PbrTextureSet();
    ~PbrTextureSet() override = default;

    unsigned long resolve(hv::String path, interfaces::INode* node) override;
    hv::String summary() const override;
    void addMatch(hv::String channel, hv::String keyword) override;
    void setMatches(hv::String channel, hv::StringVector keywords) override;
    hv::StringVector getMatches(hv::String channel) const override;
    hv::String inputPath() const override { return m_inputPath; }
    hv::StringVector resolvedPaths() const override;
    unsigned long numResolvedPaths() const override { return m_numResolvedPaths; }
    bool applyTo(interfaces::INode* material, bool flag) const override;
    hv::String opacity() const override { return m_channels[PbrOpacity].path; }
    hv::String color() const override { return m_channels[PbrColor].path; }
    hv::String metallic() const override { return m_channels[PbrMetallic].path; }
    hv::String roughness() const override { return m_channels[PbrRoughness].path; }
    hv::String specular() const override { return m_channels[PbrSpecular].path; }
    hv::String glossiness() const override { return m_channels[PbrGlossiness].path; }
    hv::String aniso() const override { return m_channels[PbrAniso].path; }
    hv::String anisoRotation() const override { return m_channels[PbrAnisoRotation].path; }
    hv::String bump() const override { return m_channels[PbrBump].path; }
    hv::String normal() const override { return m_channels[PbrNormal].path; }
    hv::String displacement() const override { return m_channels[PbrDisplacement].path; }
    hv::String emission() const override { return m_channels[PbrEmission].path; }
    hv::String scattering() const override { return m_channels[PbrScattering].path; }
    hv::String ao() const override { return m_channels[PbrAo].path; }

    // Forgets the last resolution: the channel paths and the count, and the input path too
    // when asked. Keyword lists and extensions stay.
    void reset(bool clearInputPath);
    hv::String channelPath(int channel) const { return m_channels[channel].path; }
    hv::StringVector extensions() const { return m_extensions; }

private:
    struct Channel {
        hv::String path;
        hv::StringVector matches;
    };
    // The channel whose name equals the text ignoring case; -1 for none.
    static int channelIndex(const hv::String& name);

    hv::String m_inputPath;
    unsigned long m_numResolvedPaths = 0;
    hv::StringVector m_extensions;
    Channel m_channels[PbrChannelCount];
};

// The first file (in list order) whose name with extension, stem removed once, starts with
// one of the keywords (in list order); out is its canonical path. False (out empty) for none.
bool findChannelFile(const std::vector<hv::Path>& files, const hv::String& stem,
    const hv::StringVector& keywords, hv::String& out);

// The files of the texture set the path names (empty when none resolve); the scene's resource
// lists ask for them.
std::vector<hv::String> pbrTextureSetFiles(const hv::String& path);

// Normal-map conventions told from the whole text (folders included), ignoring case.
bool isOpenGLNormal(const hv::String& text);
bool isDirectXNormal(const hv::String& text);
// A name that says nothing about its convention counts as DirectX.
bool needsGreenFlip(const hv::String& text);

} // namespace hv::didod_sdk::impl
