# Shortcuts around CMake. `make run` and `make test` install what is missing first.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: deps configure build run test test-virtualbox bench demo install clean

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/ostrel

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# A Debian unstable chroot with VirtualBox, built once and reused; name an
# existing one with OSTREL_VBOX_CHROOT=DIR.
OSTREL_VBOX_CHROOT ?= $(BUILD)/vbox-chroot
test-virtualbox:
	./scripts/vbox-lab/test-virtualbox.sh $(OSTREL_VBOX_CHROOT)

bench: build
	./bench/run-all.sh $(BUILD)

demo: build
	./scripts/demo.sh $(BUILD)

install: build
	cmake --install $(BUILD)

# --one-file-system: never into a chroot's mount left behind by a killed run.
clean:
	rm -rf --one-file-system $(BUILD)
