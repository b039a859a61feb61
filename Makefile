# The two commands of the README, and a few more for development.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Developers' builds stop at the first warning; the release build, as a packager makes it, does not.
DEVELOPER_FLAGS = -DTBLEXTRACT_WERROR=ON
# cmake --build runs make again: keep its "Entering directory" lines out of the way.
MAKEFLAGS += --no-print-directory

.PHONY: run test test-release test-sanitize test-long fuzz windows test-windows install package package-windows check-package \
	release debug bench clean

# Builds the release program (build-release/tblextract) and starts it on the bundled example.
run: release
	@cd examples && ../$(BUILD)-release/tblextract

# Builds everything and runs every test.
test: debug
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Every test again, on the program that ships: the Release build, as make run, make install
# and the packages make it (index checks off, the optimizer's choices on).
test-release:
	cmake -S . -B $(BUILD)-release-tests -DCMAKE_BUILD_TYPE=Release $(DEVELOPER_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(BUILD)-release-tests -j $(JOBS)
	ctest --test-dir $(BUILD)-release-tests --output-on-failure -j $(JOBS)

# Every test again, on a build with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DTBLEXTRACT_SANITIZE=ON $(DEVELOPER_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS)

# The generated tables and images of the unit tests, LONG_CASES of them (the pointer dumps a
# tenth, the insertions a twelfth), for a developer's machine before a decoder or an encoder
# is called done.
LONG_CASES ?= 100000
test-long: debug
	TBLEXTRACT_GENERATED_CASES=$(LONG_CASES) ctest --test-dir $(BUILD) -R Generated --output-on-failure -j $(JOBS)

# Builds the fuzz targets with clang and runs each on its corpus for FUZZ_SECONDS seconds.
FUZZ_SECONDS ?= 60
fuzz:
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTBLEXTRACT_TESTS=OFF \
	  -DTBLEXTRACT_FUZZ=ON $(DEVELOPER_FLAGS)
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# The Windows program, cross-built with MinGW-w64: build-windows/tblextract.exe.
windows:
	cmake -S . -B $(BUILD)-windows -DCMAKE_BUILD_TYPE=Release -DTBLEXTRACT_TESTS=OFF \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(DEVELOPER_FLAGS)
	cmake --build $(BUILD)-windows -j $(JOBS)

# The pipe-driven end-to-end tests against the Windows program under Wine.
test-windows: windows debug
	tests/e2e/run_under_wine.sh $(BUILD) $(BUILD)-windows

# Installs the release build under PREFIX (default /usr/local); DESTDIR stages it elsewhere.
PREFIX ?= /usr/local
install: release
	cmake --install $(BUILD)-release --prefix $(PREFIX) --strip

# The Debian package: build-release/tblextract_VERSION_ARCH.deb.
package: release
	cd $(BUILD)-release && cpack

# The Windows zip, when MinGW-w64 is there: build-windows/tblextract-VERSION-windows-x86_64.zip.
package-windows: windows
	cd $(BUILD)-windows && cpack

# Installs the package for real and checks what a user gets (needs root for dpkg), the zip too.
check-package: package package-windows
	packaging/check.sh $(BUILD)-release $(BUILD)-windows

# Measures: the micro-benchmarks, then the whole program against cp (see bench/compare.sh).
bench:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTBLEXTRACT_TESTS=OFF -DTBLEXTRACT_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-bench -j $(JOBS)
	$(BUILD)-bench/bench/bench_extract
	bench/compare.sh

release:
	@cmake -S . -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release -DTBLEXTRACT_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)-release -j $(JOBS)

debug:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug $(DEVELOPER_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-release $(BUILD)-bench $(BUILD)-sanitize $(BUILD)-fuzz $(BUILD)-windows
