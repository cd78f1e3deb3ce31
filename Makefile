# Quick start: `make demo` converts the example song, `make test` runs every test.

BUILD      := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
TSAN_BUILD := build-tsan
SCALAR_BUILD := build-scalar
CLANG_ASAN_BUILD := build-asan-clang
WINDOWS_BUILD := build-windows
PACKAGE_BUILD := build-package
INSTALL_TEST := build-install-test
# The browser build: emscripten's CMake tree, and the static site it makes.
WASM_BUILD := build-wasm
WASM_SIMD_BUILD := build-wasm-simd
WEB_BUILD  := build-web
WEB_PORT   ?= 8000
# What tarvonel.wasm may weigh, in bytes: 420 KiB (the SIMD module holds
# the 68000, the Z80 and the converter's effects and rates: 412,307 bytes).
WASM_MAX_BYTES := 430080
# Node.js here is not Debian's, and emscripten's tools need Debian's acorn.
export NODE_PATH := /usr/share/nodejs
HAVE_EMCC := $(shell command -v emcc >/dev/null 2>&1 && echo yes)
HAVE_CHROMIUM := $(shell command -v chromium >/dev/null 2>&1 && echo yes)
HAVE_NODE := $(shell command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 && echo yes)
PREFIX ?= /usr/local
HAVE_WINE := $(shell command -v wine >/dev/null 2>&1 && echo yes)
HAVE_MINGW := $(shell command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && echo yes)
CMAKE      := cmake
GENERATOR  := -G Ninja
FUZZ_SECONDS ?= 60
# How long `make test` runs each fuzz target when clang is present.
FUZZ_SMOKE_SECONDS ?= 15
FUZZ_TARGETS := load unpack setup play zxay sndh vgm
HAVE_CLANG := $(shell command -v clang++ >/dev/null 2>&1 && echo yes)
# The normal build with its tests, which test-normal runs and test-web takes
# tarvonel-wav from.
CONFIGURE_TESTS := $(CMAKE) -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTARVONEL_TESTS=ON -DTARVONEL_WERROR=ON


.PHONY: test-regress test-links test-kinds test-structure test-under-load all demo web serve test-web test-wasm bench-web windows test test-normal test-quality test-python test-gst install package test-install test-package test-asan test-asan-clang test-scalar test-tsan test-windows test-fuzz fuzz-build bench fuzz format clean

all:
	$(CMAKE) -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTARVONEL_WERROR=ON
	$(CMAKE) --build $(BUILD)

# Builds the four programs and converts the shipped example inside the
# build folder, so the source tree stays clean.
demo:
	$(CMAKE) -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build $(BUILD) --target tarvonel tarvonel-wav tarvonel-play tarvonel-stream
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	cp examples/dawn.lha $(BUILD)/demo/
	cd $(BUILD)/demo && ../bin/tarvonel dawn.lha
	@echo
	@ls -l $(BUILD)/demo
	@echo
	@echo "The programs are in $(BUILD)/bin: tarvonel, tarvonel-wav, tarvonel-play and tarvonel-stream. To hear the song:"
	@echo "  $(BUILD)/bin/tarvonel-wav examples/dawn.lha   # writes examples/dawn.wav"
	@echo "  $(BUILD)/bin/tarvonel-play examples/dawn.lha  # plays it on the sound card"
	@echo "  $(BUILD)/bin/tarvonel-stream examples/dawn.lha /dev/ttyUSB0  # plays it on a real chip on a serial line"

test: test-fuzz test-tsan test-scalar test-windows test-install test-package test-normal test-web test-asan test-asan-clang

test-normal:
	$(CONFIGURE_TESTS)
	$(CMAKE) --build $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j4
	$(MAKE) test-regress test-quality test-python test-gst test-links test-kinds test-structure

# Every program output over every song the project has, against the digests
# recorded in tests/regress/digests.txt (record again with
# tests/regress/regress.py build/bin tests/regress/digests.txt --record, in a
# commit of its own that says why the outputs change).
test-regress:
	$(CONFIGURE_TESTS)
	$(CMAKE) --build $(BUILD) --target tarvonel tarvonel-wav
	python3 tests/regress/regress.py $(BUILD)/bin tests/regress/digests.txt

