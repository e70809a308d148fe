// Output paths and picture saving of the solver base.
#include "didod/core/qsi/PictureFiles.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/solvers/SolverOld.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

void SolverOld::computeDenoisedOutputPath()
{
    denoisedOutputPath = denoisedPicturePath(passNode, outputPath);
}

void SolverOld::computeDevOutputPath(
    hv::String& imagePath, hv::String& qsiPathOut, hv::String subDir, hv::String suffix, bool withSuffixFlag)
{
    if (!dev->devMode()) hv::logError("SolverOld::computeDevOutputPath used in release mode.");
    hv::String base;
    hv::fs::getDidodOutputDir(base, true);
    if (!subDir.isEmpty()) base = base + "/" + subDir;
    base = base + "/output";
    qsiPathOut = base + ".qsi";
    imagePath = base;
    if (withSuffixFlag || settings.includeRenderInfo) imagePath = imagePath + suffix;
    imagePath = imagePath + ".png";
}

bool SolverOld::saveImage(
    bool withSuffixFlag, const hv::didod_sdk::Image* picture, hv::String subDir, hv::String suffix)
{
    if (interactive || !savingEnabled) return false;
    hv::String path = outputPath;
    if (!suffix.isEmpty()) path = picturePathWithSuffix(outputPath, suffix);
    if (dev->optionO() || (dev->optionA() && path.contains("untitled"))) {
        hv::String image, qsi;
        computeDevOutputPath(image, qsi, subDir, outputSuffix(false) + suffix, withSuffixFlag);
        path = image;
    }
    return writePassPicture(path, picture);
}

bool SolverOld::saveDenoisedImage(const hv::didod_sdk::Image* picture)
{
    if (interactive || !savingEnabled) return false;
    // An override naming the main picture's own file leaves that file to the main save.
    if (denoisedOutputPath.isEmpty() || denoisedOutputPath == outputPath) return false;
    return writePassPicture(denoisedOutputPath, picture);
}

bool SolverOld::writePassPicture(const hv::String& path, const hv::didod_sdk::Image* picture)
{
    uint64_t depth = 8;
    hv::String colorSpace("sRGB");
    if (!passNode.isNullHandle()) {
        depth = passNode.input("outputDepth").asUInt(false, nullptr);
        colorSpace = passNode.input("colorSpace").asString(false, nullptr);
    }
    return writeImage(passNode, path, depth, colorSpace, picture);
}

} // namespace hv::didod
