#pragma once
// The public handles of the SDK's scene graph. Each holds one reference to an
// implementation behind an interface; a handle without one (a null handle) answers every
// query with the empty value of its result type. Handles compare by implementation.
#include "hv_core/base/RefCounted.h"
#include "hv_core/ds/BufRef.h"
#include "hv_core/ds/DataType.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"
#include "didod_sdk/api/HandleVector.h"
#include "didod_sdk/interfaces/IPbrTextureSet.h"
#include "didod_sdk/interfaces/AttrType.h"
#include "didod_sdk/interfaces/ISvg.h"
#include "didod_sdk/interfaces/AttrDecls.h"
#include "didod_sdk/interfaces/IEnumItem.h"
#include "didod_sdk/interfaces/IInput.h"
#include "didod_sdk/interfaces/ILayout.h"
#include "didod_sdk/interfaces/ILibInfo.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "didod_sdk/interfaces/IPath.h"
#include "didod_sdk/interfaces/IScene.h"

namespace hv::didod_sdk {

class Scene;
class Node;
class Input;
class Output;
class Layout;
class Path;
class LibInfo;
class EnumItem;
class Svg;
class PbrTextureSet;
class InputVector;
class OutputVector;
class NodeVector;
class LayoutVector;
class EnumItemVector;
class PathVector;
class SvgVector;

// A camera's render region in pixels; all zero for none.
struct Region {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};

// Construction from an implementation, copies, identity.
#define HV_HANDLE_COMMON(Class, Interface)                                                                   \
    explicit Class(Interface* impl) : RefersTo(impl) { }                                                     \
    Class(const Class& other) = default;                                                                     \
    Class& operator=(const Class& other) = default;                                                          \
    ~Class() override = default;                                                                             \
    bool operator==(const Class& other) const { return m_impl == other.m_impl; }                             \
    bool operator!=(const Class& other) const { return m_impl != other.m_impl; }

// What inputs and outputs share: type tests, accepted node types, labels and help.
#define HV_ATTR_HANDLE_TEST(A, Name, ...) bool is##Name() const;
#define HV_ATTR_TYPE_TESTS                                                                                   \
    HV_ATTR_TESTED_ROWS(HV_ATTR_HANDLE_TEST, _)                                                              \
    bool isBuffer(hv::DataType type) const;
#define HV_ATTR_TEXTS                                                                                        \
    bool accepts(hv::String typeName) const;                                                                 \
    bool accepts(Node node) const;                                                                           \
    hv::StringVector accepted() const;                                                                       \
    bool setAccepted(hv::StringVector types);                                                                \
    hv::String label(hv::String lang) const;                                                                 \
    bool setLabel(hv::String text, hv::String lang);                                                         \
    hv::String help(hv::String lang) const;                                                                  \
    bool setHelp(hv::String text, hv::String lang);

// ---- Enum item ---------------------------------------------------------------------------

class EnumItem : public hv::RefersTo<interfaces::IEnumItem> {
public:
    EnumItem() = default;
    HV_HANDLE_COMMON(EnumItem, interfaces::IEnumItem)

    long index() const;
    bool isValid() const;
    long intValue() const;
    double realValue() const;
    hv::String strValue() const;
    hv::String label(hv::String lang) const;
    hv::String help(hv::String lang) const;
};

// ---- Layout ------------------------------------------------------------------------------

class Layout : public hv::RefersTo<interfaces::ILayout> {
public:
    Layout() = default;
    HV_HANDLE_COMMON(Layout, interfaces::ILayout)

    int type() const;
    hv::String name() const;
    hv::String path() const;
    hv::String label(hv::String lang) const;
    bool expand() const;
    AttrType attrType() const;
    AttrType arrayType() const;
    unsigned long layoutCount() const;
    // The index must be below layoutCount().
    Layout layout(unsigned long i) const;
    Layout operator[](unsigned long i) const;
    bool isInvalid() const;
    bool isLayout() const;
    bool isHeader() const;
    bool isInput() const;
    bool isObject() const;
    bool isObjectArray() const;
    bool isSeparator() const;
    LayoutVector layouts() const;
};

// ---- SVG image ---------------------------------------------------------------------------

class Svg : public hv::RefersTo<interfaces::ISvg> {
public:
    // A new, empty image: never null.
    Svg();
    HV_HANDLE_COMMON(Svg, interfaces::ISvg)

