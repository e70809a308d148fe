// An SDK program that saves a rendered scene under another name, as an application's Save As does:
// it renders the scene with its own saves, writes the scene to the target (its render image going
// with it) and, with "again", renders it once more from there.
//   sdk_save_as <scene> <target> again|once [<file> <replacement>]
// With a file and a replacement, the replacement's bytes are put in the file between the render and
// the write. Prints what the log says, "carried <render image>" when the scene's render image at its
// new name exists after the write (else "not carried <render image>"), and "rendered again"; exits 1
// when a render or the write fails.
#include "didod/core/control/Engine.h"
#include "didod/core/control/EngineObserver.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

struct ErrorPrinter : hv::didod_sdk::EngineObserver {
    void onError(hv::String pass, hv::String text) override
    {
        std::fprintf(stderr, "%s%s%s\n", pass.c_str(), pass.isEmpty() ? "" : ": ", text.c_str());
    }
};

bool render(hv::didod_sdk::Engine& engine)
{
    if (!engine.start()) return false;
    while (!engine.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !engine.failed();
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc != 4 && argc != 6)
        || (std::strcmp(argv[3], "again") != 0 && std::strcmp(argv[3], "once") != 0)) {
        std::fprintf(stderr, "usage: sdk_save_as <scene> <target> again|once [<file> <replacement>]\n");
        return 2;
    }
    ErrorPrinter errors; // made before the engine, so that it outlives the engine
    hv::didod_sdk::Engine engine;
    engine.subscribe(&errors);
    if (!engine.scene().loadDefs("") || !engine.loadScene(argv[1], nullptr) || !render(engine)) {
        std::fprintf(stderr, "the first render failed\n");
        return 1;
    }
    std::error_code error;
    if (argc == 6)
        std::filesystem::copy_file(
            argv[5], argv[4], std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        std::fprintf(stderr, "cannot put %s in place of %s: %s\n", argv[5], argv[4], error.message().c_str());
        return 1;
    }
    hv::didod_sdk::Scene scene = engine.scene();
    if (!scene.write(argv[2], nullptr)) {
        std::fprintf(stderr, "the write failed\n");
        return 1;
    }
    const hv::String qsi = scene.qsiPath(scene.beautyPass());
    std::printf("%s %s\n", std::filesystem::is_regular_file(qsi.c_str(), error) ? "carried" : "not carried",
        qsi.c_str());
    std::fflush(stdout);
    if (std::strcmp(argv[3], "again") != 0) return 0;
    if (!render(engine)) {
        std::fprintf(stderr, "the render after the write failed\n");
        return 1;
    }
    std::printf("rendered again\n");
    return 0;
}
