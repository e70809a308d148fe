// The file texture: Init binds the family's block, Prep resolves the image path, decides whether
// the image must be read again, reads it (through the shared image cache, else through the image
// library) and works out its alpha channel, orientation, filter and colour space. Sampling is in
// FileTextureSampling.cpp.
#include "didod_nodes/texture/FileTextureNodes.h"

#include <algorithm>
#include <cmath>

#include "didod/core/texture/ImageLoad.h"
#include "didod_sdk/color/ColorConfig.h"
#include "didod_sdk/color/ColorProcessors.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "didod_sdk/interfaces/IScene.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/log/Log.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::FileTextureNodeInfo;
using hv::didod_nodes::FileTextureState;
using hv::didod_nodes::INode;
using hv::didod_sdk::interfaces::IInput;
using hv::didod_sdk::interfaces::IScene;

namespace hv::didod_nodes {

void FileTextureState::reset(
    bool borderConnectedArg, bool variedArg, bool keepColorSpace, const hv::String& sceneColorSpaceArg)
{
    const hv::String keptSpace = colorSpace;
    const bool keptAuto = colorSpaceAuto;
    *this = FileTextureState();
    if (keepColorSpace) {
        colorSpace = keptSpace;
        colorSpaceAuto = keptAuto;
    }
    sceneColorSpace = sceneColorSpaceArg;
    borderConnected = borderConnectedArg;
    varied = variedArg;
}

bool FileTextureState::sameFile(const FileTextureState& other) const
{
    return path.canonical() == other.path.canonical() && path.isFile() == other.path.isFile()
        && path.stamp() == other.path.stamp();
}

// The processor from the colour space to "linear" under the process-wide configuration, whose spaces
// the choices list; none for "linear" itself.
oiio::ColorProcessorHandle toLinearFrom(const hv::String& space)
{
    if (space.isEmpty()) return {};
    return sharedColorProcessor(space, hv::String("linear"));
}

hv::String ExaminedImagePath::textOf(INode* node, const hv::String* parts)
{
    if (!parts) {
        text = hv::String();
        return node->asPath();
    }
    const hv::String &dirPart = parts[0], &filePart = parts[1], &extPart = parts[2];
    if (text.isEmpty() || dirPart != dir || filePart != file || extPart != ext) {
        text = node->asPath();
        dir = dirPart;
        file = filePart;
        ext = extPart;
    }
    return text;
}

FileTextureNodeInfo::FileTextureNodeInfo() = default;

FileTextureNodeInfo::~FileTextureNodeInfo()
{
    toLinear.reset();
    hv::didod::TextureImage::release(image);
}

void FileTextureNodeInfo::resetImage(
    bool borderConnected, bool varied, bool keepColorSpace, const hv::String& sceneColorSpace)
{
    state.reset(borderConnected, varied, keepColorSpace, sceneColorSpace);
    fallbackImage.reset();
    if (!state.colorSpace.isEmpty() && !state.colorSpaceAuto)
        toLinear = toLinearFrom(state.colorSpace);
    else if (!state.sceneColorSpace.isEmpty())
        toLinear = toLinearFrom(state.sceneColorSpace);
    else
        toLinear.reset();
}

} // namespace hv::didod_nodes