    bool render(int width, int height, hv::String svgText, unsigned int bg, bool bgr);
    void clear();
    hv::String svg() const;
    bool ok() const;
    hv::String status() const;
    int xres() const;
    int yres() const;
    hv::BufRef buf() const;
    unsigned int bg() const;
    bool bgr() const;
    bool swapRB();
    unsigned int getPixel(int x, int y) const;
    bool write(hv::String path) const;
};

// ---- Input -------------------------------------------------------------------------------

class Input : public hv::RefersTo<interfaces::IInput> {
public:
    Input() = default;
    HV_HANDLE_COMMON(Input, interfaces::IInput)

    static long instanceCount();

    hv::String name() const;
    AttrType type() const;
    hv::String typeString() const;
    hv::String desc() const;
    hv::String path() const;
    Node node() const;
    unsigned long index() const;
    Input parent() const;
    bool isMeta() const;
    Input meta(hv::String name, AttrType type);
    unsigned long hash(hv::StringVector skip) const;
    AttrType arrayType() const;
    hv::DataType bufferType() const;
    HV_ATTR_TYPE_TESTS
    bool isArray(AttrType elementType) const;
    bool isArrayElement(AttrType elementType) const;
    bool isObject() const;
    bool isObjectArray() const;
    hv::String valueToString() const;
    hv::String defaultToString() const;
    // The default of the attribute information; the argument when there is none.
    template <class T>
    T defaultVal(T fallback) const;

    bool asBool(bool evaluate, EvalCtx* ctx) const;
    long asInt(bool evaluate, EvalCtx* ctx) const;
    unsigned long asUInt(bool evaluate, EvalCtx* ctx) const;
    double asReal(bool evaluate, EvalCtx* ctx) const;
    hv::math::Vec2d asVec2(bool evaluate, EvalCtx* ctx) const;
    hv::math::Vec3d asVec3(bool evaluate, EvalCtx* ctx) const;
    hv::math::Vec4d asVec4(bool evaluate, EvalCtx* ctx) const;
    hv::math::Pos2d asPos2(bool evaluate, EvalCtx* ctx) const;
    hv::math::Pos3d asPos3(bool evaluate, EvalCtx* ctx) const;
    hv::math::Quatd asQuat(bool evaluate, EvalCtx* ctx) const;
    hv::math::Rgbad asRgba(bool evaluate, EvalCtx* ctx) const;
    hv::math::Mat3d asMat3(bool evaluate, EvalCtx* ctx) const;
    hv::math::Mat4d asMat4(bool evaluate, EvalCtx* ctx) const;
    hv::String asString(bool evaluate, EvalCtx* ctx) const;
    Node asNode(bool evaluate, EvalCtx* ctx) const;
    hv::BufRef asBuffer(bool evaluate, EvalCtx* ctx) const;

    bool set(Input other);
    bool set(bool value);
    bool set(long value);
    bool set(unsigned long value);
    bool set(double value);
    bool set(hv::math::Vec2d value);
    bool set(hv::math::Vec3d value);
    bool set(hv::math::Vec4d value);
    bool set(hv::math::Pos2d value);
    bool set(hv::math::Pos3d value);
    bool set(hv::math::Quatd value);
    bool set(hv::math::Rgbad value);
    bool set(hv::math::Mat3d value);
    bool set(hv::math::Mat4d value);
    bool set(hv::String value);
    bool set(const char* text);
    bool set(Node node);
    bool set(hv::BufRef buffer);
    bool setBool(bool value);
    bool setInt(long value);
    bool setUInt(unsigned long value);
    bool setReal(double value);
    bool setVec2(hv::math::Vec2d value);
    bool setVec3(hv::math::Vec3d value);
    bool setVec4(hv::math::Vec4d value);
    bool setPos2(hv::math::Pos2d value);
    bool setPos3(hv::math::Pos3d value);
    bool setQuat(hv::math::Quatd value);
    bool setRgba(hv::math::Rgbad value);
    bool setMat3(hv::math::Mat3d value);
    bool setMat4(hv::math::Mat4d value);
    bool setString(hv::String value);
    bool setString(const char* text);
    bool setNode(Node node);
    bool setBuffer(hv::BufRef buffer);

