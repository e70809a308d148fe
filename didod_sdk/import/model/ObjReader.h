#pragma once
// Our own reader of OBJ models and their MTL material libraries, in time linear in the file and
// memory proportional to it. It fills the library's scene record the way the library's own OBJ
// reader lays it out (one node per object or group below a root named after the file, one mesh
// per material change with every face corner a vertex of its own, the materials in the order
// they are met, "DefaultMaterial" first), so the conversion and the library's post-processing
// run on it unchanged. Malformed input is refused with "line N: ..." and a reason.
#include <functional>
#include <string>
#include <string_view>

struct aiScene;

namespace Assimp {
class BaseImporter;
class Importer;
} // namespace Assimp

namespace hv::didod_sdk {

// The material property (semantic: the texture type, index 0) that holds the folder of the material
// library that named a texture, when that folder is not the model's: a texture's name is relative
// to its library, and is looked for there first.
constexpr const char* kObjTextureFolderKey = "$tex.library.folder";

// The reason of a read that a stop asked for during it ended (hv::os::stopAsked, looked at every few
// thousand lines and faces).
constexpr const char* kObjReadStopped = "the read was stopped";

// Reads the material library at a path into text; false when it cannot be opened.
using ObjOpenFile = std::function<bool(const std::string& path, std::string& text)>;

// Fills an empty record from OBJ text read from filePath (whose folder holds the material
// libraries). False, with the reason in error, for malformed input; the record then holds
// nothing that needs more than its own destructor.
bool parseObj(std::string_view text, const std::string& filePath, const ObjOpenFile& openFile,
    aiScene& record, std::string& error);

// A loader of OBJ files for the library's importer, taking the place of its own; the importer
// owns it once registered.
Assimp::BaseImporter* newObjLoader();
// Why the importer's last read of an OBJ file through our loader failed; empty when it did not.
std::string objReadError(const Assimp::Importer& importer);

} // namespace hv::didod_sdk
