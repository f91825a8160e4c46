# The two commands of this project:
#   make demo   build orvane.dll and fly it in the host emulator
#   make test   build both targets and run every test
# Both install what is missing first (scripts/setup). Besides them:
#   make fuzz   fuzz the plug-in for FUZZ_SECONDS (default 60)
#   make bench  time updates and keys against the least work of their job
#   make dist   the release zip, dist/orvane-VERSION-win32.zip (RELEASING.md)
#   make fly-flightgear   Orvane View in FlightGear (docs/flightgear.md)
#   make test-flightgear  the same headless, on a scripted flight, with pixel checks

WINEPREFIX_DIR := $(CURDIR)/build/win32/wineprefix
# Stops the private wineserver and waits until it has gone.
STOP_WINE := WINEPREFIX=$(WINEPREFIX_DIR) wineserver -k 2>/dev/null; \
	WINEPREFIX=$(WINEPREFIX_DIR) wineserver -w 2>/dev/null || true

.PHONY: test demo setup linux-i386 win32 clean fuzz bench linux-i386-fuzz linux-i386-release
.PHONY: dist

FUZZ_SECONDS ?= 60
FUZZ_DIR := build/linux-i386-fuzz/tests/fuzz

# $(call configure,PRESET): configures the preset's build folder when it is
# new or the presets have changed since, from scratch (so that a folder made
# by another generator is taken over); otherwise leaves it, since the build
# itself notices a changed CMakeLists.txt.
configure = { [ build/$(1)/.configured -nt CMakePresets.json ] || \
	{ cmake --preset $(1) --fresh && touch build/$(1)/.configured; }; }

setup:
	scripts/setup

linux-i386: setup
	$(call configure,linux-i386)
	cmake --build --preset linux-i386

win32: setup
	$(call configure,win32)
	cmake --build --preset win32

linux-i386-fuzz: setup
	$(call configure,linux-i386-fuzz)
	cmake --build --preset linux-i386-fuzz

linux-i386-release: setup
	$(call configure,linux-i386-release)
	cmake --build --preset linux-i386-release

# make test: the three builds side by side while the Wine prefix is made;
# each build's tests start as soon as that build is done. Each build and each
# test run uses JOBS jobs (default: every core; JOBS=2 make test for fewer).
# Every step writes its own log under build/logs/ and prints one line; a step
# that fails prints its whole log. The private wineserver is stopped at the end.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
LOGS := build/logs
TEST_PRESETS := linux-i386 win32 linux-i386-fuzz
BUILD_STEPS := $(addprefix build-step-,$(TEST_PRESETS))
TEST_STEPS := $(addprefix test-step-,$(TEST_PRESETS))
.PHONY: test-steps wine-prefix-step $(BUILD_STEPS) $(TEST_STEPS)

# $(call step,NAME,LOG,COMMAND): runs COMMAND with all its output in LOG.
step = mkdir -p $(LOGS); t0=$$(date +%s); \
	if ( $(3) ) >$(2) 2>&1; then \
	    echo "$(1): ok in $$(( $$(date +%s) - t0 )) s $$(grep -E 'tests passed|tests failed' $(2) || true)"; \
	else \
	    echo "$(1): FAILED after $$(( $$(date +%s) - t0 )) s; its log, $(2):"; cat $(2); exit 1; \
	fi

test: setup
	@t0=$$(date +%s); \
	$(MAKE) --no-print-directory -k -j test-steps; status=$$?; \
	$(STOP_WINE); \
	if [ $$status -eq 0 ]; then result=passed; else result=FAILED; fi; \
	echo "make test: $$result in $$(( $$(date +%s) - t0 )) s"; \
	exit $$status

test-steps: $(TEST_STEPS)

$(BUILD_STEPS): build-step-%:
	@$(call step,build $*,$(LOGS)/$*.build.log,$(call configure,$*) && cmake --build build/$* -j $(JOBS))

