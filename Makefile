# Pickup Garage — the two commands that matter:
#   make play   set up, build and start the game (a window when there is a display, else the headless demo)
#   make test   set up, build the game as `make play` does, then build and run every test once, under
#               AddressSanitizer + UndefinedBehaviorSanitizer
.PHONY: all setup build game play test test-release test-sanitize fuzz fuzz-smoke fuzz-seeds bench install package clean

PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SAN_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?= -DPG_UNITY=ON

all: build

setup:
	@./scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

# Everything in the release configuration: the game, the server, the tests and the benchmarks.
build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Only what playing needs: the game and the room server, in the release configuration.
game: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target pickup-garage pickup-garage-server

play: game
	@./scripts/play.sh $(BUILD)/pickup-garage

# The tests in the release configuration (not part of `make test`; quicker to run while working).
test-release: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Every test, built once with AddressSanitizer + UndefinedBehaviorSanitizer.
test-sanitize: setup
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DPG_SANITIZE=ON -DPG_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	# Twice as many tests as cores: the games that meet online keep to the wall clock and mostly wait.
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $$(( $(JOBS) * 2 ))

# The fuzzers (fuzz/, clang's libFuzzer with both sanitizers), each for FUZZ_SECONDS from its seed
# corpus; skipped with a message where clang is missing.
fuzz: setup
	@./scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS) $(CMAKE_FLAGS)

# The same for a few seconds: part of `make test`.
fuzz-smoke: setup
	@FUZZ_SEED=1 ./scripts/fuzz.sh $(FUZZ_BUILD) 5 $(JOBS) $(CMAKE_FLAGS)

# Writes the seed corpora again (after a change of the protocol), into fuzz/corpus/.
fuzz-seeds: setup
	@./scripts/fuzz.sh $(FUZZ_BUILD) 0 $(JOBS) $(CMAKE_FLAGS) >/dev/null
	rm -rf fuzz/corpus && $(FUZZ_BUILD)/fuzz/make_seeds fuzz/corpus

test: game test-sanitize fuzz-smoke

# The game and the room server with their menu entry, icon and systemd unit, under PREFIX
# (default /usr/local); DESTDIR=/some/folder stages the install there instead of in /.
install: game
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The two Debian packages, pickup-garage and pickup-garage-server, into $(BUILD)/packages/.
package: game
	cpack --config $(BUILD)/CPackConfig.cmake -B $(BUILD)/packages
	@ls -1 $(BUILD)/packages/*.deb

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_min_time=0.05; done

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
