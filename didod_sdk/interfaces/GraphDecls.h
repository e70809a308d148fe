#pragma once
// Forward declarations shared by the graph and scene interfaces.

namespace hv {
class String;
class StringVector;
struct BufRef;
namespace math {
template <unsigned long N, typename T>
struct VecT;
template <unsigned long N, typename T>
struct PosT;
template <unsigned long N, typename T>
struct MatT;
template <typename T>
struct QuatT;
template <typename T>
struct RgbaT;
} // namespace math
} // namespace hv

namespace hv::didod_sdk {
struct EvalCtx;
class SceneObserver;
class SceneProgress;
namespace impl {
class Node;
class Input;
class Output;
class Path;
class PathIterator;
class NodeIterator;
class LibInfo;
class Scene;
} // namespace impl
} // namespace hv::didod_sdk
