# The README's two commands (run, test) and small helpers.
BUILD ?= build
JOBS ?= 2
FUZZ_SECONDS ?= 600
CMAKE_FLAGS ?=
PACKAGE_BUILD ?= build-package
BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get

.PHONY: all deps build run test sanitize fuzz bench package check-package windows complexity clean

all: build

deps:
	bash scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

# Builds everything and starts the window (the command line's help where no window was built).
# ARGS is split at blanks; scripts/run passes names with blanks as they are.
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

# No function above a cognitive complexity of 15, in the build folder's files and the
# Windows build's (make test and make windows first).
complexity: deps
	bash scripts/complexity $(BUILD) build-windows/win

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

# A stripped release build with the distribution's hardening flags, packed as one
# Debian package: $(PACKAGE_BUILD)/sliverton_VERSION_ARCH.deb.
package: deps
	rm -f $(PACKAGE_BUILD)/sliverton_*.deb
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DSLIVERTON_BUILD_TESTS=OFF \
		-DCMAKE_INSTALL_PREFIX=/usr \
		"-DCMAKE_CXX_FLAGS=$$($(BUILDFLAGS) CXXFLAGS) $$($(BUILDFLAGS) CPPFLAGS)" \
		"-DCMAKE_EXE_LINKER_FLAGS=$$($(BUILDFLAGS) LDFLAGS)" $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD) -j$(JOBS) --target sliverton sliverton-cli packaging_files
	cd $(PACKAGE_BUILD) && cpack
	@ls $(PACKAGE_BUILD)/sliverton_*.deb

# The package's validators, then an install test (installs the package with apt
# and removes it again; root only).
check-package: package
	bash scripts/check-package $(PACKAGE_BUILD)

# The core, the command line and their tests for 64-bit Windows (mingw-w64), run
# under wine64, then the Windows build's checks and its time against Linux's
# (scripts/windows, bench/windows.sh). Installs mingw-w64 and wine64 itself.
windows:
	CMAKE_FLAGS="$(CMAKE_FLAGS)" JOBS=$(JOBS) bash scripts/windows build-windows

clean:
	rm -rf $(BUILD) $(PACKAGE_BUILD) build-asan build-release build-fuzz build-windows
