#include "didod/core/qsi/QsiOldSolverImage.h"

#include "didod/core/qsi/PictureFiles.h"

namespace hv::didod {

void QsiOldSolverImage::readLensEffects(hv::didod_sdk::Scene scene)
{
    if (image.camera.scene.isNullHandle())
        image.camera.readAperture(scene);
    else
        image.camera.readLensEffects();
}

bool QsiOldSolverImage::load(const hv::didod_sdk::impl::QsiHeader& header, hv::String path,
    uint64_t sceneHash, bool byName, hv::String& error)
{
    QsiHeader read = header;
    bool const loaded = image.load(read, path, sceneHash, byName, &error);
    image.releaseSpare(); // a render resumes once: no further load reads into it
    return loaded;
}

bool QsiOldSolverImage::generateImage(
    bool useGpu, hv::String colorSpace, Tonemapping* tonemapping, bool final, bool denoise, double)
{
    if (!tonemapping) return false;
    return image.generateImage(useGpu, colorSpace, *tonemapping, final, denoise);
}

bool QsiOldSolverImage::writeImage(hv::didod_sdk::Node const& pass, hv::String path, uint64_t depth,
    hv::String colorSpace, const hv::didod_sdk::Image* picture)
{
    if (!picture || !picture->rgbf())
        return writeOutputImageOld(image, pass, path, depth, colorSpace, nullptr);
    Vector2d<float3, true> view;
    view.setView(reinterpret_cast<float3*>(picture->rgbf()),
        {uint32_t(picture->width()), uint32_t(picture->height())});
    return writeOutputImageOld(image, pass, path, depth, colorSpace, &view);
}

} // namespace hv::didod
