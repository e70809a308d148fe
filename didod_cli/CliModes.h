#pragma once
// The modes that answer questions instead of rendering, and the developer turntable; the
// dispatch of cliMain and the render driver call them.
#include "hv_core/text/String.h"

namespace hv {
class Args;
}
namespace hv::didod_sdk {
class Engine;
class Input;
class Scene;
} // namespace hv::didod_sdk

namespace hv::didod_cli {

class Observer;
struct SaveGuard;

// The SHA-256 digest of the input file on standard output; 1 when the file does not exist.
int fileHash(const hv::Args& args);
// Every integer and real input of every public node kind, one line each; returns 0.
int printScalarInputs(const hv::Args& args);
// One input's line when it is Int, UInt or Real, then its sub-inputs, depth first.
void printScalarInputs(hv::didod_sdk::Input input);
// The names of the input scene's nodes of the given types, read into scene; 0 or 1.
int listNodes(const hv::Args& args, hv::didod_sdk::Scene scene);
// The values of the requested attributes of the input scene, read into scene; 0 or 1.
int queryAttr(const hv::Args& args, hv::didod_sdk::Scene scene);
// The node help page of a definition file or of the built-in definitions; 0 to 4.
int generateHtmlHelp(const hv::Args& args);
// Merges render-image files into the output file; 0 to 5.
int mergeQsiFiles(const hv::Args& args);
// The turntable of developer mode over the engine's loaded scene, every frame's names checked
// before the first frame renders (TurntableFrames); 0, 1 or 2.
int renderDevTurntable(
    const hv::Args& args, const SaveGuard& guard, hv::didod_sdk::Engine engine, Observer* observer);

} // namespace hv::didod_cli
