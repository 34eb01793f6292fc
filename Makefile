# The README's two commands (run, test) and small helpers.
BUILD ?= build
JOBS ?= 2
FUZZ_SECONDS ?= 600
CMAKE_FLAGS ?=

.PHONY: all deps build run test sanitize fuzz bench clean

all: build

deps:
	bash scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

# Builds everything and starts the window (the command line's help where no window was built).
run: build
	@if [ -x $(BUILD)/bin/sliverton ]; then $(BUILD)/bin/sliverton $(ARGS); \
	else $(BUILD)/bin/sliverton-cli --help; fi

# Builds everything with warnings as errors and runs every test headless.
test: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSLIVERTON_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The core, command-line and fault tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSLIVERTON_SANITIZE=ON -DSLIVERTON_BUILD_UI=OFF
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j$(JOBS) -L 'core|cli|faults'

# libFuzzer targets (fuzz/) built with clang into build-fuzz, each run FUZZ_SECONDS seconds.
fuzz: deps
	CC=clang CXX=clang++ cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j$(JOBS)
	bash fuzz/run $(FUZZ_SECONDS)

# Release build into build-release, then copy throughput against cp and dd (bench/run.sh).
bench: deps
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DSLIVERTON_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build build-release -j$(JOBS)
	bash bench/run.sh build-release

clean:
	rm -rf $(BUILD) build-asan build-release build-fuzz
