// The raster preview's scene: meshes, materials, draws, buffers and the camera block.
#include "didod/core/solvers/raster/RasterScene.h"

#include <cmath>
#include <cstring>

#include <vulkan/vulkan.hpp>

#include "didod/core/camera/Camera.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/gpu/ViewportMatrix.h"
#include "didod/core/gpu/VulkanContext.h"
#include "didod/core/surfaces/Mesh.h"
#include "hv_core/log/Log.h"
#include "hv_core/random/PcgRng.h"
#include "hv_core/os/Failures.h"

namespace hv::didod::jupiter {

namespace {

const vk::DispatchLoaderDynamic& table() { return VULKAN_HPP_DEFAULT_DISPATCHER; }

// Grows v by n entries (not initialised) and answers the first; null when it cannot.
template <class T>
T* growBy(Vector<T>& v, uint64_t n)
{
    const uint64_t first = v.size;
    if (n > UINT64_MAX - first) return nullptr;
    if (first + n > v.capacity && !v.reserve(Vector<T>::growCapacity(first + n, v.capacity))) return nullptr;
    v.size = first + n;
    return v.data + first;
}

// Element (r, c) of a row-major 4 x 4 matrix stored column by column.
void storeColumns(const double (&m)[4][4], float (&out)[16])
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out[4 * c + r] = static_cast<float>(m[r][c]);
}

} // namespace

bool makeCameraBlock(const Camera& camera, RasterCameraBlock& block)
{
    const uint2 resolution = camera.sensor.resolution;
    const double filmHeight = camera.filmSize().y;
    const double distance = camera.sensorDistance();
    if (resolution.x == 0 || resolution.y == 0 || !(filmHeight > 0.0) || !(distance > 0.0)
        || !std::isfinite(filmHeight / distance))
        return false;
    const float aspect = static_cast<float>(resolution.x) / static_cast<float>(resolution.y);
    const float fieldOfView = static_cast<float>(2.0 * std::atan(0.5 * filmHeight / distance));
    const Matrix4f projection = perspectiveMatrix(fieldOfView, aspect, kRasterNear, kRasterFar);
    std::memcpy(block.projection, projection.m, sizeof block.projection);

    const float3 p = camera.position();
    const float3* frame = camera.basis(); // forward, right, up
    const float3 d = frame[0], r = frame[1], u = frame[2];
    const double view[4][4] = {{r.x, r.y, r.z, -double(dot(r, p))}, {-u.x, -u.y, -u.z, double(dot(u, p))},
        {d.x, d.y, d.z, -double(dot(d, p))}, {0.0, 0.0, 0.0, 1.0}};
    storeColumns(view, block.view);
    return true;
}

uint64_t meshTriangleCount(const Mesh& mesh)
{
    if (mesh.triangles.size != 0) return mesh.triangles.size;
    uint64_t n = 0;
    for (uint64_t f = 0; f < mesh.polygons.size; ++f) n += mesh.polygons[f].z == mesh.polygons[f].w ? 1 : 2;
    return n;
}

void copyMeshTriangles(const Mesh& mesh, uint32_t* out)
{
    if (mesh.triangles.size != 0) {
        for (uint64_t t = 0; t < mesh.triangles.size; ++t) {
            const uint3 v = mesh.triangles[t];
            *out++ = v.x;
            *out++ = v.y;
            *out++ = v.z;
        }
        return;
    }
    for (uint64_t f = 0; f < mesh.polygons.size; ++f) {
        const uint4 q = mesh.polygons[f];
        *out++ = q.x;
        *out++ = q.y;
        *out++ = q.z;
        if (q.z == q.w) continue;
        *out++ = q.x;
        *out++ = q.z;
        *out++ = q.w;
    }
}

const Mesh* rasterMeshOf(const Instance* instance)
{
    if (!instance || !instance->intersector || instance->intersector->elementCount() <= 1) return nullptr;
    const Mesh* mesh = dynamic_cast<const Mesh*>(instance->intersector);
    if (!mesh || mesh->shapeSurface) return nullptr;
    if (instance->path.isNullHandle() || instance->path.parent(0).isNullHandle()) return nullptr;
    // The draws read vertices by these indices: one beyond the points would read past the buffer.
    const uint64_t points = mesh->points.size;
    for (uint64_t t = 0; t < mesh->triangles.size; ++t) {
        const uint3 v = mesh->triangles[t];
        if (v.x >= points || v.y >= points || v.z >= points) return nullptr;
    }
    if (mesh->triangles.size == 0) {
        for (uint64_t f = 0; f < mesh->polygons.size; ++f) {
            const uint4 q = mesh->polygons[f];
            if (q.x >= points || q.y >= points || q.z >= points || q.w >= points) return nullptr;
        }
    }
    return mesh;
}

