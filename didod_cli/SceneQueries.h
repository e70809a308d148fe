#pragma once
// The texts of the scene-query modes, built apart from their printing so that they can be
// checked without a process.
#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringIO.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_cli {

// A double as a default output stream writes it (six significant digits), in the C locale.
hv::String streamDouble(double value);

// One line per Int, UInt or Real input, depth first: the input before its sub-inputs.
void printScalarInputs(hv::didod_sdk::Input input, hv::StringIO& out);
// The lines of every kind that is neither internal nor abstract, kinds sorted without regard
// to case.
hv::String scalarInputListing(hv::didod_sdk::Scene defs);

// The type names of a comma-separated list, blanks removed and empty items dropped.
hv::StringVector nodeKinds(const hv::String& typeList);
// The kinds that name no definition of the scene, in order.
hv::StringVector unknownNodeKinds(hv::didod_sdk::Scene scene, const hv::StringVector& kinds);

// The comma-joined names of the scene's nodes of the comma-separated types (blanks removed),
// in topological order.
hv::String nodeListing(hv::didod_sdk::Scene scene, const hv::String& typeList);

// One result per non-empty ";"-separated part of the request, in order; a part that resolves to
// nothing gives "ERROR: attr not found: " and the part and sets failed.
hv::StringVector queryAttrResults(hv::didod_sdk::Scene scene, const hv::String& request, bool& failed);

} // namespace hv::didod_cli
