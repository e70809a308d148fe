#pragma once
// The peer measurement's scene: a box open to the camera (white floor, ceiling and back wall, red
// left and green right walls), two white blocks and an emitter of 0.25 m^2 under the ceiling,
// all diffuse, no sky. One description, written for Didod (through the SDK), as OBJ + MTL and as the
// Blender script that imports the OBJ with the same camera, light and albedos.
#include <array>
#include <string>
#include <vector>

#include "didod_sdk/api/Handles.h"

namespace peer {

using Vec3 = std::array<double, 3>;

// Four corners, counter-clockwise seen from the side the face looks to (the lit side).
struct Quad {
    std::array<Vec3, 4> corners;
};

// Faces that share one Lambert material.
struct Group {
    std::string name;
    Vec3 albedo {0, 0, 0};
    std::vector<Quad> quads;
};

// An emitter of 0.25 m^2 facing down that emits `BoxScene::luminance` from its lower side; black
// above. For Didod an area light (a square or a disk) or a mesh quad of an emitting material (facing
// down by its winding, under an identity transform); for the peer a quad or a polygon of the same area.
struct Emitter {
    enum class Shape { Square, Disk, Mesh };
    Shape shape = Shape::Square;
    Vec3 centre {0, 1, 1.98};
    double side = 0.5;                   // of the square and the mesh quad
    double radius = 0.28209479177387814; // of the disk
    int segments = 64;                   // of the OBJ's polygon, whose area equals the disk's
};
// "square", "disk" or "mesh"; false for another name.
bool parseEmitterShape(const std::string& name, Emitter::Shape& out);

struct Camera {
    Vec3 position {0, -3.4, 1}; // looks along +Y with +Z up
    double focalLength = 40;    // mm
    double sensorWidth = 36;    // mm, horizontal fit
    int width = 320, height = 240;
};

struct BoxScene {
    std::vector<Group> groups;
    Emitter light;
    Camera camera;
    double luminance = 1000; // the emitter's luminance (cd/m^2 in Didod, radiance 1 in the peer)
    double ev = 8;           // Didod's exposure: picture = luminance x pi / 4 x 2^-EV
    int bounces = 8;
};

BoxScene boxScene(int width, int height, Emitter::Shape light = Emitter::Shape::Square);

// Each returns false with the reason in `error`.
// The camera (made the settings' camera), the box and its emitter into a scene, every node's name
// led by the prefix.
bool addDidodBox(
    const BoxScene& scene, hv::didod_sdk::Scene& s, const std::string& prefix, std::string& error);
bool writeDidodScene(const BoxScene& scene, const std::string& path, std::string& error);
bool writeObj(
    const BoxScene& scene, const std::string& objPath, const std::string& mtlPath, std::string& error);
bool writeBlenderScript(
    const BoxScene& scene, const std::string& objPath, const std::string& path, std::string& error);

} // namespace peer
