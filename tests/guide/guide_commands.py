#!/usr/bin/env python3
"""Runs the commands of the user guide on the built program and checks the effect the guide names.

The commands are taken from docs/guide.md itself: every line of a ```sh block, every inline command
(`./build/didod_cli/didod ...`), and every inline option (`-res:`, `-o:`, `-od:`, `-on:`, `-pf:`),
which runs on the guide's first scene. The scene texts are the page's ```qsa blocks, each saved
under the name the guide gives it ("Save it as `first.qsa`"). They run in a scratch folder laid out
like the top of the source tree: build/didod_cli/didod is the built program, samples/ a copy of the
samples, first.qsa the guide's scene. Each command has a check in CHECKS below; a command without a
check, or a check whose command the guide no longer shows, fails the test, so page and test move
together.

To keep the run short, the inline options and fragments (not the full command lines) render the first
scene at 160 x 90 pixels; their effects do not depend on the size. The window applications start
under the X server of the test (xvfb-run, see CMakeLists.txt) and end by one Ctrl-C, as the guide says.

    guide_commands.py <guide.md> <program> <source dir> <build dir> <scratch dir>
"""

import math
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib

GUIDE, PROGRAM, SOURCE, BUILD, WORK = sys.argv[1:6]
EXE = "./build/didod_cli/didod"
SMALL = "-res:160x90"
FAILURES = []


def fail(what, detail=""):
    FAILURES.append(what)
    print("FAIL: " + what + ("\n" + detail[-4000:] if detail else ""), flush=True)


def expect(condition, what, detail=""):
    if not condition:
        fail(what, detail)
    return bool(condition)


# ---- The page ------------------------------------------------------------------------------------


class Page:
    def __init__(self, text):
        self.text = text
        self.blocks = []  # (language, body, text before the block)
        for m in re.finditer(r"^```(\w+)\n(.*?)^```$", text, re.S | re.M):
            self.blocks.append((m.group(1), m.group(2), text[: m.start()]))
        prose = re.sub(r"^```\w*\n.*?^```$", "", text, flags=re.S | re.M)
        self.spans = re.findall(r"`([^`\n]+)`", prose)

    def files(self):
        """The ```qsa and ```usda blocks, each under the file name the text before it gives."""
        named = {}
        for language, body, before in self.blocks:
            if language not in ("qsa", "usda"):
                continue
            names = re.findall(r"[Ss]aved?\s+(?:it\s+)?as\s+`([^`]+)`", before)
            if expect(names, "a qsa or usda block of the guide has no file name before it", body):
                named[names[-1]] = body
        return named

    def block(self, language):
        bodies = [body for lang, body, _ in self.blocks if lang == language]
        return bodies[0] if bodies else None

    def commands(self):
        """(kind, text) in page order: "line" for sh lines and inline commands, "option" for inline
        options."""
        found = []
        at = 0
        for m in list(re.finditer(r"^```(\w+)\n(.*?)^```$", self.text, re.S | re.M)) + [None]:
            prose = self.text[at : m.start() if m else len(self.text)]
            for span in re.findall(r"`([^`\n]+)`", prose):
                # A bare "didod ..." is a command too, which no check takes: the program is named one way.
                if re.match(r"(DIDOD_DEV=1 )?(\./build/didod_cli/)?didod -|make ", span):
                    found.append(("line", span))
                elif re.match(r"-(res|o|od|on|pf):\S", span):
                    found.append(("option", span))
            if m and m.group(1) == "sh":
                for line in m.group(2).replace("\\\n", " ").splitlines():
                    if line.strip() and not line.strip().startswith("#"):
                        found.append(("line", " ".join(line.split())))
            at = m.end() if m else at
        unique = []
        for c in found:
            if c not in unique:
                unique.append(c)
        return unique


# ---- Running -------------------------------------------------------------------------------------


