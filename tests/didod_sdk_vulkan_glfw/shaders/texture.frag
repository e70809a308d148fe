#version 450
// The colour at the centre of the bound texture.
layout(set = 0, binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 color;
void main()
{
    color = texture(image, vec2(0.5));
}
