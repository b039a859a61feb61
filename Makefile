# The two commands of the README, and a few more for development.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test release debug clean

# Builds the release program and starts it on the bundled example.
run: release
	cd examples && ../$(BUILD)-release/tblextract

# Builds everything and runs every test.
test: debug
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

release:
	cmake -S . -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release -DTBLEXTRACT_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)-release -j $(JOBS)

debug:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-release