bool createRasterLayouts(VkDevice device, VkDescriptorSetLayout& uniformSet,
    VkDescriptorSetLayout& samplerSet, VkPipelineLayout& pipelineLayout)
{
    VkDescriptorSetLayoutBinding binding {};
    binding.binding = 0;
    binding.descriptorCount = 1;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    binding.stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
    VkDescriptorSetLayoutCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = 1;
    info.pBindings = &binding;
    bool made = checkVkResult(table().vkCreateDescriptorSetLayout(device, &info, nullptr, &uniformSet),
        "Failed to create descriptor layout set!");
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    made = checkVkResult(table().vkCreateDescriptorSetLayout(device, &info, nullptr, &samplerSet),
               "Failed to create descriptor layout set!")
        && made;
    if (!made) return false;

    const VkDescriptorSetLayout sets[2] = {uniformSet, samplerSet};
    VkPushConstantRange range {};
    range.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    range.offset = 0;
    range.size = kRasterPushConstantBytes;
    VkPipelineLayoutCreateInfo layout {};
    layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layout.setLayoutCount = 2;
    layout.pSetLayouts = sets;
    layout.pushConstantRangeCount = 1;
    layout.pPushConstantRanges = &range;
    return checkVkResult(table().vkCreatePipelineLayout(device, &layout, nullptr, &pipelineLayout),
        "Failed to create pipeline layout!");
}

void destroyRasterLayouts(VkDevice device, VkDescriptorSetLayout& uniformSet,
    VkDescriptorSetLayout& samplerSet, VkPipelineLayout& pipelineLayout)
{
    if (!device) return;
    if (pipelineLayout) table().vkDestroyPipelineLayout(device, pipelineLayout, nullptr);
    if (uniformSet) table().vkDestroyDescriptorSetLayout(device, uniformSet, nullptr);
    if (samplerSet) table().vkDestroyDescriptorSetLayout(device, samplerSet, nullptr);
    pipelineLayout = VK_NULL_HANDLE;
    uniformSet = samplerSet = VK_NULL_HANDLE;
}

// ---- Mesh buffers -----------------------------------------------------------------------------

bool MeshBuffers::upload(VulkanDevice& owner, VkCommandBuffer commands, VkCommandPool pool, VkQueue queue,
    const Vector<RasterVertex>& vertices, const Vector<uint32_t>& indices, bool staging)
{
    destroy();
    device = owner.logicalDevice;
    indexCount = static_cast<uint32_t>(indices.size);
    const VkDeviceSize vertexBytes = sizeof(RasterVertex) * vertices.size;
    const VkDeviceSize indexBytes = sizeof(uint32_t) * indices.size;
    constexpr VkMemoryPropertyFlags host
        = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    if (vertexBytes == 0 || indexBytes == 0) {
        // Buffers of no bytes cannot exist: nothing is drawn.
        indexCount = 0;
        if (staging && commands) flushCommandBuffer(commands, device, pool, queue, true);
        return true;
    }
    if (!staging) {
        const bool made = owner.createBuffer(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, host, vertexBytes,
                              &vertexBuffer, &vertexMemory, vertices.data)
                == VK_SUCCESS
            && owner.createBuffer(VK_BUFFER_USAGE_INDEX_BUFFER_BIT, host, indexBytes, &indexBuffer,
                   &indexMemory, indices.data)
                == VK_SUCCESS;
        if (!made) hv::logWarning("Failed to create vertex or index buffer!");
        return made;
    }

    VkBuffer stagingVertices = VK_NULL_HANDLE, stagingIndices = VK_NULL_HANDLE;
    VkDeviceMemory stagingVertexMemory = VK_NULL_HANDLE, stagingIndexMemory = VK_NULL_HANDLE;
    bool made = checkVkResult(owner.createBuffer(VK_BUFFER_USAGE_TRANSFER_SRC_BIT, host, vertexBytes,
                                  &stagingVertices, &stagingVertexMemory, vertices.data),
        "Failed to create vertex buffer!");
    made = checkVkResult(owner.createBuffer(VK_BUFFER_USAGE_TRANSFER_SRC_BIT, host, indexBytes,
                             &stagingIndices, &stagingIndexMemory, indices.data),
               "Failed to create index buffer!")
        && made;
    made = checkVkResult(
               owner.createBuffer(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                   VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, vertexBytes, &vertexBuffer, &vertexMemory),
               "Failed to create vertex buffer!")
        && made;
    made = checkVkResult(
               owner.createBuffer(VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                   VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, indexBytes, &indexBuffer, &indexMemory),
               "Failed to create index buffer")
        && made;
    if (made && commands) {
        const VkBufferCopy vertexCopy {0, 0, vertexBytes}, indexCopy {0, 0, indexBytes};
        table().vkCmdCopyBuffer(commands, stagingVertices, vertexBuffer, 1, &vertexCopy);
        table().vkCmdCopyBuffer(commands, stagingIndices, indexBuffer, 1, &indexCopy);
    }
    if (commands) flushCommandBuffer(commands, device, pool, queue, true);
    for (VkBuffer b : {stagingVertices, stagingIndices})
        if (b) table().vkDestroyBuffer(device, b, nullptr);
    for (VkDeviceMemory m : {stagingVertexMemory, stagingIndexMemory})
        if (m) table().vkFreeMemory(device, m, nullptr);
    if (!made || !commands) {
        destroy();
        indexCount = 0;
        return false;
    }
    return true;
}

