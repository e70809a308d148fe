// The page parts of the node help document.
#include "didod_sdk/defs/NodeHelp.h"

#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/interfaces/IAttrInfo.h"
#include "didod_sdk/interfaces/IEnumItem.h"
#include "didod_sdk/interfaces/IInput.h"
#include "didod_sdk/interfaces/ILayout.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "didod_sdk/node/Node.h"
#include "hv_core/fs/File.h"
#include "hv_core/fs/Path.h"
#include "hv_core/icons/Icons.h"
#include "hv_core/log/Log.h"
#include "hv_core/sys/Time.h"
#include "hv_core/sys/Version.h"

namespace hv::didod_sdk::impl {

namespace {

hv::String operator+(const char* a, const hv::String& b) { return hv::String(a) + b; }

// Addresses behind the header links and the documentation list.
constexpr const char* kSiteAddress = "#didod-header";
constexpr const char* kBuildsAddress = "#didod-header";
constexpr const char* kNodeDocsAddress = "#didod-header";

hv::String symbolBlock(const char* id, const char* viewBox, const hv::String& paths)
{
    // Each block ends in a newline and is followed by one more.
    return hv::String::format(
        "\n<svg style=\"display:none\">\n<symbol id=%s viewBox=\"%s\">%s</symbol>\n</svg>\n\n", id, viewBox,
        paths.buf());
}

// The path elements of the missing-icon drawing (the core fallback icon).
hv::String missingIconPaths()
{
    const hv::String svg = hv::icons::fallbackSvgIcon;
    hv::String out;
    int from = 0;
    while ((from = svg.find(hv::String("<path"), false, static_cast<unsigned long>(from))) >= 0) {
        const int end = svg.find(hv::String("/>"), false, static_cast<unsigned long>(from));
        if (end < 0) break;
        out += svg.substring(static_cast<unsigned long>(from), static_cast<unsigned long>(end + 2 - from));
        from = end + 2;
    }
    return out;
}

const hv::String& symbols()
{
    static const hv::String text = [] {
        hv::String s = symbolBlock("didod-logo-svg", "0 0 171.20 64.00",
            "<path d=\"M8 8 H44 A24 24 0 0 1 44 56 H8 Z M22 20 V44 H42 A12 12 0 0 0 42 20 Z\" "
            "fill=\"#0068B4\"/><path d=\"M80 8 H116 A24 24 0 0 1 116 56 H80 Z M94 20 V44 H114 "
            "A12 12 0 0 0 114 20 Z M132 8 H163 V56 H132 Z\" fill=\"#0068B4\"/>");
        s += symbolBlock("didod-missing-mat-svg", "0 0 288.00 288.00", missingIconPaths());
        s += symbolBlock("didod-up-arrow-svg", "0 0 160.00 128.00",
            "<path d=\"M80 8 L152 120 L8 120 Z\" fill=\"#AAAAAA\"/>");
        return s;
    }();
    return text;
}

hv::String helpCell(interfaces::IAttr* attr, interfaces::IInput* asInput)
{
    hv::String help = attr->help(hv::String("auto"));
    if (help.isEmpty()) help = "TODO";
    if (asInput && asInput->isObjectArray()) {
        interfaces::IInput* first = asInput->input(0ul);
        help = first ? first->help(hv::String("auto")) : hv::String();
        if (help.isEmpty()) help = "TODO";
    }
    help = nodeHelpEscape(help).replace(hv::String("\n"), hv::String("<br />"), true);
    if (help.compareNoCase(hv::String("todo")) == 0)
        help = hv::String("<span class=didod-todo>") + help + "</span>";
    return help;
}

const hv::String& inputTemplate()
{
    static const hv::String t(
        "<tr><td class=didod-td-name><div style='padding-left:[INDENT]em'>[LABEL]<br "
        "/><span>([NAME])</span></div>"
        "</td><td class=didod-td-info>[HELP]</td><td class=didod-td-type>[TYPE]</td><td class=didod-td-def "
        "title=\"[DEF]\">[DEF]</td></tr>");
    return t;
}

const hv::String& outputTemplate()
{
    static const hv::String t(
        "<tr><td class=didod-td-name><div>[LABEL]<br /><span>([NAME])</span></div></td><td "
        "class=didod-td-info>[HELP]</td><td class=didod-td-type>[TYPE]</td><td "
        "class=didod-td-def title=\"[DEF]\">[DEF]</td></tr>");
    return t;
}

const hv::String& enumTemplate()
{
    static const hv::String t("<tr class=didod-tr-enum-row><td class=didod-td-enum-name><div "
                              "style='padding-left:[INDENT]em'>[LABEL]</div></td><td "
                              "class=didod-td-enum-info>[HELP]</td><td class=didod-td-enum-value "
                              "title=\"[VALUE]\">value = &quot;[VALUE]&quot;</td></tr>");
    return t;
}

hv::String indentOf(unsigned depth) { return hv::String::format("%f", depth * 1.5); }

hv::String fill(hv::String text, const char* key, const hv::String& value)
{
    return text.replace(hv::String(key), value, true);
}

hv::String ownRow(interfaces::IInput* in, unsigned depth)
{
    hv::String row = inputTemplate();
    row = fill(row, "[INDENT]", indentOf(depth));
    row = fill(row, "[LABEL]", nodeHelpEscape(in->label(hv::String("auto"))));
    row = fill(row, "[NAME]", nodeHelpEscape(in->name()));
    row = fill(row, "[HELP]", helpCell(in, in));
    row = fill(row, "[TYPE]", nodeHelpEscape(in->typeString().toLower(true)));
    row = fill(row, "[DEF]", nodeHelpEscape(in->defaultToString()));
    return row;
}

interfaces::IInput* childHolder(interfaces::IInput* in)
{
    if (in->isObjectArray()) return in->input(0ul);
    return in->isObject() ? in : nullptr;
}

hv::String childRows(interfaces::IInput* in, unsigned depth)
{
    hv::String rows;
    if (interfaces::IInput* holder = childHolder(in))
        for (unsigned long i = 0; i < holder->inputCount(); ++i)
            if (interfaces::IInput* child = holder->input(i)) rows += nodeHelpInputRow(child, depth + 1);
    return rows;
}

// The icon folder file of the type or its first base that has one, beside the library file.
hv::String libraryIcon(interfaces::INode* node)
{
    const hv::String lib = node->libPath();
    if (lib.isEmpty() || !hv::Path::isFile(lib, true)) return hv::String();
    const hv::String dir = hv::Path::dir(lib, true) + "/" + hv::Path::file(lib, false, false);
    if (!hv::Path::isDir(dir, true)) return hv::String();
    hv::StringVector names;
    names.push_back(node->type());
    const hv::StringVector bases = node->bases();
    for (unsigned long i = 0; i < bases.size(); ++i) names.push_back(bases[i]);
    for (unsigned long i = 0; i < names.size(); ++i) {
        const hv::String file = dir + "/" + names[i] + ".svg";
        if (!hv::Path::isFile(file, true)) continue;
        hv::File f;
        if (!f.open(file, hv::File::Read, hv::File::Text)) return hv::String();
        hv::String text = f.read();
        f.close();
        return text;
    }
    return hv::String();
}

} // namespace

hv::String nodeHelpEscape(const hv::String& text)
{
    return text.replace(hv::String("&"), hv::String("&amp;"), true)
        .replace(hv::String("<"), hv::String("&lt;"), true)
        .replace(hv::String(">"), hv::String("&gt;"), true)
        .replace(hv::String("\t"), hv::String("&nbsp;"), true)
        .replace(hv::String("\""), hv::String("&quot;"), true);
}

hv::String nodeHelpHeaderRow(bool inputs)
{
    return hv::String::format("<tr><th class=didod-th-name>%s</th><th class=didod-th-info>Info</th><th "
                              "class=didod-th-type>Type</th><th class=didod-th-def>Default</th></tr>",
        inputs ? "Input" : "Output");
}

hv::String nodeHelpInputRow(interfaces::IInput* input, unsigned depth)
{
    if (!input) return hv::String();
    return ownRow(input, depth) + childRows(input, depth);
}

hv::String nodeHelpOutputRow(interfaces::IOutput* output)
{
    if (!output) return hv::String();
    const hv::String na("<span class=didod-italic>n/a</span>");
    hv::String row = outputTemplate();
    row = fill(row, "[LABEL]", nodeHelpEscape(output->label(hv::String("auto"))));
    row = fill(row, "[NAME]", nodeHelpEscape(output->name()));
    row = fill(row, "[HELP]", helpCell(output, nullptr));
    row = fill(row, "[TYPE]", nodeHelpEscape(output->typeString().toLower(true)));
    row = fill(row, "[DEF]", na);
    return row;
}

void nodeHelpInputRows(hv::String& page, interfaces::IInput* input, bool withChildren, unsigned depth)
{
    if (!input || input->name().startsWith(hv::String("_"))) return;
    hv::String text = ownRow(input, depth);
    if (interfaces::IAttrInfo* info = input->attrInfo())
        for (unsigned long i = 0; i < info->enumItemCount(); ++i) {
            interfaces::IEnumItem* item = info->enumItem(i);
            if (!item || item->help(hv::String("auto")).isEmpty()) continue;
            hv::String row = enumTemplate();
            row = fill(row, "[INDENT]", indentOf(depth + 1));
            row = fill(row, "[LABEL]", nodeHelpEscape(item->label(hv::String("auto"))));
            row = fill(row, "[HELP]", nodeHelpEscape(item->help(hv::String("auto"))));
            row = fill(row, "[VALUE]", nodeHelpEscape(item->strValue()));
            text += row;
        }
    if (withChildren) text += childRows(input, depth);
    page += text;
}

void nodeHelpLayoutRows(hv::String& page, interfaces::INode* node, interfaces::IInput* input,
    interfaces::ILayout* layout, unsigned depth)
{
    if (!layout) return;
    switch (layout->type()) {
    case 3:
        nodeHelpInputRows(page, input, false, depth);
        break;
    case 2:
        page += "<tr>\n<th class=didod-layout-header colspan=4>";
        page += nodeHelpEscape(layout->label(hv::String("auto")));
        page += "</th>\n</tr>\n";
        for (unsigned long i = 0; i < layout->layoutCount(); ++i) {
            interfaces::ILayout* child = layout->layout(i);
            if (child && !child->isSeparator())
                nodeHelpLayoutRows(page, node, node->parseInputPath(child->path()), child, depth);
        }
        break;
    case 4:
    case 5: {
        nodeHelpInputRows(page, input, false, depth);
        interfaces::IInput* holder = input;
        if (holder && holder->isArray(AttrType::Null)) holder = holder->input(0ul);
        for (unsigned long i = 0; i < layout->layoutCount(); ++i) {
            interfaces::ILayout* child = layout->layout(i);
            if (!child || child->isSeparator()) continue;
            interfaces::IInput* childInput = holder && holder->hasInput(child->name(), AttrType::Null)
                ? holder->input(child->name())
                : nullptr;
            nodeHelpLayoutRows(page, node, childInput, child, depth + 1);
        }
        break;
    }
    case 0:
    case 1:
        hv::logError("Invalid layout type.");
        break;
    default:
        break;
    }
}

hv::String nodeHelpCss()
{
    static const hv::String css(
        "\n<style type=\"text/css\">\n"
        "html,body { margin: 0; padding: 0; }\n"
        "body { background-color: #111; color: #ccc; font-family: 'Segoe UI', Tahoma, Geneva, Verdana, "
        "sans-serif; }\n"
        ".didod-italic { font-style: italic; }\n"
        ".didod-todo { color: goldenrod; font-weight: bold; }\n"
        ".didod-internal { color: slateblue; }\n"
        ".didod-abstract { color: goldenrod; }\n"
        "a,a:visited { color: #aaa; text-decoration: none; }\n"
        "a:hover { color: #1d80c7; }\n"
        "a:active { color: #eee; }\n"
        "#didod-header { position: fixed; top: 0; left: 0; right: 0; background: #222; font-size: 1.5em; "
        "height: 3em; "
        "padding: 0.5em 1em 1em 1em; border-bottom: 0.3em solid #333; z-index: 1000; }\n"
        "#didod-logo { float: left; margin-left: 0.25em; }\n"
        "#didod-logo svg { width: 4.5em; height: 3.75em; }\n"
        "#didod-app-info { float: right; margin-top: 2.3em; font-size: 0.7em; color: #bbb; font-weight: 450; "
        "}\n"
        "#didod-footer { position: fixed; bottom: 0; left: 0; right: 0; background: #222; font-size: 0.7em; "
        "color: #888; padding: 0.7em 1em 1em 1em; border-top: 0.3em solid #333; z-index: 1000; }\n"
        "#didod-toc-header { padding: 1em; font-size: 1.3em; }\n"
        ".didod-toc-cat-header { font-weight: bolder; margin-left: 1.5em; color: #1d80c7; }\n"
        ".didod-toc-cat-list { margin-left: 2em; }\n"
        ".didod-layout-header { padding: 1.5em 0 1.0em 0; font-size: 1.1em; font-weight: 700; border: none; "
        "border-bottom: 2px solid #222; background: transparent; color: #1d80c7; }\n"
        ".didod-layout-header-type, .didod-layout-header-def { padding: 1.5em 0 0.5em 0.3em; font-size: "
        "0.9em; "
        "border-bottom: 2px solid #222; background: transparent; }\n"
        ".didod-node-header { background: #333; height: 4em; padding: 0.8em 0.6em 0.75em 1em; }\n"
        ".didod-node-header svg { width: 3em; height: 3em; float: left; margin-right: 0.7em; margin-top: "
        "0.45em; }\n"
        ".didod-node-label { font-weight: bolder; display: inline-block; margin-top: 0.6em; }\n"
        ".didod-node-name { font-size: 0.9em; font-style: italic; color: #888; }\n"
        ".didod-node-info { float: right; font-style: italic; font-size: 0.85em; margin: 0em 0.8em; color: "
        "#888; }\n"
        ".didod-up-arrow { float: right; margin-top: 0.25em; }\n"
        ".didod-up-arrow svg { width: 1.1em; height: 1.1em; opacity: 0.5; }\n"
        ".didod-up-arrow svg:hover { opacity: 0.75; }\n"
        ".didod-up-arrow svg:active { opacity: 1.0; }\n"
        ".didod-node-help { display: block; padding: 2em; margin: 0; }\n"
        "table { font-size: 0.85em; margin: 0 2em 3em 2em; border-radius: .2em; border-collapse: collapse; "
        "}\n"
        "th { text-align: left; background: #333; color: #999; font-weight: 450; font-size: 0.95em; padding: "
        "0.5em; }\n"
        "td { padding: 0.5em; padding-top: 1em; vertical-align: top; }\n"
        ".didod-th-info { width: 99%; }\n"
        ".didod-th-name {}\n.didod-th-type {}\n.didod-th-def {}\n"
        ".didod-td-name { display: block; min-width: 6em; white-space: nowrap; font-weight: 600; }\n"
        ".didod-td-name div span { display: block; font-style: italic; font-size: 0.9em; color: #888; }\n"
        ".didod-td-info { width: 99%; text-align: justify; padding-left: 2em; padding-right: 2em; }\n"
        ".didod-td-type { min-width: 4em; max-width: 4em; overflow: hidden; text-overflow: ellipsis; "
        "white-space: nowrap; color: #999; font-style: italic; }\n"
        ".didod-td-def { min-width: 6em; max-width: 6em; overflow: hidden; text-overflow: ellipsis; "
        "white-space: nowrap; color: #999; }\n"
        ".didod-tr-enum-row { color: #999; font-size: 95%; }\n"
        ".didod-tr-enum-row td { padding-top: 0.1em; padding-bottom: 0.1em; }\n"
        ".didod-td-enum-name { display: block; min-width: 6em; white-space: nowrap; font-weight: 500; }\n"
        ".didod-td-enum-info { width: 99%; text-align: justify; padding-left: 2em; padding-right: 2em; }\n"
        ".didod-td-enum-value { max-width: 4em; overflow: hidden; text-overflow: ellipsis; white-space: "
        "nowrap; "
        "font-style: italic; font-size: 0.9em; }\n"
        "#jump-to { position: absolute; left: 0; top: 7em; width: 280px; height: 2.5em; line-height: 2.2em; "
        "background: #333; padding: 5px 0 5px 20px; border-right: 0.4em solid #333; z-index: 1000; }\n"
        "#jump-to span { font-size: 0.9em; }\n"
        "#jump-to select { background: #111; color: #aaa; border: none; padding: 0.5em; margin-left: 1em; }\n"
        "#side-bar { position: absolute; width: 300px; left: 0; top: 10em; bottom: 2.4em; padding-bottom: "
        "2em; "
        "border-right: 0.4em solid #333; overflow-y: scroll; }\n"
        "#help-pane { position: fixed; left: 300px; right: 0; top: 7em; bottom: 1em; margin: 0; "
        "padding-bottom: 1em; "
        "overflow-y: scroll; }\n"
        "::-webkit-scrollbar { width: 10px; }\n"
        "::-webkit-scrollbar-track { background: #2c2c2c; }\n"
        "::-webkit-scrollbar-thumb { background: rgb(83, 83, 83); }\n"
        "::-webkit-scrollbar-thumb:hover { background: rgb(85, 85, 85); }\n"
        "#side-bar::-webkit-scrollbar, #help-pane::-webkit-scrollbar { display: none; }\n"
        "</style>\n");
    return css;
}

hv::String nodeHelpHeader()
{
    hv::String s = symbols();
    s += "<div id=didod-header>\n";
    s += hv::String::format(
        "<div id=didod-logo><a href=\"%s\"><svg><use xlink:href=#didod-logo-svg /></svg></a></div>\n",
        kSiteAddress);
    s += hv::String::format("<div id=didod-app-info><a href=\"%s\">\n", kBuildsAddress);
    s += "Didod " + hv::didodSdkVersion().toString(true) + "\n";
    s += "</a></div>\n";
    s += "</div>\n";
    return s;
}

hv::String nodeHelpFooter()
{
    return hv::String::format(
        "<div id=didod-footer>&copy; %lu Didod developers. All rights reserved.</div>\n",
        hv::sys::Time::year());
}

hv::String nodeHelpJumpTo(const hv::StringVector& categories,
    const std::vector<std::pair<hv::String, std::vector<interfaces::INode*>>>& table)
{
    hv::String s = "<div id=jump-to>\n";
    s += "    <span>Jump to: </span>\n";
    s += "    <select onchange=\"window.location.href=this.value\">\n";
    s += hv::String::format(
        "        <option value=\"%s\" selected=selected>Node Definitions</option>\n", kNodeDocsAddress);
    s += "    </select>\n";
    s += "</div>\n";
    s += "<div id=side-bar>\n";
    s += "<div id=didod-toc-header>Node Definitions</div>\n";
    for (unsigned long c = 0; c < categories.size(); ++c) {
        const std::vector<interfaces::INode*>* list = nullptr;
        for (const auto& entry : table)
            if (entry.first == categories[c]) list = &entry.second;
        if (!list || list->empty()) continue;
        s += "<div class=didod-toc-cat-header>" + nodeHelpEscape(categories[c].titleCased(true)) + "</div>\n";
        s += "<ul class=didod-toc-cat-list>\n";
        for (interfaces::INode* node : *list)
            s += "<li><a href=#" + nodeHelpEscape(node->type()) + ">"
                + nodeHelpEscape(node->label(hv::String("auto"))) + "</a></li>\n";
        s += "</ul>\n";
    }
    s += "</div>\n";
    return s;
}

hv::String nodeHelpHtml(interfaces::INode* node, bool standalone)
{
    if (!node) return hv::String();
    hv::String icon = node->svgIcon(true);
    if (icon.isEmpty()) icon = libraryIcon(node);
    if (icon.isEmpty())
        icon = "<svg><use xlink:href=#didod-missing-mat-svg /></svg>";
    else
        icon = sanitizeSvgText(icon);
    icon = icon.replace(hv::String("SVGID_"), hv::String::format("SVGID_%s", node->id().buf()), true);
    const int start = icon.find(hv::String("<svg"));
    if (start > 0) icon = icon.substring(static_cast<unsigned long>(start));

    hv::String page;
    if (standalone) {
        page += "<html><head>";
        page += nodeHelpCss();
        page += "</head><body>";
        page += symbols();
    }
    const hv::String type = nodeHelpEscape(node->type());
    page += "<div class=didod-node-header id=" + type + ">\n";
    page += icon + "\n";
    page += "<div class=didod-node-info>";
    if (node->isAbstract()) page += "[<span class=didod-abstract>abstract</span>]";
    if (node->isInternal()) page += "[<span class=didod-internal>internal</span>]";
    hv::String bases;
    const hv::StringVector list = node->bases();
    for (unsigned long i = 0; i < list.size(); ++i) bases += (i ? ", " : "") + list[i];
    page += "[" + nodeHelpEscape(bases) + "]</div>\n";
    page += "<div class='didod-node-label'>" + nodeHelpEscape(node->type().titleCased(true))
        + "</div><br />\n";
    page += "<div class=didod-node-name>(" + type + ")</div>\n";
    page += "</div>\n";

    page += "<p class=didod-node-help>";
    const hv::String help = node->help(hv::String("auto"));
    if (help.startsWith(hv::String("Node is")) && node->type() != "node")
        page += "<strong class=didod-todo>TODO:</strong> there is not yet help for this node.";
    else
        page += nodeHelpEscape(help).replace(hv::String("\n"), hv::String("<br />"), true);
    page += "</p>\n";

    interfaces::ILayout* layout = node->layout();
    if (!layout || layout->layoutCount() == 0) {
        if (node->inputCount()) {
            page += "<table>\n" + nodeHelpHeaderRow(true) + "\n";
            for (unsigned long i = 0; i < node->inputCount(); ++i)
                nodeHelpInputRows(page, node->input(i), true, 0);
            page += "</table>\n";
        }
    } else {
        std::vector<interfaces::ILayout*> headers, others;
        for (unsigned long i = 1; i < layout->layoutCount(); ++i)
            if (interfaces::ILayout* child = layout->layout(i))
                (child->isHeader() ? headers : others).push_back(child);
        page += "<table>\n";
        if (!others.empty()) {
            page += "<tr>\n<th class=didod-layout-header colspan=2>"
                + nodeHelpEscape(node->label(hv::String("auto")))
                + "</th>\n<th class=didod-layout-header-type>Type</th>\n<th "
                  "class=didod-layout-header-def>Default</th>\n"
                  "</tr>\n";
            for (interfaces::ILayout* child : others)
                if (!child->isSeparator() && child->name() != "name")
                    nodeHelpLayoutRows(page, node, node->parseInputPath(child->path()), child, 0);
        }
        for (interfaces::ILayout* child : headers)
            nodeHelpLayoutRows(page, node, node->parseInputPath(child->path()), child, 0);
        page += "</table>\n";
    }
    if (node->outputCount()) {
        page += "<table>\n<tr>\n<th class=didod-layout-header colspan=2>Outputs</th>\n<th "
                "class=didod-layout-header-type>Type</th>\n</tr>\n";
        for (unsigned long i = 0; i < node->outputCount(); ++i)
            page += nodeHelpOutputRow(node->output(i)) + "\n";
        page += "</table>\n";
    }
    if (standalone) page += "</body></html>";
    return page;
}

// The node's own help page.
hv::String Node::htmlHelp(bool flag, hv::String) const { return nodeHelpHtml(const_cast<Node*>(this), flag); }

} // namespace hv::didod_sdk::impl
