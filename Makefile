# Everything a fresh machine needs: `make play` to play, `make test` to run every suite.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja

DEBIAN_PACKAGES := cmake ninja-build g++ gcc-mipsel-linux-gnu g++-mipsel-linux-gnu qemu-user \
  googletest libbenchmark-dev libstb-dev libzopfli-dev nlohmann-json3-dev \
  libpng-dev optipng libqoi-dev

.PHONY: deps build build-mipsel build-asan test test-native test-mipsel test-asan play demo art docs bench clean

deps:
	@missing=$$(for p in $(DEBIAN_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  SUDO=$$([ "$$(id -u)" = 0 ] || echo sudo); \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

build: deps
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

build-mipsel: build
	cmake -S . -B build-mipsel $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mipsel-linux-gnu.cmake -DPLIMBO_HOST_TOOLS=$(CURDIR)/build/tools
	cmake --build build-mipsel -j $(JOBS)

build-asan: deps
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DPLIMBO_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)

test-native: build
	@echo "== Suites on the PC build (x86-64, native) =="
	cd build && ctest --output-on-failure -j $(JOBS)

test-mipsel: build-mipsel
	@echo "== Suites on the receiver build (mipsel, under qemu-mipsel -L /usr/mipsel-linux-gnu) =="
	cd build-mipsel && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	@echo "== Suites on the PC build under AddressSanitizer and UndefinedBehaviorSanitizer =="
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test: test-native test-mipsel test-asan

play: demo

demo: build
	build/bin/receiver-emu run build/bin/Plimbo.tap --virtual-clock --script assets/demo/win-level0.script
	@echo "The demo won a level-0 game; its screenshots are in build/demo/."

art: build
	build/tools/plimbo-art assets/images

docs: build
	cmake --build build --target docs

bench: build build-mipsel
	build/bin/plimbo-bench --receiver-tap=build-mipsel/bin/Plimbo.tap

clean:
	rm -rf build build-mipsel build-asan
