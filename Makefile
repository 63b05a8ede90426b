# Front door for sysops and developers; the real build is CMake.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
PREFIX ?= /usr/local
# DEPS=no: leave out the check for (and the installing of) missing tools.
DEPS ?= yes

.PHONY: all test check test-sanitize play deb bench install clean fuzz stress

# Each target first makes sure the Debian packages it needs are there
# (tools/deps: silent when they are, apt-get or sudo apt-get when not).
deps = $(if $(filter yes,$(DEPS)),tools/deps install $(1))

# The test targets build with warnings as errors; a plain build or make
# play only shows them.
define build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(1)
	cmake --build $(BUILD) -j $(JOBS)
endef

all:
	@$(call deps,build)
	$(build)

test:
	@$(call deps,test)
	$(call build,-DKORVASH_WERROR=ON -DKORVASH_CHECKS=ON)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The tests whose names match the regex R (every test without R), run on a
# build made first: a build that fails runs no test, so a stale binary
# never passes for a new one.
check:
	@$(call deps,test)
	$(call build,-DKORVASH_WERROR=ON -DKORVASH_CHECKS=ON)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $(if $(R),-R '$(R)')

test-sanitize:
	@$(call deps,test)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKORVASH_SANITIZE=ON -DKORVASH_WERROR=ON -DKORVASH_CHECKS=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Only the two programs it runs, not the test binaries.
play:
	@$(call deps,play)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target korvash korsetup
	tools/make-demo $(BUILD)/demo $(BUILD)
	cd $(BUILD)/demo && ../korvash

# The Debian package of the door, from the build above (build/*.deb).
deb:
	@$(call deps,deb)
	$(call build,-DKORVASH_CHECKS=OFF)
	cd $(BUILD) && cpack -G DEB

# The long form of the multi-caller stress run (the CI form takes seconds).
STRESS_SECONDS ?= 60
stress: all
	KORVASH_STRESS_SECONDS=$(STRESS_SECONDS) $(BUILD)/stress_tests --gtest_filter='Stress.*'

bench: all
	$(BUILD)/korvash_bench

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

# libFuzzer targets under ASan and UBSan, each run for FUZZ_SECONDS from the
# kept corpus in fuzz/corpus (new inputs stay in the build folder).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= clang++

fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKORVASH_FUZZ=ON -DKORVASH_TESTS=OFF -DKORVASH_WERROR=ON
	cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
