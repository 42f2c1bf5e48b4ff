# Thin wrapper over CMake: `make run` builds and starts velk on the demo drives,
# `make test` builds and runs every test (normal build, then the sanitizer build),
# `make fuzz` builds the fuzz targets with clang and runs each for FUZZ_SECONDS.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
PATTERN ?= *.TXT
FUZZ_SECONDS ?= 20

.PHONY: all build run test test-normal test-sanitize fuzz deps install clean

all: build

deps:
	@tools/install-deps.sh

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build -j $(JOBS)

run: build
	demo/prepare.sh
	VELK_DRIVES="C=$(CURDIR)/demo/c;D=$(CURDIR)/demo/d" ./build/velk '$(PATTERN)' CD

test-normal: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build -j $(JOBS)
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVELK_SANITIZE=ON >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test: test-normal test-sanitize

fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh

install: build
	cmake --install build --prefix $(PREFIX)

clean:
	rm -rf build build-sanitize build-fuzz