    // Value assignment; the success of the write is not returned.
    void operator=(bool value) { setBool(value); }
    void operator=(long value) { setInt(value); }
    void operator=(unsigned long value) { setUInt(value); }
    void operator=(double value) { setReal(value); }
    void operator=(hv::math::Vec2d value) { setVec2(value); }
    void operator=(hv::math::Vec3d value) { setVec3(value); }
    void operator=(hv::math::Vec4d value) { setVec4(value); }
    void operator=(hv::math::Pos2d value) { setPos2(value); }
    void operator=(hv::math::Pos3d value) { setPos3(value); }
    void operator=(hv::math::Quatd value) { setQuat(value); }
    void operator=(hv::math::Rgbad value) { setRgba(value); }
    void operator=(hv::math::Mat3d value) { setMat3(value); }
    void operator=(hv::math::Mat4d value) { setMat4(value); }
    void operator=(hv::String value) { setString(value); }
    void operator=(const char* text) { setString(text); }
    void operator=(Node node);
    void operator=(hv::BufRef buffer) { setBuffer(buffer); }

    bool canConnect(Output output) const;
    bool connect(Output output);
    void operator|=(Output output);
    void disconnect();
    bool connected() const;
    Output output() const;
    bool canDisableOutput() const;
    bool outputDisabled() const;
    bool disableOutput(bool disable);
    Output disabledOutput() const;
    bool isDisabledOutputMeta() const;
    Input disabledInput() const;

    Input createInput(hv::String name, AttrType type);
    Input createArray(hv::String name, AttrType elementType);
    Input appendElement();
    bool containsElement(Input element) const;
    bool hasInput(hv::String name, AttrType type) const;
    bool hasInput(unsigned long i, AttrType type) const;
    unsigned long inputCount() const;
    Input input(hv::String name) const;
    Input input(unsigned long i) const;
    Input operator[](hv::String name) const { return input(name); }
    Input operator[](unsigned long i) const { return input(i); }
    bool removeInput(hv::String name);
    bool removeInput(unsigned long i);
    bool removeLastInput();
    bool clearInputs();
    InputVector inputs() const;

    HV_ATTR_TEXTS

    unsigned long precision() const;
    bool setPrecision(unsigned long precision);
    double step() const;
    bool setStep(double step);
    bool realtime() const;
    bool setRealtime(bool realtime);
    hv::String units() const;
    bool setUnits(hv::String units);
    bool isEnum() const;
    unsigned long enumItemCount() const;
    EnumItem enumItem(unsigned long i) const;
    EnumItem findEnumItem(long value) const;
    EnumItem findEnumItem(double value) const;
    EnumItem findEnumItem(hv::String value) const;
    EnumItem addEnumItem(long value, hv::String label, hv::String help, hv::String lang);
    EnumItem addEnumItem(double value, hv::String label, hv::String help, hv::String lang);
    EnumItem addEnumItem(hv::String value, hv::String label, hv::String help, hv::String lang);
    EnumItemVector enumItems() const;
};

// ---- Output ------------------------------------------------------------------------------

class Output : public hv::RefersTo<interfaces::IOutput> {
public:
    Output() = default;
    HV_HANDLE_COMMON(Output, interfaces::IOutput)

    static long instanceCount();

    hv::String name() const;
    AttrType type() const;
    hv::String typeString() const;
    hv::String desc() const;
    hv::String path() const;
    Node node() const;
    unsigned long index() const;
    unsigned long hash(hv::StringVector skip) const;
    hv::DataType bufferType() const;
    HV_ATTR_TYPE_TESTS

