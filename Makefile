# Thin wrapper around CMake: `make demo`, `make test`, `make bench`.
BUILD ?= build
JOBS ?= 2

.PHONY: all deps configure build demo test bench clean

all: build

deps:
	@bash scripts/deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The demo needs the five programs only, not the tests.
DEMO_TARGETS = qorv_pole_figure qorv_detector qorv_scan qorv_mc_fit qorv_schmid

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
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