void MeshBuffers::destroy()
{
    if (!device) return;
    if (vertexBuffer) table().vkDestroyBuffer(device, vertexBuffer, nullptr);
    if (vertexMemory) table().vkFreeMemory(device, vertexMemory, nullptr);
    if (indexBuffer) table().vkDestroyBuffer(device, indexBuffer, nullptr);
    if (indexMemory) table().vkFreeMemory(device, indexMemory, nullptr);
    vertexBuffer = indexBuffer = VK_NULL_HANDLE;
    vertexMemory = indexMemory = VK_NULL_HANDLE;
}

// ---- Raster scene -----------------------------------------------------------------------------

VkDevice RasterScene::logicalDevice() const { return device ? device->logicalDevice : VK_NULL_HANDLE; }

bool RasterScene::createUniformBuffer(Scene* scene, VulkanDevice* owner)
{
    renderScene = scene;
    device = owner;
    if (!device) return false;
    if (device->createBuffer(VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, uniformBuffer,
            sizeof(RasterCameraBlock))
        != VK_SUCCESS)
        return false;
    if (!checkVkResult(uniformBuffer.map(device->logicalDevice, sizeof(RasterCameraBlock), 0),
            "Failed to map buffer!")) {
        uniformBuffer.mapped = nullptr;
        return false;
    }
    return true;
}

bool RasterScene::reserve(uint64_t triangles, uint64_t vertexCount)
{
    if (triangles > UINT64_MAX / 3) return false;
    const bool kept = indices.allocate(3 * triangles) && vertices.allocate(vertexCount);
    indices.size = 0;
    vertices.size = 0;
    return kept;
}

bool RasterScene::appendDraw(uint32_t material, uint64_t triangles, uint64_t vertexCount,
    uint32_t** firstIndex, RasterVertex** firstVertex)
{
    if (triangles > (UINT32_MAX - indices.size) / 3 || vertexCount > uint64_t(INT32_MAX) - vertices.size) {
        hv::logError(
            "Raster preview: the meshes hold more vertices or triangles than one draw list can address.");
        return false;
    }
    const uint64_t indexStart = indices.size, vertexStart = vertices.size;
    RasterDraw* draw = draws.appendSlot();
    uint32_t* index = draw ? growBy(indices, 3 * triangles) : nullptr;
    RasterVertex* vertex = index ? growBy(vertices, vertexCount) : nullptr;
    if (!vertex) {
        if (draw) --draws.size;
        indices.size = indexStart;
        vertices.size = vertexStart;
        hv::os::logOutOfMemory(LogType::Error, "cannot add to the raster preview's meshes");
        return false;
    }
    draw->material = material;
    draw->vertexOffset = static_cast<int32_t>(vertexStart);
    draw->firstIndex = static_cast<uint32_t>(indexStart);
    draw->indexCount = static_cast<uint32_t>(3 * triangles);
    if (firstIndex) *firstIndex = index;
    if (firstVertex) *firstVertex = vertex;
    return true;
}

