# Korvane: `make run` sets up, builds and starts the program; `make test` sets up,
# builds and runs every test headless; `make bench` runs the benchmarks.
# `make deb` builds the Debian package into the build folder.
# `make format` lays out the C++ sources by .clang-format; `make format-check` fails if any would change.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
CLANG_FORMAT ?= clang-format
SOURCES = git ls-files --cached --others --exclude-standard '*.cpp' '*.h'

.PHONY: all deps configure build run test test-asan bench install deb clean format format-check

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

# CMAKE_FLAGS (e.g. -DKORVANE_WERROR=ON) also reach a build folder configured before without them.
configure: deps $(BUILD)/build.ninja
	$(if $(strip $(CMAKE_FLAGS)),cmake -S . -B $(BUILD) $(CMAKE_FLAGS))

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/korvane

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer, in a folder of
# its own. Leaks are reported too; scripts/lsan-suppressions.txt names the few that belong to
# system libraries.
ASAN_BUILD ?= build-asan
test-asan: export ASAN_OPTIONS = detect_leaks=1:detect_stack_use_after_return=0
test-asan: export LSAN_OPTIONS = suppressions=$(CURDIR)/scripts/lsan-suppressions.txt:print_suppressions=0
test-asan: export UBSAN_OPTIONS = print_stacktrace=1:halt_on_error=1
test-asan:
	$(MAKE) test BUILD=$(ASAN_BUILD) CMAKE_FLAGS="-DKORVANE_SANITIZE=ON $(CMAKE_FLAGS)"

bench: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	scripts/run-benchmarks.sh $(BUILD)

install: build
	cmake --install $(BUILD)

deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)

format: deps
	$(SOURCES) | xargs -r $(CLANG_FORMAT) -i

format-check: deps
	@$(SOURCES) | xargs -r $(CLANG_FORMAT) --dry-run --Werror \
	  || { echo "format-check: the files above are not laid out as .clang-format says; run 'make format'." >&2; exit 1; }
