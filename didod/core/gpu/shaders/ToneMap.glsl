// The tone-map push block and the four tone curves of the tone-map shaders. The including
// shader declares the block with TONE_BLOCK_MEMBERS first and its own members from offset 56.
struct StructReinhard {
    float exposureBias;
    float burn;
};
struct StructFalseColor {
    float exposureBias;
    float gamma;
};
struct StructAces {
    float exposureBias;
};
struct StructFilmicHable {
    float A;
    float B;
    float C;
    float D;
    float E;
    float F;
    float exposureBias;
    float invWhite;
};

#define TONE_BLOCK_MEMBERS                                                                                   \
    layout(offset = 0) StructReinhard reinhard;                                                              \
    layout(offset = 8) StructFalseColor falsecolor;                                                          \
    layout(offset = 16) StructAces aces;                                                                     \
    layout(offset = 20) StructFilmicHable filmicHable;                                                       \
    layout(offset = 52) uint tmType;

vec3 toneMappingReinhard(vec3 xyz, StructReinhard p)
{
    xyz *= p.exposureBias;
    float s = (1.0 + xyz.y * p.burn) / (1.0 + xyz.y);
    return xyz * s;
}

// Beyond kCurveInputLimit (1e8) a curve is at its limit, while its squares could overflow.
float curveInput(float v) { return clamp(v, -1e8, 1e8); }

float RRTAndODTFit(float v)
{
    v = curveInput(v);
    return (v * (v + 0.0245786) - 0.000090537) / (v * (0.983729 * v + 0.4329510) + 0.238081);
}

vec3 toneMappingAces(vec3 xyz, StructAces p)
{
    vec3 c = XyzToRgb(xyz * p.exposureBias);
    c = vec3(dot(vec3(0.59719, 0.35458, 0.04823), c), dot(vec3(0.07600, 0.90834, 0.01566), c),
        dot(vec3(0.02840, 0.13383, 0.83777), c));
    c = vec3(RRTAndODTFit(c.x), RRTAndODTFit(c.y), RRTAndODTFit(c.z));
    c = vec3(dot(vec3(1.60475, -0.53108, -0.07367), c), dot(vec3(-0.10208, 1.10813, -0.00605), c),
        dot(vec3(-0.00327, -0.07276, 1.07602), c));
    return RgbToXyz(c);
}

float hable(float x, StructFilmicHable p)
{
    x = curveInput(x);
    return (x * (p.A * x + p.C * p.B) + p.D * p.E) / (x * (p.A * x + p.B) + p.D * p.F) - p.E / p.F;
}

vec3 tonemappingFilmicHable(vec3 xyz, StructFilmicHable p)
{
    vec3 c = XyzToRgb(xyz) * p.exposureBias;
    c = vec3(hable(c.x, p), hable(c.y, p), hable(c.z, p));
    return RgbToXyz(c) * p.invWhite;
}

vec3 HsvToRgb(float h, float s, float v)
{
    float ch = s * v;
    float x = ch * (1.0 - abs(mod(h / 60.0, 2.0) - 1.0));
    float m = v - ch;
    vec3 c;
    if (h >= 0.0 && h < 60.0)
        c = vec3(ch, x, 0.0);
    else if (h >= 60.0 && h < 120.0)
        c = vec3(x, ch, 0.0);
    else if (h >= 120.0 && h < 180.0)
        c = vec3(0.0, ch, x);
    else if (h >= 180.0 && h < 240.0)
        c = vec3(0.0, x, ch);
    else if (h >= 240.0 && h < 300.0)
        c = vec3(x, 0.0, ch);
    else
        c = vec3(ch, 0.0, x);
    return c + m;
}

vec3 toneMappingFalsecolor(vec3 xyz, StructFalseColor p)
{
    float y = pow(xyz.y * p.exposureBias, p.gamma);
    vec3 rgb;
    if (y < 0.1) {
        rgb = mix(vec3(0.0), HsvToRgb(240.0, 1.0, 1.0), max(0.0, 10.0 * y));
    } else {
        float hue = y < 1.0 ? mix(240.0, 60.0, (y - 0.1) / (1.0 - 0.1)) : mix(60.0, 0.0, min(y, 2.0) - 1.0);
        rgb = HsvToRgb(hue, 1.0, 1.0);
    }
    return RgbToXyz(rgb);
}

// A tmType outside 0-3 changes nothing.
#define TONE_MAP(xyz)                                                                                        \
    (ctes.tmType == 0u       ? toneMappingReinhard(xyz, ctes.reinhard)                                       \
            : ctes.tmType == 1u ? toneMappingAces(xyz, ctes.aces)                                            \
            : ctes.tmType == 2u ? tonemappingFilmicHable(xyz, ctes.filmicHable)                              \
            : ctes.tmType == 3u ? toneMappingFalsecolor(xyz, ctes.falsecolor)                                \
                                : (xyz))

// The pixel's XYZ scaled so that its Y becomes luminance times factor.
vec3 substitute(vec3 xyz, float luminance, float factor)
{
    float yFactor = xyz.y > 1e-24 ? factor / xyz.y : 0.0;
    return xyz * luminance * yFactor;
}
