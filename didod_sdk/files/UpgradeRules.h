#pragma once
// Shared pieces of the upgrade blocks: lookups that never create inputs, guarded moves of
// values, and the block entry points.
#include <cmath>

#include "didod_sdk/files/Upgrade.h"
#include "hv_core/math/Types.h"

namespace hv::didod_sdk::upgrade {

// True for a handle that refers to something.
template <class H>
inline bool ok(const H& handle)
{
    return !handle.isNullHandle();
}

// The node's input of that name (case ignored), or an empty handle; nothing is created.
Input find(const Node& node, const char* name);
Input find(const Input& container, const char* name);
bool has(const Node& node, const char* name, AttrType type = AttrType::Null);

// The node's input of that name, created with the type when missing.
Input target(Node& node, const char* name, AttrType type = AttrType::Null);

// The nodes of the types, members of the skip set left out (all of them when useSkip is false).
NodeVector listed(Scene& scene, hv::StringVector types, UpgradeSkipSet& skip, bool useSkip = true);
bool skipped(UpgradeSkipSet& skip, const Node& node);

// target <- source: the target (created when missing) takes the source's value. True when
// it did; a target created for a refused value is removed again.
bool copyValue(Node& node, const char* targetName, const Input& source, AttrType createType = AttrType::Null);
// copyValue, then the source input of the node is removed when the target took the value;
// otherwise the source stays and a warning names the node and the input.
bool moveInput(
    Node& node, const char* targetName, const char* sourceName, AttrType createType = AttrType::Null);
// The warning for a value that stays because its new input refused it.
void warnKept(const Node& node, const char* inputName);

// Sets a Real value only when it is finite; false otherwise.
bool setFinite(Input input, double value);
// A real truncated toward zero into the range of the integer type (NaN gives 0).
long truncToLong(double value);
int truncToInt(double value);

hv::math::Mat3d mat3(std::initializer_list<double> rowMajor);
hv::math::Mat4d identity4();

// The nested "xform" of element 0 of the node's "steps", or an empty handle.
Input stepXform(const Node& node);

void block20181004(Scene& scene, UpgradeSkipSet& skip);
void block20191122(Scene& scene, UpgradeSkipSet& skip);
void block20200325(Scene& scene, UpgradeSkipSet& skip);
void block20200427(Scene& scene, UpgradeSkipSet& skip);
void block20200520(Scene& scene, UpgradeSkipSet& skip);
void block20200620(Scene& scene, UpgradeSkipSet& skip);
void block20210319(Scene& scene, UpgradeSkipSet& skip);
void block20211215(Scene& scene, UpgradeSkipSet& skip);
void block20220413(Scene& scene, UpgradeSkipSet& skip);
void block20220609(Scene& scene, UpgradeSkipSet& skip);
void block20221123(Scene& scene, UpgradeSkipSet& skip);
void block20221203(Scene& scene, UpgradeSkipSet& skip);
void block20221229(Scene& scene, UpgradeSkipSet& skip);
void block20230411(Scene& scene, UpgradeSkipSet& skip);
void block20240924(Scene& scene, UpgradeSkipSet& skip);
void block20241014(Scene& scene, UpgradeSkipSet& skip);

} // namespace hv::didod_sdk::upgrade