    bool canConnect(Input input) const;
    bool connect(Input input);
    bool operator+=(Input input) { return connect(input); }
    void disconnect(Input input);
    void operator-=(Input input) { disconnect(input); }
    bool connected() const;
    bool connectedTo(Input input) const;
    unsigned long inputCount() const;
    Input input(unsigned long i) const;
    Input operator[](unsigned long i) const { return input(i); }
    InputVector inputs() const;

    bool asBool(EvalCtx* ctx) const;
    long asInt(EvalCtx* ctx) const;
    unsigned long asUInt(EvalCtx* ctx) const;
    double asReal(EvalCtx* ctx) const;
    hv::math::Vec2d asVec2(EvalCtx* ctx) const;
    hv::math::Vec3d asVec3(EvalCtx* ctx) const;
    hv::math::Vec4d asVec4(EvalCtx* ctx) const;
    hv::math::Pos2d asPos2(EvalCtx* ctx) const;
    hv::math::Pos3d asPos3(EvalCtx* ctx) const;
    hv::math::Quatd asQuat(EvalCtx* ctx) const;
    hv::math::Rgbad asRgba(EvalCtx* ctx) const;
    hv::math::Mat3d asMat3(EvalCtx* ctx) const;
    hv::math::Mat4d asMat4(EvalCtx* ctx) const;
    hv::String asString(EvalCtx* ctx) const;
    Node asNode(EvalCtx* ctx) const;
    hv::BufRef asBuffer(EvalCtx* ctx) const;

    HV_ATTR_TEXTS

    // The value at the texture coordinate, as a colour.
    hv::math::Rgbad sample(hv::math::Vec2d uv) const;
};

// ---- Node --------------------------------------------------------------------------------

class Node : public hv::RefersTo<interfaces::INode> {
public:
    Node() = default;
    HV_HANDLE_COMMON(Node, interfaces::INode)

    static long instanceCount();

    hv::String id() const;
    hv::String name() const;
    hv::String displayName() const;
    bool setDisplayName(hv::String text);
    hv::String label(hv::String lang) const;
    hv::String help(hv::String lang) const;
    hv::String type() const;
    hv::String typeDesc() const;
    hv::StringVector bases() const;
    bool isTypeOf(hv::String type) const;
    bool isTypeOf(hv::StringVector types) const;
    bool isTypeOf(const char* type) const { return isTypeOf(hv::String(type)); }
    bool isAbstract() const;
    bool isInternal() const;
    Node convertTo(hv::String type);
    Layout layout() const;
    Input meta() const;
    Scene scene(bool outer) const;
    unsigned long hash(hv::StringVector skip) const;
    bool dirty(bool deep) const;
    void setDirty(bool dirty);

    bool subscribe(NodeObserver* observer);
    bool unsubscribe(NodeObserver* observer);
    bool unsubscribeAll();

    unsigned long inputCount() const;
    Input input(hv::String name) const;
    Input input(unsigned long i) const;
    Input operator[](hv::String name) const { return input(name); }
    Input operator[](unsigned long i) const { return input(i); }
    bool hasInput(hv::String name, AttrType type) const;
    bool hasInput(unsigned long i, AttrType type) const;
    Input findInput(hv::String path) const;
    Input parseInputPath(hv::String path);
    Input createInput(hv::String name, AttrType type);
    Input createArray(hv::String name, AttrType elementType);
    bool removeInput(hv::String name);
    bool removeInput(unsigned long i);
    bool removeLastInput();
    bool clearInputs();
    InputVector inputs() const;

    unsigned long outputCount() const;
    Output output(hv::String name) const;
    Output output(unsigned long i) const;
    bool hasOutput(hv::String name, AttrType type) const;
    bool hasOutput(unsigned long i, AttrType type) const;
    Output findOutput(hv::String path) const;
    Output createOutput(hv::String name, AttrType type);
    bool removeOutput(hv::String name);
    bool removeOutput(unsigned long i);
    bool removeLastOutput();
    bool clearOutputs();
    OutputVector outputs() const;

