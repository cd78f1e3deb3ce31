# Quick start: `make demo` converts the example song, `make test` runs every test.

BUILD      := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
CMAKE      := cmake
GENERATOR  := -G Ninja
FUZZ_SECONDS ?= 60

.PHONY: all demo test test-normal test-asan bench fuzz format clean

all:
	$(CMAKE) -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTARVONEL_WERROR=ON
	$(CMAKE) --build $(BUILD)

# Converts the shipped example inside the build folder, so the source tree stays clean.
demo:
	$(CMAKE) -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTARVONEL_TESTS=OFF
	$(CMAKE) --build $(BUILD) --target tarvonel
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	cp examples/dawn.ym $(BUILD)/demo/
	cd $(BUILD)/demo && ../bin/tarvonel dawn.ym
	@echo
	@ls -l $(BUILD)/demo

test: test-normal test-asan

test-normal:
	$(CMAKE) -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTARVONEL_TESTS=ON -DTARVONEL_WERROR=ON
	$(CMAKE) --build $(BUILD)
	cd $(BUILD) && ctest --output-on-failure -j4

test-asan:
	$(CMAKE) -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTARVONEL_TESTS=ON -DTARVONEL_WERROR=ON -DTARVONEL_SANITIZE=ON
	$(CMAKE) --build $(ASAN_BUILD)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j4

bench:
	$(CMAKE) -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DTARVONEL_BENCH=ON
	$(CMAKE) --build $(BUILD)
	python3 bench/convert_vs_cp.py $(BUILD)/bin/tarvonel

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
