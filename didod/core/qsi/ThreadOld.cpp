#include "didod/core/qsi/ThreadOld.h"

#include "didod/core/base/Atomics.h"

namespace hv::didod {

bool ThreadImageOld::shareWorkWith(ThreadImageOld& other) {
  if (tiles != 1) {
    uint32_t const half = tiles / 2, keep = tiles - half;
    other.tile = int32_t(uint32_t(tile) + keep);
    other.tiles = half;
    other.x0 = x0;
    other.y0 = y0;
    other.x1 = x1;
    other.y1 = y1;
    other.width = width;
    other.height = height;
    other.x = x0;
    other.y = y0;
    tiles = keep;
    return true;
  }
  if (width <= 3) return false;
  uint32_t const rowsLeft = y1 - y;
  if (width < rowsLeft) {
    uint32_t const mid = y + (y1 - y) / 2;
    other.x0 = x0;
    other.x1 = x1;
    other.y0 = mid;
    other.y1 = y1;
    other.x = x0;
    other.y = mid;
    other.width = x1 - x0;
    other.height = y1 - mid;
    y1 = mid;
    height -= other.height;
  } else {
    uint32_t const cm = (x0 + x1) / 2;
    if (x < cm) {
      other.x0 = cm;
      other.x1 = x1;
      other.y0 = y0;
      other.y1 = y1;
      other.x = cm;
      other.y = y;
      other.width = x1 - cm;
      other.height = y1 - y0;
      x1 = cm;
      width -= other.width;
    } else {
      if (rowsLeft <= 1) return false;
      other.x0 = x0;
      other.x1 = cm;
      other.y0 = y0;
      other.y1 = y1;
      other.x = x0;
      other.y = y + 1;
      other.width = cm - x0;
      other.height = y1 - y0;
      x0 = cm;
      width -= other.width;
    }
  }
  other.tile = tile;
  other.tiles = 1;
  return true;
}

bool ThreadImageRegionOld::splitRows() {
  if (request == -1) return false;
  int32_t const asker = atomicLoad(&request);
  if (y + 1 >= y1) {
    atomicExchange(&request, -1);
    return false;
  }
  uint32_t const mid = (y + y1) / 2;
  ThreadImageRegionOld& o = (*regions)[uint32_t(asker)];
  o.x0 = x0;
  o.y0 = mid;
  o.x1 = x1;
  o.y1 = y1;
  o.x = x0;
  o.y = mid;
  o.request = asker;
  y1 = mid;
  atomicExchange(&request, -1);
  return true;
}

}  // namespace hv::didod
