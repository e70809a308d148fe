#include "didod_cli/Overrides.h"
#include "didod_cli/CliMain.h"
#include "didod/core/qsi/PictureFiles.h"
#include "didod_sdk/api/SceneNicknames.h"
#include "didod_sdk/api/OutputPlaces.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/cli/Args.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace hv::didod_cli {

namespace sdk = hv::didod_sdk;
namespace place = sdk::output_place;

namespace {

// The path node a render pass's output path override is connected to, or a null node.
sdk::Node pathOverride(const sdk::Node& pass)
{
    sdk::Node target = pass.input(place::kPassOverride).asNode(false, nullptr);
    return !target.isNullHandle() && target.isTypeOf("path") ? target : sdk::Node();
}

// The first nickname that the file's text holds, or null.
const char* nicknameIn(const sdk::Scene& scene, const hv::String& file)
{
    std::ifstream in(file.c_str(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const sdk::SceneNickname& n : sdk::sceneNicknames(scene))
        if (text.find(n.nickname) != std::string::npos) return n.nickname;
    return nullptr;
}

// The value ends in the extension of a kind of scene file (any case).
bool namesSceneFile(const sdk::Scene& scene, const hv::String& value)
{
    for (const hv::String& ext : scene.supportedFileTypes())
        if (!ext.isEmpty() && value.len() > ext.len() && value.endsWith(ext, true)) return true;
    return false;
}

// Holds the scene's text reader to the inputs' hard ranges while an override is read.
class StrictValues {
public:
    explicit StrictValues(const sdk::Scene& scene)
        : m_scene(static_cast<sdk::impl::Scene*>(scene.impl())), m_was(m_scene && m_scene->strictValues())
    {
        if (m_scene) m_scene->setStrictValues(true);
    }
    ~StrictValues()
    {
        if (m_scene) m_scene->setStrictValues(m_was);
    }
    StrictValues(const StrictValues&) = delete;
    StrictValues& operator=(const StrictValues&) = delete;

private:
    sdk::impl::Scene* m_scene;
    bool m_was;
};

bool applyFragment(sdk::Scene& scene, const hv::String& value)
{
    const StrictValues strict(scene);
    const bool isFile = hv::Path::isFile(value, true);
    if (!isFile && namesSceneFile(scene, value)) {
        hv::logError("-pf: fragment file not found: %s", value.c_str());
        return false;
    }
    if (isFile) {
        hv::logInfo("-pf: reading qsa as fragment: %s", value.c_str());
        if (scene.read(value, true, nullptr).isNullHandle()) {
            hv::logError("-pf: failed to parse '%s'.", value.c_str());
            if (const char* nickname = nicknameIn(scene, value))
                hv::logError(
                    "-pf: a fragment file is read as written: '%s' and the other nicknames stand for "
                    "nodes only in fragment text on the command line; in the file, name the "
                    "scene's nodes by their own names.",
                    nickname);
            return false;
        }
        return true;
    }
    hv::logInfo("-pf: parsing input fragment '%s'", value.c_str());
    hv::String text = value;
    const std::vector<sdk::SceneNickname> nicknames = sdk::sceneNicknames(scene);
    if (const sdk::SceneNickname* missing = sdk::missingNickname(nicknames, scene, text)) {
        hv::logError("-pf: the scene has no %s for '%s'; the fragment is not applied.", missing->role,
            missing->nickname);
        return false;
    }
    int replaced = 0;
    for (const sdk::SceneNickname& n : nicknames)
        if (replaceNickname(text, n.nickname, n.node)) ++replaced;
    if (replaced > 0)
        hv::logInfo(
            "-pf: replaced %d reference%s, parsing '%s'", replaced, replaced == 1 ? "" : "s", text.c_str());
    if (!scene.parse(text)) {
        hv::logError("-pf: failed to parse fragment.");
        return false;
    }
    return true;
}

// A size of at least 1 pixel; false for anything else.
bool parseSize(const hv::String& piece, int& size) { return hv::String::parse(piece, size) && size >= 1; }

// The width and height of a "WxH" value; false with the message that says why.
bool parseResolution(const hv::String& value, int& width, int& height, hv::String& error)
{
    hv::StringVector pieces = value.split('x', true, false);
    if (pieces.size() != 2) {
        error = hv::String::format("Invalid resolution override: %s", value.c_str());
        return false;
    }
    if (!parseSize(pieces[0], width) || !parseSize(pieces[1], height)) {
        error = hv::String::format("Failed to parse resolution override: %s", value.c_str());
        return false;
    }
    return true;
}

// The camera's resolution from -res; false, with one error, without a camera or a resolution.
bool overrideResolution(const sdk::Scene& scene, const hv::String& value)
{
    sdk::Node camera = scene.camera();
    if (camera.isNullHandle()) {
        hv::logError("No camera found in scene, cannot override resolution.");
        return false;
    }
    int width = 0, height = 0;
    hv::String error;
    if (!parseResolution(value, width, height, error)) {
        hv::logError("%s", error.c_str());
        return false;
    }
    sdk::Input resolution = camera.input("resolution");
    hv::math::Vec2d old = resolution.asVec2(false, nullptr);
    resolution = hv::math::Vec2d {{double(width), double(height)}};
    hv::logInfo("Overriding 'resolution' with: %d x %d (was %d x %d)", width, height,
        int(std::lround(old[0])), int(std::lround(old[1])));
    return true;
}

// The extension of the -o name in lower case when it is a picture kind, empty when it has none;
// false for any other extension.
bool pictureExtOf(const hv::String& output, hv::String& ext)
{
    ext = hv::Path::ext(output, true).toLower(true);
    return ext.isEmpty() || isPictureKind(ext);
}

// The file name of the -o value without its picture extension, its spaces kept as given.
hv::String outputNameOf(const hv::String& value)
{
    const std::string text(value.buf(), value.len());
    const size_t slash = text.find_last_of("/\\");
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return hv::String(name.c_str());
}

bool hasControlCharacter(const hv::String& text)
{
    for (unsigned long i = 0; i < text.len(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// An error text for an -o value that cannot name the render's output, else empty.
hv::String outputOptionError(const hv::String& value)
{
    if (hasControlCharacter(value))
        return hv::String("The -o name holds a control character (a line break, a tab...): ")
            + hv::String(value).escape();
    const hv::String output = hv::Path::normalize(value);
    struct stat st { };
    if (::stat(output.buf(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        return hv::String("The -o output exists and is not a regular file or folder: ") + output;
    if (hv::Path::isDir(output, true)) return hv::String();
    hv::String ext;
    if (!pictureExtOf(output, ext))
        return hv::String::format("Cannot write pictures of kind '%s' (-o): %s.",
            hv::Path::ext(output, true).c_str(), pictureKindsText().c_str());
    return hv::String();
}

// Present with a non-empty value.
bool given(const hv::Args& args, const char* name) { return args.have(name) && !args.value(name).isEmpty(); }

// The option as written on the command line, for the list of failed overrides.
hv::String asWritten(const char* shortName, const hv::String& value)
{
    return hv::String("-") + shortName + ":" + (hasControlCharacter(value) ? value.escape() : value);
}

void noteFailed(hv::StringVector* failed, const char* shortName, const hv::String& value)
{
    if (failed) failed->push_back(asWritten(shortName, value));
}

int overrideOutputs(const hv::Args& args, const sdk::Scene& scene, hv::StringVector* failed)
{
    bool dirGiven = given(args, "outputDir");
    bool nameGiven = given(args, "outputName");
    const hv::String outputArg = args.oPath().input();
    if (!outputArg.isEmpty()) {
        hv::String output = args.oPath().normalized();
        int rc = 0;
        if (hv::Path::isDir(output, true)) {
            if (!dirGiven) rc = overrideOutputDir(scene, output, "-o");
        } else {
            if (!dirGiven) rc = overrideOutputDir(scene, hv::Path::dir(output, false), "-o");
            if (rc == 0 && !nameGiven) rc = overrideOutputName(scene, outputNameOf(outputArg), "-o");
            hv::String ext;
            if (rc == 0 && pictureExtOf(output, ext) && !ext.isEmpty()) overrideOutputExt(scene, ext);
        }
        if (rc) {
            noteFailed(failed, "o", outputArg);
            return rc;
        }
    }
    if (dirGiven)
        if (int rc = overrideOutputDir(scene, args.value("outputDir"), "-od")) {
            noteFailed(failed, "od", args.value("outputDir"));
            return rc;
        }
    if (nameGiven)
        if (int rc = overrideOutputName(scene, args.value("outputName"), "-on")) {
            noteFailed(failed, "on", args.value("outputName"));
            return rc;
        }
    return 0;
}

} // namespace

bool isPictureKind(const hv::String& ext) { return hv::didod::isWrittenPictureKind(ext); }

hv::String pictureKindsText() { return hv::didod::writtenPictureKindsText(); }

int overrideOutputDir(sdk::Scene scene, hv::String dir, hv::String source)
{
    if (dir.isEmpty()) return 0;
    if (!hv::fs::mkDir(dir)) {
        printErrorBox(hv::String::format("Failed to create explicit %s: %s", source.c_str(), dir.c_str()));
        return 1;
    }
    hv::logInfo("Using %s for settings:%s: %s", source.c_str(), place::kDir, dir.c_str());
    scene.settings(true).input(place::kDir) = dir;
    for (const sdk::Node& pass : scene.nodes(hv::String("renderPass"), false)) {
        sdk::Node path = pathOverride(pass);
        if (path.isNullHandle()) continue;
        sdk::Input pathDir = path.input("dir");
        if (pathDir.asString(false, nullptr).isEmpty()) continue;
        hv::logInfo("Explicit output dir will be overridden for %s.", pass.name().c_str());
        pathDir = dir;
    }
    return 0;
}

int overrideOutputName(sdk::Scene scene, hv::String name, hv::String source, bool report)
{
    if (name.isEmpty()) return 0;
    if (report) hv::logInfo("Using %s for settings:%s: %s", source.c_str(), place::kName, name.c_str());
    scene.settings(true).input(place::kName) = name;
    for (const sdk::Node& pass : scene.nodes(hv::String("renderPass"), false)) {
        sdk::Input own = pass.input(place::kPassName);
        if (!own.asString(false, nullptr).isEmpty()) own = name;
        sdk::Node path = pathOverride(pass);
        if (path.isNullHandle()) continue;
        sdk::Input file = path.input("file");
        if (file.asString(false, nullptr).isEmpty()) continue;
        if (report) hv::logInfo("Explicit output name will be overridden for %s.", pass.name().c_str());
        file = name;
    }
    return 0;
}

void overrideOutputExt(sdk::Scene scene, hv::String ext)
{
    hv::logInfo("Using -o for the render passes' outputExt: %s", ext.c_str());
    for (const sdk::Node& pass : scene.nodes(hv::String("renderPass"), false)) {
        pass.input("outputExt") = ext;
        sdk::Node path = pathOverride(pass);
        if (path.isNullHandle() || !path.hasInput("ext", sdk::AttrType::Null)) continue;
        sdk::Input pathExt = path.input("ext");
        if (!pathExt.asString(false, nullptr).isEmpty()) pathExt = ext;
    }
}

int checkRenderOptions(const hv::Args& args)
{
    hv::String error;
    if (args.have("res")) {
        int width = 0, height = 0;
        parseResolution(args.value("res"), width, height, error);
    }
    const hv::String output = args.oPath().input();
    if (error.isEmpty() && !output.isEmpty()) error = outputOptionError(output);
    if (error.isEmpty()) return 0;
    printErrorBox(error);
    return 1;
}

bool replaceNickname(hv::String& fragment, hv::String nickname, sdk::Node node)
{
    if (node.isNullHandle()) return false;
    hv::String name = node.name();
    if (name == nickname) return false;
    if (!fragment.contains(nickname)) return false;
    fragment = fragment.replace(nickname, name, false, false);
    hv::logInfo("-pf: replaced '%s' with '%s'", nickname.c_str(), name.c_str());
    return true;
}

int applySceneOverrides(const hv::Args& args, sdk::Scene scene, hv::StringVector* failed)
{
    bool fragmentFailed = false;
    if (args.have("parseFragment"))
        for (const hv::String& value : args.values("parseFragment"))
            if (!applyFragment(scene, value)) {
                fragmentFailed = true;
                noteFailed(failed, "pf", value);
            }
    if (args.have("res") && !overrideResolution(scene, args.value("res")))
        noteFailed(failed, "res", args.value("res"));
    if (int rc = overrideOutputs(args, scene, failed)) return rc;
    sdk::Node settings = scene.settings(false);
    if (!settings.isNullHandle()) {
        sdk::Input outputName = settings.input(place::kName);
        if (outputName.asString(false, nullptr).isEmpty()) outputName = args.iPath().file(false);
    }
    return fragmentFailed ? 1 : 0;
}

} // namespace hv::didod_cli
