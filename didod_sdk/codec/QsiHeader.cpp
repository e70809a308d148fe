#include "didod_sdk/api/QsiHeader.h"

#include <algorithm>
#include <cmath>

#include "didod_sdk/codec/CodecLimits.h"
#include "didod_sdk/api/QsiCounts.h"
#include "didod_sdk/api/QsiSources.h"
#include "didod_sdk/interfaces/IInput.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/IScene.h"
#include "hv_core/ds/Vector.h"
#include "hv_core/fs/AtomicSave.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk::impl {

bool QsiHeader::operator==(const QsiHeader& o) const
{
    if (version != o.version || sceneHash != o.sceneHash || iterations != o.iterations) return false;
    if (previewXRes != o.previewXRes || previewYRes != o.previewYRes) return false;
    if (this != &o && preview != o.preview) return false;
    if (xRes != o.xRes || yRes != o.yRes) return false;
    if (!(std::fabs(samplingFactor - o.samplingFactor) < 1e-5f)
        || !(std::fabs(sharpness - o.sharpness) < 1e-5f))
        return false;
    return flags == o.flags && numHosts == o.numHosts && idSolver == o.idSolver && sources == o.sources;
}

namespace {

bool fail(hv::String* error, const hv::String& text)
{
    if (error) *error = text;
    return false;
}

bool fail(hv::String* error, const char* text) { return fail(error, hv::String(text)); }

// The newest layout this reader knows; a later version's fields cannot be known to be these.
constexpr uint64_t kNewestVersion = 8;
// More files than a render reads: a count above it is a damaged one.
constexpr uint32_t kMostSources = 1u << 20;

// The record of the files the render read (version 8 on).
bool readSources(QsiHeader& h, hv::File& f, hv::String* error)
{
    unsigned int count = 0;
    if (!f.read(count) || count > kMostSources)
        return fail(error, "failed to read the number of files read.");
    for (unsigned int i = 0; i < count; ++i) {
        QsiSource s;
        unsigned long size = 0;
        if (!f.read(s.name) || s.name.isEmpty() || !f.read(size) || !f.read(s.digest) || s.digest.isEmpty())
            return fail(error, "failed to read the files read.");
        s.size = size;
        h.sources.push_back(std::move(s));
    }
    return true;
}

bool writeSources(const QsiHeader& h, hv::File& f, hv::String* error)
{
    if (!f.write((unsigned int)h.sources.size()))
        return fail(error, "failed to write the number of files read.");
    for (const QsiSource& s : h.sources)
        if (!f.write(s.name) || !f.write((unsigned long)s.size) || !f.write(s.digest))
            return fail(error, "failed to write the files read.");
    return true;
}

bool readFields(QsiHeader& h, hv::File& f, hv::String* error)
{
    for (int i = 0; i < 3; ++i) {
        char c = 0;
        if (!f.read(c)) return fail(error, "failed to read file ID.");
        h.fileId[i] = c;
    }
    if (h.fileId[0] != 'Q' || h.fileId[1] != 'S' || h.fileId[2] != 'I') return fail(error, "wrong file ID.");
    unsigned long u64 = 0;
    if (!f.read(u64)) return fail(error, "failed to read version.");
    h.version = u64;
    if (h.version <= 3) return fail(error, "deprecated version invalid.");
    if (h.version > kNewestVersion)
        return fail(error,
            hv::String::format("unknown version %llu (versions 4 to %llu are read).",
                (unsigned long long)h.version, (unsigned long long)kNewestVersion));
    if (!f.read(u64)) return fail(error, "failed to read scene hash.");
    h.sceneHash = u64;
    if (!f.read(u64)) return fail(error, "failed to read number of iterations.");
    h.iterations = u64;
    unsigned int u32 = 0;
    if (!f.read(u32)) return fail(error, "failed to read preview xres.");
    h.previewXRes = u32;
    if (!f.read(u32)) return fail(error, "failed to read preview yres.");
    h.previewYRes = u32;
    if (h.previewXRes && h.previewYRes) {
        hv::ds::Vector<unsigned char> block;
        if (!f.read(block, hv::Compression::Zlib)) return fail(error, "failed to read preview buffer.");
        h.preview.assign(block.data, block.data + block.size);
    }
    if (!f.read(u32)) return fail(error, "failed to read xRes.");
    h.xRes = u32;
    if (!f.read(u32)) return fail(error, "failed to read yRes.");
    h.yRes = u32;
    float sf = 0;
    // NaN and infinities fail like values below 1, and so do factors above the one a count of
    // 2^32 - 1 gives ((2^32 - 1) / 65535 = 65537): no count that the file can hold needs more.
    if (!f.read(sf) || !std::isfinite(sf) || sf < 0.0f || (sf > 0.0f && sf < 1.0f) || sf > 65537.0f)
        return fail(error, "failed to read samplingFactor.");
    h.samplingFactor = sf;
    if (!f.read(h.sharpness)) return fail(error, "failed to read sharpness.");
    if (!f.read(u32)) return fail(error, "failed to read flags.");
    h.flags = u32;
    if (h.version >= 5) {
        if (!f.read(u32)) return fail(error, "failed to read num hosts.");
        h.numHosts = u32;
    }
    if (h.version >= 6) {
        if (!f.read(u64)) return fail(error, "failed to read idSolver.");
        h.idSolver = u64;
    }
    return h.version < 8 || readSources(h, f, error);
}

hv::String inputText(interfaces::INode* node, const char* name)
{
    hv::String s;
    const hv::String key(name);
    interfaces::IInput* in = (node && node->hasInput(key, AttrType::Null)) ? node->input(key) : nullptr;
    if (in) in->asString(s, false, nullptr);
    return s;
}

// Why the render image was not made from the files the render reads (see checkQsiResume); empty when
// it was.
hv::String notMadeFromFilesRead(
    const QsiHeader& h, interfaces::INode* pass, const std::vector<QsiSource>* now)
{
    if (h.version < 8) return hv::String();
    const interfaces::IScene* scene = pass ? pass->scene(false) : nullptr;
    const hv::String folder = qsiSourceFolder(scene);
    if (now) return qsiSourcesChange(h.sources, *now, folder);
    // Without the render's list, the files the image records as they are now.
    std::vector<QsiSource> read;
    if (!qsiSourcesOfScene(scene, read)) read = qsiSourcesNow(h.sources, folder);
    return qsiSourcesChange(h.sources, read, folder);
}

QsiResumeAnswer refused(QsiResumeAnswer::Refusal refusal, const hv::String& line)
{
    QsiResumeAnswer a;
    a.refusal = refusal;
    a.line = line;
    return a;
}

} // namespace

