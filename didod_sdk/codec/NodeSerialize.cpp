// A node written as scene text, with or without the nodes it depends on.
#include "didod_sdk/codec/QsaWriter.h"
#include "didod_sdk/node/Node.h"
#include "hv_core/text/StringIO.h"

namespace hv::didod_sdk::impl {

hv::String Node::serialize(bool dependencies, bool writeDefaults) const
{
    hv::StringIO out;
    if (!serializeQsaNode(this, out, writeDefaults, dependencies)) return hv::String();
    return hv::String(out.buf(), out.len());
}

} // namespace hv::didod_sdk::impl