    bool isPath() const;
    hv::String asPath() const;
    bool setPath(hv::String path);
    bool setPath(hv::String dir, hv::String file, hv::String ext);
    NodeVector children(long depth) const;
    long indexIn(Node parent) const;
    bool parentTo(Node parent);
    bool unparentFrom(Node parent);
    PathVector paths(hv::String type, bool visibleOnly) const;
    PathVector paths(hv::StringVector types, bool visibleOnly) const;
    PathVector pathsTo(Node target, bool visibleOnly) const;
    PathVector pathsTo(hv::String target, bool visibleOnly) const;
    Path firstPathTo(Node target, bool visibleOnly) const;
    Path firstPathTo(hv::String target, bool visibleOnly) const;
    NodeVector dependencies(bool ordered, bool followOutputs) const;

    LibInfo libInfo() const;
    hv::String libPath() const;
    hv::String libID() const;
    bool hasNodeInit() const;
    bool hasNodePrep() const;
    bool hasNodeEval() const;
    bool hasNodeModify() const;
    bool hasNodeChanged() const;
    bool hasNodeFree() const;
    bool nodePrep();
    bool nodeModify(interfaces::ModifyFlags* flags, Node node);
    bool nodeChanged(Input input);
    void* data() const;

    hv::String htmlHelp(bool flag, hv::String lang) const;
    hv::String svgIcon(bool ownOnly) const;
    Svg renderSvg(int width, int height, unsigned int bg, bool bgr) const;
    hv::String serialize(bool dependencies, bool inputFlag) const;
    Node clone(bool withDependencies);
    hv::String checkMesh() const;
    unsigned long pointCloudCount() const;
    hv::BufRef pointCloud(double density, long maxCount);
};

// ---- Path --------------------------------------------------------------------------------

class Path : public hv::RefersTo<interfaces::IPath> {
public:
    Path() = default;
    HV_HANDLE_COMMON(Path, interfaces::IPath)

    hv::String path() const;
    unsigned long hash() const;
    bool dirty() const;
    NodeVector nodes() const;
    unsigned long count() const;
    bool contains(Node node) const;
    Node root() const;
    Node leaf() const;
    Node parent(unsigned long i) const;
    hv::math::Mat4d transform(double time, unsigned long step) const;
    bool visible() const;
    Node material() const;
    Node subdivision() const;
};

// ---- Library information -----------------------------------------------------------------

class LibInfo : public hv::RefersTo<interfaces::ILibInfo> {
public:
    LibInfo() = default;
    HV_HANDLE_COMMON(LibInfo, interfaces::ILibInfo)

    bool load(hv::String path);
    bool ok() const;
    hv::String status() const;
    hv::String summary(Scene scene) const;
    hv::String name() const;
    hv::String author() const;
    hv::String description() const;
    hv::String url() const;
    hv::String prefix() const;
    hv::String version() const;
    hv::String sdkVersion() const;
    hv::String id() const;
    hv::String file() const;
    hv::String libPath() const;
    hv::String libHash() const;
    hv::String qndText() const;
    hv::String svgIcon() const;
    Svg renderSvg(int width, int height, unsigned int bg, bool bgr) const;
};

// ---- PBR texture set ---------------------------------------------------------------------

class PbrTextureSet : public hv::RefersTo<interfaces::IPbrTextureSet> {
public:
    // A new, empty texture set: never null.
    PbrTextureSet();
    HV_HANDLE_COMMON(PbrTextureSet, interfaces::IPbrTextureSet)

