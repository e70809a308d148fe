// "layout" elements of node types: inputs, separators, headers and object groups, with
// references into the layouts of base types.
#include <utility>

#include "didod_sdk/defs/DefReaders.h"
#include "didod_sdk/node/Layout.h"
#include "didod_sdk/node/Node.h"

namespace hv::didod_sdk::impl {

namespace {

Input* containerInput(interfaces::IInputContainer* container, const hv::String& name)
{
    return container->hasInput(name, AttrType::Null) ? static_cast<Input*>(container->input(name)) : nullptr;
}

// The base's "layout" in the document of node types, or null.
const Json* baseLayout(const Json& types, const hv::String& base)
{
    const Json* body = jsonMember(types, base.buf());
    if (!body || !jsonHas(*body, "layout")) return nullptr;
    return jsonMember(*body, "layout");
}

LangTexts toLangTexts(const LabelMap& labels)
{
    LangTexts texts;
    const hv::ds::Vector<hv::String> keys = labels.keys();
    for (unsigned long i = 0; i < keys.size; ++i) texts.set(keys.data[i], *labels.find(keys.data[i]));
    return texts;
}

// Moves the captions over bucket by bucket (the map has no move of its own); from is left empty.
void moveLabels(LabelMap& to, LabelMap& from)
{
    for (unsigned i = 0; i < LabelMap::kBucketCount; ++i) to.buckets[i] = std::move(from.buckets[i]);
}

// Reads header captions without messages; false when they do not read.
bool readHeaderQuietly(const Json& header, LabelMap& labels)
{
    if (!header.is_object() || header.empty()) return false;
    LabelMap map;
    for (auto it = header.begin(); it != header.end(); ++it) {
        if (!it.value().is_string()) return false;
        map.set(toHvString(it.key()), jsonString(it.value()));
    }
    if (!map.contains(englishKey())) {
        const hv::ds::Vector<hv::String> keys = map.keys();
        map.set(englishKey(), *map.find(keys.data[0]));
    }
    moveLabels(labels, map);
    return true;
}

hv::String englishOf(const LabelMap& labels)
{
    const hv::String* en = labels.find(englishKey());
    return en ? *en : hv::String();
}

// Whether a layout reference of the kind ("header" or "object") names one of the type's bases.
bool referencesBase(
    const hv::StringVector& bases, const char* kind, const hv::String& baseName, const hv::String& ctx)
{
    if (bases.contains(baseName)) return true;
    qndError("attempting to reference layout %s for '%s' from '%s', but that is not a base node", kind,
        baseName.buf(), ctx.buf());
    return false;
}

// The item the reference names in the base's layout: its layout array, or null after logging why.
template <typename Resolve>
const Json* referencedLayout(const Json& types, const char* kind, const hv::String& name,
    const hv::String& baseName, const hv::String& ctx, const Resolve& resolve)
{
    const Json* bl = baseLayout(types, baseName);
    if (!bl) {
        qndError("cannot reference layout %s '%s' for '%s' from '%s', as it has no layout", kind, name.buf(),
            baseName.buf(), ctx.buf());
        return nullptr;
    }
    const Json* found = nullptr;
    if (!resolve(*bl, found)) {
        qndError("failed to find layout %s reference '%s' for '%s' in '%s'", kind, name.buf(), baseName.buf(),
            ctx.buf());
        return nullptr;
    }
    return found;
}

// A reference into a base type's layout: what is looked for, for the messages.
struct LayoutRef {
    const char* kind; // "header" or "object"
    const hv::String& base;
    const hv::String& name;
    const hv::String& ctx;
};

// Depth-first search of a base layout for the item `matches` accepts. On success `item` is that
// item and `found` its "layout" array; a failure inside a nested layout only skips that layout.
template <typename Match>
bool findLayoutItem(const LayoutRef& ref, const Json& layout, const Match& matches, const Json*& item,
    const Json*& found, int depth)
{
    if (!layout.is_array()) {
        qndError("expected 'layout' to be array, found %s in '%s' %s '%s', referenced from '%s'",
            jsonTypeName(layout), ref.base.buf(), ref.kind, ref.name.buf(), ref.ctx.buf());
        return false;
    }
    if (depth >= kMaxDefNesting) return false;
    for (const Json& candidate : layout) {
        if (!candidate.is_object()) continue;
        if (!jsonHas(candidate, "object") && !jsonHas(candidate, "header")) {
            qndError(
                "missing 'object' or 'header' element in layout for '%s' header '%s', referenced from '%s'",
                ref.base.buf(), ref.name.buf(), ref.ctx.buf());
            return false;
        }
        if (matches(candidate)) {
            if (!jsonHas(candidate, "layout")) {
                qndError("missing 'layout' for '%s' header '%s', referenced from '%s'", ref.base.buf(),
                    ref.name.buf(), ref.ctx.buf());
                return false;
            }
            const Json& inner = candidate["layout"];
            if (!inner.is_array()) {
                qndError("expected 'layout' to be array, found %s in '%s' header '%s', referenced from '%s'",
                    jsonTypeName(inner), ref.base.buf(), ref.name.buf(), ref.ctx.buf());
                return false;
            }
            item = &candidate;
            found = &inner;
            return true;
        }
        const Json* inner = jsonMember(candidate, "layout");
        if (inner && inner->is_array() && findLayoutItem(ref, *inner, matches, item, found, depth + 1))
            return true;
    }
    return false;
}

} // namespace

bool resolveLayoutHeaderRef(const hv::String& base, const hv::String& header, const Json& layout,
    const hv::String& ctx, LabelMap& labels, bool& expand, const Json*& found)
{
    // Holds the captions of the last header read, which is the matching one once the search ends.
    LabelMap captions;
    auto matches = [&](const Json& item) {
        return !jsonHas(item, "object") && jsonHas(item, "header")
            && readHeaderQuietly(item["header"], captions) && englishOf(captions) == header;
    };
    const Json* item = nullptr;
    if (!findLayoutItem(LayoutRef {"header", base, header, ctx}, layout, matches, item, found, 0))
        return false;
    const Json* e = jsonMember(*item, "expand");
    if (e && e->is_boolean()) expand = e->get<bool>();
    moveLabels(labels, captions);
    return true;
}

bool resolveLayoutObjectRef(const hv::String& base, const hv::String& object, const Json& layout,
    const hv::String& ctx, const Json*& found)
{
    auto matches = [&](const Json& item) {
        const Json* name = jsonMember(item, "object");
        return name && name->is_string() && jsonString(*name) == object;
    };
    const Json* item = nullptr;
    return findLayoutItem(LayoutRef {"object", base, object, ctx}, layout, matches, item, found, 0);
}

bool parseLayoutHeader(const Json& header, const hv::String& ctx, LabelMap& labels)
{
    if (!header.is_object()) {
        qndError("expected 'header' to be an object at '%s', found %s", ctx.buf(), jsonTypeName(header));
        return false;
    }
    if (header.empty()) {
        qndError("'header' cannot be empty at '%s'", ctx.buf());
        return false;
    }
    LabelMap none;
    moveLabels(labels, none);
    for (auto it = header.begin(); it != header.end(); ++it) {
        if (!it.value().is_string()) {
            qndError("expected string in header at '%s', found %s", ctx.buf(), jsonTypeName(it.value()));
            return false;
        }
        labels.set(toHvString(it.key()), jsonString(it.value()));
    }
    const hv::ds::Vector<hv::String> keys = labels.keys();
    if (keys.size == 0) {
        qndError("found no items in header at '%s'", ctx.buf());
        return false;
    }
    if (!labels.contains(englishKey())) labels.set(englishKey(), *labels.find(keys.data[0]));
    return true;
}

bool parseLayout(Node* node, interfaces::IInputContainer* container, const hv::String& ctx, Layout* parent,
    const Json& layout, const Json& types, const hv::StringVector& bases, int depth)
{
    if (!container && layout.is_array()) {
        qndError("expected 'context' to be IInputContainer, found null");
        return false;
    }
    if (!layout.is_array()) {
        qndError("expected 'layout' to be array, found %s in '%s'", jsonTypeName(layout), ctx.buf());
        return false;
    }
    if (depth >= kMaxDefNesting) {
        qndError("nesting too deep at '%s'", ctx.buf());
        return false;
    }
    for (const Json& item : layout) {
        if (item.is_string()) {
            const hv::String s = jsonString(item);
            if (s.startsWith(hv::String("-"))) {
                Layout::addSeparator(parent);
                continue;
            }
            Input* x = containerInput(container, s);
            if (!x && node && !s.isEmpty()) x = node->parseInputPath(s);
            if (!x) {
                qndError("could not find attribute '%s' for layout in '%s'", s.buf(), ctx.buf());
                return false;
            }
            if (!Layout::addInput(parent, x)) {
                qndError("failed to add input '%s' in '%s'", s.buf(), ctx.buf());
                return false;
            }
            continue;
        }
        if (!item.is_object()) {
            qndError("expected 'layout' item to be string or object in '%s', found %s", ctx.buf(),
                jsonTypeName(item));
            return false;
        }
        if (!jsonHas(item, "object") && !jsonHas(item, "header")) {
            qndError("missing 'object' or 'header' element in layout for '%s'", ctx.buf());
            return false;
        }
        bool expand = true;
        if (const Json* e = jsonMember(item, "expand"); e && e->is_boolean()) expand = e->get<bool>();
        const Json* inner = jsonMember(item, "layout");
        static const Json kNull;
        const Json& innerLayout = inner ? *inner : kNull;
        if (jsonHas(item, "object")) {
            const Json& o = item["object"];
            if (!o.is_string()) {
                qndError("expected string at '%s', found %s", ctx.buf(), jsonTypeName(o));
                return false;
            }
            const hv::String name = jsonString(o);
            const Json* base = jsonMember(item, "base");
            const Json* objectLayout = nullptr;
            Input* x = nullptr;
            if (innerLayout.is_array()) {
                x = containerInput(container, name);
                if (!x) {
                    qndError("could not find attribute '%s' for layout in '%s'", name.buf(), ctx.buf());
                    return false;
                }
                objectLayout = &innerLayout;
            } else if (!base || !base->is_string()) {
                qndError("expected array 'layout' or string 'base' at '%s', found %s", ctx.buf(),
                    jsonTypeName(innerLayout));
                return false;
            } else {
                const hv::String baseName = jsonString(*base);
                if (!referencesBase(bases, "object", baseName, ctx)) return false;
                x = containerInput(container, name);
                if (!x) {
                    qndError("could not find attribute '%s' for layout in '%s'", name.buf(), ctx.buf());
                    return false;
                }
                objectLayout = referencedLayout(
                    types, "object", name, baseName, ctx, [&](const Json& bl, const Json*& found) {
                        return resolveLayoutObjectRef(baseName, name, bl, ctx, found);
                    });
                if (!objectLayout) return false;
            }
            Layout* added = Layout::addInput(parent, x);
            if (!added) {
                if (innerLayout.is_array())
                    qndError("failed to add layout header '%s' in '%s'", name.buf(), ctx.buf());
                else
                    qndError(
                        "failed to add object '%s' in '%s'", x->label(hv::String("auto")).buf(), ctx.buf());
                return false;
            }
            added->setExpand(expand);
            if (x->isObjectArray()) {
                x = static_cast<Input*>(x->input(0ul));
                if (!x) return false;
            }
            if (!parseLayout(node, x, x->path(), added, *objectLayout, types, bases, depth + 1)) {
                qndError(innerLayout.is_array() ? "failed to parse 'object' layout at '%s'"
                                                : "failed to parse base layout at '%s'",
                    ctx.buf());
                return false;
            }
            continue;
        }
        const Json& h = item["header"];
        if (!h.is_object() && !h.is_string()) {
            qndError("expected object or string at '%s', found %s", ctx.buf(), jsonTypeName(h));
            return false;
        }
        LabelMap labels;
        const Json* headerLayout = &innerLayout;
        if (h.is_string()) {
            const hv::String header = jsonString(h);
            const Json* base = jsonMember(item, "base");
            if (!base || !base->is_string()) {
                qndError("expected string 'base' at layout header reference '%s', found '%s'", ctx.buf(),
                    base ? jsonTypeName(*base) : "null");
                return false;
            }
            const hv::String baseName = jsonString(*base);
            if (!referencesBase(bases, "header", baseName, ctx)) return false;
            headerLayout = referencedLayout(
                types, "header", header, baseName, ctx, [&](const Json& bl, const Json*& found) {
                    return resolveLayoutHeaderRef(baseName, header, bl, ctx, labels, expand, found);
                });
            if (!headerLayout) return false;
        } else if (!parseLayoutHeader(h, ctx, labels)) {
            qndError("failed to parse layout header at '%s'", ctx.buf());
            return false;
        }
        const hv::String english = englishOf(labels);
        Layout* added = Layout::addHeader(parent, english, toLangTexts(labels));
        if (!added) {
            qndError("failed to add header '%s' in '%s'", english.buf(), ctx.buf());
            return false;
        }
        added->setExpand(expand);
        if (!parseLayout(node, container, ctx, added, *headerLayout, types, bases, depth + 1)) {
            qndError("failed to parse layout at '%s'", ctx.buf());
            return false;
        }
    }
    return true;
}

} // namespace hv::didod_sdk::impl
