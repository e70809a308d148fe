#include "bench/peer/PeerBox.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "didod_sdk/api/Handles.h"
#include "hv_core/math/Constants.h"

namespace peer {

namespace sdk = hv::didod_sdk;
using hv::String;

namespace {

constexpr Vec3 kWhite {0.73, 0.73, 0.73};
constexpr Vec3 kRed {0.63, 0.065, 0.05};
constexpr Vec3 kGreen {0.14, 0.45, 0.091};

Quad quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d) { return Quad {{a, b, c, d}}; }

// A block standing on the floor: centre (x, y), sides sx by sy, height h, turned by `degrees`
// about the vertical. Its four sides and top; the bottom lies on the floor.
std::vector<Quad> block(double x, double y, double sx, double sy, double h, double degrees)
{
    double const a = degrees * hv::math::kPi / 180.0, c = std::cos(a), s = std::sin(a);
    double const lx[4] = {-sx / 2, sx / 2, sx / 2, -sx / 2}, ly[4] = {-sy / 2, -sy / 2, sy / 2, sy / 2};
    Vec3 b[4], t[4];
    for (int i = 0; i < 4; ++i) {
        double const px = x + c * lx[i] - s * ly[i], py = y + s * lx[i] + c * ly[i];
        b[i] = {px, py, 0.0};
        t[i] = {px, py, h};
    }
    std::vector<Quad> q {quad(t[0], t[1], t[2], t[3])};
    for (int i = 0; i < 4; ++i) q.push_back(quad(b[i], b[(i + 1) % 4], t[(i + 1) % 4], t[i]));
    return q;
}

std::string format(const char* f, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// %.9g keeps every float exactly and reads the same in both renderers.
std::string num(double v) { return format("%.9g", v); }

bool fail(std::string& error, const std::string& why)
{
    error = why;
    return false;
}

// The square emitter as a quad facing down (its corners counter-clockwise seen from below).
Quad lampQuad(const Emitter& e)
{
    double const h = 0.5 * e.side, x = e.centre[0], y = e.centre[1], z = e.centre[2];
    return quad({x - h, y - h, z}, {x - h, y + h, z}, {x + h, y + h, z}, {x + h, y - h, z});
}

} // namespace

bool parseEmitterShape(const std::string& name, Emitter::Shape& out)
{
    static const struct {
        const char* name;
        Emitter::Shape shape;
    } kShapes[] = {
        {"square", Emitter::Shape::Square}, {"disk", Emitter::Shape::Disk}, {"mesh", Emitter::Shape::Mesh}};
    for (const auto& k : kShapes)
        if (name == k.name) {
            out = k.shape;
            return true;
        }
    return false;
}

BoxScene boxScene(int width, int height, Emitter::Shape light)
{
    BoxScene b;
    b.light.shape = light;
    b.camera.width = width;
    b.camera.height = height;
    // The box spans x -1..1, y 0..2 (the open side at y = 0), z 0..2; faces look into it.
    Group white {"white", kWhite, {}};
    white.quads.push_back(quad({-1, 0, 0}, {1, 0, 0}, {1, 2, 0}, {-1, 2, 0})); // floor
    white.quads.push_back(quad({-1, 0, 2}, {-1, 2, 2}, {1, 2, 2}, {1, 0, 2})); // ceiling
    white.quads.push_back(quad({-1, 2, 0}, {1, 2, 0}, {1, 2, 2}, {-1, 2, 2})); // back
    Group red {"red", kRed, {quad({-1, 0, 0}, {-1, 2, 0}, {-1, 2, 2}, {-1, 0, 2})}};
    Group green {"green", kGreen, {quad({1, 0, 0}, {1, 0, 2}, {1, 2, 2}, {1, 2, 0})}};
    Group blocks {"blocks", kWhite, block(0.42, 0.62, 0.6, 0.6, 0.6, -17)};
    for (const Quad& q : block(-0.4, 1.35, 0.6, 0.6, 1.2, 17)) blocks.quads.push_back(q);
    b.groups = {white, red, green, blocks};
    return b;
}

bool addDidodBox(const BoxScene& b, sdk::Scene& s, const std::string& prefix, std::string& error)
{
    auto make = [&](const char* kind, const char* name) {
        return s.createNode(String(kind), String((prefix + name).c_str()), String());
    };
    auto place = [&](sdk::Node child, const hv::math::Mat4d& m) {
        sdk::Node xf = s.createNode(
            String("xform"), String((std::string(child.name().buf()) + "Xf").c_str()), String());
        xf[String("children")].appendElement().set(child);
        xf[String("steps")][0ul][String("xform")].set(m);
        s.world(true)[String("children")].appendElement().set(xf);
        return xf;
    };
    const hv::math::Mat4d identity {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

    // Rows: image right, image down, view direction, position.
    const Camera& c = b.camera;
    sdk::Node cam = make("camera", "cam");
    cam[String("resolution")].set(hv::math::Vec2d {{double(c.width), double(c.height)}});
    cam[String("exposureMode")].set(String("aperture"));
    cam[String("ev")].setReal(b.ev);
    cam[String("pinhole")].setBool(true);
    sdk::Node lens = make("thinLens", "lens");
    lens[String("steps")][0ul][String("focalLen")].setReal(c.focalLength);
    cam[String("lens")].set(lens);
    sdk::Node sensor = make("sensor", "sensor");
    sensor[String("size")].set(hv::math::Vec2d {{c.sensorWidth, c.sensorWidth * c.height / c.width}});
    sensor[String("filmFit")].set(String("horizontal"));
    cam[String("sensor")].set(sensor);
    place(cam,
        hv::math::Mat4d {
            {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, c.position[0], c.position[1], c.position[2], 1}});

    // One mesh of quads with flat normals, under an identity transform with the given material.
    auto placeMesh = [&](const std::string& name, const std::vector<Quad>& quads, sdk::Node material) {
        std::vector<uint32_t> polygons;
        std::vector<float> points;
        for (const Quad& q : quads) {
            uint32_t const first = uint32_t(points.size() / 3);
            for (uint32_t k = 0; k < 4; ++k) polygons.push_back(first + k);
            for (const Vec3& p : q.corners)
                for (double v : p) points.push_back(float(v));
        }
        sdk::Node mesh = make("mesh", name.c_str());
        mesh[String("normals")].set(String("flat"));
        hv::BufRef poly {polygons.data(), hv::DataType::Vec4u, polygons.size() / 4, 0, 0, false};
        hv::BufRef pts {points.data(), hv::DataType::Pos3f, points.size() / 3, 0, 0, false};
        if (!mesh[String("polygons")].set(poly)
            || !mesh[String("steps")][0ul].createInput(String("points"), sdk::AttrType::Buffer).set(pts))
            return fail(error, "cannot set the buffers of mesh " + name);
        place(mesh, identity)[String("material")].set(material);
        return true;
    };
    for (const Group& g : b.groups) {
        sdk::Node material = make("lambert", (g.name + "Material").c_str());
        material[String("reflectance")].set(hv::math::Rgbad {g.albedo[0], g.albedo[1], g.albedo[2], 1});
        if (!placeMesh(g.name, g.quads, material)) return false;
    }

    const Emitter& e = b.light;
    if (e.shape == Emitter::Shape::Mesh) {
        sdk::Node material = make("emitter", "lightMaterial");
        material[String("unit")].set(String("nit"));
        material[String("energy")].setReal(b.luminance);
        if (!placeMesh("light", {lampQuad(e)}, material)) return false;
    } else {
        // An area light: its local +Z, the emitting side, turned down. "scaleByArea" rates it by
        // its exitance, 8 x multiplier lux, which is pi x its luminance.
        bool const disk = e.shape == Emitter::Shape::Disk;
        sdk::Node light = make("areaLight", "light");
        light[String("shape")].set(String(disk ? "disk" : "rectangle"));
        light[String("sizeX")].setReal(disk ? 2 * e.radius : e.side);
        light[String("sizeY")].setReal(disk ? 2 * e.radius : e.side);
        light[String("output")].set(String("scaleByArea"));
        light[String("multiplier")].setReal(hv::math::kPi * b.luminance / 8.0);
        place(light,
            hv::math::Mat4d {
                {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, e.centre[0], e.centre[1], e.centre[2], 1}});
    }

    s.settings(true)[String("camera")].set(cam);
    return true;
}

bool writeDidodScene(const BoxScene& b, const std::string& path, std::string& error)
{
    sdk::Scene s;
    if (!s.loadDefs(String(""))) return fail(error, "the core node definitions did not load");
    if (!addDidodBox(b, s, "", error)) return false;
    auto make = [&](const char* kind, const char* name) {
        return s.createNode(String(kind), String(name), String());
    };
    // Without an environment node the scene would get a default sky: a black dome instead.
    sdk::Node sky = make("colorDome", "sky");
    sky[String("intensity")].setReal(0.0);
    sdk::Node pass = make("beautyPass", "beauty");
    pass[String("targetLevel")].setUInt(100); // no level target: the samples limit ends the render
    pass[String("targetNoise")].setInt(10);
    pass[String("timeLimit")].setReal(10000);
    pass[String("samplesLimit")].setReal(0.016);
    pass[String("outputExt")].set(String(".exr"));
    pass[String("outputDepth")].setUInt(32);
    pass[String("denoiseImage")].set(String("never"));
    for (const char* k : {"bouncesDiffuse", "bouncesGlossy", "bouncesRefraction", "bouncesScattering",
             "bouncesVolumetric", "bouncesSpecular"})
        pass[String(k)].setInt(b.bounces);
    sdk::Node settings = s.settings(true);
    settings[String("environment")].set(sky);
    settings[String("beautyPass")].set(pass);
    if (!s.write(String(path.c_str()), nullptr)) return fail(error, "cannot write " + path);
    return true;
}

bool writeObj(const BoxScene& b, const std::string& objPath, const std::string& mtlPath, std::string& error)
{
    std::ofstream obj(objPath), mtl(mtlPath);
    if (!obj || !mtl) return fail(error, "cannot write " + objPath + " or " + mtlPath);
    std::string const mtlName = mtlPath.substr(mtlPath.find_last_of('/') + 1);
    obj << "# Peer box scene, Z up, metres\nmtllib " << mtlName << "\n";
    unsigned next = 1;
    for (const Group& g : b.groups) {
        obj << "o " << g.name << "\nusemtl " << g.name << "\n";
        for (const Quad& q : g.quads)
            for (const Vec3& p : q.corners)
                obj << "v " << num(p[0]) << " " << num(p[1]) << " " << num(p[2]) << "\n";
        for (size_t k = 0; k < g.quads.size(); ++k, next += 4)
            obj << "f " << next << " " << next + 1 << " " << next + 2 << " " << next + 3 << "\n";
        mtl << "newmtl " << g.name << "\nKd " << num(g.albedo[0]) << " " << num(g.albedo[1]) << " "
            << num(g.albedo[2]) << "\n";
    }
    const Emitter& d = b.light;
    obj << "o light\nusemtl light\n";
    if (d.shape != Emitter::Shape::Disk) {
        // The square as one quad facing down.
        for (const Vec3& p : lampQuad(d).corners)
            obj << "v " << num(p[0]) << " " << num(p[1]) << " " << num(p[2]) << "\n";
        obj << "f " << next << " " << next + 1 << " " << next + 2 << " " << next + 3 << "\n";
    } else {
        // A fan of triangles facing down, its radius scaled so that its area is the disk's.
        double const step = 2 * hv::math::kPi / d.segments;
        double const r = d.radius * std::sqrt(step / std::sin(step));
        obj << "v " << num(d.centre[0]) << " " << num(d.centre[1]) << " " << num(d.centre[2]) << "\n";
        for (int k = 0; k < d.segments; ++k)
            obj << "v " << num(d.centre[0] + r * std::cos(k * step)) << " "
                << num(d.centre[1] + r * std::sin(k * step)) << " " << num(d.centre[2]) << "\n";
        for (int k = 0; k < d.segments; ++k)
            obj << "f " << next << " " << next + 1 + (k + 1) % d.segments << " " << next + 1 + k << "\n";
    }
    mtl << "newmtl light\nKd 0 0 0\nKe 1 1 1\n";
    obj.flush();
    mtl.flush();
    if (!obj || !mtl) return fail(error, "writing " + objPath + " or " + mtlPath + " failed");
    return true;
}

bool writeBlenderScript(
    const BoxScene& b, const std::string& objPath, const std::string& path, std::string& error)
{
    std::ostringstream py;
    py << "# Builds the peer box scene in Blender from box.obj and renders it with Cycles.\n"
          "# blender -b --factory-startup -P THIS -- [--samples N] [--threads T] [--seed S]\n"
          "#     [--out PICTURE.exr] [--save-blend scene.blend]\n"
          "import bpy, sys, time, argparse\n\n";
    py << "OBJ = " << '"' << objPath << '"' << "\n";
    py << "ALBEDO = {";
    for (const Group& g : b.groups)
        py << '"' << g.name << "\": (" << num(g.albedo[0]) << ", " << num(g.albedo[1]) << ", "
           << num(g.albedo[2]) << "), ";
    py << "}\nEMITTERS = [\"light\"]\n";
    const Camera& c = b.camera;
    py << "CAMERA = dict(location=(" << num(c.position[0]) << ", " << num(c.position[1]) << ", "
       << num(c.position[2]) << "), lens=" << num(c.focalLength) << ", sensor=" << num(c.sensorWidth)
       << ", width=" << c.width << ", height=" << c.height << ")\nBOUNCES = " << b.bounces << "\n";
    py << R"PY(
args = argparse.ArgumentParser()
args.add_argument("--samples", type=int, default=16)
args.add_argument("--threads", type=int, default=0)
args.add_argument("--seed", type=int, default=0)
args.add_argument("--out", default="")
args.add_argument("--save-blend", default="")
a = args.parse_args(sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else [])

bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
# The file is Z up already: no axis conversion.
bpy.ops.wm.obj_import(filepath=OBJ, forward_axis="Y", up_axis="Z")

def base(name):
    return name.split(".")[0]

for mat in bpy.data.materials:
    mat.use_nodes = True
    nt = mat.node_tree
    nt.nodes.clear()
    out = nt.nodes.new("ShaderNodeOutputMaterial")
    if base(mat.name) in EMITTERS:
        # Emits radiance 1 from the front side only; the back is black.
        geo = nt.nodes.new("ShaderNodeNewGeometry")
        front = nt.nodes.new("ShaderNodeMath")
        front.operation = "SUBTRACT"
        front.inputs[0].default_value = 1.0
        nt.links.new(geo.outputs["Backfacing"], front.inputs[1])
        em = nt.nodes.new("ShaderNodeEmission")
        em.inputs["Color"].default_value = (1, 1, 1, 1)
        nt.links.new(front.outputs[0], em.inputs["Strength"])
        nt.links.new(em.outputs[0], out.inputs["Surface"])
    else:
        r, g, b = ALBEDO[base(mat.name)]
        d = nt.nodes.new("ShaderNodeBsdfDiffuse")
        d.inputs["Color"].default_value = (r, g, b, 1)
        d.inputs["Roughness"].default_value = 0.0
        nt.links.new(d.outputs[0], out.inputs["Surface"])

world = bpy.data.worlds.new("black")
world.use_nodes = True
world.node_tree.nodes["Background"].inputs["Strength"].default_value = 0.0
scene.world = world

cam_data = bpy.data.cameras.new("cam")
cam_data.lens = CAMERA["lens"]
cam_data.sensor_fit = "HORIZONTAL"
cam_data.sensor_width = CAMERA["sensor"]
cam = bpy.data.objects.new("cam", cam_data)
scene.collection.objects.link(cam)
cam.location = CAMERA["location"]
cam.rotation_euler = (1.5707963267948966, 0.0, 0.0)  # looks along +Y, +Z up
scene.camera = cam

r = scene.render
r.engine = "CYCLES"
r.resolution_x, r.resolution_y, r.resolution_percentage = CAMERA["width"], CAMERA["height"], 100
r.film_transparent = False
r.image_settings.file_format = "OPEN_EXR"
r.image_settings.color_depth = "32"
r.image_settings.color_mode = "RGB"
scene.view_settings.view_transform = "Standard"
if a.threads > 0:
    r.threads_mode = "FIXED"
    r.threads = a.threads
cy = scene.cycles
cy.device = "CPU"
cy.samples = a.samples
cy.use_adaptive_sampling = False
cy.use_denoising = False
cy.seed = a.seed
cy.use_animated_seed = False
cy.max_bounces = BOUNCES
cy.diffuse_bounces = BOUNCES
cy.glossy_bounces = BOUNCES
cy.transmission_bounces = BOUNCES
cy.volume_bounces = BOUNCES
cy.transparent_max_bounces = BOUNCES
cy.sample_clamp_direct = 0.0
cy.sample_clamp_indirect = 0.0
cy.blur_glossy = 0.0

if a.save_blend:
    bpy.ops.wm.save_as_mainfile(filepath=a.save_blend)
if a.out:
    r.filepath = a.out
    t0 = time.perf_counter()
    bpy.ops.render.render(write_still=True)
    print("PEER_RENDER_SECONDS %.6f" % (time.perf_counter() - t0), flush=True)
)PY";
    std::ofstream f(path);
    f << py.str();
    f.flush();
    if (!f) return fail(error, "cannot write " + path);
    return true;
}

} // namespace peer
