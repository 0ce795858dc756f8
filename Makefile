# The README's commands. `make run` builds BELLHOP and runs it in local mode
# on the bundled PCBoard 14 installation; `make test` builds and runs every
# test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
CTEST_FLAGS ?=
# End-to-end runs that take half a minute or more of real time (a full ring,
# a chat long enough to earn a minute); the sanitizer build skips them.
SLOW_TESTS = SysopAnswersChatsAndEndsWithEscCreditWrittenBack|RungOutWithThirtyBeeps|HangingCommandAndSilentServerLeaveTheThirtyRingsOnTime

.PHONY: all deps configure build test run sanitize format check-format check-layers bench clean

all: build

deps:
	@tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

# The demo runs on a fresh copy of the example installation, since a run
# writes the drop file back and appends to the logs.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target bellhop
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo && cp -r examples/pcboard14 $(BUILD)/demo/
	cd $(BUILD)/demo/pcboard14 && PORTICO_COM1=none PORTICO_COM2=none \
	  PORTICO_DRIVES=C=$(CURDIR)/$(BUILD)/demo/pcboard14 $(CURDIR)/$(BUILD)/bellhop BELLHOP.CFG

sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DPORTICO_SANITIZE=ON -DPORTICO_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug" \
	  CTEST_FLAGS="-E '$(SLOW_TESTS)'"

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

check-format:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

check-layers:
	python3 tools/check_layers.py .

clean:
	rm -rf build build-sanitize
