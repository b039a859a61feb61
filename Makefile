# The two commands of the README, and a few more for development.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test release debug bench clean

# Builds the release program and starts it on the bundled example.
run: release
	cd examples && ../$(BUILD)-release/tblextract

# Builds everything and runs every test.
test: debug
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Measures: the micro-benchmarks, then the whole program against cp (see bench/compare.sh).
bench:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTBLEXTRACT_TESTS=OFF -DTBLEXTRACT_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-bench -j $(JOBS)
	$(BUILD)-bench/bench/bench_extract
	bench/compare.sh

release:
	cmake -S . -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release -DTBLEXTRACT_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-release -j $(JOBS)

debug:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-release $(BUILD)-bench
