# Everything a fresh machine needs: `make play` to play, `make test` to run every suite.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja

DEBIAN_PACKAGES := cmake ninja-build g++ gcc-mipsel-linux-gnu g++-mipsel-linux-gnu qemu-user \
  googletest libgtest-dev libgmock-dev libbenchmark-dev libstb-dev libzopfli-dev nlohmann-json3-dev \
  libpng-dev optipng libqoi-dev pkg-config python3 libcpp-httplib-dev libspng-dev libseccomp-dev chromium firefox-esr dpkg-dev
# Node drives the browser tests. A machine whose npm came with another nodejs package
# keeps it: Debian's npm conflicts with those.
NODE_PACKAGES := nodejs npm
BROWSER_TESTS := tests/browser

# `make fuzz` alone needs these.
FUZZ_PACKAGES := clang libclang-rt-14-dev
FUZZERS := plugin_file gd_image script put_string firmware_dat wire child_reader
FUZZ_SECONDS ?= 60

.PHONY: deps deps-fuzz browser-deps fuzz build build-mipsel build-asan test test-native test-mipsel test-asan play demo art docs bench install package dist clean

deps: PACKAGES := $(DEBIAN_PACKAGES)
deps-fuzz: PACKAGES := $(FUZZ_PACKAGES)
deps deps-fuzz:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	[ "$@" != deps ] || command -v npm >/dev/null || missing="$$missing $(NODE_PACKAGES)"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  SUDO=$$([ "$$(id -u)" = 0 ] || echo sudo); \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

# puppeteer-core, pinned by the lock file; npm ci again whenever the lock file changes. It
# drives Debian's Chromium and Firefox ESR: no browser is ever downloaded.
browser-deps: $(BROWSER_TESTS)/node_modules/.package-lock.json
$(BROWSER_TESTS)/node_modules/.package-lock.json: $(BROWSER_TESTS)/package-lock.json | deps
	cd $(BROWSER_TESTS) && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund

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

test-native: build browser-deps
	@echo "== Suites on the PC build (x86-64, native) =="
	cd build && ctest --output-on-failure -j $(JOBS)

test-mipsel: build-mipsel
	@echo "== Suites on the receiver build (mipsel, under qemu-mipsel -L /usr/mipsel-linux-gnu) =="
	cd build-mipsel && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan browser-deps
	@echo "== Suites on the PC build under AddressSanitizer and UndefinedBehaviorSanitizer =="
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test: test-native test-mipsel test-asan

# The game in a browser: open the address it prints; Ctrl-C ends it. Builds only the
# program and the game (the play target), not the suites.
PORT ?= 8080
play: deps
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS) --target play
	build/bin/receiver-emu serve build/bin/Plimbo.tap --port $(PORT)

# The scripted level-0 game: says whether it was won, and fails when it was not. Its
# screenshots land in build/demo/. `make demo DEMO_SCRIPT=FILE` plays another script.
DEMO_SCRIPT ?= assets/demo/win-level0/script
demo: build
	@cmake -DRECEIVER=$(CURDIR)/build/bin/receiver-emu -DPLUGIN=$(CURDIR)/build/bin/Plimbo.tap \
	  -DSCRIPT=$(abspath $(DEMO_SCRIPT)) -DWORK=$(CURDIR)/build/demo-run -DSHOTS_TO=$(CURDIR)/build/demo \
	  -P assets/demo/run_demo.cmake
	@echo "Its screenshots are in build/demo/."

art: build
	build/tools/plimbo-art assets/images

docs: build browser-deps
	cmake --build build --target docs

bench: build build-mipsel browser-deps
	build/bin/plimbo-bench --receiver-tap=build-mipsel/bin/Plimbo.tap \
	  --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
	cd $(BROWSER_TESTS) && RECEIVER_EMU=$(CURDIR)/build/bin/receiver-emu PLIMBO_TAP=$(CURDIR)/build/bin/Plimbo.tap node latency.mjs

# Each harness in tests/fuzz for FUZZ_SECONDS under AddressSanitizer and UBSan, from its
# seed corpus and what earlier runs found (build-fuzz/corpus). A failing input is kept in
# build-fuzz/crashes; copied to tests/fuzz/regressions/NAME it stays a case of the suites.
fuzz: deps deps-fuzz
	cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPLIMBO_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target $(addprefix fuzz_,$(FUZZERS))
	mkdir -p build-fuzz/crashes build-fuzz/corpus/plugin_file
	cp build-fuzz/bin/Plimbo.tap build-fuzz/tests/plugins/*.tap build-fuzz/corpus/plugin_file/
	@for f in $(FUZZERS); do \
	  echo "== fuzz_$$f for $(FUZZ_SECONDS) s =="; \
	  mkdir -p build-fuzz/corpus/$$f; \
	  build-fuzz/fuzz/fuzz_$$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=build-fuzz/crashes/$$f- build-fuzz/corpus/$$f tests/fuzz/corpus/$$f \
	    $$(ls -d tests/fuzz/regressions/$$f 2>/dev/null) || exit 1; \
	done

# receiver-emu and the kit for plug-in developers: `make install` into PREFIX (default
# /usr/local), staged under DESTDIR when set; `make package` writes the Debian package
# build/receiver-emu_*.deb (dpkg -i installs it).
PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install build --prefix $(PREFIX)

package: build
	cd build && cpack -G DEB

# For owners: build-mipsel/Plimbo-receiver.zip, laid out as the receiver's disk, with a
# short guide to copying it onto the box.
dist: build-mipsel
	cmake --build build-mipsel --target dist
	@echo "build-mipsel/Plimbo-receiver.zip: unpack it onto the receiver's disk (its README.txt says how)."

clean:
	rm -rf build build-mipsel build-asan build-fuzz
