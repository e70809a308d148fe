#pragma once
// HTML help of node types: the style sheet, page header, side bar and footer of the scene's
// help document, the page of one node type and the rows of its input and output tables.
#include <utility>
#include <vector>

#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk::interfaces {
class IInput;
class ILayout;
class INode;
class IOutput;
} // namespace hv::didod_sdk::interfaces

namespace hv::didod_sdk::impl {

hv::String nodeHelpCss();
hv::String nodeHelpHeader();
hv::String nodeHelpFooter();
hv::String nodeHelpJumpTo(const hv::StringVector& categories,
    const std::vector<std::pair<hv::String, std::vector<interfaces::INode*>>>& table);
hv::String nodeHelpHtml(interfaces::INode* definition, bool standalone);

// "&", "<", ">", tab and double quote as entities, the ampersand first.
hv::String nodeHelpEscape(const hv::String& text);
hv::String nodeHelpHeaderRow(bool inputs);
hv::String nodeHelpInputRow(interfaces::IInput* input, unsigned depth);
hv::String nodeHelpOutputRow(interfaces::IOutput* output);
void nodeHelpInputRows(hv::String& page, interfaces::IInput* input, bool withChildren, unsigned depth);
void nodeHelpLayoutRows(hv::String& page, interfaces::INode* node, interfaces::IInput* input,
    interfaces::ILayout* layout, unsigned depth);

// SVG text safe to inline in a page: no script or foreignObject elements, no "on..."
// attributes, no references other than to "#" fragments.
hv::String sanitizeSvgText(const hv::String& svg);

} // namespace hv::didod_sdk::impl
