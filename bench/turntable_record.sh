#!/bin/sh
# What the render image's record of the files read costs a dudiv turntable: 36 frames of a scene
# whose textures hold 2 GB (eight 2 x 2 pictures, each followed by 256 MiB that the picture reader
# skips, so that the record's reading is all the size adds), against the same turntable with the
# pictures alone. Prints each run's frame times; the files go again at the end.
#   bench/turntable_record.sh [DIDOD] [MIB_PER_TEXTURE]
set -eu
didod=${1:-build/didod_cli/didod}
mib=${2:-256}
work=$(mktemp -d /tmp/didod-turntable-XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM

# A 2 x 2 uncompressed true-colour TGA, first row at the top.
tga() { printf '\0\0\2\0\0\0\0\0\0\0\0\0\2\0\2\0\30\40'; printf '\0\0\377\0\0\377\377\0\0\377\0\0'; }

scene() { # $1 folder of the textures, $2 output folder
    printf 'global g:\n  .states[*] = st;\nstate st:\n  .world = w;\n  .settings = s;\n'
    printf 'xform w:\n  .children[*] = planeXf;\n  .children[*] = camXf;\n'
    printf 'xform camXf:\n  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 5 1);\n  .children[*] = cam;\n'
    printf 'camera cam:\n  .resolution = vec2(64 64);\n  .lens = lens1;\n  .sensor = sens;\nthinLens lens1;\nsensor sens;\n'
    printf 'xform planeXf:\n  .material = ground;\n  .children[*] = pl;\nplane pl:\n  .sizeX = 100;\n  .sizeY = 100;\n'
    printf 'lambert ground:\n  .reflectance |= tex0.outColor;\n'
    for i in 0 1 2 3 4 5 6 7; do
        printf 'fileTexture tex%s:\n  .dir = "%s";\n  .file = "tex%s";\n  .ext = ".tga";\n' "$i" "$1" "$i"
    done
    printf 'colorDome sky:\n  .color = rgba(1 1 1 1);\n'
    printf 'beautyPass beauty:\n  .timeLimit = 0;\n  .targetLevel = 6u;\n  .solver = "dudiv";\n  .saveQsi = 1;\n'
    printf 'settings s:\n  .environment = sky;\n  .camera = cam;\n  .beautyPass = beauty;\n  .outputDir = "%s";\n' "$2"
}

# Frame times of one turntable: the seconds from each frame's start to the next's (the last to the end).
frames() { # $1 scene, $2 label
    "$didod" "-i:$1" -rtt -tta:360 -tts:10 2>&1 | while IFS= read -r line; do
        case "$line" in *"Rendering turntable frame"*) date +%s.%N ;; esac
    done > "$work/starts"
    date +%s.%N >> "$work/starts"
    awk -v label="$2" 'NR > 1 { d = $1 - last; if (NR == 2) first = d; else { rest += d; n++ } }
        { last = $1 }
        END { printf "%s: first frame %.3f s, frames after it %.4f s each (%d frames)\n", label, first, rest / n, n }' \
        "$work/starts"
}

for kind in small large; do
    mkdir -p "$work/$kind/tex" "$work/$kind/out"
    for i in 0 1 2 3 4 5 6 7; do
        tga > "$work/$kind/tex/tex$i.tga"
        [ "$kind" = large ] && head -c "${mib}M" /dev/urandom >> "$work/$kind/tex/tex$i.tga"
    done
    scene "$work/$kind/tex" "$work/$kind/out" > "$work/$kind/scene.qsa"
done
# The large textures settle (older than a drive's coarsest time step) before the runs.
sleep 4
echo "textures: $(du -sh "$work/large/tex" | cut -f1) against $(du -sh "$work/small/tex" | cut -f1)"
for run in 1 2; do
    for kind in small large; do
        rm -f "$work/$kind/out/"*
        frames "$work/$kind/scene.qsa" "run $run, $kind textures"
    done
done