bool readQsiHeader(QsiHeader& header, const hv::String& path, hv::File& file, hv::String* error)
{
    header.clear();
    if (error) *error = hv::String();
    if (!file.open(path, hv::File::Read, hv::File::Binary)) return fail(error, "failed to open file.");
    return readFields(header, file, error);
}

bool readQsiHeader(QsiHeader& header, const hv::String& path, hv::String* error)
{
    hv::File file;
    bool ok = readQsiHeader(header, path, file, error);
    file.close();
    return ok;
}

bool writeQsiHeader(QsiHeader& h, interfaces::INode* pass, hv::File& f, hv::String* error)
{
    if (error) *error = hv::String();
    h.idSolver = 0;
    if (pass && pass->isTypeOf(hv::String("beautyPass"))) h.idSolver = inputText(pass, "solver").hash();
    h.fileId[0] = 'Q';
    h.fileId[1] = 'S';
    h.fileId[2] = 'I';
    h.version = kNewestVersion;
    for (int i = 0; i < 3; ++i)
        if (!f.write(h.fileId[i])) return fail(error, "failed to write QSI ID.");
    if (!f.write((unsigned long)h.version)) return fail(error, "failed to write QSI version.");
    if (!f.write((unsigned long)h.sceneHash)) return fail(error, "failed to write sceneHash.");
    if (!f.write((unsigned long)h.iterations)) return fail(error, "failed to write iterations.");
    const bool preview = h.previewXRes != 0 && h.previewYRes != 0
        && uint32_t(h.previewXRes * h.previewYRes * 3u) == h.preview.size();
    if (!f.write((unsigned int)(preview ? h.previewXRes : 0))
        || !f.write((unsigned int)(preview ? h.previewYRes : 0)))
        return fail(error, "failed to write preview resolution.");
    if (preview && !f.write(h.preview.data(), h.preview.size(), hv::Compression::Zlib))
        return fail(error, "failed to write preview buffer.");
    if (!f.write((unsigned int)h.xRes) || !f.write((unsigned int)h.yRes))
        return fail(error, "failed to write QSI resolution.");
    if (!f.write(h.samplingFactor)) return fail(error, "failed to write samplingFactor.");
    if (!f.write(h.sharpness)) return fail(error, "failed to write sharpness.");
    if (!f.write((unsigned int)h.flags)) return fail(error, "failed to write flags.");
    if (!f.write((unsigned int)h.numHosts)) return fail(error, "failed to write num hosts.");
    if (!f.write((unsigned long)h.idSolver)) return fail(error, "failed to write idSolver.");
    return writeSources(h, f, error);
}

