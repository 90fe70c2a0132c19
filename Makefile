# Thin wrapper around CMake: `make demo`, `make test`, `make bench`.
BUILD ?= build
JOBS ?= 2

.PHONY: all deps build demo test bench clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	@bash scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)

# Runs every fuzz target for FUZZ_SECONDS (default 60) seconds.
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz:
	@bash scripts/fuzz.sh $(FUZZ_SECONDS)