bool RasterScene::appendMesh(const RasterVertex* meshVertices, uint32_t vertexCount,
    const uint32_t* meshIndices, uint32_t indexCount, uint32_t material)
{
    uint32_t* index = nullptr;
    RasterVertex* vertex = nullptr;
    if (!appendDraw(material, (uint64_t(indexCount) + 2) / 3, vertexCount, &index, &vertex)) return false;
    if (indexCount) std::memcpy(index, meshIndices, sizeof(uint32_t) * indexCount);
    if (vertexCount) std::memcpy(vertex, meshVertices, sizeof(RasterVertex) * vertexCount);
    // The rounding slots beyond the list are not drawn.
    indices.size = draws[draws.size - 1].firstIndex + uint64_t(indexCount);
    draws[draws.size - 1].indexCount = indexCount;
    return true;
}

uint32_t RasterScene::addMaterial(const RasterMaterial& material, const RasterPipelines& entries)
{
    if (materials.size >= UINT32_MAX) return UINT32_MAX;
    RasterMaterial* slot = materials.appendSlot();
    if (!slot) {
        hv::os::logOutOfMemory(LogType::Error, "cannot add to the raster preview's materials");
        return UINT32_MAX;
    }
    *slot = material;
    std::memset(slot->padding, 0, sizeof slot->padding);
    slot->pipeline = material.primitiveKind == 1 ? &entries[2]
        : material.wireframe                     ? &entries[1]
                                                 : &entries[0];
    return static_cast<uint32_t>(materials.size - 1);
}

bool RasterScene::build(const Scene& scene, const RasterPipelines& entries)
{
    draws.release();
    materials.release();
    uint64_t triangles = 0, vertexCount = 0;
    for (uint64_t i = 0; i < scene.instances.size; ++i) {
        if (const Mesh* mesh = rasterMeshOf(scene.instances[i])) {
            triangles += meshTriangleCount(*mesh);
            vertexCount += mesh->points.size;
        }
    }
    if (!reserve(triangles, vertexCount)) {
        hv::os::logOutOfMemory(LogType::Error, "cannot add to the raster preview's meshes");
        return false;
    }
    uint64_t state = kRasterColourState;
    for (uint64_t i = 0; i < scene.instances.size; ++i) {
        const Instance* instance = scene.instances[i];
        const Mesh* mesh = rasterMeshOf(instance);
        if (!mesh) continue;
        const uint32_t material = addMaterial(RasterMaterial {}, entries);
        uint32_t* index = nullptr;
        RasterVertex* vertex = nullptr;
        const uint64_t meshVertices = mesh->points.size;
        if (material == UINT32_MAX
            || !appendDraw(material, meshTriangleCount(*mesh), meshVertices, &index, &vertex))
            return false;
        const uint32_t o0 = hv::PcgRng::step(state, kRasterColourIncrement);
        const uint32_t o1 = hv::PcgRng::step(state, kRasterColourIncrement);
        const uint32_t o2 = hv::PcgRng::step(state, kRasterColourIncrement);
        const float colour[3]
            = {float(o2) * 4.6566126e-11f, float(o1) * 4.6566126e-11f, float(o0) * 4.6566126e-11f};
        const double(&M)[4][4] = instance->transform;
        const double(&N)[4][4] = instance->inverse;
        const bool hasNormals = mesh->normals.size == meshVertices;
        for (uint64_t k = 0; k < meshVertices; ++k) {
            RasterVertex& v = vertex[k];
            const float3 p = mesh->points[k];
            const float3 n = hasNormals ? mesh->normals[k] : float3 {0.0f, 0.0f, 1.0f};
            const double pk[3] = {p.x, p.y, p.z}, nk[3] = {n.x, n.y, n.z};
            for (int j = 0; j < 3; ++j) {
                v.position[j]
                    = static_cast<float>(M[j][0] * pk[0] + M[j][1] * pk[1] + M[j][2] * pk[2] + M[j][3]);
                v.normal[j] = static_cast<float>(nk[0] * N[0][j] + nk[1] * N[1][j] + nk[2] * N[2][j]);
                v.colour[j] = colour[j];
            }
            v.uv[0] = v.uv[1] = 0.0f;
        }
        copyMeshTriangles(*mesh, index);
    }
    return true;
}

