// Writes the peer box scene: box.qsa for Didod, box.obj + box.mtl, and box_cycles.py, the Blender
// script that imports the OBJ with the same camera, light and albedos and renders it with Cycles.
//   peer_scene OUTDIR [WIDTHxHEIGHT [square|disk|mesh]]   (the emitter's shape; square by default)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/peer/PeerBox.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: peer_scene OUTDIR [WIDTHxHEIGHT [square|disk|mesh]]\n");
        return 2;
    }
    int width = 320, height = 240;
    if (argc >= 3) {
        char* end = nullptr;
        long const w = std::strtol(argv[2], &end, 10);
        long const h = (end && *end == 'x') ? std::strtol(end + 1, &end, 10) : 0;
        if (!end || *end != '\0' || w < 1 || h < 1 || w > 16384 || h > 16384) {
            std::fprintf(
                stderr, "peer_scene: bad resolution '%s' (expected WIDTHxHEIGHT, 1 to 16384)\n", argv[2]);
            return 2;
        }
        width = int(w);
        height = int(h);
    }
    peer::Emitter::Shape light = peer::Emitter::Shape::Square;
    if (argc == 4 && !peer::parseEmitterShape(argv[3], light)) {
        std::fprintf(stderr, "peer_scene: unknown emitter shape '%s' (square, disk or mesh)\n", argv[3]);
        return 2;
    }
    std::error_code ec;
    std::filesystem::path const dir = std::filesystem::absolute(argv[1], ec);
    if (ec || (!std::filesystem::create_directories(dir, ec) && ec)) {
        std::fprintf(stderr, "peer_scene: cannot make the folder %s\n", argv[1]);
        return 1;
    }
    peer::BoxScene const scene = peer::boxScene(width, height, light);
    std::string error;
    std::string const obj = (dir / "box.obj").string();
    if (!peer::writeDidodScene(scene, (dir / "box.qsa").string(), error)
        || !peer::writeObj(scene, obj, (dir / "box.mtl").string(), error)
        || !peer::writeBlenderScript(scene, obj, (dir / "box_cycles.py").string(), error)) {
        std::fprintf(stderr, "peer_scene: %s\n", error.c_str());
        return 1;
    }
    std::printf("peer scene %dx%d written to %s\n", width, height, dir.string().c_str());
    return 0;
}