# Every relative link of the README and the reference points at a file (and
# a heading) that exists.
test-links:
	python3 tests/check_links.py README.md docs bench/README.md

# The programs and hosts keep no list of song kinds of their own: they take
# them from the library's format table.
test-kinds:
	python3 tests/check_kinds.py $(BUILD)/libtarvonel.so.1

# The folders depend downward, no two files of one depend on each other, and
# no file or function is too long to read.
test-structure:
	python3 tests/check_structure.py

# The Python package against the programs, with Debian's pytest and numpy,
# over the build's shared library.
HAVE_PYTEST := $(shell /usr/bin/python3 -c 'import pytest, numpy' >/dev/null 2>&1 && echo yes)
PYTEST := /usr/bin/python3 -m pytest -q -p no:cacheprovider
test-python:
ifeq ($(HAVE_PYTEST),yes)
	TARVONEL_LIBRARY=$(CURDIR)/$(BUILD)/libtarvonel.so.1 TARVONEL_BIN=$(CURDIR)/$(BUILD)/bin \
	  PYTHONPATH=$(CURDIR)/python $(PYTEST) python/tests
else
	@echo "WARNING: /usr/bin/python3 lacks pytest or numpy (python3-pytest, python3-numpy): the Python package is not tested"
endif

# The GStreamer plugin through GStreamer's programs and python3-gi, and the
# MIME type through update-mime-database and gio.
HAVE_GST := $(shell command -v gst-launch-1.0 >/dev/null 2>&1 && /usr/bin/python3 -c 'import pytest, gi' >/dev/null 2>&1 && echo yes)
test-gst:
ifeq ($(HAVE_GST),yes)
	@if [ -f $(BUILD)/gst/libgsttarvonel.so ]; then \
	  TARVONEL_BIN=$(CURDIR)/$(BUILD)/bin TARVONEL_GST_PLUGINS=$(CURDIR)/$(BUILD)/gst $(PYTEST) tests/gst; \
	else \
	  echo "WARNING: the GStreamer plugin was not built (libgstreamer1.0-dev, libgstreamer-plugins-base1.0-dev missing): only the MIME type is tested"; \
	  $(PYTEST) tests/gst/test_mime.py; \
	fi
else
	@echo "WARNING: gst-launch-1.0 (gstreamer1.0-tools) or python3-gi is missing: the GStreamer plugin is not tested"
	@if /usr/bin/python3 -c 'import pytest' >/dev/null 2>&1; then $(PYTEST) tests/gst/test_mime.py; fi
endif

# The high-quality mode's figures against their floors (aliasing, the sweep,
# the frequency response, the high-pass's settling, the envelope's steps),
# measured with Debian's numpy and matplotlib, which /usr/bin/python3 has.
HAVE_NUMPY := $(shell /usr/bin/python3 -c 'import numpy, matplotlib' >/dev/null 2>&1 && echo yes)
test-quality:
ifeq ($(HAVE_NUMPY),yes)
	/usr/bin/python3 bench/quality.py $(BUILD)/bin/tarvonel-wav $(BUILD)/quality --check --routes $(BUILD)/bin/high_route_render
else
	@echo "WARNING: /usr/bin/python3 lacks numpy or matplotlib (python3-numpy, python3-matplotlib): the high-quality mode's figures are not measured"
endif

test-asan:
	$(CMAKE) -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTARVONEL_TESTS=ON -DTARVONEL_WERROR=ON -DTARVONEL_SANITIZE=ON
	$(CMAKE) --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j4

