#version 450
// ImGui vertices: position in display units, texture coordinate, colour; the push constants
// map the display rectangle onto clip space.
layout(location = 0) in vec2 inPos;
layout(location = 1) in vec2 inUv;
layout(location = 2) in vec4 inColor;
layout(push_constant) uniform Transform {
    vec2 scale;
    vec2 translate;
} pc;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outUv;
void main()
{
    outColor = inColor;
    outUv = inUv;
    gl_Position = vec4(inPos * pc.scale + pc.translate, 0.0, 1.0);
}
