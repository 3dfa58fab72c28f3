# Shortcuts around CMake. `make run` installs what building and running need
# and builds only the program; `make test` installs the test tools too and
# builds and runs everything; `make check` runs only the fast unit and UI
# tests. They use separate build folders.
APP_BUILD ?= build-app
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# Our own tests build with warnings as errors; a user's build does not.
TEST_FLAGS ?= -DOSTREL_WERROR=ON

.PHONY: deps test-deps ci-deps fuzz-deps app run install uninstall package configure build test test-virtualbox test-fresh-root test-desktops fuzz bench demo clean

deps:
	./scripts/install-deps.sh

test-deps:
	./scripts/install-deps.sh --test

# Only for CI's extra checks and the fuzz targets: `make test` needs neither.
ci-deps:
	./scripts/install-deps.sh --ci

fuzz-deps:
	./scripts/install-deps.sh --fuzz

# The program alone: no tests, no simulator, no benchmarks.
app: deps
	cmake -S . -B $(APP_BUILD) $(CMAKE_FLAGS) -DOSTREL_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(APP_BUILD) -j $(JOBS)

# The display is checked before packages and a build of many minutes.
run:
	./scripts/check-display.sh
	$(MAKE) app
	$(APP_BUILD)/src/ostrel

install: app
	cmake --install $(APP_BUILD)

# Removes exactly the files the last `make install` laid down.
uninstall:
	cmake --build $(APP_BUILD) --target uninstall

# A Debian package of the program, built for /usr in its own folder.
package: deps
	cmake -S . -B $(APP_BUILD)-deb $(CMAKE_FLAGS) -DOSTREL_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(APP_BUILD)-deb -j $(JOBS)
	cd $(APP_BUILD)-deb && cpack -G DEB

CONFIGURE_TESTS = cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(TEST_FLAGS) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
configure: test-deps
	$(CONFIGURE_TESTS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The fast labels only: no end-to-end, install or packaging tests.
.PHONY: check format-check clang-build
check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L '^(unit|ui)$$'

# Fails on any difference from .clang-format in our own C++ files.
format-check: ci-deps
	./scripts/check-format.sh

# Everything built once more with clang, warnings as errors: what GCC lets
# pass, clang may not. The tests run from the GCC build only.
CLANG_BUILD ?= build-clang
clang-build: test-deps ci-deps
	cmake -S . -B $(CLANG_BUILD) $(CMAKE_FLAGS) $(TEST_FLAGS) -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANG_BUILD) -j $(JOBS)

# A Debian unstable chroot with VirtualBox, built once and reused; name an
# existing one with OSTREL_VBOX_CHROOT=DIR.
OSTREL_VBOX_CHROOT ?= $(BUILD)/vbox-chroot
test-virtualbox:
	./scripts/vbox-lab/test-virtualbox.sh $(OSTREL_VBOX_CHROOT)

# The README's set-up commands and the Debian package on a fresh Debian 12
# root (debootstrap, reused under FRESH_ROOT); a lab check, not part of CI.
FRESH_ROOT ?= $(BUILD)/fresh-root
test-fresh-root: package
	./scripts/fresh-root/test-fresh-root.sh $(FRESH_ROOT) $(APP_BUILD)-deb/ostrel_*_amd64.deb

# KDE Plasma and GNOME Shell in a Debian 12 chroot, built once and reused;
# name an existing one with OSTREL_DESKTOPS_CHROOT=DIR.
OSTREL_DESKTOPS_CHROOT ?= $(BUILD)/desktops-chroot
test-desktops:
	OSTREL_DESKTOPS_BUILD=$(BUILD) ./scripts/desktop-lab/test-desktops.sh $(OSTREL_DESKTOPS_CHROOT)

# The libFuzzer targets, built with clang in their own folder, each run for
# FUZZ_SECONDS on a copy of fuzz/corpus kept in that folder.
fuzz: fuzz-deps
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++ \
		-DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_FUZZERS=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target ostrel_fuzzers
	./fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	./bench/run-all.sh $(BUILD)

# The program and the simulator only, in the tests' build folder; the test
# tools are not needed.
demo:
	./scripts/check-display.sh
	./scripts/install-deps.sh
	$(CONFIGURE_TESTS)
	cmake --build $(BUILD) -j $(JOBS) --target ostrel ostrel_sim
	./scripts/demo.sh $(BUILD)

# --one-file-system: never into a chroot's mount left behind by a killed run.
clean:
	rm -rf --one-file-system $(BUILD) $(APP_BUILD) $(APP_BUILD)-deb $(CLANG_BUILD) $(FUZZ_BUILD)
