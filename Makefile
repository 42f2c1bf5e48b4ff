# Thin wrapper over CMake: `make run` builds the three programs and starts velk on the
# demo drives, `make test` builds and runs every test (normal build, then the sanitizer
# build), `make test-thread` runs the walk's tests and the program under ThreadSanitizer,
# `make install` installs the programs, stripped, `make uninstall` removes what it
# installed (same PREFIX and DESTDIR), and `make fuzz` builds the fuzz targets with
# clang and runs each for FUZZ_SECONDS.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=
PATTERN ?= *.TXT
FUZZ_SECONDS ?= 20
# The programs alone (no test framework needed): for run and install.
PROGRAMS_BUILD ?= build-programs

# Only progress and errors: no directory lines from the nested makes.
MAKEFLAGS += --no-print-directory

.PHONY: all programs build run test test-normal test-sanitize test-thread fuzz deps install uninstall clean
# One step after another, also under make -j: the builds themselves run in parallel.
.NOTPARALLEL:

all: programs

# Configures build folder $(1) with the options $(2); the output is shown only when it fails.
define configure
	@mkdir -p '$(1)'
	@cmake -S . -B '$(1)' $(2) >'$(1)/configure.log' 2>&1 || { cat '$(1)/configure.log'; exit 1; }
endef

deps:
	@tools/install-deps.sh

programs:
	@tools/install-deps.sh --programs
	@echo "Building velk, velk-mono and velk-color in $(PROGRAMS_BUILD)/"
	$(call configure,$(PROGRAMS_BUILD),-DCMAKE_BUILD_TYPE=Release -DVELK_TESTS=OFF)
	@cmake --build '$(PROGRAMS_BUILD)' -j $(JOBS)

run: programs
	@demo/prepare.sh
	@VELK_DRIVES="C=$(CURDIR)/demo/c;D=$(CURDIR)/demo/d" './$(PROGRAMS_BUILD)/velk' '$(PATTERN)' CD

build:
	@echo "Building the programs and the tests in build/"
	$(call configure,build,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_TESTS=ON)
	@cmake --build build -j $(JOBS)

test-normal: deps build
	@cd build && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	@echo "Building the programs and the tests with the sanitizers in build-sanitize/"
	$(call configure,build-sanitize,-DCMAKE_BUILD_TYPE=Debug -DVELK_SANITIZE=ON -DVELK_TESTS=ON)
	@cmake --build build-sanitize -j $(JOBS)
	@cd build-sanitize && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test: test-normal test-sanitize

test-thread: deps
	@JOBS=$(JOBS) tools/test-thread.sh

fuzz:
	@FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh

install: programs
	@DESTDIR='$(DESTDIR)' cmake --install '$(PROGRAMS_BUILD)' --prefix '$(PREFIX)' --strip

uninstall: programs
	@tools/uninstall.sh '$(PROGRAMS_BUILD)' '$(PREFIX)' '$(DESTDIR)'

clean:
	rm -rf build build-sanitize build-tsan build-fuzz '$(PROGRAMS_BUILD)'