def environment(extra=None):
    env = dict(os.environ)
    env.pop("DIDOD_DEV", None)
    env["DIDOD_USER_DIR"] = os.path.join(WORK, "user")
    env["VK_DRIVER_FILES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
    env.update(extra or {})
    return env


class Run:
    def __init__(self, command, cwd=None, env=None, timeout=600):
        self.command = command
        proc = subprocess.run(["/bin/sh", "-c", command], cwd=cwd or WORK, env=env or environment(),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        self.status = proc.returncode
        self.out = re.sub(r"\x1b\[[0-9;]*m", "", proc.stdout.decode("utf-8", "replace"))

    def ok(self, what=None):
        return expect(self.status == 0, (what or self.command) + ": exit code %d" % self.status, self.out)

    def clean(self):
        """No warning or error line: the inputs the command sets exist on their nodes."""
        bad = [line for line in self.out.splitlines() if "[WARN]" in line or "[ERROR]" in line]
        return expect(not bad, self.command + ": warns or errs", "\n".join(bad))

    def saved(self, kind):
        """The (path, description) of the saved pictures or render images of a kind (PNG, QSI...)."""
        return re.findall(r"Saved %s: (\S+) \[([^\]]*)\]" % kind, self.out)


def render(options, cwd=None):
    return Run(EXE + " " + options, cwd=cwd)


def path(*parts):
    return os.path.join(WORK, *parts)


# ---- Pictures ------------------------------------------------------------------------------------


class Png:
    """A non-interlaced 8- or 16-bit RGB or RGBA PNG file, its pixels scaled to 0..255."""

    def __init__(self, file):
        with open(file, "rb") as f:
            data = f.read()
        assert data[:8] == b"\x89PNG\r\n\x1a\n", file + " is not a PNG file"
        at, idat = 8, b""
        while at < len(data):
            length, kind = struct.unpack(">I4s", data[at : at + 8])
            chunk = data[at + 8 : at + 8 + length]
            if kind == b"IHDR":
                self.width, self.height, self.depth, colour = struct.unpack(">IIBB", chunk[:10])
                assert chunk[12] == 0, file + " is interlaced"
                self.channels = {2: 3, 6: 4}[colour]
            elif kind == b"IDAT":
                idat += chunk
            at += 12 + length
        raw = zlib.decompress(idat)
        step = self.channels * self.depth // 8
        stride = self.width * step
        rows, prior = [], bytearray(stride)
        for y in range(self.height):
            filt, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
            for i in range(stride):
                a = line[i - step] if i >= step else 0
                b, c = prior[i], prior[i - step] if i >= step else 0
                if filt == 1:
                    line[i] = (line[i] + a) & 255
                elif filt == 2:
                    line[i] = (line[i] + b) & 255
                elif filt == 3:
                    line[i] = (line[i] + (a + b) // 2) & 255
                elif filt == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            rows.append(line)
            prior = line
        self.pixels = []  # (r, g, b) per pixel, row by row, 0..255
        self.alpha = []  # the alpha of each pixel when there is an alpha channel, 0..255
        for line in rows:
            for x in range(self.width):
                if self.depth == 8:
                    px = line[x * step : x * step + self.channels]
                    self.pixels.append((px[0], px[1], px[2]))
                    if self.channels == 4:
                        self.alpha.append(px[3])
                else:
                    v = struct.unpack(">%dH" % self.channels, bytes(line[x * step : x * step + step]))
                    self.pixels.append(tuple(c / 257.0 for c in v[:3]))
                    if self.channels == 4:
                        self.alpha.append(v[3] / 257.0)

    def mean(self):
        return sum(sum(p) for p in self.pixels) / (3.0 * len(self.pixels))

    def red(self):
        """The share of pixels of the red sphere."""
        return sum(1 for r, g, b in self.pixels if r > g + 40 and r > b + 40) / len(self.pixels)


def picture(file, width=None, height=None, depth=None):
    """The PNG at file when it is one of the given size and depth, else None (with the failure)."""
    if not expect(os.path.isfile(file), "no picture " + file):
        return None
    png = Png(file)
    ok = expect(width is None or (png.width, png.height) == (width, height),
                "%s is %d x %d, not %s x %s" % (file, png.width, png.height, width, height))
    ok = expect(depth is None or png.depth == depth, "%s has %d bits, not %s" % (file, png.depth, depth)) and ok
    return png if ok else None


BASE = {}


def base_picture():
    """The first scene as the guide renders it, at the size of the option runs."""
    if "png" not in BASE:
        run = render("-i:first.qsa -o:base/first.png " + SMALL)
        run.ok()
        BASE["png"] = picture(path("base", "first.png"), 160, 90)
    return BASE["png"]


def level_samples(level):
    """Samples per pixel of a level of the dudiv solver."""
    return math.ceil((math.exp(0.11090129024636576 * level) - 1.0517644668592305) * 15.262480865371288)


# ---- Checks --------------------------------------------------------------------------------------


def check_make_demo(command):
    """Too long to run here: its recipe runs what the guide says, to the picture the guide names."""
    makefile = open(os.path.join(SOURCE, "Makefile")).read()
    recipe = re.search(r"^demo:.*\n((?:\t.*\n)+)", makefile, re.M)
    if not expect(recipe, "the Makefile has no demo recipe"):
        return
    build = re.search(r"^BUILD\s*\?=\s*(\S+)", makefile, re.M).group(1)
    lines = [line.strip().replace("$(BUILD)", build) for line in recipe.group(1).splitlines()]
    expect(EXE + " -i:samples/demo.qsa -o:build/demo/demo.png" in lines,
           "make demo does not render samples/demo.qsa to build/demo/demo.png", "\n".join(lines))
    expect("`build/demo/demo.png`, 800 x 450 pixels" in PAGE.text, "the guide names another demo picture")


def check_demo_by_hand(command):
    run = Run(command)
    if run.ok() and run.clean():
        picture(path("renders", "my-demo.png"), 800, 450)
        expect(" Done." in run.out and "Ziziro | Elapsed:" in run.out, "the console lines the guide shows", run.out)
        expect(re.search(r"Ziziro \| Elapsed: \d+s \| (Progress: [\d.]+%|Bench: \d+)", run.out), "no progress line", run.out)
        expect(re.search(r"\] (Ended at its (noise target \(8\)|time limit \(0\.5 min\))\.)$", run.out, re.M),
               "no line names what ended the render", run.out)
    # The sample's own limit, which the guide states: 30 seconds.
    expect(re.search(r"beautyPass beauty:\n(  \..*\n)*  \.timeLimit = 0\.5;",
                     open(path("samples", "demo.qsa")).read()), "the sample's time limit is not 30 s")


def check_help(command):
    """Every option the guide names is listed, in the spelling the guide gives, under the program's name;
    the fragments' help names every nickname the guide lists."""
    run = Run(command)
    if run.ok():
        for option in ["-i:", "-o:", "-res:", "-od:", "-on:", "-pf:", "-ln", "-qa", "-bm", "-rtt", "-tta",
                       "-tts", "-m ", "-fo", "-ws", "-dr", "-gl", "-imp", "-utd", "-mi", "-tp", "-vo", "-hg",
                       "-sc", "-vk", "-vi", "-psi", "-fh", "--forceMerge"]:
            name = option.strip().rstrip(":")
            expect(re.search(r"\s" + re.escape(name) + r"(\b|:)", run.out), "-h does not list " + name)
        expect(re.search(r"^USAGE\n\n    didod \[-i:path\]", run.out, re.M), "-h names the program otherwise", run.out)
        listed = re.search(r"In fragment text on the command line the nicknames (.*?) stand for", " ".join(PAGE.text.split()))
        if expect(listed, "the guide no longer lists the nicknames"):
            for nickname in re.findall(r"`(nn\w+)`", listed.group(1)):
                expect(re.search(r"\b%s\b" % nickname, run.out), "the -pf help does not name " + nickname)


def check_answer(command):
    """The options that answer a question: each ends with exit code 0 and says what the guide says."""
    prose = " ".join(PAGE.text.split())
    run = Run(command)
    if not run.ok():
        return
    option = command.split()[-1]
    if option == "-mi":
        expect("HW Info:  x64" in run.out and "[+]" in run.out, "-mi names no processor features", run.out)
    elif option == "-tp":
        expect("Debian package" in run.out, "-tp prints no copyright record", run.out[:2000])
    elif option == "-vi":
        expect("vulkan report" in run.out, "-vi prints no Vulkan report", run.out)
        beside = Run(command + " -bogus")
        expect(beside.status == 0 and "vulkan report" in beside.out, "-vi beside an unknown option", beside.out)
    elif option == "-psi":
        quoted = re.search(r'\("(beautyPass\.targetLevel:type=UInt;[^"]*)\.\.\."\)', prose)
        if expect(quoted, "the guide no longer quotes a line of -psi"):
            expect(re.search("^" + re.escape(quoted.group(1)), run.out, re.M), "-psi prints another line", run.out[:2000])


def check_file_hash(command):
    """The digest of the file in capitals, without a line end; a missing file ends with exit code 1."""
    import hashlib
    run = Run(command)
    if run.ok():
        with open(path("first.qsa"), "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest().upper()
        expect(run.out == digest, "-fh prints %r, not the digest %s" % (run.out, digest))
    missing = Run(EXE + " -i:nothere.qsa -fh")
    expect(missing.status == 1, "-fh of a missing file: exit code %d" % missing.status, missing.out)


def check_help_page(command):
    """The page of the built-in definitions, of a library's beside it, and the exit codes of failures."""
    target = path("nodes.html")
    if os.path.exists(target):
        os.remove(target)
    run = Run(command)
    if run.ok():
        with open(target, encoding="utf-8", errors="replace") as f:
            expect("beautyPass" in f.read(), "nodes.html does not describe the beauty pass")
    with open(path("lib.qnd"), "w") as f:
        f.write('{\n  "libInfo": {"name": "mine", "author": "me", "description": "A library.", "url": "", '
                '"prefix": "my", "version": "1", "sdkVersion": "1"},\n'
                '  "myThing": {"inputs": {"size": {"type": "real", "value": 1}}}\n}\n')
    library = Run(EXE + " -hg -i:lib.qnd")
    if library.ok("-hg -i:lib.qnd") and expect(os.path.isfile(path("lib.html")), "no lib.html beside the library"):
        with open(path("lib.html"), encoding="utf-8", errors="replace") as f:
            page = f.read()
        expect("myThing" in page and "beautyPass" in page, "lib.html lacks the library's or the built-in kinds")
    neither = Run(EXE + " -hg")
    expect(neither.status == 3 and "Neither .qnd input file nor .html output file specified." in neither.out,
           "-hg alone: exit code %d" % neither.status, neither.out)
    other = Run(EXE + " -hg -i:first.qsa")
    expect(other.status == 1, "-hg of a scene file: exit code %d" % other.status, other.out)
    with open(path("bad.qnd"), "w") as f:
        f.write("{ not a library")
    bad = Run(EXE + " -hg -i:bad.qnd")
    expect(bad.status == 2, "-hg of a library that does not load: exit code %d" % bad.status, bad.out)


def check_first_render(command):
    run = Run(command)
    if run.ok() and run.clean():
        picture(path("first.png"), 320, 180)


def check_list_nodes(command):
    run = Run(command)
    run.ok() and expect("camera,red,groundMaterial" in run.out, "-ln prints another list", run.out)


def check_query(command):
    """Also with a fragment that changes the value: -qa reads the scene file as it is."""
    run = Run(command)
    run.ok() and expect(re.search(r"^13f$", run.out, re.M), "-qa prints another value", run.out)
    if "-pf:" in command:
        # Nor does -imp: the imported model's mesh is not listed.
        with open(path("triangle.obj"), "w") as f:
            f.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
        plain = Run(EXE + " -i:first.qsa -ln:mesh,sphere")
        imported = Run(EXE + " -i:first.qsa -ln:mesh,sphere -imp:triangle.obj")
        if plain.ok() and imported.ok():
            expect(imported.out.split()[-1:] == ["ball"] == plain.out.split()[-1:], "-ln lists an -imp file's nodes",
                   plain.out + imported.out)


def check_textured(command):
    """The sphere takes the colours of the first render's picture (sky and ground): hardly a red pixel
    is left of the red sphere."""
    run = Run(command)
    if run.ok() and run.clean():
        textured = picture(path("textured.png"), 320, 180)
        first = picture(path("first.png"), 320, 180)
        if textured and first:
            expect(first.red() > 0.02 and textured.red() < first.red() / 3, "the sphere is not textured "
                   "(red share %.4f, first render's %.4f)" % (textured.red(), first.red()))
    # The plain assignment the guide warns against is refused with its words, in the file at the place
    # the guide gives.
    wrong = render("-i:first.qsa -o:textured/wrong.png " + SMALL +
                   " -pf:'fileTexture picture: .file = \"first\"; with red: .reflectance = picture;'")
    expect("expected Rgba @ red.reflectance but found the node picture." in wrong.out and wrong.status == 1,
           "the plain assignment is not refused", wrong.out)
    with open(path("textured.qsa")) as f:
        lines = f.read().rstrip("\n").split("\n")
    with open(path("textured-wrong.qsa"), "w") as f:
        f.write("\n".join(lines[:-1] + ["  .reflectance = picture;"]) + "\n")
    quoted = re.search(r'\("(TYPE ERROR \(\d+,\d+\): expected Rgba @ red\.reflectance but found the node picture\.)"',
                       " ".join(PAGE.text.split()))
    wrong = render("-i:first.qsa -o:textured/wrong.png -pf:textured-wrong.qsa " + SMALL)
    if expect(quoted, "the guide no longer quotes the type error"):
        expect(quoted.group(1) in wrong.out and wrong.status == 1, "the type error differs from the guide's",
               wrong.out)


def check_wide(command):
    run = Run(command)
    if run.ok() and run.clean():
        wide = picture(path("first-wide.png"), 640, 360)
        first = picture(path("first.png"), 320, 180)
        if wide and first:
            # Half a stop brighter: about 1.15 times the mean after the tone mapper; the means of pictures
            # of this size vary by far less than 1 % between renders.
            expect(wide.mean() > first.mean() * 1.07, "EV 12.5 is not brighter than EV 13 (%.1f, %.1f)"
                   % (wide.mean(), first.mean()))


def check_option_file(where, name):
    """An output option run with the scene in a folder of its own, so that 'beside the scene' and
    'in the current folder' differ: scenes/first.qsa, run from the scratch folder."""

    def check(option):
        os.makedirs(path("scenes"), exist_ok=True)
        shutil.copy(path("first.qsa"), path("scenes", "first.qsa"))
        target = path(where, name)
        if os.path.exists(target):
            os.remove(target)
        run = render("-i:scenes/first.qsa " + option + " " + SMALL)
        if run.ok() and run.clean():
            picture(target, 160, 90)

    return check


def check_resolution(option):
    run = render("-i:first.qsa -o:res/first.png " + option)
    if run.ok() and run.clean():
        picture(path("res", "first.png"), 1600, 900)


def check_ending(option):
    """The render ends, and the input the fragment sets exists on its node; a misspelt one is warned
    about in the words the guide quotes."""
    run = render("-i:first.qsa -o:ending/first.png " + option + " " + SMALL)
    if run.ok() and run.clean():
        picture(path("ending", "first.png"), 160, 90)
    if "timeLimit" in option:
        misspelt = render("-i:first.qsa -o:ending/misspelt.png " + option.replace("timeLimit", "timeLimt") + " " + SMALL)
        prose = " ".join(PAGE.text.split())
        quoted = re.search(r'\("(Node .beauty. \(beautyPass\) has no input .timeLimt.; the fragment adds it\.)"\)', prose)
        if expect(quoted, "the guide no longer quotes the warning of a misspelt input"):
            expect(quoted.group(1) in misspelt.out, "the warning differs from the guide's", misspelt.out)


def beside_base(folder, option):
    """The first scene rendered with the option into folder and the base picture, or (None, None)
    when either run failed."""
    run = render("-i:first.qsa -o:%s/first.png %s %s" % (folder, option, SMALL))
    base = base_picture()
    if run.ok() and run.clean() and base:
        made = picture(path(folder, "first.png"), 160, 90)
        if made:
            return made, base
    return None, None


def check_exposure(option):
    brighter, base = beside_base("ev", option)
    if brighter:
        # A stop brighter: about 1.3 times the mean after the tone mapper.
        expect(brighter.mean() > base.mean() * 1.15, "EV 12 is not brighter than EV 13 (%.1f, %.1f)"
               % (brighter.mean(), base.mean()))


def check_lens(option):
    lens, base = beside_base("lens", option)
    # 50 mm instead of the lens's own 42 mm: the sphere covers (50 / 42)^2 = 1.4 times the pixels.
    if lens:
        expect(lens.red() > base.red() * 1.25, "the longer lens does not enlarge the sphere (%.4f, %.4f)"
               % (lens.red(), base.red()))


def check_depth(option):
    run = render("-i:first.qsa -o:depth/first.png " + option + " " + SMALL)
    if run.ok() and run.clean():
        picture(path("depth", "first.png"), 160, 90, depth=16)


def steady_threads(options):
    """The number of threads the program ran most of the time while rendering with the options (exit
    code 0 checked): the count it holds while its pools stand, not a short-lived helper's peak."""
    proc = subprocess.Popen(["/bin/sh", "-c", "exec " + EXE + " " + options], cwd=WORK, env=environment(),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    seen = {}
    while proc.poll() is None:
        try:
            count = len(os.listdir("/proc/%d/task" % proc.pid))
            seen[count] = seen.get(count, 0) + 1
        except OSError:
            pass
        time.sleep(0.02)
    out = proc.communicate()[0].decode("utf-8", "replace")
    expect(proc.returncode == 0, options + ": exit code %d" % proc.returncode, out)
    return max(seen, key=lambda count: (seen[count], count)) if seen else 0


def check_threads(option):
    """The render runs that many threads of its own: one more than with .threads = 1 for each."""
    render_long = "-i:first.qsa -o:threads/first.png %s " + SMALL + " -pf:\"with nnbeautyPass: .timeLimit = 0.05;\""
    wanted = int(re.search(r"\.threads = (\d+);", option).group(1))
    if (os.cpu_count() or 1) < wanted:
        print("SKIP (fewer processors than %d): %s" % (wanted, option), flush=True)
        return
    many = steady_threads(render_long % option)
    one = steady_threads(render_long % "-pf:\"with nnsettings: .threads = 1;\"")
    expect(many - one == wanted - 1, "%s: %d threads, %d with .threads = 1" % (option, many, one))


def check_denoise(option):
    """The denoised picture beside the picture, under the name the guide gives; = true is refused."""
    run = render("-i:first.qsa -o:denoise/first.png " + option + " " + SMALL)
    if run.ok() and run.clean():
        picture(path("denoise", "first.png"), 160, 90)
        picture(path("denoise", "first_denoised.png"), 160, 90)
    refused = render("-i:first.qsa -o:denoise/bool.png -pf:\"with nnbeautyPass: .denoiseImage = true;\" " + SMALL)
    expect(refused.status == 1 and "TYPE ERROR" in refused.out, "denoiseImage = true is not a type error",
           refused.out)


def colour_space(run, kind):
    saved = run.saved(kind)
    return saved[-1][1].split(", ")[1] if saved else None


def check_colour_spaces(option):
    """Each kind in the colour space the guide says, and the pass's colorSpace choosing another."""
    spaces = {"png": "sRGB", "jpg": "sRGB", "bmp": "sRGB", "tga": "sRGB", "tif": "linear", "exr": "linear",
              "hdr": "linear",
              "iff": "linear", "dpx": "linear"}
    for ext, space in spaces.items():
        run = render("-i:first.qsa -o:kinds/first.%s %s" % (ext, SMALL))
        if run.ok():
            kind = {"jpg": "JPG", "tif": "TIF"}.get(ext, ext.upper())
            expect(colour_space(run, kind) == space, "a .%s is not written %s" % (ext, space), run.out)
    run = render("-i:first.qsa -o:kinds/chosen.tif %s %s" % (option, SMALL))
    run.ok() and expect(colour_space(run, "TIF") == "sRGB", "colorSpace does not choose sRGB", run.out)
    # The dudiv solver: TIFF in sRGB up to 16 bits, linear at 32; EXR linear at every depth.
    for ext, depth, space in [("tif", "8u", "sRGB"), ("tif", "16u", "sRGB"), ("tif", "32u", "linear"),
                              ("exr", "8u", "linear"), ("exr", "16u", "linear")]:
        run = render("-i:first.qsa -o:kinds/dudiv%s.%s -pf:dudiv.qsa %s -pf:\"with nnbeautyPass: "
                     ".outputDepth = %s;\"" % (depth, ext, SMALL, depth))
        kind = {"tif": "TIF"}.get(ext, ext.upper())
        run.ok() and expect(colour_space(run, kind) == space,
                            "a dudiv %s %s is not %s" % (depth, kind, space), run.out)


def check_tif(option):
    run = render("-i:first.qsa " + option.replace("first.tif", "tif/first.tif") + " " + SMALL)
    run.ok() and expect(colour_space(run, "TIF") == "linear", "the .tif is not written linear", run.out)
    # A kind that is not written, named by -o or by the scene: the messages the guide quotes.
    prose = " ".join(PAGE.text.split())
    by_option = re.search(r'\("(Cannot write pictures of kind .\.xyz. \(-o\): [^"]*)"\)', prose)
    by_scene = re.search(r'\("(Cannot save the render, nothing is rendered: the picture out/first\.xyz [^"]*) \.\.\."\)', prose)
    if expect(by_option and by_scene, "the guide no longer quotes both messages of a kind not written"):
        run = render("-i:first.qsa -o:out/first.xyz " + SMALL)
        expect(run.status == 1 and by_option.group(1) in run.out, "-o:out/first.xyz says otherwise", run.out)
        with open(path("first.qsa")) as f:
            text = f.read()
        with open(path("xyz.qsa"), "w") as f:
            f.write(text + '\nwith beauty:\n  .outputExt = ".xyz";\n')
        run = render("-i:xyz.qsa -od:out -on:first " + SMALL)
        expect(run.status == 1 and by_scene.group(1) in run.out, "an outputExt of .xyz says otherwise", run.out)
        # In a fragment a kind that is not one of the input's choices is a failed override, as the
        # guide says.
        fragment = re.search(r'\("(TYPE ERROR \(1,32\): .\.xyz. is not a choice of String @ beauty\.outputExt\.)"\)',
                             prose)
        if expect(fragment, "the guide no longer quotes the fragment's failed kind"):
            run = render("-i:first.qsa -od:out -pf:'with nnbeautyPass: .outputExt = \".xyz\";' " + SMALL)
            expect(run.status == 1 and fragment.group(1) in run.out and "Overrides that failed" in run.out,
                   "a fragment's outputExt of .xyz says otherwise", run.out)


def check_alpha(option):
    """With "embedded" the picture has an alpha channel of the coverage: without the ground, 0 in the
    corners (the sky) and 1 on nearly all of the sphere's pixels (the others lie on its edge); without,
    the default, it has none."""
    run = render("-i:first.qsa -o:alpha/first.png " + option + " -pf:\"with nnsettings: .groundPlane = null;\" " + SMALL)
    if run.ok() and run.clean():
        png = picture(path("alpha", "first.png"), 160, 90)
        if png and expect(png.channels == 4, "the embedded alpha's picture has %d channels" % png.channels):
            corners = [png.alpha[i] for i in (0, png.width - 1, -png.width, -1)]
            sphere = [a for (r, g, b), a in zip(png.pixels, png.alpha) if r > g + 40 and r > b + 40]
            covered = sum(1 for a in sphere if a >= 250) / max(len(sphere), 1)
            expect(max(corners) <= 2 and len(sphere) > 100 and covered > 0.8,
                   "the alpha is not the coverage (corners %s, %d sphere pixels, %.2f of them covered)"
                   % (corners, len(sphere), covered))
    base = base_picture()
    if base:
        expect(base.channels == 3, "the picture of alpha \"disabled\" has %d channels" % base.channels)


def check_denoised_kind(option):
    """The denoised picture takes the picture's kind."""
    run = render("-i:first.qsa " + option.replace("first.exr", "denoised/first.exr") + " " + SMALL
                 + " -pf:'with nnbeautyPass: .denoiseImage = \"atEnd\";'")
    if run.ok():
        expect(os.path.isfile(path("denoised", "first_denoised.exr")), "no first_denoised.exr", run.out)


def check_usd_text(command):
    """A USD file of a triangle and the guide's prim renders to the prim's time limit."""
    prim = re.search(r'`(def Xform "didod_postprocess_data" \{[^`]*\})`', PAGE.text)
    if not expect(prim, "the guide no longer shows the prim of scene text"):
        return
    with open(path("tri.usda"), "w") as f:
        f.write('#usda 1.0\ndef Mesh "Tri" {\n    int[] faceVertexCounts = [3]\n    int[] faceVertexIndices = '
                '[0, 1, 2]\n    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]\n}\n' + prim.group(1) + "\n")
    # No target the small scene could reach first: the render ends at the prim's time limit alone.
    run = Run(command + ' -pf:"with nnbeautyPass: .samplesLimit = 0; .targetNoise = 0; .targetLevel = 100;"')
    if run.ok():
        expect("Ended at its time limit (0.05 min)." in run.out, "the prim's time limit does not apply", run.out)
        picture(path("tri.png"))


def check_red_usda(command):
    """The material of the Material prim's scene text reaches the mesh bound to it: the triangle is red,
    and without the binding it is not."""
    run = Run(command)
    if run.ok() and run.clean():
        red = picture(path("red.png"))
        if red:
            expect(red.red() > 0.05, "the bound triangle is not red (red share %.4f)" % red.red())
    with open(path("red.usda")) as f:
        text = f.read()
    with open(path("unbound.usda"), "w") as f:
        f.write(text.replace("rel material:binding = </Red>", ""))
    unbound = Run(EXE + " -i:unbound.usda -o:unbound.png")
    if unbound.ok():
        plain = picture(path("unbound.png"))
        if plain:
            expect(plain.red() < 0.01, "an unbound triangle is red (red share %.4f)" % plain.red())
    # A package extracted where -utd: says: into res/ beside it, into a folder it makes, or refused.
    package = os.path.join(SOURCE, "tests", "data", "usd", "16_package.usdz")
    os.makedirs(path("usdz"), exist_ok=True)
    shutil.copy(package, path("usdz", "p.usdz"))
    quick = " -res:64x36 -pf:\"with nnbeautyPass: .timeLimit = 0.005;\""
    for option, folder in [("-utd:RES", path("usdz", "res", "p.usdz")), ("-utd:usdz/mine", path("usdz", "mine", "p.usdz"))]:
        run = Run(EXE + " -i:usdz/p.usdz -o:usdz/p.png " + option + quick)
        run.ok(option) and expect(os.path.isdir(folder), option + " does not extract into " + folder, run.out)
    refused = Run(EXE + " -i:usdz/p.usdz -o:usdz/p.png -utd:/proc/none" + quick)
    expect(refused.status != 0 and "USD: Invalid usdzTempDir: /proc/none" in refused.out,
           "-utd: of a folder that cannot be made is not refused", refused.out)


def check_extra_pass(option):
    """The albedo pass writes the colours of the surfaces beside the picture, under the guide's name: the
    ground's grey of 0.45 in sRGB on the picture's lowest row."""
    run = render("-i:first.qsa -o:extra/first.png %s %s" % (option, SMALL))
    if run.ok() and run.clean():
        picture(path("extra", "first.png"), 160, 90)
        albedo = picture(path("extra", "first_albedo.png"), 160, 90)
        if albedo:
            row = albedo.pixels[-albedo.width:]
            grey = 255 * (1.055 * 0.45 ** (1 / 2.4) - 0.055)
            expect(all(abs(c - grey) < 4 for p in row for c in p), "the albedo of the ground is not its grey")
            expect(albedo.red() > 0.01, "the albedo picture shows no red sphere")


def check_region(option):
    """The region is rendered, the rest of the picture black; the picture keeps its size."""
    run = render("-i:first.qsa -o:region/first.png " + option)
    if run.ok() and run.clean():
        part = picture(path("region", "first.png"), 320, 180)
        if part:
            at = lambda x, y: part.pixels[y * part.width + x]
            expect(sum(at(50, 20)) == 0 and sum(at(319, 20)) == 0 and sum(at(50, 170)) == 0,
                   "the picture is not black around the region")
            expect(sum(at(150, 100)) > 100 and sum(at(319, 179)) > 100, "the region is not rendered")


def check_final_copy(command):
    """The render image is copied into the folder -fqd: names, under its own name, then numbered."""
    for copy in ["copied.qsi", "copied0.qsi"]:
        run = Run(command)
        if not run.ok():
            return
        expect(os.path.isfile(path("copies", copy)) and "Copied QSI to: " in run.out,
               "no copy " + copy, run.out)


def check_fragment_file(option):
    """A name that stands for any fragment file (the dudiv.qsa commands run a real one): a file is read
    as written, so a nickname in it names no node, and the message says where nicknames apply."""
    with open(path("nickname.qsa"), "w") as f:
        f.write("with nnbeautyPass:\n  .timeLimit = 0.05;\n")
    run = render("-i:first.qsa -o:nickname/first.png -pf:nickname.qsa " + SMALL)
    expect("-pf: failed to parse 'nickname.qsa'." in run.out, "a nickname in a file is replaced", run.out)
    expect("nicknames stand for nodes only in fragment text on the command line" in run.out,
           "no word on where nicknames apply", run.out)


def qsi_samples(run, name):
    for file, description in run.saved("QSI"):
        if os.path.basename(file) == name:
            return int(description.split()[0])
    return None


def check_level(command):
    """The dudiv solver ends at the level: level 8 is 22 samples per pixel, and the console says 8."""
    run = Run(command)
    if run.ok() and run.clean():
        picture(path("level8.png"), 320, 180)
        expect(qsi_samples(run, "level8.qsi") == level_samples(8), "level 8 is not %d samples per pixel"
               % level_samples(8), run.out)
        levels = re.findall(r"Dudiv \| Level: (\d+) \|", run.out)
        expect(levels and levels[-1] == "8", "the console does not end at level 8", run.out)


def check_host(command):
    run = Run(command)
    name = re.search(r"-o:(\S+)\.png", command).group(1)
    if run.ok() and run.clean():
        picture(path(name + ".png"), 320, 180)
        expect(qsi_samples(run, name + ".qsi") == level_samples(5), "dudiv.qsa does not end at level 5", run.out)


def check_merge(command):
    run = Run(command)
    if run.ok():
        expect(os.path.isfile(path("both.qsi")), "no merged render image", run.out)
        # The form the guide warns against fails.
        wrong = Run(EXE + " -m -i:host1.qsi -i:host2.qsi -o:wrong.qsi")
        expect(wrong.status == 3 and "Cannot merge, no valid input QSI files specified." in wrong.out,
               "-m with -i: inputs does not fail as the guide says", wrong.out)
        again = Run(command)
        expect(again.status == 2 and "Cannot merge over existing file: " in again.out
               and "(use --forceOverwrite to override)" in again.out, "-m replaces its output without -fo", again.out)
        forced = Run(command + " -fo")
        forced.ok("-m with -fo")
        onto = Run(EXE + " -m host1.qsi host2.qsi -o:host2.qsi -fo")
        expect(onto.status == 2 and "Cannot merge over one of its inputs: " in onto.out,
               "-m -fo writes over one of its inputs", onto.out)


def check_merged_render(command):
    """The render continues from the merged samples of both hosts."""
    run = Run(command)
    if run.ok() and run.clean():
        picture(path("both.png"), 320, 180)
        resumed = re.search(r"Resume QSI: \S*both\.qsi \[(\d+) ", run.out)
        expect(resumed and int(resumed.group(1)) == 2 * level_samples(5), "the render does not continue from "
               "the samples of both hosts", run.out)
        said = re.search(r'its last line says "(Ended at its target level \((\d+) samples per pixel\)\.)"',
                         " ".join(PAGE.text.split()))
        if expect(said, "the guide no longer quotes the merged render's last line"):
            expect(int(said.group(2)) == 2 * level_samples(5) and said.group(1) in run.out,
                   "the merged render does not name the samples it holds", run.out)


def check_dome(command):
    """The value past its range fails the fragment: exit code 1 with the guide's message, and the dome
    keeps its own intensity (the picture as bright as one of dome.qsa alone, not white). A scene file
    holding that value keeps it, with the warning the guide quotes."""
    run = Run(command)
    prose = " ".join(PAGE.text.split())
    error = re.search(r'\("(RANGE ERROR \(1,28\): 1e20 is outside the range of Real @ dome\.intensity \(from 0 to 1e\+11\)\.)"\)', prose)
    if expect(error, "the guide no longer quotes the range error"):
        expect(error.group(1) in run.out, "the range error differs from the guide's", run.out)
    expect(run.status == 1 and "Overrides that failed: -pf:with nnenvironment: .intensity = 1e20;" in run.out,
           "the failed fragment does not end the run with exit code 1", run.out)
    own = render("-i:first.qsa -o:dome/own.png -res:320x180 -pf:dome.qsa")
    if own.ok() and own.clean():
        dome, kept = picture(path("dome.png"), 320, 180), picture(path("dome", "own.png"), 320, 180)
        if dome and kept:
            expect(abs(dome.mean() - kept.mean()) < 0.05 * kept.mean() and kept.mean() < 200,
                   "the dome does not keep its intensity (%.1f, %.1f)" % (dome.mean(), kept.mean()))
    with open(path("bright.qsa"), "w") as f:
        f.write(open(path("first.qsa")).read() + open(path("dome.qsa")).read().replace("= 10;", "= 1e20;"))
    bright = render("-i:bright.qsa -o:dome/bright.png " + SMALL)
    warning = re.search(r'\("RANGE WARNING \(\d+,(\d+)\): (1e20 is outside the range of Real @ dome\.intensity '
                        r'\(from 0 to 1e\+11\); the value is kept\.)"\)', prose)
    if expect(warning, "the guide no longer quotes the range warning"):
        expect(re.search(r"RANGE WARNING \(\d+,%s\): %s" % (warning.group(1), re.escape(warning.group(2))), bright.out),
               "the range warning differs from the guide's", bright.out)
    bright.ok("a scene file with a value past its range")
    # A choice its input does not offer, kept from a scene file: the render reads it as the guide says.
    for name, statement, effect in [("unknown-denoise", '.denoiseImage = "sometimes";', "unknown-denoise_denoised.png"),
                                    ("unknown-solver", '.solver = "bogus";', "unknown-solver.qsi")]:
        with open(path(name + ".qsa"), "w") as f:
            f.write(open(path("first.qsa")).read() + "with beauty:\n  " + statement + "\n  .timeLimit = 0.01;\n")
        kept = render("-i:%s.qsa -od:unknown %s" % (name, SMALL))
        expect(kept.status == 0 and "ENUM WARNING" in kept.out and os.path.isfile(path("unknown", effect)),
               "%s: the render does not take the choice as the guide says (no %s)" % (statement, effect), kept.out)


def check_dev_turntable(command):
    """Developer mode has other turntable options: -tta is unknown there."""
    env = environment({"DIDOD_DEV": "1"})
    run = Run(command.replace("DIDOD_DEV=1 ", ""), env=env)
    expect(run.status != 0 and "Unknown argument: -tta:90" in run.out, "-tta in developer mode", run.out)
    frames = Run(EXE + " -i:first.qsa -rtt -ttb:0 -tto:90 -tts:2 -o:devtt/first.png " + SMALL +
                 " -pf:\"with nnbeautyPass: .timeLimit = 0.01;\"", env=env)
    if frames.ok():
        for frame in ["first_0000.png", "first_0001.png"]:
            picture(path("devtt", frame), 160, 90)
        expect(not os.path.exists(path("devtt", "first_0002.png")), "-tts:2 makes more than two frames")


def check_turntable_output(option):
    """The frames take the folder, name and kind of -o, with the frame number."""
    run = render("-i:first.qsa -rtt -tta:2 -tts:1 %s %s -pf:\"with nnbeautyPass: .timeLimit = 0.01;\"" % (option, SMALL))
    if run.ok():
        for frame in ["t_0000.jpg", "t_0001.jpg"]:
            expect(os.path.isfile(path("turn", frame)), "no frame turn/" + frame, run.out)
        expect(not os.path.exists(path("turn", "t_0002.jpg")), "2 degrees by 1 make more than two frames")


def check_benchmark(command):
    run = Run(command)
    run.ok() and expect(re.search(r"Benchmark: \d+ thousand samples per second", run.out), "no benchmark", run.out)


def check_turntable(command):
    for frame in ["first_0000.png", "first_0001.png", "first_0002.png"]:
        if os.path.exists(path(frame)):
            os.remove(path(frame))
    run = Run(command)
    if run.ok():
        picture(path("first_0000.png"), 320, 180)
        picture(path("first_0001.png"), 320, 180)
        expect(not os.path.exists(path("first_0002.png")), "90 degrees by 45 make more than two frames")
    # A dudiv frame writes its render image beside its picture.
    dudiv = Run(EXE + " -i:first.qsa -rtt -tta:2 -tts:1 -od:dudivtt -pf:dudiv.qsa " + SMALL)
    if dudiv.ok():
        for frame in ["first_0000.qsi", "first_0001.qsi"]:
            expect(os.path.isfile(path("dudivtt", frame)), "no render image dudivtt/" + frame, dudiv.out)


def x_server():
    return "DISPLAY" in os.environ and shutil.which("xwininfo")


def check_application(title):
    """Starts with its window, ends with exit code 0 on one Ctrl-C."""

    def check(command):
        if not x_server():
            print("SKIP (no X server): " + command, flush=True)
            return
        words = command.split()
        extra = dict(w.split("=", 1) for w in words if "=" in w and not w.startswith("-"))
        argv = [w for w in words if not ("=" in w and not w.startswith("-"))]
        argv[0] = os.path.join(WORK, argv[0])
        proc = subprocess.Popen(argv, cwd=WORK, env=environment(extra), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        found, deadline = False, time.monotonic() + 300
        while not found and proc.poll() is None and time.monotonic() < deadline:
            tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
            found = '"%s"' % title in tree
            if not found:
                time.sleep(0.2)
        if found:
            proc.send_signal(signal.SIGINT)
        else:
            proc.kill()
        out = proc.communicate(timeout=300)[0].decode("utf-8", "replace")
        expect(found, command + ": no window titled " + title, out)
        expect(proc.returncode == 0, command + ": exit code %d after Ctrl-C" % proc.returncode, out)
        if command.endswith(" -ws"):
            expect("greenDot: \nskyDome:  \n" in re.sub(r"\x1b\[[0-9;]*m", "", out),
                   "the workshop's icon check is not two lines", out)
        if command.endswith(" -ws"):
            quoted = re.search(r'\("(-i:first\.qsa is ignored: [^"]*)"\)', " ".join(PAGE.text.split()))
            if expect(quoted, "the guide no longer quotes the warning of -i: given to an application"):
                given = subprocess.Popen(argv + ["-i:first.qsa"], cwd=WORK, env=environment(extra),
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                said = ""
                deadline = time.monotonic() + 300
                while quoted.group(1) not in said and given.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.5)
                    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
                    if '"%s"' % title in tree:
                        break
                given.send_signal(signal.SIGINT)
                said = given.communicate(timeout=300)[0].decode("utf-8", "replace")
                expect(quoted.group(1) in said, "-ws -i:first.qsa does not warn as the guide says", said)
        if "DIDOD_DEV=1" in command:
            bare = Run(command.replace("DIDOD_DEV=1 ", ""))
            expect(bare.status != 0 and "Unknown argument: -em" in bare.out, "-em without DIDOD_DEV", bare.out)

    return check


def check_embedding(commands):
    """The embedding recipe, built in a folder outside the source tree and run on the first scene."""
    project = os.path.join(WORK, "embed-project")
    shutil.rmtree(project, ignore_errors=True)
    os.makedirs(project)
    for name, language in [("embed.cpp", "cpp"), ("CMakeLists.txt", "cmake")]:
        with open(os.path.join(project, name), "w") as f:
            f.write(PAGE.block(language))
    shutil.copy(path("first.qsa"), project)
    for command in commands:
        run = Run(command.replace("/path/to/didod/build", shlex.quote(os.path.abspath(BUILD))), cwd=project)
        if not run.ok():
            return
    expect("wrote embedded.png" in run.out, "the program does not say what it wrote", run.out)
    picture(os.path.join(project, "embedded.png"), 320, 180)
    expect(not os.path.exists(os.path.join(project, "first.png")),
           "the program wrote the scene's own picture first.png as well", run.out)


EMBED = []


def check_embed_step(command):
    EMBED.append(command)
    if command.startswith("./build/embed"):
        check_embedding(EMBED)


# (kind, pattern of the command, check); each command of the guide matches exactly one.
CHECKS = [
    ("line", r"make demo", check_make_demo),
    ("line", re.escape(EXE) + r" -i:samples/demo\.qsa -o:renders/my-demo\.png", check_demo_by_hand),
    ("line", re.escape(EXE) + r" -h", check_help),
    ("line", re.escape(EXE) + r" -i:first\.qsa -o:first\.png", check_first_render),
    ("line", re.escape(EXE) + r" -i:first\.qsa -ln:material,camera", check_list_nodes),
    ("line", re.escape(EXE) + r" -i:first\.qsa -qa:camera\.ev", check_query),
    ("line", re.escape(EXE) + r' -i:first\.qsa -qa:camera\.ev -pf:"with nncamera: \.ev = 12;"', check_query),
    ("line", re.escape(EXE) + r" -i:first\.qsa -o:textured\.png -pf:textured\.qsa", check_textured),
    ("line", re.escape(EXE) + r' -i:first\.qsa -o:dome\.png -pf:dome\.qsa -pf:"with nnenvironment: \.intensity = 1e20;"',
     check_dome),
    ("line", r"DIDOD_DEV=1 " + re.escape(EXE) + r" -i:first\.qsa -rtt -tta:90 -tts:45", check_dev_turntable),
    ("line", re.escape(EXE) + r" -i:first\.qsa -o:first-wide\.png .*", check_wide),
    ("line", re.escape(EXE) + r" -i:first\.qsa -o:level8\.png -pf:dudiv\.qsa .*targetLevel = 8;.*", check_level),
    ("line", re.escape(EXE) + r" -i:first\.qsa -o:host[12]\.png -pf:dudiv\.qsa", check_host),
    ("line", re.escape(EXE) + r" -m host1\.qsi host2\.qsi -o:both\.qsi", check_merge),
    ("line", re.escape(EXE) + r" -i:first\.qsa -o:both\.png -pf:dudiv\.qsa", check_merged_render),
    ("line", re.escape(EXE) + r" -i:first\.qsa -o:copied\.png -pf:dudiv\.qsa -fqd:copies", check_final_copy),
    ("line", re.escape(EXE) + r" -i:tri\.usda -o:tri\.png", check_usd_text),
    ("line", re.escape(EXE) + r" -bm", check_benchmark),
    ("line", re.escape(EXE) + r" -(mi|tp|vi|psi)", check_answer),
    ("line", re.escape(EXE) + r" -i:first\.qsa -fh", check_file_hash),
    ("line", re.escape(EXE) + r" -hg -o:nodes\.html", check_help_page),
    ("line", re.escape(EXE) + r" -i:red\.usda -o:red\.png", check_red_usda),
    ("line", re.escape(EXE) + r" -i:first\.qsa -rtt -tta:90 -tts:45", check_turntable),
    ("line", re.escape(EXE) + r" -ws", check_application("Didod Vadevodo")),
    ("line", re.escape(EXE) + r" -dr", check_application("Didod Vozidezu")),
    ("line", r"DIDOD_DEV=1 " + re.escape(EXE) + r" -em", check_application("Didod-EM")),
    ("line", r"cmake -S \. -B build -DDIDOD_BUILD=/path/to/didod/build", check_embed_step),
    ("line", r"cmake --build build", check_embed_step),
    ("line", r"\./build/embed first\.qsa embedded\.png", check_embed_step),
    ("option", r"-res:1600x900", check_resolution),
    ("option", r"-o:out/picture\.png", check_option_file("out", "picture.png")),
    ("option", r"-o:\./picture\.png", check_option_file("", "picture.png")),
    ("option", r"-o:picture\.png", check_option_file("scenes", "picture.png")),
    ("option", r"-od:out", check_option_file("out", "first.png")),
    ("option", r"-on:picture", check_option_file("scenes", "picture.png")),
    ("option", r"-o:first\.tif", check_tif),
    ("option", r"-o:turn/t\.jpg", check_turntable_output),
    ("option", r"-pf:file\.qsa", check_fragment_file),
    ("option", r'-pf:"with nnbeautyPass: \.(timeLimit|targetNoise|samplesLimit) = [\d.]+;"', check_ending),
    ("option", r'-pf:"with nncamera: \.ev = 12;"', check_exposure),
    ("option", r'-pf:"with nnlens: \.steps\[0\]\.fStop = 2\.8; \.steps\[0\]\.focalLen = 50;"', check_lens),
    ("option", r'-pf:"with nnbeautyPass: \.outputDepth = 16u;"', check_depth),
    ("option", r'-pf:"with nnsettings: \.threads = 4;"', check_threads),
    ("option", r"""-pf:'with nnbeautyPass: \.denoiseImage = "atEnd";'""", check_denoise),
    ("option", r"""-pf:'with nnbeautyPass: \.colorSpace = "sRGB";'""", check_colour_spaces),
    ("option", r"""-pf:'with nnbeautyPass: \.alpha = "embedded";'""", check_alpha),
    ("option", r"-o:first\.exr", check_denoised_kind),
    ("option", r'-pf:"albedoPass albedo; with nnsettings: \.extraPasses\[\*\] = albedo;"', check_extra_pass),
    ("option", r'-pf:"region reg: \.offset = vec2\(100 50\); \.size = vec2\(250 150\); with nncamera: \.region = reg;"',
     check_region),
]


def set_up(page):
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(WORK, "build", "didod_cli"))
    os.makedirs(os.path.join(WORK, "user"))
    os.symlink(os.path.abspath(PROGRAM), os.path.join(WORK, "build", "didod_cli", "didod"))
    shutil.copytree(os.path.join(SOURCE, "samples"), os.path.join(WORK, "samples"))
    files = page.files()
    expect("first.qsa" in files and "dudiv.qsa" in files, "the guide's scene texts", str(list(files)))
    for name, body in files.items():
        with open(os.path.join(WORK, name), "w") as f:
            f.write(body)


def main():
    global PAGE
    PAGE = Page(open(GUIDE).read())
    set_up(PAGE)
    used = set()
    for kind, command in PAGE.commands():
        matches = [i for i, (k, pattern, _) in enumerate(CHECKS) if k == kind and re.fullmatch(pattern, command)]
        if not expect(len(matches) == 1, "the guide's %s %r has %d checks here: give it one" %
                      (kind, command, len(matches))):
            continue
        used.add(matches[0])
        print("RUN: " + command, flush=True)
        before = len(FAILURES)
        CHECKS[matches[0]][2](command)
        print(("ok: " if len(FAILURES) == before else "failed: ") + command, flush=True)
    for i, (kind, pattern, _) in enumerate(CHECKS):
        expect(i in used, "the guide no longer shows the %s %s: remove its check" % (kind, pattern))
    print("%s: %d failure(s)" % (GUIDE, len(FAILURES)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
