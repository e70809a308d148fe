#version 450
// The raster preview's vertex stage: world positions through the camera block's view and
// projection; each mesh's flat colour passed on unchanged.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inUv;
layout(location = 3) in vec3 inColour;

layout(std140, set = 0, binding = 0) uniform CameraBlock
{
    mat4 projection;
    mat4 view;
    vec4 lightPosition;
}
camera;

layout(location = 0) flat out vec3 outColour;

void main()
{
    outColour = inColour;
    gl_Position = camera.projection * (camera.view * vec4(inPosition, 1.0));
}
