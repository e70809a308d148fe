# Set-up commands: `make demo` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
# The compiler cache: paths relative to the clone and the build folder left out of the hash, so a
# second clone or worktree reuses what the first compiled (its debug records then name the first
# one's folder; nothing else in the objects differs).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: deps configure build demo test asan-build test-asan tsan-build test-tsan fuzz fuzz-build bench clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@bash scripts/configure-tree.sh $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Renders the bundled sample scene to $(BUILD)/demo/demo.png (until its noise target, at most 30
# seconds). It builds the program alone (with the libraries it loads), not the tests and benchmarks.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target didod
	@mkdir -p $(BUILD)/demo
	./$(BUILD)/didod_cli/didod -i:samples/demo.qsa -o:$(BUILD)/demo/demo.png

# Each fuzz target replays its inputs and explores a fixed number of runs from a fixed seed
# (fuzz/CMakeLists.txt), then its counts are printed: the same on every run.
FUZZ_TEST_TIMEOUT = 300
test: build fuzz-build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS) --timeout $(FUZZ_TEST_TIMEOUT)
	@cat $(FUZZ_BUILD)/fuzz/work/*/counts.txt

# The checked trees (address, thread and fuzzing) carry line tables only: their reports name the
# same functions, inlined ones included, files and lines as with full debug records, for about a
# fifth less compile time.
CHECKED_DEBUG_INFO = -g1
CHECKED_RELEASE_FLAGS = -O2 $(CHECKED_DEBUG_INFO) -DNDEBUG

# The checked tree at -O1: its tests take less than half the processor time they take at -O0 (the
# base library's suite 44 s against 20 s), its objects about twice the compile time, which the
# compiler cache takes back on later runs; the address checker finds the same faults there. The
# Debug type keeps assert() on, the sanitizer build turns the contract checks on whatever the type,
# and no frames are dropped from its stack traces.
ASAN_DEBUG_FLAGS = $(CHECKED_DEBUG_INFO) -O1 -fno-optimize-sibling-calls
asan-build: deps
	@bash scripts/configure-tree.sh $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDIDOD_SANITIZE=ON -DDIDOD_BENCH=OFF \
	  -DCMAKE_C_FLAGS_DEBUG="$(ASAN_DEBUG_FLAGS)" -DCMAKE_CXX_FLAGS_DEBUG="$(ASAN_DEBUG_FLAGS)"
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: asan-build
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The base library's and the SDK's tests, and the renderer's engine and render-control tests (the
# path tracer's engine and its GPU path on lavapipe, suites Ziziro*; the engine, suites Engine*; the
# render queue, the render front object, the per-pass set-up, the render counter, progress records
# and the node-keyed map; the solver base; the ray-tracing device), under ThreadSanitizer.
TSAN_SUITE_NAMES = Ziziro[A-Za-z]*|Legacy[A-Za-z]*|Engine[A-Za-z]*|RenderQueue|RenderFront|RenderControl|PassSolvers|RenderCounter|Progress|NodeMap|Solver[A-Za-z]*|RayTracingDevice
TSAN_SUITES = ^($(TSAN_SUITE_NAMES))\.
# Left out there: the legacy solver's comparisons with the ziziro engine (suite LegacyPeer), its
# rendered edge cases, its comparisons of the modes through coated glass and its sampler's
# convergence, one-thread renders that take minutes under the checker; they run the render threads
# and deposits that the legacy transport and thread suites run under it.
TSAN_EXCLUDE = ^(LegacyPeer\.|LegacyTransportCases\.Rendered|LegacyTransport\.ARingLitThroughCoatedGlass|LegacyPhysicalRender\.AFloorLitThroughCoatedGlass|LegacySamplerConvergence\.)
# The GUI suites whose panels take lines from other threads.
TSAN_GUI_SUITE_NAMES = ConsoleThreads
TSAN_GUI_SUITES = ^($(TSAN_GUI_SUITE_NAMES))\.
TSAN_ENV = TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/sanitizer/tsan.supp"
tsan-build: deps
	@bash scripts/configure-tree.sh $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIDOD_TSAN=ON -DDIDOD_BENCH=OFF \
	  -DDIDOD_TEST_SUITES_didod_core_tests='$(TSAN_SUITE_NAMES)' -DDIDOD_TEST_SUITES_didod_gui_tests='$(TSAN_GUI_SUITE_NAMES)' \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(CHECKED_RELEASE_FLAGS)" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(CHECKED_RELEASE_FLAGS)"
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target hv_core_tests didod_sdk_tests didod_core_tests didod_gui_tests

test-tsan: tsan-build
	$(TSAN_ENV) ctest --test-dir $(TSAN_BUILD)/tests/hv_core --output-on-failure -j $(JOBS)
	$(TSAN_ENV) ctest --test-dir $(TSAN_BUILD)/tests/didod_sdk --output-on-failure -j $(JOBS)
	$(TSAN_ENV) ctest --test-dir $(TSAN_BUILD)/tests/didod_core --output-on-failure -j $(JOBS) -R '$(TSAN_SUITES)' -E '$(TSAN_EXCLUDE)'
	$(TSAN_ENV) ctest --test-dir $(TSAN_BUILD)/tests/didod_gui --output-on-failure -j $(JOBS) -R '$(TSAN_GUI_SUITES)'

# The fuzz targets only (the tree's executable and tools are not tested there).
fuzz-build: deps
	@CC=clang CXX=clang++ bash scripts/configure-tree.sh $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIDOD_FUZZ=ON \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(CHECKED_RELEASE_FLAGS)" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(CHECKED_RELEASE_FLAGS)"
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target didod_fuzz

# Longer fuzzing runs: FUZZ_SECONDS per target from random seeds, on corpora kept in the tree.
FUZZ_SECONDS ?= 300
fuzz: fuzz-build
	DIDOD_FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS) \
	  --timeout $$(( $(FUZZ_SECONDS) + $(FUZZ_TEST_TIMEOUT) ))

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)
