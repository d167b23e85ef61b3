# kvo: make run | make test | make bench | make fuzz   (SAN=address|thread for sanitizer builds)
SHELL := /bin/bash
JOBS  ?= $(shell nproc)
SAN   ?=
WERROR ?= OFF
FUZZ_SECONDS ?= 30
BUILD ?= $(if $(SAN),build-$(SAN),build)
# More cmake -D settings for the build, e.g. CMAKE_FLAGS=-DKVO_BENCH=OFF.
CMAKE_FLAGS ?=

# What the build, the tests and the fuzzers use. locales: localedef's sources, for the
# test of a decimal-comma desktop. libc6-dbg: glibc's own symbols, by which sanitizer
# reports name glibc's frames as tests/lsan.supp expects. ccache: .ci/run's builds share
# the objects they compile alike. ardour: its headless ardour7-lua hosts the plugin in a
# test. Recommended packages are left out: nothing here needs them.
PACKAGES := g++ cmake make pkg-config \
  libfltk1.3-dev libjack-jackd2-dev libpulse-dev librtaudio-dev libasound2-dev libsndfile1-dev \
  libstb-dev zlib1g-dev libx11-dev \
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-utils jackd2 \
  gcc imagemagick clang clang-format libclang-rt-14-dev pulseaudio pulseaudio-utils \
  lv2-dev liblilv-dev sordi jalv ardour locales libc6-dbg ccache liblo-dev

.PHONY: deps configure build run test bench fuzz fuzz-smoke format format-check install clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  SUDO=$$( [ $$(id -u) -eq 0 ] || echo sudo ); \
	  $$SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -q --no-install-recommends $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -DKVO_SAN=$(SAN) -DKVO_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The programs only: no tests, benchmarks or sanitizer builds.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target kvo kvo-render
	$(BUILD)/kvo

# Window tests need an X server: use the user's display, else a private virtual one.
test: build
	@cd $(BUILD) && if [ -n "$$DISPLAY" ]; then ctest --output-on-failure --no-tests=error -j $(JOBS) --timeout 600; \
	else ../tests/with-xvfb.sh ctest --output-on-failure --no-tests=error -j $(JOBS) --timeout 600; fi

bench: build
	@for b in $(BUILD)/bench/*; do [ -f "$$b" ] && [ -x "$$b" ] && { echo "== $$(basename $$b)"; "$$b" || exit 1; }; done; true

fuzz: deps
	cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKVO_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target kvo_fuzzers

# Every fuzzer for FUZZ_SECONDS on its seed corpus (new inputs go to a scratch folder,
# never into fuzz/corpus), JOBS of them at a time; a crash fails it.
fuzz-smoke: fuzz
	@bash fuzz/smoke.sh build-fuzz/fuzz $(FUZZ_SECONDS) $(JOBS)

# The one code style (.clang-format): format applies it, format-check fails on any
# file it would change.
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' '*.inc' | grep -v '^resources/')
format:
	clang-format -i $(FORMAT_FILES)
format-check:
	clang-format --dry-run -Werror $(FORMAT_FILES)

# make install PREFIX=/usr/local DESTDIR=...: the LV2 bundle into PREFIX/lib/lv2.
PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf build build-*