namespace {

// The slots of the family's own part, in block order.
auto ownSlots(FileTextureNodeInfo& b)
{
    return std::tie(b.invert, b.colorSpace, b.interpolation, b.orientation, b.variation, b.strictAlpha,
        b.borderColor, b.dir, b.file, b.ext, b.outVector, b.outVectorInv, b.outRes, b.outAspect, b.outDir,
        b.outFile, b.outExt, b.outPath, b.outColorSpace);
}

bool connected(const NodeOutputSlot& slot) { return slot.output && slot.output->connected(); }

// The orientation code of the text: the named codes 2 to 8, the file's tag for "useExif", else 1.
int32_t orientationCode(const hv::String& text, const OIIO::ImageSpec& spec)
{
    static const char* const names[] = {"flipHorizontal", "rotate180", "flipVertical", "transpose",
        "rotateRight", "transverse", "rotateLeft"};
    const hv::String trimmed = text.trim(true, true);
    int32_t code = 1;
    bool named = false;
    for (int i = 0; i < 7 && !named; ++i)
        if (trimmed.compareNoCase(names[i]) == 0) code = i + 2, named = true;
    if (!named && trimmed.compareNoCase("useExif") == 0)
        code = std::max(1, spec.get_int_attribute("Orientation", 0));
    if (code < 1 || code > 8) {
        hv::logError("Invalid EXIF Orientation: %d", code);
        code = 1;
    }
    return code;
}

// The colour space the texels of a loaded image are taken in. "auto": a colour space named in the
// file name, else the one the file states as the image library names it (a PNG without a colour
// chunk is sRGB), else the extension's. The library's names of no particular space found in a file
// name ("rgb" of "leaf_rgb") name none.
hv::String colorSpaceOfImage(
    const FileTextureState& state, const OIIO::ImageSpec& spec, const hv::String& nodeId)
{
    hv::String space = state.colorSpace;
    if (space.compareNoCase("auto") == 0) {
        space = ColorConfig::parseColorSpace(hv::Path::stripExt(state.path.file(true)), false);
        if (oiio::isGenericColorSpaceName(space)) space = hv::String();
        if (space.isEmpty()) {
            const hv::String attribute(spec.get_string_attribute("oiio:ColorSpace").c_str());
            if (!attribute.isEmpty()) space = ColorConfig::findColorSpace(attribute);
        }
    }
    if (!space.isEmpty() && ColorConfig::findColorSpace(space).isEmpty()) {
        hv::logWarning("%s uses non-existent color space '%s'.", nodeId.buf(), space.buf());
        space = hv::String();
    }
    if (space.isEmpty()) {
        const hv::String ext = state.path.ext(false).toLower(true);
        static const char* const srgb[] = {"png", "jpg", "jpeg", "tga", "targa", "bmp"};
        space = hv::String("linear");
        for (const char* e : srgb)
            if (ext == e) space = hv::String("sRGB");
    }
    return space;
}

// The current value of a slot at Prep: the input evaluated without a context when connected.
template <class T>
T current(const NodeInputSlot<T>& slot)
{
    return slot.eval(nullptr);
}

} // namespace

DIDOD_NODE_EXPORT bool fileTextureInit(INode* node, void** data)
{
    if (!node) return nullNodeInfoArgument("node", "initNodeInfo");
    const bool reused = *data != nullptr;
    if (!reused) *data = new FileTextureNodeInfo();
    FileTextureNodeInfo* info = static_cast<FileTextureNodeInfo*>(*data);
    if (!info->texture3d.init(node)) return false;
    info->reused = reused;
    const bool bound
        = std::apply([node](auto&... slot) { return (slot.init(node) && ...); }, ownSlots(*info));
    if (!bound) return false;
    info->state.reset(false, false, false, hv::String());
    return true;
}

