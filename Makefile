# Two commands: `make` builds build/voskdos and build/vosk; `make test` builds
# and runs every test, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/. `make fuzz` builds the fuzz
# targets (clang, libFuzzer) in build-fuzz/ and runs each for FUZZ_SECONDS.
JOBS ?= $(shell nproc)

.PHONY: all build test test-release test-asan install fuzz clean

all: build

build:
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

test: test-release test-asan

test-release: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVOSK_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# `make install` puts the programs in <prefix>/bin and the debugger library
# in <prefix>/lib/vosk. The prefix is CMAKE_INSTALL_PREFIX (/usr/local unless
# configured otherwise), or PREFIX when given; DESTDIR stages the whole tree
# elsewhere.
install: build
	DESTDIR="$(DESTDIR)" cmake --install build $(if $(PREFIX),--prefix "$(PREFIX)")

FUZZ_SECONDS ?= 60

fuzz:
	cmake -S tests/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS)
	tests/fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf build build-asan build-fuzz
