#include "didod_nodes/shared/NodeHelpers.h"

#include <tinyxml.h>

#include "hv_core/fs/Path.h"
#include "hv_core/log/LogProgress.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk {

hv::String referenceChainText(const hv::ds::Vector<ReferencedFile>& chain)
{
    hv::StringVector names;
    for (unsigned long i = 0; i < chain.size; ++i)
        names.push_back(hv::Path::file(chain.data[i].path, true, true));
    return names.join(hv::String(" -> "));
}

bool evalTextureOutput(const EvalCtx* ctx, void* result, const TextureNodeInfo& info, hv::math::Rgbad c)
{
    if (!ctx) return false;
    // Slot order: outColor, outColorInv, outAlpha, outAlphaInv, outAverage, outAverageInv, outMin,
    // outMax, outR, outG, outB, outA, outRInv, outGInv, outBInv, outAInv.
    static const int kSearchOrder[16] = {0, 2, 4, 1, 3, 5, 8, 9, 10, 11, 12, 13, 14, 15, 6, 7};
    int slot = -1;
    for (int i : kSearchOrder)
        if (info.outputs[i].requested(*ctx)) {
            slot = i;
            break;
        }
    if (slot < 0 || !result) return false;
    double* out = static_cast<double*>(result);
    const double third = 0.3333333333333333;
    switch (slot) {
    case 0:
        out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
        break;
    case 1:
        out[0] = 1 - c.r, out[1] = 1 - c.g, out[2] = 1 - c.b, out[3] = 1 - c.a;
        break;
    case 2:
        out[0] = c.a;
        break;
    case 3:
        out[0] = 1 - c.a;
        break;
    case 4:
        out[0] = ((c.g + c.r) + c.b) * third;
        break;
    case 5:
        out[0] = (3 - c.b - (c.g + c.r)) * third;
        break;
    case 6: {
        const double m = c.g < c.r ? c.g : c.r;
        out[0] = c.b < m ? c.b : m;
        break;
    }
    case 7: {
        const double m = c.g > c.r ? c.g : c.r;
        out[0] = c.b > m ? c.b : m;
        break;
    }
    case 8:
        out[0] = c.r;
        break;
    case 9:
        out[0] = c.g;
        break;
    case 10:
        out[0] = c.b;
        break;
    case 11:
        out[0] = c.a;
        break;
    case 12:
        out[0] = 1 - c.r;
        break;
    case 13:
        out[0] = 1 - c.g;
        break;
    case 14:
        out[0] = 1 - c.b;
        break;
    default:
        out[0] = 1 - c.a;
        break;
    }
    return true;
}

void applyColorProcessor(const oiio::ColorProcessorHandle& processor, double* rgb)
{
    if (!processor) return;
    float v[3] = {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2])};
    processor->apply(v, 1, 1, 3, sizeof(float), 3 * sizeof(float), 3 * sizeof(float));
    for (int i = 0; i < 3; ++i) rgb[i] = v[i];
}

TiXmlNode* findXmlElementByPath(TiXmlNode* root, const hv::String& path)
{
    const hv::StringVector parts = path.split('.', true, false);
    TiXmlNode* node = root;
    for (unsigned long i = 0; i < parts.size() && node; ++i) node = node->FirstChild(parts[i].buf());
    return node;
}

Node findOrCreateNode(Scene& scene, const hv::String& name, const hv::String& type)
{
    Node node = scene.findNode(name);
    if (!node.isNullHandle()) return node;
    return scene.createNode(type, name, hv::String());
}

void RefProgress::progress(const hv::String& message, double fraction)
{
    hv::logProgress(fraction, "%s", message.buf());
}

} // namespace hv::didod_sdk
