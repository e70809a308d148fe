#pragma once
// The drawable content of the developer raster preview: the render scene's triangle meshes
// flattened into one vertex and one index array, one material and one draw range per mesh, the
// GPU buffers holding them, the camera block and the descriptor set and pipeline layout the
// draws bind. Filled once at set-up; afterwards only the camera block changes.
//
// Failures return false (or an invalid index) with the reason logged; a failing Vulkan call is a
// warning through checkVkResult and the set-up goes on.
#include <cstddef>
#include <cstdint>

#include <vulkan/vulkan_core.h>

#include "didod/core/base/Vector.h"
#include "didod/core/gpu/GpuBuffer.h"

namespace hv::didod {
class Camera;
class Instance;
class Mesh;
class Scene;
struct VulkanDevice;
} // namespace hv::didod

namespace hv::didod::jupiter {

// The vertex buffer's layout: binding 0, stride 44, per vertex; locations 0 to 3.
struct RasterVertex {
    float position[3];
    float normal[3];
    float uv[2];
    float colour[3];
};
static_assert(sizeof(RasterVertex) == 44 && offsetof(RasterVertex, colour) == 32);

// A graphics pipeline of the program with its cache.
struct RasterPipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineCache cache = VK_NULL_HANDLE;
};
// Filled triangles, wireframe, line list.
constexpr uint32_t kRasterPipelineCount = 3;
using RasterPipelines = RasterPipeline[kRasterPipelineCount];

// Bytes of a material pushed to the fragment stage.
constexpr uint32_t kRasterPushConstantBytes = 60;

struct RasterMaterial {
    float ambient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    float albedo[4] = {0.6f, 0.4f, 0.4f, 1.0f};
    float specular[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float shininess = 0.0f;
    uint32_t primitiveKind = 0; // 1: line list
    bool wireframe = false;     // polygon mode LINE unless primitiveKind is 1
    uint8_t padding[3] = {};
    const RasterPipeline* pipeline = nullptr;
};
static_assert(offsetof(RasterMaterial, padding) + 3 == kRasterPushConstantBytes);

struct RasterDraw {
    uint32_t material = 0;
    int32_t vertexOffset = 0;
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
};

// The uniform block (std140): matrices column by column.
struct RasterCameraBlock {
    float projection[16] = {};
    float view[16] = {};
    float lightPosition[4] = {10.0f, 20.0f, -10.0f, 1.0f};
};
static_assert(sizeof(RasterCameraBlock) == 144);

// Near and far distances of the preview's projection.
constexpr float kRasterNear = 0.001f;
constexpr float kRasterFar = 10000.0f;

// The camera block of a camera: the perspective of its vertical field of view (the film height
// seen from the sensor distance, so vertices land on the pixels the path tracer's camera
// projects them to) and aspect width / height, and the view of its position and frame (x right,
// y down, z along the view). False (block unchanged) without a usable resolution or field of view.
bool makeCameraBlock(const Camera& camera, RasterCameraBlock& block);

// The triangles a mesh is drawn with: its triangle list, else its faces (a face whose last two
// corners agree is one triangle, any other two: (0, 1, 2) and (0, 2, 3)). Mesh-relative indices.
uint64_t meshTriangleCount(const Mesh& mesh);
void copyMeshTriangles(const Mesh& mesh, uint32_t* out);

// An instance the preview draws: set, showing a plain polygon mesh (no primitive shape) of more
// than one element, every index within its points, and a path with a parent; the mesh when taken.
const Mesh* rasterMeshOf(const Instance* instance);

// Set 0: the camera block (vertex stage); set 1: one combined image sampler (fragment stage,
// never bound); one push-constant range of the material (fragment stage). False when one of the
// three could not be made (each failure is logged; what was made stays for destroyRasterLayouts).
bool createRasterLayouts(VkDevice device, VkDescriptorSetLayout& uniformSet,
    VkDescriptorSetLayout& samplerSet, VkPipelineLayout& pipelineLayout);
void destroyRasterLayouts(VkDevice device, VkDescriptorSetLayout& uniformSet,
    VkDescriptorSetLayout& samplerSet, VkPipelineLayout& pipelineLayout);

struct MeshBuffers {
    VkDevice device = VK_NULL_HANDLE;
    VkBuffer vertexBuffer = VK_NULL_HANDLE;
    VkDeviceMemory vertexMemory = VK_NULL_HANDLE;
    VkBuffer indexBuffer = VK_NULL_HANDLE;
    VkDeviceMemory indexMemory = VK_NULL_HANDLE;
    uint32_t indexCount = 0;

