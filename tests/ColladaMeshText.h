#pragma once
// Collada texts of one triangle mesh for the model-import tests, and the points and triangles of a
// sphere to put in them.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace hvtest {

// Z up, one node of one mesh: triangles over the points (three numbers each). The normals, when
// given, belong to the points, or to the corners through normalIndices (one per corner) when those
// are given.
inline std::string colladaMeshText(const std::vector<double>& points, const std::vector<unsigned>& corners,
    const std::vector<double>& normals = {}, const std::vector<unsigned>& normalIndices = {})
{
    auto source = [](const char* id, const std::vector<double>& values) {
        std::string list;
        char number[32];
        for (double v : values) {
            std::snprintf(number, sizeof number, "%.9g ", v);
            list += number;
        }
        const std::string name(id);
        return "<source id=\"" + name + "\"><float_array id=\"" + name + "-a\" count=\""
            + std::to_string(values.size()) + "\">" + list
            + "</float_array><technique_common><accessor source=\"#" + name + "-a\" count=\""
            + std::to_string(values.size() / 3)
            + "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param "
              "name=\"Z\" type=\"float\"/></accessor></technique_common></source>";
    };
    const bool perPoint = !normals.empty() && normalIndices.empty();
    const bool perCorner = !normals.empty() && !normalIndices.empty();
    std::string indices;
    for (size_t k = 0; k < corners.size(); ++k)
        indices
            += std::to_string(corners[k]) + " " + (perCorner ? std::to_string(normalIndices[k]) + " " : "");
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
 <asset><up_axis>Z_UP</up_axis></asset>
 <library_geometries><geometry id="g"><mesh>)")
        + source("pos", points) + (normals.empty() ? "" : source("nrm", normals))
        + R"(<vertices id="verts"><input semantic="POSITION" source="#pos"/>)"
        + (perPoint ? R"(<input semantic="NORMAL" source="#nrm"/>)" : "") + "</vertices><triangles count=\""
        + std::to_string(corners.size() / 3) + R"("><input semantic="VERTEX" source="#verts" offset="0"/>)"
        + (perCorner ? R"(<input semantic="NORMAL" source="#nrm" offset="1"/>)" : "") + "<p>" + indices
        + R"(</p></triangles>
 </mesh></geometry></library_geometries>
 <library_visual_scenes><visual_scene id="s"><node id="n" name="n"><instance_geometry url="#g"/></node>
 </visual_scene></library_visual_scenes>
 <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
)";
}

// A unit sphere about the origin of rings x segments quads, each as two triangles wound outwards
// (one at the poles), over shared points.
inline void uvSphere(int rings, int segments, std::vector<double>& points, std::vector<unsigned>& corners)
{
    const double pi = 3.14159265358979323846;
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const double t = pi * i / rings, p = 2 * pi * j / segments;
            points.insert(points.end(), {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)});
        }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const unsigned a = i * segments + j, b = i * segments + (j + 1) % segments;
            const unsigned c = b + segments, d = a + segments;
            if (i > 0) corners.insert(corners.end(), {a, d, b});
            if (i + 1 < rings) corners.insert(corners.end(), {b, d, c});
        }
}

} // namespace hvtest
