#pragma once
// Upgrade of scenes read from files of older versions: version blocks of rewrite rules,
// run oldest first, then the current version stamped on the scene.
#include "didod_sdk/api/Handles.h"
#include <vector>

#include "hv_core/ds/HashMap.h"

namespace hv::didod_sdk {

// Nodes the upgrade passes over: those a scene held before a merging read.
using UpgradeSkipSet = hv::ds::HashMap<Node, bool>;

// The versions the upgrade knows, newest first; entry 0 is the current version.
inline constexpr unsigned long sceneVersions[18] = {20260424ul, 20241014ul, 20240924ul, 20240210ul,
    20230411ul, 20221229ul, 20221203ul, 20221123ul, 20220609ul, 20220413ul, 20211215ul, 20210319ul,
    20200620ul, 20200520ul, 20200427ul, 20200325ul, 20191122ul, 20181004ul};

// Rewrites the nodes of a scene read from a file of the given version and stamps the
// current version. Rules read inputs without creating them and leave a node they do not
// apply to exactly as it was.
void upgradeScene(Scene scene, unsigned long version, UpgradeSkipSet& skip);

// The thresholds of the blocks that a scene of the version runs, in the order they run.
std::vector<unsigned long> upgradeBlocksFor(unsigned long version);

} // namespace hv::didod_sdk
