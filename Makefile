# Set-up and everyday commands; CMake does the building.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench install clean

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
	rm -rf $(BUILD)