DIDOD_NODE_EXPORT bool fileTexturePrep(INode* node, void* data)
{
    FileTextureNodeInfo* info = getNodeInfo<FileTextureNodeInfo>(node, data);
    if (!info || !info->texture3d.prep()) return false;
    if (!std::apply([](auto&... slot) { return (slot.prep() && ...); }, ownSlots(*info))) return false;

    const hv::String colorSpace = current(info->colorSpace);
    const hv::String filter = current(info->interpolation);
    const hv::String orientation = current(info->orientation);
    const bool invert = current(info->invert);
    const double variation = current(info->variation);
    const bool strictAlpha = current(info->strictAlpha);

    const FileTextureState previous = info->state;
    FileTextureState& s = info->state;
    s.borderConnected = info->borderColor.input->connected();
    s.colorSpace = colorSpace;
    s.colorSpaceAuto = colorSpace.compareNoCase("auto") == 0;
    s.imageNeeded = info->reused || connected(info->outVector) || connected(info->outVectorInv)
        || connected(info->outRes);
    for (int i : {0, 1, 2, 3, 6, 7, 4, 5})
        s.imageNeeded = s.imageNeeded || connected(info->texture3d.texture.outputs[i]);

    hv::String parts[3];
    bool partsRead = true;
    for (int i = 0; i < 3; ++i) {
        const NodeInputSlot<hv::String>& slot = i == 0 ? info->dir : i == 1 ? info->file : info->ext;
        partsRead = partsRead && slot.input->asString(parts[i], true, nullptr);
    }
    const hv::String pathText = info->examined.textOf(node, partsRead ? parts : nullptr);
    // The path is examined once (or its last examination kept); only a name that is no file is
    // resolved and examined again. A kept text passed the extension test when it was examined.
    s.path = hv::Path();
    if (!info->examined.examination.keeps(pathText)
        && hv::Path::ext(pathText, true).compareNoCase(".tx") == 0) {
        hv::logError("OpenImageIO is crashing with .tx files, so I have disabled their use for now.");
    } else if (!pathText.isEmpty()) {
        s.path = info->examined.examination.examine(pathText);
        if (!s.path.isFile()) {
            IScene* scene = node->scene(false);
            const hv::String resolved = scene ? scene->resolveInputPath(node, false) : hv::String();
            s.path = resolved.isEmpty() ? hv::Path() : hv::Path(resolved, true);
        }
    }
    s.filter = filter;
    s.orientation = orientation;
    s.invert = invert;
    s.varied = std::fabs(variation) >= 1e-12;
    s.strictAlpha = strictAlpha;
    s.sceneColorSpace = hv::String();
    if (IScene* scene = node->scene(false))
        if (INode* settings = scene->settings(false))
            if (IInput* in = settings->findInput(hv::String("colorSpace")))
                in->asString(s.sceneColorSpace, false, nullptr);

    if (s.imageNeeded == previous.imageNeeded && s.colorSpace == previous.colorSpace
        && s.colorSpaceAuto == previous.colorSpaceAuto && s.sceneColorSpace == previous.sceneColorSpace
        && s.invert == previous.invert && s.filter == previous.filter && s.orientation == previous.orientation
        && s.varied == previous.varied && s.strictAlpha == previous.strictAlpha && s.sameFile(previous))
        return true;

    const hv::Path resolved = s.path;
    const bool needed = s.imageNeeded;
    bool overBudget = false;
    if (!s.path.isFile() || !hv::fs::isReadableFile(s.path.canonical())) {
        info->resetImage(s.borderConnected, s.varied, true, s.sceneColorSpace);
    } else {
        hv::didod::FpExceptionsHeld held;
        const hv::String canonical = s.path.canonical();
        int status = 0;
        s.loaded = hv::didod::loadImageViaOiio(
            &hv::didod::ImageCache::shared(), info->image, info->spec, status, canonical, false);
        info->loadStatus = status;
        if (!s.loaded) {
            // The fallback: the image library's own read, in the file's pixel type, once its header
            // shows that it fits the image cache's budget.
            std::unique_ptr<OIIO::ImageInput> header = OIIO::ImageInput::open(canonical.buf());
            std::string error = header ? std::string() : OIIO::geterror(true);
            overBudget = header && !hv::didod::fitsImageCacheBudget(header->spec());
            if (header) header->close();
            info->fallbackImage.reset();
            if (header && !overBudget) {
                info->fallbackImage.reset(canonical.buf(), 0, 0, nullptr);
                s.loaded = info->fallbackImage.read(0, 0, true, OIIO::TypeUnknown);
                if (!s.loaded) error = info->fallbackImage.geterror(true);
            }
            if (s.loaded) {
                info->spec = info->fallbackImage.spec();
            } else {
                if (!error.empty())
                    hv::logError("OIIO file read failed for %s: %s", canonical.buf(), error.c_str());
                info->resetImage(s.borderConnected, s.varied, true, s.sceneColorSpace);
            }
        }
        if (s.loaded) {
            const int channels = info->spec.nchannels;
            s.alphaChannel = info->spec.alpha_channel;
            if (s.alphaChannel >= 0 && s.alphaChannel < channels) {
                s.hasAlpha = true;
            } else if (channels >= 4) {
                s.hasAlpha = true;
                s.alphaChannel = 3;
            } else {
                s.hasAlpha = false;
            }
            s.exifOrientation = orientationCode(s.orientation, info->spec);
            s.filterMode = s.filter.compareNoCase("bilinear") == 0 ? 1
                : s.filter.compareNoCase("bicubic") == 0           ? 2
                                                                   : 0;
            s.colorSpaceUsed = colorSpaceOfImage(s, info->spec, node->id());
            info->toLinear = hv::didod_nodes::toLinearFrom(s.colorSpaceUsed);
        }
    }
    // A header larger than the cache's budget is reported whether or not the image is needed.
    if ((needed || overBudget) && !s.loaded && resolved.isFile())
        hv::logError("Texture for %s failed to load: %s", node->id().buf(), resolved.canonical().buf());
    return true;
}

DIDOD_NODE_EXPORT bool fileTextureFree(INode*, void** data)
{
    delete static_cast<FileTextureNodeInfo*>(*data);
    *data = nullptr;
    return true;
}
