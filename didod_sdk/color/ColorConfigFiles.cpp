// Where the colour configuration is found (the one rule of loadOcioConfig), and the files a
// configuration found so reads.
#include "didod_sdk/color/ColorConfig.h"

#include <string>
#include <unordered_set>

#include <OpenColorIO/OpenColorIO.h>

#include "didod_sdk/color/OiioAdaptor.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/File.h"
#include "hv_core/fs/Path.h"
#include "hv_core/os/Environment.h"

namespace OCIO = OCIO_NAMESPACE;

namespace hv::didod_sdk {

namespace {

hv::Path userOcioTxtPath()
{
    return hv::Path(hv::Path::join(hv::StringVector {hv::fs::didodUserDir(true), "ocio.txt"}), true);
}

// The files the transform reads (a group's members', a file transform's own), as the
// configuration's search path finds them; a file it cannot find is left out.
void addTransformFiles(const OCIO::ConstConfigRcPtr& config, const OCIO::ConstTransformRcPtr& transform,
    std::unordered_set<std::string>& seen, std::vector<hv::String>& files)
{
    if (!transform) return;
    if (auto group = OCIO::DynamicPtrCast<const OCIO::GroupTransform>(transform)) {
        for (int i = 0; i < group->getNumTransforms(); ++i)
            addTransformFiles(config, group->getTransform(i), seen, files);
        return;
    }
    const auto file = OCIO::DynamicPtrCast<const OCIO::FileTransform>(transform);
    if (!file || !file->getSrc() || !*file->getSrc()) return;
    try {
        const char* found = config->getCurrentContext()->resolveFileLocation(file->getSrc());
        const hv::Path path(hv::String(found ? found : ""), true);
        if (!path.isFile()) return;
        const hv::String canonical = path.canonical();
        if (seen.insert(canonical.buf()).second) files.push_back(canonical);
    } catch (...) { }
}

// The files the configuration file's colour spaces, looks, view transforms and named transforms
// name; none when it cannot be read.
std::vector<hv::String> filesNamedByConfig(const hv::String& file)
{
    std::vector<hv::String> files;
    std::unordered_set<std::string> seen;
    try {
        const OCIO::ConstConfigRcPtr config = OCIO::Config::CreateFromFile(file.buf());
        for (int i = 0; i < config->getNumColorSpaces(OCIO::SEARCH_REFERENCE_SPACE_ALL, OCIO::COLORSPACE_ALL);
             ++i) {
            const OCIO::ConstColorSpaceRcPtr space = config->getColorSpace(
                config->getColorSpaceNameByIndex(OCIO::SEARCH_REFERENCE_SPACE_ALL, OCIO::COLORSPACE_ALL, i));
            if (!space) continue;
            addTransformFiles(config, space->getTransform(OCIO::COLORSPACE_DIR_TO_REFERENCE), seen, files);
            addTransformFiles(config, space->getTransform(OCIO::COLORSPACE_DIR_FROM_REFERENCE), seen, files);
        }
        for (int i = 0; i < config->getNumLooks(); ++i) {
            const OCIO::ConstLookRcPtr look = config->getLook(config->getLookNameByIndex(i));
            if (!look) continue;
            addTransformFiles(config, look->getTransform(), seen, files);
            addTransformFiles(config, look->getInverseTransform(), seen, files);
        }
        for (int i = 0; i < config->getNumViewTransforms(); ++i) {
            const OCIO::ConstViewTransformRcPtr view
                = config->getViewTransform(config->getViewTransformNameByIndex(i));
            if (!view) continue;
            addTransformFiles(config, view->getTransform(OCIO::VIEWTRANSFORM_DIR_TO_REFERENCE), seen, files);
            addTransformFiles(
                config, view->getTransform(OCIO::VIEWTRANSFORM_DIR_FROM_REFERENCE), seen, files);
        }
        for (int i = 0; i < config->getNumNamedTransforms(OCIO::NAMEDTRANSFORM_ALL); ++i) {
            const OCIO::ConstNamedTransformRcPtr named = config->getNamedTransform(
                config->getNamedTransformNameByIndex(OCIO::NAMEDTRANSFORM_ALL, i));
            if (!named) continue;
            addTransformFiles(config, named->getTransform(OCIO::TRANSFORM_DIR_FORWARD), seen, files);
            addTransformFiles(config, named->getTransform(OCIO::TRANSFORM_DIR_INVERSE), seen, files);
        }
    } catch (...) { }
    return files;
}

} // namespace

ColorConfig::OcioConfigChoice ColorConfig::chooseOcioConfig(hv::String name)
{
    OcioConfigChoice choice;
    // 1. A built-in configuration, used unchanged.
    if (oiio::isBuiltinConfigName(name)) {
        choice.load = name;
        choice.builtinName = true;
        choice.message = hv::String::format("Using specified OCIO config: %s", name.buf());
        return choice;
    }
    hv::String& message = choice.message;
    if (!name.isEmpty()) {
        // 2. A configuration file, from the working folder when relative.
        const hv::Path file(name, true);
        if (file.isFile()) {
            choice.load = file.canonical();
            message = hv::String::format("Using specified OCIO config: %s", choice.load.buf());
            return choice;
        }
        message
            = hv::String::format("The specified OCIO config file was not found: %s", file.normalized().buf());
        // 3. An environment variable naming a file ("$NAME", "%NAME%" or "NAME").
        const hv::String variable = name.trimChars("$%", "%");
        if (!variable.isEmpty()) {
            const hv::Path value(hv::os::getEnv(variable), true);
            if (value.isFile()) {
                choice.load = value.canonical();
                message = hv::String::format(
                    "Using %s according to the '%s' env var.", choice.load.buf(), variable.buf());
                return choice;
            }
            if (!value.isEmpty())
                message = hv::String::format("Error: no OCIO config found at '%s' env var path: %s",
                    variable.buf(), value.normalized().buf());
            else
                message = hv::String::format(
                    "'%s' env var not set, will use built-in color spaces.", variable.buf());
        }
    }
    // 4. The per-user "ocio.txt", whose whole text names the configuration file.
    const hv::Path ocioTxt = userOcioTxtPath();
    if (ocioTxt.isFile()) {
        const hv::String txt = ocioTxt.canonical();
        hv::File in;
        if (!in.open(txt, hv::File::Read, hv::File::Text)) {
            message = hv::String::format("Error: found %s but failed to open it for reading.", txt.buf());
        } else {
            choice.userTxt = txt;
            const hv::Path target(in.read().trim(true, true), true);
            if (target.isFile()) {
                choice.load = target.canonical();
                message = hv::String::format(
                    "Using OCIO config %s according to %s.", choice.load.buf(), txt.buf());
                return choice;
            }
            message = hv::String::format("Error: read %s but could not find the OCIO config it specifies: %s",
                txt.buf(), target.normalized().buf());
        }
    }
    // 5. $OCIO naming a file.
    const hv::Path env(hv::os::getEnv("OCIO"), true);
    if (env.isFile()) {
        choice.load = env.canonical();
        message = hv::String::format("Using %s according to the 'OCIO' env var.", choice.load.buf());
        return choice;
    }
    // 6. The built-in colour spaces.
    if (message.isEmpty()) message = "No OCIO config found, will use built-in color spaces.";
    return choice;
}

std::vector<hv::String> ColorConfig::ocioConfigFiles(hv::String name)
{
    const OcioConfigChoice choice = chooseOcioConfig(name);
    std::vector<hv::String> files;
    if (!choice.userTxt.isEmpty()) files.push_back(choice.userTxt);
    if (choice.builtinName || choice.load.isEmpty()) return files;
    files.push_back(choice.load);
    for (const hv::String& named : filesNamedByConfig(choice.load)) files.push_back(named);
    return files;
}

} // namespace hv::didod_sdk