bool RasterScene::createDescriptors()
{
    const VkDevice d = logicalDevice();
    if (!d) return false;
    // Only the camera set is ever allocated; a pool size of 0 descriptors is not allowed.
    const uint32_t count
        = materials.size > 1 ? static_cast<uint32_t>(std::min<uint64_t>(materials.size, UINT32_MAX)) : 1;
    const VkDescriptorPoolSize sizes[2]
        = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, count}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, count}};
    VkDescriptorPoolCreateInfo pool {};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.maxSets = 1;
    pool.poolSizeCount = 2;
    pool.pPoolSizes = sizes;
    bool made = checkVkResult(table().vkCreateDescriptorPool(d, &pool, nullptr, &descriptorPool),
        "Failed to create descriptor pool!");
    made = createRasterLayouts(d, uniformSetLayout, samplerSetLayout, pipelineLayout) && made;
    if (!made) return false;

    VkDescriptorSetAllocateInfo allocation {};
    allocation.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocation.descriptorPool = descriptorPool;
    allocation.descriptorSetCount = 1;
    allocation.pSetLayouts = &uniformSetLayout;
    if (!checkVkResult(table().vkAllocateDescriptorSets(d, &allocation, &descriptorSet),
            "Failed to allocate descriptors sets!")) {
        descriptorSet = VK_NULL_HANDLE;
        return false;
    }
    const VkDescriptorBufferInfo info {uniformBuffer.buffer, 0, sizeof(RasterCameraBlock)};
    VkWriteDescriptorSet write {};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = descriptorSet;
    write.dstBinding = 0;
    write.dstArrayElement = 0;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    write.pBufferInfo = &info;
    table().vkUpdateDescriptorSets(d, 1, &write, 0, nullptr);
    return true;
}

bool RasterScene::updateCamera()
{
    if (!renderScene || !renderScene->camera || !makeCameraBlock(*renderScene->camera, camera)) return false;
    if (!uniformBuffer.mapped) return false;
    std::memcpy(uniformBuffer.mapped, &camera, sizeof camera);
    return true;
}

void RasterScene::recordDraws(VkCommandBuffer commands) const
{
    if (draws.size == 0 || !meshBuffers.vertexBuffer || !meshBuffers.indexBuffer || !descriptorSet) return;
    const VkDeviceSize offset = 0;
    table().vkCmdBindVertexBuffers(commands, 0, 1, &meshBuffers.vertexBuffer, &offset);
    table().vkCmdBindIndexBuffer(commands, meshBuffers.indexBuffer, 0, VK_INDEX_TYPE_UINT32);
    for (uint64_t i = 0; i < draws.size; ++i) {
        const RasterDraw& draw = draws[i];
        if (draw.material >= materials.size || draw.indexCount == 0) continue;
        const RasterMaterial& material = materials[draw.material];
        if (!material.pipeline || !material.pipeline->pipeline) continue;
        table().vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, material.pipeline->pipeline);
        table().vkCmdBindDescriptorSets(
            commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout, 0, 1, &descriptorSet, 0, nullptr);
        table().vkCmdPushConstants(
            commands, pipelineLayout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, kRasterPushConstantBytes, &material);
        table().vkCmdDrawIndexed(commands, draw.indexCount, 1, draw.firstIndex, draw.vertexOffset, 0);
    }
}

void RasterScene::releaseGpuData()
{
    const VkDevice d = logicalDevice();
    if (d) {
        uniformBuffer.unmap(d);
        uniformBuffer.destroy(d);
    }
    draws.release();
    materials.release();
}

void RasterScene::destroy()
{
    const VkDevice d = logicalDevice();
    releaseGpuData();
    meshBuffers.destroy();
    if (d) {
        for (RasterPipeline& entry : pipelines) {
            if (entry.pipeline) table().vkDestroyPipeline(d, entry.pipeline, nullptr);
            entry.pipeline = VK_NULL_HANDLE;
        }
        // The pool frees its set.
        if (descriptorPool) table().vkDestroyDescriptorPool(d, descriptorPool, nullptr);
        descriptorPool = VK_NULL_HANDLE;
        descriptorSet = VK_NULL_HANDLE;
        destroyRasterLayouts(d, uniformSetLayout, samplerSetLayout, pipelineLayout);
    }
    vertices.release();
    indices.release();
}

} // namespace hv::didod::jupiter
