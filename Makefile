# The two entry points: `make run` and `make test`. Everything else is a step
# of those.
.PHONY: run test bench deps test-deps build build-test build-fuzz build-tsan frontend frontend-test test-native test-tsan test-aarch64 test-tidy test-format test-fuzz clean

JOBS ?= $(shell nproc)
BUILD := build/release
TEST_BUILD := build/sanitize
FUZZ_BUILD := build/fuzz
TSAN_BUILD := build/tsan
FUZZ_SECONDS ?= 10

run: deps build frontend
	./$(BUILD)/inkrove

test: test-deps build-test test-native test-tsan test-aarch64 test-tidy test-fuzz frontend-test test-format

deps:
	@scripts/install-deps.sh

test-deps:
	@scripts/install-deps.sh test

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DINKROVE_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

# Tests run with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors.
build-test:
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DINKROVE_SANITIZE=ON -DINKROVE_WERROR=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)

test-native: build-test
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# The fiber tests built for AArch64 and run under qemu; skipped without a
# cross compiler and qemu-user-static.
test-aarch64:
	@scripts/test-fiber-aarch64.sh

# The C++ sources are laid out as .clang-format says; the list of files that
# differ is printed (scripts/check-format.sh | xargs clang-format -i fixes them).
test-format:
	@scripts/check-format.sh

# clang-tidy's fault-finding checks (.clang-tidy) over the server's sources,
# with the sanitizer build's compile commands.
test-tidy: build-test
	JOBS=$(JOBS) scripts/check-tidy.sh $(TEST_BUILD)

# The event loops' tests (loops, fibers, the servers on them) once more under
# ThreadSanitizer; only what they link is built.
build-tsan:
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKROVE_TSAN=ON -DINKROVE_WERROR=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target platform_http_tsan_test

test-tsan: build-tsan
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The fuzz targets need clang's libFuzzer; without clang they are skipped.
test-fuzz:
	@if command -v clang++ >/dev/null 2>&1; then \
	  cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	    -DINKROVE_FUZZ=ON -DINKROVE_TESTS=OFF -DINKROVE_FUZZ_SECONDS=$(FUZZ_SECONDS) && \
	  cmake --build $(FUZZ_BUILD) -j $(JOBS) && \
	  cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS); \
	else echo "clang++ not found: fuzz targets skipped"; fi

frontend:
	@if [ -f frontend/package.json ]; then scripts/build-frontend.sh; fi

frontend-test: build
	@if [ -f frontend/package.json ]; then scripts/test-frontend.sh $(BUILD)/inkrove; fi

# Benchmarks print figures; they are not tests and take several minutes.
bench: build frontend
	@scripts/install-deps.sh bench
	bench/http/run.sh
	cmake --build build/bench --target fiber_switch_bench && build/bench/bench/fiber/fiber_switch_bench
	INKROVE=$(BUILD)/inkrove bench/api/run.sh
	bench/static/run.sh
	INKROVE=$(BUILD)/inkrove bench/attachments/run.sh
	node bench/frontend/bench.mjs $(BUILD)/inkrove
	node bench/frontend/local.mjs $(BUILD)/inkrove
	node bench/frontend/knowledge.mjs $(BUILD)/inkrove
	node bench/frontend/fidelity.mjs $(BUILD)/inkrove

clean:
	rm -rf build
