# The README's commands. `make run` builds BELLHOP and runs it in local mode
# on the bundled PCBoard 14 installation; `make test` builds and runs every
# test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
# Most tests wait on real processes and sockets rather than compute, so
# more of them may run at once than there are cores.
TEST_JOBS ?= $(JOBS)
# End-to-end runs that take half a minute or more of real time (a full ring,
# a chat long enough to earn a minute); the sanitizer build skips them.
SLOW_TESTS = SysopAnswersChatsAndEndsWithEscCreditWrittenBack|RungOutWithThirtyBeeps|HangingCommandAndSilentServerLeaveTheThirtyRingsOnTime
# The sanitizer build is clang's, with AddressSanitizer and
# UndefinedBehaviorSanitizer; the same build makes the fuzz targets libFuzzer
# binaries (the tests do not link the fuzzing engine).
SANITIZE_BUILD = build-sanitize
SANITIZE_FLAGS = -DCMAKE_CXX_COMPILER=clang++ -DPORTICO_SANITIZE=ON -DPORTICO_FUZZ=ON \
  -DPORTICO_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
FUZZ_SECONDS ?= 20

.PHONY: all deps configure build test run sanitize sanitize-build sanitize-test fuzz fuzz-run \
  tidy tidy-only tidy-quick format check-format check-layers bench clean

all: build

deps:
	@tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS) $(CTEST_FLAGS)

# The demo runs on a fresh copy of the example installation, since a run
# writes the drop file back and appends to the logs.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target bellhop
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo && cp -r examples/pcboard14 $(BUILD)/demo/
	cd $(BUILD)/demo/pcboard14 && PORTICO_COM1=none PORTICO_COM2=none \
	  PORTICO_DRIVES=C=$(CURDIR)/$(BUILD)/demo/pcboard14 $(CURDIR)/$(BUILD)/bellhop BELLHOP.CFG

sanitize: sanitize-build
	$(MAKE) sanitize-test

sanitize-build:
	$(MAKE) build BUILD=$(SANITIZE_BUILD) CMAKE_FLAGS="$(SANITIZE_FLAGS)"

sanitize-test:
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(TEST_JOBS) -E '$(SLOW_TESTS)'

# Builds every fuzz target as a libFuzzer binary; fuzz-run then fuzzes each
# for FUZZ_SECONDS, side by side on the cores.
fuzz:
	$(MAKE) configure BUILD=$(SANITIZE_BUILD) CMAKE_FLAGS="$(SANITIZE_FLAGS)"
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target fuzz_targets

fuzz-run: fuzz
	tools/run_fuzzers.sh $(SANITIZE_BUILD) $(FUZZ_SECONDS)

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

check-format:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

# clang-tidy with .clang-tidy over every source of the compilation database.
# The static analyzer's checks take up to a minute on each test file (the
# paths through the test macros), more than CI can spend on them: the tests
# get the other checks.
TIDY_SOURCES = ^$(CURDIR)/(platform|drivers|kit|door|toggler|console|web|examples|fuzz|bench)/
tidy: configure
	$(MAKE) tidy-only

tidy-only:
	run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet '$(TIDY_SOURCES)'
	run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet -checks='-clang-analyzer-*' '^$(CURDIR)/tests/'

# What CI has time for: the checks without the static analyzer, over the
# sources (its headers included), not the tests.
tidy-quick:
	run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet -checks='-clang-analyzer-*' '$(TIDY_SOURCES)'

check-layers:
	python3 tools/check_layers.py .

clean:
	rm -rf build build-sanitize