$(TEST_STEPS): test-step-%: build-step-%
	@$(call step,test $*,$(LOGS)/$*.test.log,ctest --preset $* -j $(JOBS))

test-step-win32: wine-prefix-step

wine-prefix-step:
	@$(call step,wine prefix,$(LOGS)/wine-prefix.log,cmake/wine-prefix $(WINEPREFIX_DIR))

# Quiet: the build's output goes to build/demo-build.log, and only its errors
# are shown; the summary is what the user sees. Wine's note that it has made
# or updated its prefix is left out.
DEMO_LOG := build/demo-build.log
demo:
	@mkdir -p build
	@{ scripts/setup && $(call configure,win32) && cmake --build --preset win32; } > $(DEMO_LOG) 2>&1 || { \
	    grep -E -i -A2 'error|fatal' $(DEMO_LOG) | grep -v -E '^--$$' | head -40 >&2; \
	    echo "make demo: the build failed; its whole output is in $(DEMO_LOG)" >&2; exit 1; }
	@status=0; cmake/wine-run $(WINEPREFIX_DIR) build/win32/host-emulator.exe 2> build/demo-stderr.log || status=$$?; \
	    grep -v 'configuration in .* has been updated' build/demo-stderr.log >&2; \
	    $(STOP_WINE); \
	    if [ $$status -eq 0 ] || [ $$status -eq 4 ]; then \
	        echo; \
	        echo "replay page: $(CURDIR)/build/demo/approach.html"; \
	        echo "  open it from disk in Chromium or Firefox (for example: chromium build/demo/approach.html); it needs no network and no server"; \
	    fi; \
	    exit $$status

# New inputs go to the build tree; a finding stops the run and is left there
# as crash-*.
fuzz: linux-i386-fuzz
	$(FUZZ_DIR)/plugin_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=2048 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_DIR)/corpus tests/fuzz/corpus

# Times first, then, where valgrind is installed, instructions per call.
BENCH := build/linux-i386-release/tests/bench/camera_bench
bench: setup-bench linux-i386-release
	$(BENCH)
	@if command -v valgrind >/dev/null 2>&1; then \
	    echo; tests/bench/instruction_counts.sh $(BENCH); \
	else \
	    echo "no valgrind here: no instruction counts"; \
	fi

.PHONY: setup-bench
setup-bench:
	scripts/setup bench

# The release, built from nothing in a folder of its own, dated by the last
# commit unless SOURCE_DATE_EPOCH says otherwise.
dist: setup
	rm -rf build/dist-win32
	cmake --preset win32 -B build/dist-win32 -DORVANE_DLL_ONLY=ON -DORVANE_DIST_DIR=$(CURDIR)/dist
	cmake --build build/dist-win32 --target dist -j4

# FlightGear: AIRCRAFT, AIRPORT, MINUTES (the session's length at most),
# HEADLESS=1 (a virtual screen, with screenshots); the trace, picture and
# page go to build/flightgear/.
AIRCRAFT ?= c172p
AIRPORT ?= PHNL
MINUTES ?= 10
HEADLESS ?=
.PHONY: fly-flightgear test-flightgear setup-flightgear
setup-flightgear:
	scripts/setup flightgear

fly-flightgear: setup-flightgear win32
	@cmake/wine-prefix $(WINEPREFIX_DIR)
	@status=0; tools/fly-flightgear --aircraft $(AIRCRAFT) --airport $(AIRPORT) --minutes $(MINUTES) \
	    $(if $(HEADLESS),--headless) \
	    || status=$$?; $(STOP_WINE); exit $$status

test-flightgear: setup-flightgear win32
	@cmake/wine-prefix $(WINEPREFIX_DIR)
	@/usr/bin/python3 tests/flightgear/bridge_test.py
	@status=0; tests/flightgear/flight_test.py || status=$$?; $(STOP_WINE); exit $$status

clean:
	rm -rf build