    unsigned long resolve(hv::String path, Node node);
    hv::String summary() const;
    void addMatch(hv::String channel, hv::String pattern);
    void setMatches(hv::String channel, hv::StringVector patterns);
    hv::StringVector getMatches(hv::String channel) const;
    hv::String inputPath() const;
    hv::StringVector resolvedPaths() const;
    unsigned long numResolvedPaths() const;
    bool applyTo(Node material, bool flag) const;
    hv::String opacity() const;
    hv::String color() const;
    hv::String metallic() const;
    hv::String roughness() const;
    hv::String specular() const;
    hv::String glossiness() const;
    hv::String aniso() const;
    hv::String anisoRotation() const;
    hv::String bump() const;
    hv::String normal() const;
    hv::String displacement() const;
    hv::String emission() const;
    hv::String scattering() const;
    hv::String ao() const;
    bool hasOpacity() const { return !opacity().isEmpty(); }
    bool hasColor() const { return !color().isEmpty(); }
    bool hasMetallic() const { return !metallic().isEmpty(); }
    bool hasRoughness() const { return !roughness().isEmpty(); }
    bool hasSpecular() const { return !specular().isEmpty(); }
    bool hasGlossiness() const { return !glossiness().isEmpty(); }
    bool hasAniso() const { return !aniso().isEmpty(); }
    bool hasAnisoRotation() const { return !anisoRotation().isEmpty(); }
    bool hasBump() const { return !bump().isEmpty(); }
    bool hasNormal() const { return !normal().isEmpty(); }
    bool hasDisplacement() const { return !displacement().isEmpty(); }
    bool hasEmission() const { return !emission().isEmpty(); }
    bool hasScattering() const { return !scattering().isEmpty(); }
    bool hasAO() const { return !ao().isEmpty(); }
};

// ---- Scene -------------------------------------------------------------------------------

class Scene : public hv::RefersTo<interfaces::IScene> {
public:
    // A new, empty scene: never null.
    Scene();
    HV_HANDLE_COMMON(Scene, interfaces::IScene)

    static long instanceCount();

    unsigned long id() const;
    unsigned long hash(hv::StringVector skip) const;
    unsigned long fileVersion() const;
    hv::String fileTime() const;
    hv::StringVector fileComments() const;

    hv::StringVector libIDs() const;
    hv::StringVector libPaths() const;
    LibInfo libInfo(hv::String idOrPath) const;
    unsigned long defCount() const;
    hv::StringVector defCategories() const;
    NodeVector defs(hv::String category) const;
    NodeVector defs(LibInfo library) const;
    Node findDef(hv::String type) const;
    Node findDef(unsigned long i) const;
    unsigned long clearDefs();
    bool parseDefs(hv::String text);
    bool loadDefs(hv::String path);
    Node defineNode(hv::String type);
    hv::StringVector nodeTypes() const;

    unsigned long nodeCount() const;
    Node createNode(hv::String type, hv::String name, hv::String displayName);
    Node findNode(hv::String name) const;
    // Changes whenever a node's name is bound or unbound (unbindingsOnly: only when a name is
    // taken from its node); 0 while lookups by name must not be cached. 0 for a null scene.
    unsigned long nodeNamesStamp(bool unbindingsOnly) const;
    NodeVector findNodes(hv::StringVector names, bool ordered, bool withDependencies) const;
    NodeVector nodes(hv::String type, bool ordered) const;
    NodeVector nodes(hv::StringVector types, bool ordered) const;
    NodeVector nodes(LibInfo library) const;
    hv::StringVector nodeNames(hv::String type) const;
    hv::StringVector nodeNames(hv::StringVector types) const;
    Input parseInputPath(hv::String path);
    NodeVector stateDependencies(hv::StringVector types, bool ordered) const;
    NodeVector unreferencedNodes(hv::StringVector types) const;
    bool canRemoveNode(Node node) const;
    bool removeNode(Node node);
    bool removeNode(hv::String name);
    hv::StringVector removeNodes(hv::String type);
    hv::StringVector removeNodes(hv::StringVector names);
    hv::StringVector removeNodes(NodeVector nodes);
    unsigned long clearNodes(bool unreferencedOnly, hv::StringVector keepTypes);
    Node restoreNode(hv::String name);
    Node convertNode(Node node, hv::String type);
    Node cloneNode(Node node, bool withDependencies, bool uniqueNames);
    Node cloneNode(hv::String name, bool withDependencies, bool uniqueNames);
    NodeVector cloneNodes(hv::StringVector names, bool withDependencies, bool uniqueNames);