# The same under clang, whose UndefinedBehaviorSanitizer also checks
# conversions of floating-point numbers out of range, which GCC's leaves out.
test-asan-clang:
ifeq ($(HAVE_CLANG),yes)
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(CLANG_ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTARVONEL_TESTS=ON -DTARVONEL_WERROR=ON -DTARVONEL_SANITIZE=ON
	$(CMAKE) --build $(CLANG_ASAN_BUILD)
	cd $(CLANG_ASAN_BUILD) && ctest --output-on-failure -j4
else
	@echo "WARNING: clang++ not found: the suite under clang's sanitizers is skipped"
endif

# The tests that involve time once more with every core busy (stress-ng, or
# busy loops without it), in the normal and the sanitizer builds.
test-under-load:
	$(CONFIGURE_TESTS)
	$(CMAKE) --build $(BUILD) --target stream_test wave_out_test play_test
	$(CMAKE) -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTARVONEL_TESTS=ON -DTARVONEL_WERROR=ON -DTARVONEL_SANITIZE=ON
	$(CMAKE) --build $(ASAN_BUILD) --target stream_test wave_out_test play_test
	bash tests/under_load.sh $(BUILD) $(ASAN_BUILD)

# The chip's tests with its scalar path alone, which x86-64 builds never
# reach otherwise.
test-scalar:
	$(CMAKE) -S . -B $(SCALAR_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTARVONEL_TESTS=ON -DTARVONEL_WERROR=ON -DTARVONEL_SCALAR_CHIP=ON
	$(CMAKE) --build $(SCALAR_BUILD) --target chip_test song_test
	$(SCALAR_BUILD)/bin/chip_test
	$(SCALAR_BUILD)/bin/song_test

# The song library in WebAssembly and the web player, as static files in
# build-web/: any web server can serve them (make serve does, on 127.0.0.1).
WASM_CONFIGURE := -DCMAKE_BUILD_TYPE=Release -DTARVONEL_TESTS=OFF -DTARVONEL_BUILD_PROGRAMS=OFF -DTARVONEL_INSTALL=OFF -DTARVONEL_WERROR=ON
web:
	emcmake $(CMAKE) -S . -B $(WASM_BUILD) $(GENERATOR) $(WASM_CONFIGURE) -DTARVONEL_WASM_SIMD=OFF
	emcmake $(CMAKE) -S . -B $(WASM_SIMD_BUILD) $(GENERATOR) $(WASM_CONFIGURE) -DTARVONEL_WASM_SIMD=ON
	$(CMAKE) --build $(WASM_BUILD) --target tarvonel_wasm
	$(CMAKE) --build $(WASM_SIMD_BUILD) --target tarvonel_wasm
	@for module in $(WASM_BUILD)/bin/tarvonel.wasm $(WASM_SIMD_BUILD)/bin/tarvonel-simd.wasm; do \
	  size=$$(stat -c %s $$module); \
	  echo "$$(basename $$module): $$size bytes"; \
	  if [ $$size -gt $(WASM_MAX_BYTES) ]; then \
	    echo "$$module is $$size bytes, above the $(WASM_MAX_BYTES) allowed"; exit 1; fi; \
	done
	mkdir -p $(WEB_BUILD)/page
	cp $(WASM_BUILD)/bin/tarvonel.wasm $(WASM_SIMD_BUILD)/bin/tarvonel-simd.wasm web/tarvonel.js \
	  web/tarvonel-worklet.js web/wav-worker.js web/index.html web/style.css \
	  examples/dawn.lha examples/dawn.ym $(WEB_BUILD)/
	cp web/page/*.js $(WEB_BUILD)/page/
	@ls -l $(WEB_BUILD)

# The chip's tests in WebAssembly under Node.js, on both modules' paths.
# (Node's fetch would take the module's path for a URL, so it is turned off.)
test-wasm: web
	$(CMAKE) --build $(WASM_BUILD) --target chip_test_wasm
	$(CMAKE) --build $(WASM_SIMD_BUILD) --target chip_test_wasm
	node --no-experimental-fetch $(WASM_BUILD)/bin/chip_test_wasm.js
	node --no-experimental-fetch $(WASM_SIMD_BUILD)/bin/chip_test_wasm.js

# Wasm and worklets need http, not file://.
serve: web
	@echo "The player is at http://127.0.0.1:$(WEB_PORT)/"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory $(WEB_BUILD)

# The page, its worklet, worker and JS interface in headless Chromium,
# against tarvonel-wav. The browser is driven by playwright-core from npm
# (tests/web/package-lock.json), which downloads no browser.
WEB_DRIVER := tests/web/node_modules/playwright-core/package.json
$(WEB_DRIVER): tests/web/package.json tests/web/package-lock.json
	cd tests/web && npm ci --no-audit --no-fund
	touch $@

test-web:
ifeq ($(HAVE_EMCC)$(HAVE_CHROMIUM)$(HAVE_NODE),yesyesyes)
	$(MAKE) test-wasm
	$(CONFIGURE_TESTS)
	$(CMAKE) --build $(BUILD) --target tarvonel-wav
	@if $(MAKE) $(WEB_DRIVER); then \
	  node tests/web/web_test.mjs $(WEB_BUILD) $(BUILD)/bin/tarvonel-wav; \
	else \
	  echo "WARNING: playwright-core could not be installed from npm: the web player's browser tests are skipped"; \
	fi
else
	@echo "WARNING: emcc, chromium or Node.js with npm not found: the web player's tests are skipped"
endif

# How fast the JS interface renders in headless Chromium.
bench-web: web $(WEB_DRIVER)
	cp bench/web_bench.html bench/web_bench.js $(WEB_BUILD)/
	$(CMAKE) -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build $(BUILD) --target tarvonel-wav
	node bench/web_bench.mjs $(WEB_BUILD) $(BUILD)/bin/tarvonel-wav

# The four programs for 64-bit Windows, cross-built with mingw-w64 against
# the real multimedia wave output functions, as .exe files in build-windows/bin.
windows:
	$(CMAKE) -S . -B $(WINDOWS_BUILD) $(GENERATOR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DTARVONEL_TESTS=OFF -DTARVONEL_WERROR=ON
	$(CMAKE) --build $(WINDOWS_BUILD) --target tarvonel tarvonel-wav tarvonel-play tarvonel-stream
	@ls -l $(WINDOWS_BUILD)/bin/*.exe

test-windows:
ifeq ($(HAVE_MINGW),yes)
	$(MAKE) windows
ifeq ($(HAVE_WINE),yes)
	$(CONFIGURE_TESTS)
	$(CMAKE) --build $(BUILD) --target tarvonel-stream
	tests/windows/stream_under_wine.sh $(WINDOWS_BUILD)/bin/tarvonel-stream.exe $(BUILD)/bin/tarvonel-stream
else
	@echo "WARNING: wine not found: tarvonel-stream.exe is built but not run"
endif
else
	@echo "WARNING: x86_64-w64-mingw32-g++-posix not found: the Windows build is skipped"
endif

# The threaded parts under ThreadSanitizer: the wave output stream and its
# devices, and tarvonel-wav's writer thread (a report makes it exit with 66).
test-tsan:
	$(CMAKE) -S . -B $(TSAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVONEL_TESTS=ON -DTARVONEL_WERROR=ON -DTARVONEL_TSAN=ON
	$(CMAKE) --build $(TSAN_BUILD) --target wave_out_test wav_test
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ./bin/wave_out_test
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 exitcode=66" ./bin/wav_test

# The fuzz targets, built with clang under ASan + UBSan.
fuzz-build:
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVONEL_TESTS=OFF -DTARVONEL_WERROR=ON -DTARVONEL_SANITIZE=ON -DTARVONEL_FUZZ=ON
	$(CMAKE) --build $(FUZZ_BUILD)

# Runs every fuzz target for FUZZ_SECONDS; new inputs go to $(FUZZ_BUILD)/corpus-*.
fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus-$$t; \
	  echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD)/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus-$$t fuzz/corpus/$$t > $(FUZZ_BUILD)/fuzz_$$t.log 2>&1; \
	  status=$$?; \
	  grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' $(FUZZ_BUILD)/fuzz_$$t.log; \
	  if [ $$status -ne 0 ]; then tail -40 $(FUZZ_BUILD)/fuzz_$$t.log; exit 1; fi; \
	done

# A short fuzz run as part of the tests, when clang is there to build it.
test-fuzz:
ifeq ($(HAVE_CLANG),yes)
	$(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS)
else
	@echo "WARNING: clang++ not found: the fuzz targets are skipped"
endif

# Installs the library, its headers, pkg-config file, CMake package, the
# programs and their man pages under PREFIX (default /usr/local).
install:
	$(CMAKE) -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	$(CMAKE) --build $(BUILD)
	$(CMAKE) --install $(BUILD)

# The Debian packages, split as Debian splits a library (libtarvonel1,
# libtarvonel-dev, tarvonel), in build-package/: the programs linked to the
# shared library, built with Debian's hardening flags, with no run path.
BUILD_FLAGS := DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
PACKAGE_FLAGS = -DCMAKE_C_FLAGS="$$($(BUILD_FLAGS) CFLAGS) $$($(BUILD_FLAGS) CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$$($(BUILD_FLAGS) CXXFLAGS) $$($(BUILD_FLAGS) CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$$($(BUILD_FLAGS) LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$$($(BUILD_FLAGS) LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$$($(BUILD_FLAGS) LDFLAGS)"
package:
	$(CMAKE) -S . -B $(PACKAGE_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DBUILD_SHARED_LIBS=ON -DTARVONEL_TESTS=OFF -DCMAKE_SKIP_INSTALL_RPATH=ON $(PACKAGE_FLAGS)
	$(CMAKE) --build $(PACKAGE_BUILD)
	/usr/bin/python3 cmake/debian/make_debs.py . $(PACKAGE_BUILD) $(PACKAGE_BUILD)
	@ls -l $(PACKAGE_BUILD)/*.deb

# Installing, static and shared, and using the installed library as users do;
# the Debian packages, through lintian and unpacked.
test-install:
	bash tests/install/install_test.sh . $(INSTALL_TEST)

HAVE_DPKG_DEV := $(shell command -v dpkg-shlibdeps >/dev/null 2>&1 && command -v dpkg-deb >/dev/null 2>&1 && echo yes)
test-package:
ifeq ($(HAVE_DPKG_DEV),yes)
	$(MAKE) package
	bash tests/install/package_test.sh . $(PACKAGE_BUILD) $(PACKAGE_BUILD)/test
else
	@echo "WARNING: dpkg-deb or dpkg-shlibdeps (dpkg-dev) not found: the Debian packages are not built or tested"
endif

bench:
	$(CMAKE) -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTARVONEL_BENCH=ON
	$(CMAKE) --build $(BUILD)
	python3 bench/convert_vs_cp.py $(BUILD)/bin/tarvonel
	python3 bench/packed_vs_lhasa.py $(BUILD)/bin
	$(BUILD)/bin/chip_bench
	$(BUILD)/bin/z80_bench
	$(BUILD)/bin/m68k_bench
	python3 bench/make_bench_songs.py $(BUILD)/render-bench
	TARVONEL_RENDER_BENCH=$(BUILD)/render-bench $(BUILD)/bin/vgm_bench
	python3 bench/make_vtx_bench.py $(BUILD)/vtx-bench
	TARVONEL_VTX_BENCH=$(BUILD)/vtx-bench $(BUILD)/bin/load_bench
	python3 bench/wav_hour.py $(BUILD)/bin/tarvonel-wav
	python3 bench/wav_settings.py $(BUILD)/bin
	python3 bench/render_ratios.py $(BUILD)/bin
	/usr/bin/python3 bench/quality.py $(BUILD)/bin/tarvonel-wav $(BUILD)/quality
	/usr/bin/python3 bench/quality.py --timer $(BUILD)/bin/tarvonel-wav $(BUILD)/bin/tarvonel $(BUILD)/tests/sndh
	/usr/bin/python3 bench/stream_bench.py $(BUILD)/bin
ifeq ($(HAVE_EMCC)$(HAVE_CHROMIUM)$(HAVE_NODE),yesyesyes)
	$(MAKE) bench-web
else
	@echo "WARNING: emcc, chromium or Node.js with npm not found: the browser benchmark is skipped"
endif

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

clean:
	rm -rf $(BUILD) $(WASM_BUILD) $(WASM_SIMD_BUILD) $(WEB_BUILD) $(ASAN_BUILD) $(CLANG_ASAN_BUILD) $(SCALAR_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(WINDOWS_BUILD) $(PACKAGE_BUILD) $(INSTALL_TEST)
