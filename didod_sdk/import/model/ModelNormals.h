#pragma once
// Smooth normals for the meshes of a model read without them, in time linear in the mesh.
struct aiMesh;

namespace hv::didod_sdk {

// Gives a mesh of faces that has no normals the normals the library's smooth-normal step gives it
// with the crease angle (kModelCreaseAngleDegrees) as its smoothing limit, in linear time instead
// of that step's sort; false, leaving the mesh as it is, for a mesh that has normals or no faces or
// damaged ones (faceFault), and for one whose size is zero, not finite or too large for the cells
// of the search, and when a stop is asked for (hv::os::stopAsked) during the work.
bool addSmoothNormals(aiMesh& mesh);

} // namespace hv::didod_sdk
