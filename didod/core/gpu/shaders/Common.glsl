// Shared by the built-in compute shaders: the workgroup size from specialisation constants 0
// and 1, colour conversions and sorting.
layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;

const float kSmallestNormal = 1.17549435e-38;

vec3 RgbToXyz(vec3 c)
{
    return vec3(dot(vec3(0.4124564, 0.3575761, 0.1804375), c), dot(vec3(0.2126729, 0.7151522, 0.0721750), c),
        dot(vec3(0.0193339, 0.1191920, 0.9503041), c));
}

vec3 XyzToRgb(vec3 c)
{
    return vec3(dot(vec3(3.2404542, -1.5371385, -0.4985314), c), dot(vec3(-0.9692660, 1.8760108, 0.0415560), c),
        dot(vec3(0.0556434, -0.2040259, 1.0572252), c));
}

// Ascending, with 19 compare-exchanges.
#define CMP_SWAP(v, a, b)                                                                                    \
    {                                                                                                        \
        float lo = min(v[a], v[b]);                                                                          \
        float hi = max(v[a], v[b]);                                                                          \
        v[a] = lo;                                                                                           \
        v[b] = hi;                                                                                           \
    }

void sortUpwards8(inout float v[8])
{
    CMP_SWAP(v, 0, 1) CMP_SWAP(v, 2, 3) CMP_SWAP(v, 0, 2) CMP_SWAP(v, 1, 3) CMP_SWAP(v, 1, 2)
    CMP_SWAP(v, 4, 5) CMP_SWAP(v, 6, 7) CMP_SWAP(v, 4, 6) CMP_SWAP(v, 5, 7) CMP_SWAP(v, 5, 6)
    CMP_SWAP(v, 0, 4) CMP_SWAP(v, 1, 5) CMP_SWAP(v, 1, 4) CMP_SWAP(v, 2, 6) CMP_SWAP(v, 3, 7)
    CMP_SWAP(v, 3, 6) CMP_SWAP(v, 2, 4) CMP_SWAP(v, 3, 5) CMP_SWAP(v, 3, 4)
}