QsiResumeAnswer qsiResumeAnswer(const QsiHeader& h, interfaces::INode* pass, uint64_t sceneHash,
    const std::vector<QsiSource>* now, const hv::String& path)
{
    using R = QsiResumeAnswer;
    const char* const name = pass ? pass->name().buf() : "";
    const hv::String file = path.isEmpty() ? hv::String("its render image") : path;
    if (h.version <= 6)
        return refused(R::Version,
            hv::String::format(
                "Cannot resume %s from %s: it is of the format's version %llu, which no render "
                "continues (versions 7 on).",
                name, file.buf(), (unsigned long long)h.version));
    const bool beauty = pass && pass->isTypeOf(hv::String("beautyPass"));
    hv::String mode = beauty ? inputText(pass, "resume") : hv::String();
    if (mode.compareNoCase(hv::String("disabled")) == 0) return refused(R::Disabled, hv::String());
    if (h.idSolver != 0) {
        const uint64_t expected = inputText(pass, "solver").hash();
        if (expected != h.idSolver)
            return refused(R::Solver,
                hv::String::format("Cannot resume %s due to solver mismatch (expected %llu found %llu).",
                    name, (unsigned long long)expected, (unsigned long long)h.idSolver));
    }
    if (beauty) {
        interfaces::IScene* scene = pass->scene(false);
        interfaces::INode* camera = scene ? scene->camera() : nullptr;
        const hv::String key("resolution");
        interfaces::IInput* res
            = (camera && camera->hasInput(key, AttrType::Null)) ? camera->input(key) : nullptr;
        if (camera) {
            hv::math::Vec2d r {};
            if (res) res->asVec2(r, false, nullptr);
            const int64_t w = realToInt(r[0]), ht = realToInt(r[1]);
            if (w != int64_t(h.xRes) || ht != int64_t(h.yRes))
                return refused(R::Resolution,
                    hv::String::format(
                        "Cannot resume %s due to resolution mismatch (expected %lld x %lld found %u x %u).",
                        name, (long long)w, (long long)ht, h.xRes, h.yRes));
        }
    }
    QsiResumeAnswer yes;
    yes.resumes = true;
    if (mode.compareNoCase(hv::String("byName")) == 0) return yes;
    // A file that changed says more than the scene's hash, which it changes too (a model's).
    const hv::String why = notMadeFromFilesRead(h, pass, now);
    if (!why.isEmpty())
        return refused(
            R::Files, hv::String::format("Cannot resume %s from %s: %s", name, file.buf(), why.buf()));
    if (sceneHash != h.sceneHash)
        return refused(R::Scene,
            hv::String::format(
                "Cannot resume %s from %s: the scene changed since it was made.", name, file.buf()));
    return yes;
}

bool checkQsiResume(const QsiHeader& h, interfaces::INode* pass, uint64_t sceneHash,
    const std::vector<QsiSource>* now, const hv::String& path)
{
    const QsiResumeAnswer a = qsiResumeAnswer(h, pass, sceneHash, now, path);
    if (a.refusal == QsiResumeAnswer::Solver)
        hv::logInfo("%s", a.line.buf());
    else if (a.refusal == QsiResumeAnswer::Resolution
        || (a.refusal == QsiResumeAnswer::Files && sceneHash == h.sceneHash))
        hv::logWarning("%s", a.line.buf());
    return a.resumes;
}

bool copyQsiFileRecording(const hv::String& from, const hv::String& to, interfaces::INode* pass,
    const std::vector<QsiSource>& sources, hv::String* error)
{
    QsiHeader h;
    hv::File in;
    if (!readQsiHeader(h, from, in, error)) return false;
    if (h.version != kNewestVersion) return fail(error, "its version records no files read.");
    h.sources = sources;
    hv::fs::AtomicSave save(to);
    hv::File out;
    if (!save.ok() || !out.open(save.path(), hv::File::Write, hv::File::Binary))
        return fail(error, hv::fs::systemReason());
    if (!writeQsiHeader(h, pass, out, error)) return false;
    // The data follow the header as they are.
    std::vector<unsigned char> chunk(1u << 20);
    for (uint64_t left = in.len() - uint64_t(in.pos()); left > 0;) {
        const unsigned long n = (unsigned long)std::min<uint64_t>(left, chunk.size());
        if (!in.read(chunk.data(), n, hv::Compression::None)) return fail(error, in.error());
        if (!out.write(chunk.data(), n, hv::Compression::None)) return fail(error, out.error());
        left -= n;
    }
    if (!out.close()) return fail(error, out.error());
    return save.commit() || fail(error, hv::fs::systemReason());
}

bool canResumeQsiFileReader(const hv::String& path, interfaces::INode* pass, unsigned long sceneHash)
{
    QsiHeader header;
    hv::File file;
    if (!readQsiHeader(header, path, file, nullptr)
        || !checkQsiResume(header, pass, sceneHash, nullptr, path))
        return false;
    // A render resumes only from data that agree with their header.
    const hv::String why = qsiFileCountsDisagree(header, file);
    if (why.isEmpty()) return true;
    hv::logWarning("The render image %s cannot be resumed from: %s", path.buf(), why.buf());
    return false;
}

} // namespace hv::didod_sdk::impl
