# The two commands of this project:
#   make demo   build orvane.dll and fly it in the host emulator
#   make test   build both targets and run every test
# Both install what is missing first (scripts/setup). Besides them:
#   make view   open the demo's replay page in this system's browser (with no
#               desktop, a screenshot of it: build/demo/approach.png)
#   make fuzz   fuzz the plug-in for FUZZ_SECONDS (default 60)
#   make bench  time updates and keys against the least work of their job
#   make dist   the release zip, dist/orvane-VERSION-win32.zip, and its .sha256;
#               without ORVANE_CONTACT, one marked "not a release" (RELEASING.md)
#   make fly-flightgear   Orvane View in FlightGear (docs/flightgear.md)
#   make test-flightgear  the same headless, on a scripted flight, with pixel checks
#
# Every build goes through a preset of CMakePresets.json, with JOBS jobs
# (default: every core; JOBS=2 make test for fewer).

# $(call exit_status,NAME): the host emulator's exit status NAME, read from
# its one enumeration, so that no number here can drift from it.
exit_status = $(or $(shell sed -n 's/^ *$(1) = \([0-9]*\),.*/\1/p' tools/host-emulator/exit/exit_status.h),\
	$(error tools/host-emulator/exit/exit_status.h: no exit status $(1)))
EXIT_FLOWN := $(call exit_status,flown)
EXIT_CHECK_FAILED := $(call exit_status,checkFailed)

WINEPREFIX_DIR := $(CURDIR)/build/win32/wineprefix
STOP_WINE := cmake/wine-stop $(WINEPREFIX_DIR)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: test demo view setup clean fuzz bench dist

FUZZ_SECONDS ?= 60
FUZZ_DIR := build/linux-i386-fuzz/tests/fuzz

# $(call configure,PRESET): configures the preset's build folder when it is
# new or the presets have changed since, from scratch (so that a folder made
# by another generator is taken over); otherwise leaves it, since the build
# itself notices a changed CMakeLists.txt.
configure = { [ build/$(1)/.configured -nt CMakePresets.json ] || \
	{ cmake --preset $(1) --fresh && touch build/$(1)/.configured; }; }

# $(call build,CONFIGURE-PRESET,BUILD-PRESET[,JOBS]): the one way to build.
build = $(call configure,$(1)) && cmake --build --preset $(2) -j $(or $(3),$(JOBS))

PRESETS := linux-i386 win32 linux-i386-fuzz linux-i386-release
.PHONY: $(PRESETS)

setup:
	scripts/setup

$(PRESETS): setup
	$(call build,$@,$@)

# make test: the three builds side by side while the Wine prefix is made;
# each build's tests start as soon as that build is done. Every step writes
# its own log under build/logs/ and prints one line; a step that fails prints
# its whole log. The private Wine server is stopped at the end.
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

# The Windows build is the longest way to the end, so while the two Linux
# builds run beside it they take a quarter of the jobs each.
step_jobs = $(if $(filter win32,$(1)),$(JOBS),$(shell echo $$(( ($(JOBS) + 3) / 4 ))))
$(BUILD_STEPS): build-step-%:
	@$(call step,build $*,$(LOGS)/$*.build.log,$(call build,$*,$*,$(call step_jobs,$*)))

$(TEST_STEPS): test-step-%: build-step-%
	@$(call step,test $*,$(LOGS)/$*.test.log,ORVANE_TEST_JOBS=$(JOBS) ctest --preset $* -j $(JOBS))

test-step-win32: wine-prefix-step

wine-prefix-step:
	@$(call step,wine prefix,$(LOGS)/wine-prefix.log,cmake/wine-prefix $(WINEPREFIX_DIR))

# Quiet: the build of the DLL and the emulator goes to build/demo-build.log,
# and only its errors are shown; the summary is what the user sees, then how
# to open the page and what to try next. The Wine prefix is made while the
# build runs. A Wine server that was running before (a make test beside it)
# is left running.
DEMO_LOG := build/demo-build.log
DEMO_PAGE := build/demo/approach.html
demo_failed = { grep -E -i -A2 'error|fatal' $(DEMO_LOG) | grep -v -E '^--$$' | head -40 >&2; \
	echo "make demo: $(1); its whole output is in $(DEMO_LOG)" >&2; }