    MeshBuffers() = default;
    MeshBuffers(const MeshBuffers&) = delete;
    MeshBuffers& operator=(const MeshBuffers&) = delete;

    // Device-local buffers filled through staging buffers and two copies recorded into the begun
    // command buffer, which is then submitted, waited for and freed; without staging, host-visible
    // buffers filled directly (the command buffer is not used). Empty arrays make no buffer (and
    // the command buffer is only ended and freed). False when a buffer could not be made.
    bool upload(VulkanDevice& owner, VkCommandBuffer commands, VkCommandPool pool, VkQueue queue,
        const Vector<RasterVertex>& vertices, const Vector<uint32_t>& indices, bool staging);
    // Destroys what is set; harmless twice.
    void destroy();
    void reset()
    {
        destroy();
        indexCount = 0;
    }
};

class RasterScene {
public:
    RasterScene() = default;
    RasterScene(const RasterScene&) = delete;
    RasterScene& operator=(const RasterScene&) = delete;
    ~RasterScene() { destroy(); }

    // Stores both pointers; the 144-byte block, host-visible and coherent, mapped for life.
    bool createUniformBuffer(Scene* scene, VulkanDevice* owner);
    // Empties indices and vertices with room for exactly 3T and V entries.
    bool reserve(uint64_t triangles, uint64_t vertexCount);
    // Appends a draw of material over 3T new indices and V new vertices (not initialised) and
    // hands out the first of each. False (nothing appended) when the arrays cannot grow or the
    // draw's offsets would leave their 32-bit ranges.
    bool appendDraw(uint32_t material, uint64_t triangles, uint64_t vertexCount, uint32_t** firstIndex,
        RasterVertex** firstVertex);
    // appendDraw, then the lists copied in; the draw covers exactly indexCount indices.
    bool appendMesh(const RasterVertex* meshVertices, uint32_t vertexCount, const uint32_t* meshIndices,
        uint32_t indexCount, uint32_t material);
    // A copy of the material with its pipeline: primitiveKind 1 the line list, else wireframe the
    // second, else the first. Its index; UINT32_MAX when the list cannot grow.
    uint32_t addMaterial(const RasterMaterial& material, const RasterPipelines& pipelines);
    // Fills the arrays afresh from the render scene's instances (rasterMeshOf) in order: one
    // default material, one draw and one flat colour (three steps of the colour generator) per mesh.
    bool build(const Scene& scene, const RasterPipelines& pipelines);
    // Pool, layouts and the camera set (one uniform descriptor of the whole block).
    bool createDescriptors();
    // The block of the render scene's camera into the mapped buffer; false when there is none to
    // write (no camera, no usable field of view, no mapped buffer).
    bool updateCamera();
    // Binds the buffers, then per draw its pipeline, the camera set and the material constants,
    // and the indexed draw. Nothing without draws or buffers.
    void recordDraws(VkCommandBuffer commands) const;
    // The uniform buffer destroyed; draws and materials emptied.
    void releaseGpuData();
    // Every Vulkan object and array of the scene; harmless twice.
    void destroy();

    Vector<RasterVertex> vertices;
    Vector<uint32_t> indices;
    Vector<RasterMaterial> materials;
    Vector<RasterDraw> draws;
    VkDescriptorSetLayout samplerSetLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout uniformSetLayout = VK_NULL_HANDLE;
    VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    RasterPipelines pipelines {};
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    GpuBuffer uniformBuffer;
    MeshBuffers meshBuffers;
    RasterCameraBlock camera;
    Scene* renderScene = nullptr;
    VulkanDevice* device = nullptr;

private:
    VkDevice logicalDevice() const;
};

// The colour generator's first state (PCG32 seeded with state 1 and sequence 1) and increment.
constexpr uint64_t kRasterColourState = 0x6147d0b53255fcb7ull;
constexpr uint64_t kRasterColourIncrement = 3;

} // namespace hv::didod::jupiter
