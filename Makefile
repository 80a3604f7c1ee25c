# Set-up and everyday commands; CMake's presets (CMakePresets.json) hold every
# build setting. `make test PRESET=ci` is what CI runs: warnings are errors.
PRESET ?= default
ASAN_PRESET := $(if $(filter default,$(PRESET)),asan,$(PRESET)-asan)
TSAN_PRESET := $(if $(filter default,$(PRESET)),tsan,$(PRESET)-tsan)
BUILD := $(if $(filter default,$(PRESET)),build,build-$(PRESET))
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 180

.PHONY: deps build run test cli cli-test fuzz bench screenshots install package clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j$(JOBS)

run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY$$QT_QPA_PLATFORM" ]; then \
	    echo "No display: use QT_QPA_PLATFORM=offscreen make run, or xvfb-run make run" >&2; exit 1; fi
	$(BUILD)/gui/varnelo

# The suite in the normal build, then again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the core's tests under ThreadSanitizer (a
# build without the window); any report fails it.
test: build
	ctest --preset $(PRESET) -j$(JOBS)
	cmake --preset $(ASAN_PRESET)
	cmake --build --preset $(ASAN_PRESET) -j$(JOBS)
	ctest --preset $(ASAN_PRESET) -j$(JOBS)
	cmake --preset $(TSAN_PRESET)
	cmake --build --preset $(TSAN_PRESET) -j$(JOBS)
	ctest --preset $(TSAN_PRESET) -j$(JOBS)

# For servers: the core and varnelo-cli with their tests on Qt Core alone, in
# build-cli; installs no GUI package (`make cli-test` runs the tests).
cli:
	@scripts/install-deps.sh --cli
	cmake --preset cli
	cmake --build --preset cli -j$(JOBS)

cli-test: cli
	ctest --preset cli -j$(JOBS)

# A bounded fuzzing run, FUZZ_SECONDS per target; what breaks goes into fuzz/corpus/.
fuzz: deps
	cmake --preset asan
	cmake --build --preset asan -j$(JOBS) --target fuzz_textfile fuzz_inetaddress fuzz_rowformats fuzz_dnsanswer
	fuzz/run.sh build-asan $(FUZZ_SECONDS)

# The benchmark, in its own private namespace: Varnelo against nmap, adnshost, a
# bare getnameinfo pool and the sequential loop, also behind unbound and BIND
# (bench/run-bench.sh); varnelo-cli's log format against logresolve and adnslogres.
bench: deps
	@scripts/install-deps.sh nmap adns-tools apache2-utils unbound bind9 knot-resolver pdns-recursor
	cmake --preset default
	cmake --build --preset default -j$(JOBS) --target varnelo-bench varnelo-a11y-bench varnelo-copy-bench \
	    varnelo-list-bench varnelo-cli varnelo-test-dns-server
	bench/run-bench.sh build build/bench-report.md

# The window at desktop fonts of 9, 11, 14 and 16 pt under Xvfb and qt6ct, in a
# private namespace: docs/screenshots/font-*pt.png; then View > Columns, View >
# Show and Edit > Find: docs/screenshots/columns.png, filter.png, find.png.
screenshots: build
	@scripts/install-deps.sh xvfb qt6ct
	scripts/font-screenshots.sh $(BUILD)

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# The Debian package, from a Release build for /usr: build-release/varnelo_*.deb.
package: deps
	cmake --preset release
	cmake --build --preset release -j$(JOBS) --target package

clean:
	rm -rf build build-asan build-tsan build-cli build-ci build-ci-asan build-ci-tsan build-release