    Node global(bool create) const;
    Node state(bool create) const;
    Node world(bool create) const;
    Node settings(bool create) const;
    Node camera() const;
    Node environment() const;
    Node sun() const;
    Node groundPlane() const;
    Node beautyPass() const;
    Node defaultMaterial() const;
    Node overrideMaterial() const;
    Node solarContext() const;
    NodeVector extraPasses() const;
    NodeVector beautyPasses() const;
    NodeVector allPasses() const;
    hv::String ocioConfig() const;
    hv::String colorSpace() const;
    hv::String applyOcioConfig() const;
    hv::math::Mat4d axisSystem() const;
    hv::math::Vec3d scale() const;
    PathVector paths(hv::String type, bool visibleOnly) const;
    PathVector paths(hv::StringVector types, bool visibleOnly) const;
    PathVector pathsTo(Node target, bool visibleOnly) const;
    PathVector pathsTo(hv::String target, bool visibleOnly) const;
    Path firstPathTo(Node target, bool visibleOnly) const;
    Path firstPathTo(hv::String target, bool visibleOnly) const;
    Path cameraPath() const;
    Path sunPath() const;
    // The camera's pixel resolution: preview selects the interactive preview scale,
    // fullSize keeps resolutions above 1920 x 1080 pixels unscaled.
    static hv::math::Vec2u resolution(Node camera, bool preview, bool fullSize);
    static Region region(Node camera, bool preview, bool fullSize, bool clip);
    long numThreads(bool ipr) const;
    // A thread setting as a count: 0 all processors, below 0 that many fewer, at least 1.
    static long computeNumThreads(long setting);

    hv::StringVector supportedFileTypes() const;
    bool canRead(hv::String path) const;
    Node read(hv::String path, bool fragment, SceneProgress* progress);
    Node import(hv::String path, SceneProgress* progress, bool uniqueNames);
    bool parse(hv::String text);
    hv::String serialize(bool writeDefaults, SceneProgress* progress) const;
    // Writes the scene in the kind the extension names (.qsa text, .qsz zipped, else binary); true
    // when the file was written. After a text or binary write the scene stands at the written file,
    // as a "Save As" leaves it: its location is that file, its render images are carried over to
    // the names beside it, and where the file lies in another folder the scene names the files it
    // reads as the file does (relative to the new file when the file's folder lies in the old
    // folder's tree, otherwise by full path), so it renders the same files and its next write is
    // the same text. A zipped scene is a copy; a write that fails changes nothing.
    bool write(hv::String path, SceneProgress* progress);
    // Writes the file as write does, but as a copy: the scene keeps its location, its names and its
    // render images.
    bool writeCopy(hv::String path, SceneProgress* progress);
    Scene clone() const;

    hv::String location(bool expand) const;
    hv::String setLocation(hv::String location);
    hv::String applyMacros(hv::String text) const;
    hv::String outputName(bool expand) const;
    hv::String outputDir(bool resolve) const;
    hv::String outputPath(Node pass) const;
    hv::String qsiPath(Node pass) const;
    hv::String qsiTempPath(Node pass) const;
    bool canResumeQsi(Node pass) const;
    hv::String resolveInputPath(Node node, bool update);
    bool resolveInputPaths(bool update);
    hv::StringVector allResources(bool includeMissing);
    hv::StringVector referencedResources(bool includeMissing);
    hv::StringVector missingResources(bool referencedOnly);
    bool gatherResources(bool referencedOnly);

    hv::String htmlHelp(hv::String text) const;
    // The path of the help file written; on failure the reason goes to error.
    hv::String writeHtmlHelp(hv::String& error, hv::String text);
    bool showHtmlHelp(hv::String& error, hv::String text);
    static hv::String findSvg(hv::String name);
    static Svg renderSvg(hv::String name, int width, int height, unsigned int bg, bool bgr);
    static hv::StringVector svgIconNames();

    bool subscribe(SceneObserver* observer);
    bool unsubscribe(SceneObserver* observer);
    bool unsubscribeAll();

