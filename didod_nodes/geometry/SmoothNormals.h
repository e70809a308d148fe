#pragma once
// Vertex normals of a triangle mesh smoothed over the vertices that share a position (not only an
// index): each is the normalised weighted sum of the unit face normals around it.
#include <cstdint>

namespace hv::didod_nodes {

enum class NormalWeight { Average, Angle, Area, AngleAndArea };

// A coordinate of the position hash, (p - min) x scale, truncated towards zero to 64 bits; a value
// out of range or NaN gives the smallest 64-bit integer (by a test, never by the conversion).
int64_t quantisedCoordinate(float q);

// The hash-table size for n points: 2, 5, then the first of a list of primes at least n; 0 when
// n exceeds the largest (2147483659).
uint32_t smoothNormalBuckets(uint64_t n);

// Writes n normals (packed float triples) for n points and t triangles (packed index triples,
// every index below n), gathering the corners by quantised position in `buckets` buckets.
// Vertices of no triangle get (0, 0, 0).
void smoothNormalsByPosition(const float* points, uint32_t n, const uint32_t* triangles, uint32_t t,
    uint32_t buckets, NormalWeight weight, float* normals);

} // namespace hv::didod_nodes
