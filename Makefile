# Set-up and everyday commands; CMake does the building.
BUILD ?= build
JOBS ?= $(shell nproc)
ASAN_BUILD ?= $(BUILD)-asan
FUZZ_SECONDS ?= 180
# Stop at the first report and check for leaks at exit (as the asan test preset does).
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0

.PHONY: deps build run test fuzz bench install clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY$$QT_QPA_PLATFORM" ]; then \
	    echo "No display: use QT_QPA_PLATFORM=offscreen make run, or xvfb-run make run" >&2; exit 1; fi
	$(BUILD)/app/varnelo

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	@# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
	cmake --preset asan -B $(ASAN_BUILD)
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)

# A bounded fuzzing run, FUZZ_SECONDS per target; what breaks goes into fuzz/corpus/.
fuzz: deps
	cmake --preset asan -B $(ASAN_BUILD)
	cmake --build $(ASAN_BUILD) -j$(JOBS) --target fuzz_textfile fuzz_inetaddress
	fuzz/run.sh $(ASAN_BUILD) $(FUZZ_SECONDS)

# The benchmark, in its own private namespace: Varnelo against nmap, adnshost, a
# bare getnameinfo pool and the sequential loop (bench/run-bench.sh).
bench: deps
	@scripts/install-deps.sh nmap adns-tools
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS) --target varnelo-bench varnelo-test-dns-server
	bench/run-bench.sh $(BUILD) $(BUILD)/bench-report.md

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