    void enableEvents();
    void disableEvents();
    bool eventsEnabled() const;
    void pushEventGroup();
    void popEventGroup();
    bool inEventGroup() const;
    bool isDirty() const;

    // Marks a private scene made to hold the content of referenced files: only there may a
    // reference node's Prep replace the scene's nodes. A property of the scene, not a node, so
    // clearNodes keeps it; off for every new scene and for clones.
    void setReferenceScene(bool isReference);
    bool isReferenceScene() const;

    void enableUndo();
    void disableUndo();
    bool undoEnabled() const;
    long undoLimit() const;
    void setUndoLimit(long limit);
    void clearUndo();
    bool canUndo() const;
    bool canRedo() const;
    bool undo(unsigned long count);
    bool redo(unsigned long count);
    hv::StringVector undoList() const;
    hv::StringVector redoList() const;
    void pushUndoGroup();
    void popUndoGroup(hv::String redoDescription, hv::String undoDescription);
    bool inUndoGroup() const;

    // One undo group for the life of the scope.
    class UndoScope {
    public:
        UndoScope(Scene scene, hv::String redoDescription, hv::String undoDescription);
        ~UndoScope();
        UndoScope(const UndoScope&) = delete;
        UndoScope& operator=(const UndoScope&) = delete;

    private:
        hv::didod_sdk::interfaces::IScene* m_scene;
        hv::String m_redo;
        hv::String m_undo;
    };
    // One event group for the life of the scope.
    class EventScope {
    public:
        explicit EventScope(Scene scene);
        ~EventScope();
        EventScope(const EventScope&) = delete;
        EventScope& operator=(const EventScope&) = delete;

    private:
        hv::didod_sdk::interfaces::IScene* m_scene;
    };
    // Events off for the life of the scope.
    class DisableEvents {
    public:
        explicit DisableEvents(Scene scene);
        ~DisableEvents();
        DisableEvents(const DisableEvents&) = delete;
        DisableEvents& operator=(const DisableEvents&) = delete;

    private:
        hv::didod_sdk::interfaces::IScene* m_scene;
    };
};

#undef HV_HANDLE_COMMON
#undef HV_ATTR_TYPE_TESTS
#undef HV_ATTR_TEXTS

// The typed defaults of an input's attribute information.
#define HV_DECLARE_DEFAULT_VAL(Name, T)                                                                      \
    template <>                                                                                              \
    T Input::defaultVal<T>(T fallback) const;
HV_ATTR_PLAIN_TYPES(HV_DECLARE_DEFAULT_VAL)
HV_DECLARE_DEFAULT_VAL(String, hv::String)
HV_DECLARE_DEFAULT_VAL(Node, Node)
#undef HV_DECLARE_DEFAULT_VAL

// ---- Handle vectors ----------------------------------------------------------------------

#define HV_HANDLE_VECTOR(Class, Element)                                                                     \
    namespace Class##Impl { using Vector = HandleVectorImpl<Element>; }                                      \
    class Class : public HandleVector<Class, Element> {                                                      \
    public:                                                                                                  \
        using HandleVector::HandleVector;                                                                    \
        Class() = default;                                                                                   \
        ~Class() override = default;                                                                         \
    };

HV_HANDLE_VECTOR(InputVector, Input)
HV_HANDLE_VECTOR(OutputVector, Output)
HV_HANDLE_VECTOR(NodeVector, Node)
HV_HANDLE_VECTOR(LayoutVector, Layout)
HV_HANDLE_VECTOR(EnumItemVector, EnumItem)
HV_HANDLE_VECTOR(PathVector, Path)

} // namespace hv::didod_sdk

// Every slot of an SVG vector's array holds an empty image of its own.
template <>
hv::didod_sdk::Svg* hv::ds::Vector<hv::didod_sdk::Svg>::allocate(unsigned long n);

namespace hv::didod_sdk {
HV_HANDLE_VECTOR(SvgVector, Svg)
} // namespace hv::didod_sdk

#undef HV_HANDLE_VECTOR
