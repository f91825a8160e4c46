# The two commands of this project:
#   make demo   build orvane.dll and fly it in the host emulator
#   make test   build both targets and run every test
# Both install what is missing first (scripts/setup). Besides them:
#   make fuzz   fuzz the plug-in for FUZZ_SECONDS (default 60)
#   make bench  time updates and keys against the floor of their host calls

WINEPREFIX_DIR := $(CURDIR)/build/win32/wineprefix
STOP_WINE := WINEPREFIX=$(WINEPREFIX_DIR) wineserver -k 2>/dev/null || true

.PHONY: test demo setup linux-i386 win32 clean fuzz bench linux-i386-fuzz linux-i386-release

FUZZ_SECONDS ?= 60
FUZZ_DIR := build/linux-i386-fuzz/tests/fuzz

setup:
	scripts/setup

linux-i386: setup
	cmake --preset linux-i386
	cmake --build --preset linux-i386

win32: setup
	cmake --preset win32
	cmake --build --preset win32

linux-i386-fuzz: setup
	cmake --preset linux-i386-fuzz
	cmake --build --preset linux-i386-fuzz

linux-i386-release: setup
	cmake --preset linux-i386-release
	cmake --build --preset linux-i386-release

test: linux-i386 win32 linux-i386-fuzz
	ctest --preset linux-i386
	ctest --preset linux-i386-fuzz
	ctest --preset win32 || { $(STOP_WINE); exit 1; }
	$(STOP_WINE)

demo: win32
	cmake/wine-run $(WINEPREFIX_DIR) build/win32/host-emulator.exe || { $(STOP_WINE); exit 1; }
	$(STOP_WINE)
	@echo
	@echo "replay page: $(CURDIR)/build/demo/approach.html"
	@echo "  open it from disk in Chromium or Firefox (for example: chromium build/demo/approach.html); it needs no network and no server"

# New inputs go to the build tree; a finding stops the run and is left there
# as crash-*.
fuzz: linux-i386-fuzz
	$(FUZZ_DIR)/plugin_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=2048 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_DIR)/corpus tests/fuzz/corpus

bench: linux-i386-release
	build/linux-i386-release/tests/bench/camera_bench

clean:
	rm -rf build
