#pragma once
// Emission guides of the legacy solver. A guided emitter's emission domain is the unit square of
// the two numbers that choose the emission, divided into 512 x 512 cells. Render threads count
// per cell the light paths that started there and what they contributed (ThreadGuide, one per
// thread); between iterations the guiding state merges the counts into a pyramid, picks the finest
// level at which every region has data and turns the blended mean contributions into a
// distribution over the cells (EmitterGuide).
//
// Guided emitters are the distant ones: their light paths start on the disk of the scene's
// bounding sphere that faces the light. The disk lies in the plane through A = O + R w (O the
// scene centre, R its radius, w towards the light) perpendicular to w; a square sample (a, b) in
// [0, 1)^2 maps by the concentric map to the disk point (x, y) and to the plane point
// A + (x t + y b) / s, s the render scene's guide scale 1 / R. `pdf` inverts this from any point
// on the line from O through a receiving point.
//
// Threads: a ThreadGuide is written only by its own render thread; EmitterGuide is rebuilt on the
// control thread and only read (sample, pdf) during an iteration.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/sampling/Distribution1D.h"

namespace hv::didod {

struct TikiGuiding;

struct GuideCell {
    float sum = 0.0f;   // total contribution of the light paths that started in the cell
    float count = 0.0f; // light paths that started in the cell
};

struct EmitterGuide {
    static constexpr uint32_t kSide = 512;
    static constexpr uint32_t kCells = kSide * kSide;

    Distribution1D distribution;
    bool ready = false;

    void release()
    {
        distribution.cdf.release();
        distribution.invTotal = 0.0;
        distribution.maxVariate = 0.0f;
        ready = false;
    }

    // A guided choice of the emission square: u picks the cell (uniformly while not ready), offset
    // (each in [0, 1)) places the point inside it. Writes the square point and the cell index and
    // returns the density relative to a uniform choice (1 while not ready).
    double sample(double u, float2 offset, float2& square, uint32_t& cell) const;
    // Density of the cell that the line from centre O through B meets on the plane through A
    // perpendicular to unit(A - O), at scale s; 1 while not ready. Points off the disk take the
    // nearest border cell.
    double pdf(const double3& centre, const double3& a, const double3& b, double scale) const;
    // Density of cell `cell` (0 .. kCells - 1); 1 while not ready.
    double cellPdf(uint32_t cell) const;
    // Density at a point of the emission square [0, 1)^2 (the cell it falls in, rows and columns
    // clamped into 0 .. 511); 1 while not ready.
    double pdf(double2 numbers) const { return ready ? cellPdf(cellOfNumbers(numbers)) : 1.0; }
    // The cell of a point of the emission square.
    static uint32_t cellOfNumbers(double2 numbers);
};

// The concentric map of the square [-1, 1]^2 onto the unit disk and its inverse (the inverse is
// the one `EmitterGuide::pdf` uses).
double2 squareToDisk(double2 square);
double2 diskToSquare(double2 disk);
// The cell of a point of [-1, 1]^2, rows and columns clamped into 0 .. 511.
uint32_t guideCellOf(double2 square);
// The plane point of the guided start for a square sample in [0, 1)^2 (the start of a light path
// of a guided emitter): A + (x t + y b) / s with (x, y) the disk point and (t, b) the frame of
// unit(A - O).
double3 guidePlanePoint(const double3& centre, const double3& a, double scale, float2 square);

struct ThreadGuide {
    TikiGuiding* owner = nullptr;
    Vector<Vector<GuideCell, true>, true> cells; // one grid of kCells cells per emitter guide

    // Sizes one zeroed grid per guide of the owner (storage reused when it already fits).
    void init(TikiGuiding& guiding);
    // A light path of guide `guide` started in `cell`: counts it and returns the cell, whose `sum`
    // the sample's contribution is added to at the end of the camera sample. Null for a guide
    // or cell out of range.
    GuideCell* recordStart(uint32_t guide, uint32_t cell);
};

// Temporary pyramid of one guide rebuild: levels 0..9, level L with 2^L x 2^L nodes starting at
// node (4^L - 1) / 3.
struct GuidePyramid {
    static constexpr uint32_t kLevels = 10;
    static constexpr uint32_t kNodes = 349525;
    static constexpr uint32_t levelStart(uint32_t level) { return ((1u << (2 * level)) - 1) / 3; }

    Vector<GuideCell, true> nodes;

    bool allocate() { return nodes.allocate(kNodes); }
    GuideCell& at(uint32_t level, uint32_t row, uint32_t column)
    {
        return nodes[levelStart(level) + (row << level) + column];
    }
    void buildUpperLevels();
    // -1 when the root holds fewer than 16 paths; else the level above the first level (from 1)
    // with a node below 16 paths, or 9 when there is none.
    int deepestFullLevel() const;
};

} // namespace hv::didod
