// The mesh as a light shape: area tables, face and small-triangle-list sampling, densities and
// the render-as shape's emission tests.
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/MeshFaces.h"
#include "didod/core/surfaces/SurfaceMath.h"

namespace hv::didod {

double Mesh::areaPdf(uint32_t element, const Instance& instance) const
{
    if (shapeSurface) return shapeSurface->areaPdf(element, instance);
    return 0.0;
}

bool Mesh::samplePoint(EmitterSample& sample, const Instance& instance, float u0, float2 u1) const
{
    if (shapeSurface) return shapeSurface->samplePoint(sample, instance, u0, u1);
    return false;
}

void Mesh::computeAreas(const Instance& instance) const
{
    if (shapeSurface) return shapeSurface->computeAreas(instance);
}

bool Mesh::sampleArea(AreaSample& sample, const ShadingPoint& receiver, float u0, float2 u1) const
{
    if (shapeSurface) return shapeSurface->sampleArea(sample, receiver, u0, u1);
    return false;
}

bool Mesh::sampleAreaPdf(LightHit& hit) const
{
    if (shapeSurface) return shapeSurface->sampleAreaPdf(hit);
    return false;
}

bool Mesh::sideTest(
    const Instance& instance, bool reflects, bool transmits, float3 point, float3 direction) const
{
    if (shapeSurface) return shapeSurface->sideTest(instance, reflects, transmits, point, direction);
    return true;
}

bool Mesh::facesPoint(const Instance& instance, float3 point) const
{
    if (shapeSurface) return shapeSurface->facesPoint(instance, point);
    return true;
}

bool Mesh::sideTestEdges(const Instance& instance, bool above, float3 point, float3 normal) const
{
    if (shapeSurface) return shapeSurface->sideTestEdges(instance, above, point, normal);
    return true;
}

bool Mesh::footprintTest(Footprint& out, const Instance& instance, float3 point, float cosine) const
{
    if (shapeSurface) return shapeSurface->footprintTest(out, instance, point, cosine);
    return true;
}

void Mesh::prepareLightShape(const Instance& instance) const
{
    if (shapeSurface) return shapeSurface->prepareLightShape(instance);
}

void Mesh::preparePolygons(Vector<Material*>& elementMaterials)
{
    if (shapeSurface) return shapeSurface->preparePolygons(elementMaterials);
}

bool Mesh::updateSmoothNormals(float) { return false; }

} // namespace hv::didod
