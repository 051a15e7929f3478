# Front door to the CMake build. `make run` and `make test` install what is
# missing, configure, build and then start the application or run the tests.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all setup configure build run run-sim test bench sanitize fuzz clean

all: build

setup:
	@scripts/setup.sh

# A build folder configured earlier with another compiler than clang is
# configured afresh (the cache keeps its compiler otherwise). The compiler
# CMakeLists.txt chooses by itself is cached as TV_CLANGXX, not as
# CMAKE_CXX_COMPILER: either one naming clang keeps the folder (checking only
# the second threw the folder away on every build).
define fresh_if_not_clang
	@if [ -f $(1)/CMakeCache.txt ] && ! grep -Eq '^(CMAKE_CXX_COMPILER|TV_CLANGXX):[A-Z]*=.*clang' $(1)/CMakeCache.txt; then \
	  echo "$(1): configured with another compiler; configuring afresh with clang"; \
	  rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; fi
endef

configure: setup
	$(call fresh_if_not_clang,$(BUILD_DIR))
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/bin/tarnvale

# The application against panel-sim and core-sim in a private temporary HOME
# (README: "Running against the stand-ins").
run-sim: configure
	@JOBS=$(JOBS) scripts/run-sim.sh $(BUILD_DIR)

test: build
	@scripts/run-tests.sh $(BUILD_DIR) $(JOBS)

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@scripts/run-benchmarks.sh $(BUILD_DIR)

# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer over every
# test suite, in a build folder of its own. Not part of `make test` or CI: it
# takes several times as long as the normal build. scripts/lsan.supp may name
# only leaks inside outside libraries.
SANITIZE_DIR ?= build-asan
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
sanitize: setup
	$(call fresh_if_not_clang,$(SANITIZE_DIR))
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON \
	  "-DCMAKE_CXX_FLAGS=$(SANITIZE_FLAGS)" "-DCMAKE_C_FLAGS=$(SANITIZE_FLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS) --timeout 900

# A longer run of the decoder fuzz tests: `make fuzz N=100000` mutates N inputs
# per decoder (the suite runs a few hundred) and N/100 overwrite scripts.
N ?= 20000
fuzz: build
	@TV_FUZZ_COUNT=$(N) $(BUILD_DIR)/tests/bin/tst_fuzz_decoders

clean:
	@rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