demo:
	@mkdir -p build
	@scripts/setup > $(DEMO_LOG) 2>&1 || { $(call demo_failed,the setup failed); exit 1; }
	@own=0; cmake/wine-server-start $(WINEPREFIX_DIR) || own=$$?; \
	    cmake/wine-prefix $(WINEPREFIX_DIR) > build/demo-wine.log 2>&1 & prefix=$$!; \
	    stop() { wait $$prefix; [ $$own -ne 0 ] || $(STOP_WINE); }; \
	    { $(call build,win32,win32-demo); } >> $(DEMO_LOG) 2>&1 || { stop; $(call demo_failed,the build failed); exit 1; }; \
	    wait $$prefix || { cat build/demo-wine.log >&2; stop; echo "make demo: the Wine prefix could not be made" >&2; exit 1; }; \
	    rm -f $(DEMO_PAGE); status=0; \
	    cmake/wine-run $(WINEPREFIX_DIR) build/win32/host-emulator.exe 2> build/demo-stderr.log || status=$$?; \
	    grep -v 'configuration in .* has been updated' build/demo-stderr.log >&2; \
	    stop; \
	    if { [ $$status -eq $(EXIT_FLOWN) ] || [ $$status -eq $(EXIT_CHECK_FAILED) ]; } && [ -s $(DEMO_PAGE) ]; then \
	        echo; \
	        echo "replay page: $(CURDIR)/$(DEMO_PAGE) (it needs no network and no server); open it with"; \
	        echo "  $$(scripts/open-page --print $(DEMO_PAGE))"; \
	        scripts/open-page --note; \
	        echo "next:"; \
	        echo "  another scenario:  cmake/wine-run build/win32/wineprefix build/win32/host-emulator.exe scenarios/circuit.scn"; \
	        echo "  a real flight:     tools/import-track tests/import/circuit.igc --out build/flights"; \
	        echo "  every test:        make test"; \
	    elif [ $$status -eq $(EXIT_FLOWN) ]; then status=1; echo "make demo: the emulator wrote no $(DEMO_PAGE)" >&2; fi; \
	    exit $$status

# With no desktop, a screenshot of the page's opening frame beside it.
view:
	@[ -s $(DEMO_PAGE) ] || { echo "make view: no $(DEMO_PAGE) yet: run make demo first" >&2; exit 1; }
	@scripts/open-page $(DEMO_PAGE)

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
# commit unless SOURCE_DATE_EPOCH says otherwise, with the contact address of
# ORVANE_CONTACT (the packer refuses the placeholder; RELEASING.md). Without
# ORVANE_CONTACT, a zip to try out, "not a release" in its name and README,
# and a warning. Beside the zip, dist/NAME.zip.sha256.
NOT_A_RELEASE_WARNING := make dist: warning: no ORVANE_CONTACT, so this zip is not a release (its name and README say so); a release: ORVANE_CONTACT=address@your.domain make dist (RELEASING.md)
dist: setup
	rm -rf build/win32-dist
	@if [ -n "$${ORVANE_CONTACT:-}" ]; then set -- "-DORVANE_CONTACT=$${ORVANE_CONTACT}" -DORVANE_NOT_A_RELEASE=OFF; \
	 else echo "$(NOT_A_RELEASE_WARNING)" >&2; set -- -DORVANE_NOT_A_RELEASE=ON; fi; \
	 echo "cmake --preset win32-dist $$*"; cmake --preset win32-dist "$$@"
	cmake --build --preset win32-dist -j $(JOBS)
	@[ -n "$${ORVANE_CONTACT:-}" ] || echo "$(NOT_A_RELEASE_WARNING)" >&2

# FlightGear: AIRCRAFT, AIRPORT, MINUTES (the session's length at most, 10
# by default), HEADLESS=1 (a virtual screen, with screenshots and their
# contact sheet; without MINUTES, a two-minute scripted flight with keys),
# VIDEO=1 (headless: a video too), FLIGHT=build/flights/NAME.scn (fly that
# scenario: its path, sites and keys); the trace, picture and page go to
# build/flightgear/.
AIRCRAFT ?= c172p
AIRPORT ?= PHNL
MINUTES ?=
HEADLESS ?=
VIDEO ?=
FLIGHT ?=
.PHONY: fly-flightgear test-flightgear setup-flightgear
setup-flightgear:
	scripts/setup flightgear

fly-flightgear: setup-flightgear win32
	@cmake/wine-prefix $(WINEPREFIX_DIR)
	@status=0; tools/fly-flightgear --aircraft $(AIRCRAFT) --airport $(AIRPORT) $(if $(MINUTES),--minutes $(MINUTES)) \
	    $(if $(HEADLESS),--headless) $(if $(VIDEO),--video) $(if $(FLIGHT),--flight $(FLIGHT)) \
	    || status=$$?; $(STOP_WINE); exit $$status

# Every process the test starts carries the run's mark, by which its last
# check finds any left behind (tests/flightgear/left_behind.py).
test-flightgear: setup-flightgear win32
	@run=test-flightgear-$$$$; export ORVANE_FLIGHTGEAR_RUN=$$run; status=0; \
	    { tests/flightgear/reading_test.py && cmake/wine-prefix $(WINEPREFIX_DIR) && tests/flightgear/flight_test.py && \
	      tests/flightgear/recorded_flight_test.py; } || status=$$?; \
	    $(STOP_WINE); unset ORVANE_FLIGHTGEAR_RUN; tests/flightgear/left_behind.py $$run || status=1; \
	    exit $$status

clean:
	rm -rf build
