# The two commands of this project:
#   make demo   build orvane.dll and fly it in the host emulator
#   make test   build both targets and run every test
# Both install what is missing first (scripts/setup).

WINEPREFIX_DIR := $(CURDIR)/build/win32/wineprefix
STOP_WINE := WINEPREFIX=$(WINEPREFIX_DIR) wineserver -k 2>/dev/null || true

.PHONY: test demo setup linux-i386 win32 clean

setup:
	scripts/setup

linux-i386: setup
	cmake --preset linux-i386
	cmake --build --preset linux-i386

win32: setup
	cmake --preset win32
	cmake --build --preset win32

test: linux-i386 win32
	ctest --preset linux-i386
	ctest --preset win32 || { $(STOP_WINE); exit 1; }
	$(STOP_WINE)

demo: win32
	cmake/wine-run $(WINEPREFIX_DIR) build/win32/host-emulator.exe || { $(STOP_WINE); exit 1; }
	$(STOP_WINE)

clean:
	rm -rf build
