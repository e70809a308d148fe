#version 450
// The raster preview's fragment stage: the mesh's flat colour, opaque as the material's albedo.

layout(push_constant) uniform Material
{
    vec4 ambient;
    vec4 albedo;
    vec4 specular;
    float shininess;
    uint primitiveKind;
    uint wireframe;
}
material;

layout(location = 0) flat in vec3 inColour;
layout(location = 0) out vec4 outColour;

void main() { outColour = vec4(inColour, material.albedo.a); }
