# Two commands do all the set-up: `make demo` and `make test`.
# Both install what is missing from Debian's archive first.

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-bench
TIDY_BUILD ?= build-tidy
# `make fuzz` fuzzes each target this long; `make test` only briefly.
FUZZ_SECONDS ?= 60
TEST_FUZZ_SECONDS ?= 5
JOBS       ?= $(shell nproc)
WERROR     := $(if $(CI),ON,OFF)
# `make test` also checks every source against .clang-format and runs
# clang-tidy (.clang-tidy) over src and tools; FORMAT_CHECK=off and
# TIDY_CHECK=off leave them out.
FORMAT_CHECK ?= on
TIDY_CHECK ?= on

# Debian packages, each with a command or file that shows it is present:
# what the programs need, then what the tests, the benchmarks and the fuzz
# targets add. (libncurses-dev brings libtinfo.a, libvterm-dev libvterm.a
# and g++ the static C and C++ libraries the attached viewer is linked with.)
PACKAGES := cmake:/usr/bin/cmake ninja-build:/usr/bin/ninja g++:/usr/bin/g++ \
  libncurses-dev:/usr/include/term.h libvterm-dev:/usr/include/vterm.h
TEST_PACKAGES := libgtest-dev:/usr/include/gtest/gtest.h libgmock-dev:/usr/include/gmock/gmock.h \
  tmux:/usr/bin/tmux libvterm-dev:/usr/include/vterm.h man-db:/usr/bin/man groff-base:/usr/bin/groff \
  less:/usr/bin/less vim-tiny:/usr/bin/vi file:/usr/bin/file clang-format:/usr/bin/clang-format \
  clang-tidy:/usr/bin/clang-tidy clang:/usr/bin/clang++
BENCH_PACKAGES := libbenchmark-dev:/usr/include/benchmark/benchmark.h ncompress:/usr/bin/compress \
  libvterm-dev:/usr/include/vterm.h tmux:/usr/bin/tmux less:/usr/bin/less time:/usr/bin/time \
  man-db:/usr/bin/man groff-base:/usr/bin/groff gzip:/usr/bin/gzip
FUZZ_PACKAGES := clang:/usr/bin/clang++
# The fuzzer runtime lives under a path with clang's version in it: ask the
# compiler whether it can link a fuzz target instead.
FUZZ_PROBE := printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' | \
  clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null

.PHONY: all demo test bench deps test-deps fuzz-deps bench-deps build asan fuzz-build fuzz clean format-check tidy-check \
  programs install uninstall

all: build

define install_packages
	if [ "$$(id -u)" = 0 ]; then \
	  echo "Installing:$(1)"; \
	  (apt-get install -y $(1) || (apt-get update && apt-get install -y $(1))) >/dev/null; \
	else \
	  echo "Missing packages. Run:  sudo apt-get install -y$(1)"; exit 1; \
	fi
endef

define install_missing
	@missing=""; for pair in $(1); do pkg=$${pair%%:*}; file=$${pair#*:}; \
	  [ -e "$$file" ] || missing="$$missing $$pkg"; done; \
	if [ -n "$$missing" ]; then $(call install_packages,$$missing); fi
endef

deps:
	$(call install_missing,$(PACKAGES))
test-deps: deps
	$(call install_missing,$(TEST_PACKAGES))
bench-deps: deps
	$(call install_missing,$(BENCH_PACKAGES))
fuzz-deps: deps
	$(call install_missing,$(FUZZ_PACKAGES))
	@$(FUZZ_PROBE) || { $(call install_packages, libclang-rt-dev); }
	@$(FUZZ_PROBE) || { echo "clang++ cannot link a fuzz target (-fsanitize=fuzzer)"; exit 1; }

configure = cmake -S . -B $(1) -G Ninja -DDOCVIEW_WERROR=$(WERROR)

build: test-deps
	@$(MAKE) --no-print-directory compile-main
asan: test-deps
	@$(MAKE) --no-print-directory compile-asan
# The fuzz build holds the fuzz targets and nothing else.
fuzz-build: fuzz-deps
	@$(MAKE) --no-print-directory compile-fuzz
fuzz: fuzz-build
	@fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

# Every test: the unit and terminal tests; the unit tests again under the
# sanitizers, and each fuzz target's corpus replayed with a few seconds of
# fuzzing (the fuzz targets are built with the sanitized tests); the format
# and tidy checks. The two builds run at once (they share no files), each
# one's tests as soon as it is done, and the checks from the start; each
# report is printed whole when it ends (-O). All but the main build and its
# tests only use the CPU, so they run niced: the terminal tests, which wait
# on real terminals, keep their pace.
test: test-deps fuzz-deps
	@$(MAKE) --no-print-directory -j 3 -O main-suite asan-suite run-checks

.PHONY: main-suite asan-suite
main-suite:
	@$(MAKE) --no-print-directory compile-main
	@$(MAKE) --no-print-directory run-main-tests
asan-suite:
	@nice -n 10 $(MAKE) --no-print-directory compile-asan
	@$(MAKE) --no-print-directory -j 2 -O run-asan-tests run-fuzz-tests

# The format and tidy checks use only the CPU: niced beside the tests.
.PHONY: run-checks
run-checks:
	@if [ "$(FORMAT_CHECK)" = on ]; then nice -n 10 $(MAKE) --no-print-directory format-check; fi
	@if [ "$(TIDY_CHECK)" = on ]; then nice -n 10 $(MAKE) --no-print-directory tidy-check; fi

SOURCES = find src tools tests fuzz bench \( -name '*.cpp' -o -name '*.h' \) -print0

# Every source as .clang-format has it; the files that differ are named.
format-check:
	@echo "== format: clang-format --dry-run over src, tools, tests, fuzz and bench"
	@$(SOURCES) | xargs -0 -P $(JOBS) -n 16 clang-format --dry-run -Werror

# clang-tidy over the program's code (src, tools), with the compile commands
# of a build of its own (configured only: clang, no precompiled GCC headers).
# The tests are left to the compiler's warnings and the sanitizers: tidying
# them took two thirds of the check's time.
tidy-check:
	@if ! command -v clang-tidy >/dev/null; then echo "== tidy: clang-tidy is not installed, skipped"; exit 0; fi; \
	echo "== tidy: clang-tidy over src and tools"; \
	CXX=clang++ $(call configure,$(TIDY_BUILD)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOCVIEW_TESTS=ON \
	  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null && \
	find src tools -name '*.cpp' -print0 | \
	  xargs -0 -P $(JOBS) -n 4 clang-tidy -p $(TIDY_BUILD) --quiet >$(TIDY_BUILD)/tidy.log 2>&1; \
	status=$$?; grep -v 'warnings generated\.$$' $(TIDY_BUILD)/tidy.log; exit $$status

.PHONY: run-main-tests run-asan-tests run-fuzz-tests
run-main-tests:
	@echo "== unit and terminal tests"
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
run-asan-tests:
	@echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	@cd $(ASAN_BUILD) && nice -n 10 ctest --output-on-failure -j $(JOBS)
run-fuzz-tests:
	@echo "== fuzz targets: corpora replayed, $(TEST_FUZZ_SECONDS) s of fuzzing each"
	@nice -n 10 fuzz/run.sh $(ASAN_BUILD) $(TEST_FUZZ_SECONDS) $(JOBS)

# The builds alone, without the package checks (which must not run twice at once).
.PHONY: compile-main compile-asan compile-fuzz
compile-main:
	@$(call configure,$(BUILD)) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOCVIEW_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
# The terminal tests drive the real programs in tmux; under the sanitizers
# only the unit tests run, so only they are built, with the fuzz targets.
# By clang, which compiles sanitized code in half GCC's time (and the main
# build has GCC's warnings); line tables are all the reports use.
compile-asan:
	@$(call configure,$(ASAN_BUILD)) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DDOCVIEW_SANITIZE=ON -DDOCVIEW_FUZZ=ON -DDOCVIEW_TESTS=ON -DDOCVIEW_TERMINAL_TESTS=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
# Built as libFuzzer advises: -O1, line tables.
compile-fuzz:
	@CXX=clang++ $(call configure,$(FUZZ_BUILD)) -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
	  -DDOCVIEW_FUZZ=ON -DDOCVIEW_SANITIZE=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

bench: bench-deps
	@$(call configure,$(BENCH_BUILD)) -DCMAKE_BUILD_TYPE=Release -DDOCVIEW_BENCH=ON -DDOCVIEW_TESTS=OFF >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/*_bench; do [ -x "$$b" ] && $$b || exit 1; done

# Only the two programs; docbuild attaches the docview beside it.
# guide.options holds quoted words (the title), hence the eval.
demo: deps
	@$(call configure,$(BUILD)) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target docview docbuild
	@eval $(BUILD)/docbuild "$$(cat docs/guide.options 2>/dev/null)" docs/guide.txt -o $(BUILD)/GUIDE
	@$(BUILD)/GUIDE

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(TIDY_BUILD)

# `make install` (PREFIX, DESTDIR as usual): docbuild and docpage (docbuild
# as the pager) on the PATH, the viewer docbuild attaches in lib/docview,
# the manual pages, and the user guide as a document of its own. A build
# directory already configured (the tests') is only brought up to date.
PREFIX ?= /usr/local
BIN_DIR := $(DESTDIR)$(PREFIX)/bin
VIEWER_DIR := $(DESTDIR)$(PREFIX)/lib/docview
MAN_DIR := $(DESTDIR)$(PREFIX)/share/man/man1
DOC_DIR := $(DESTDIR)$(PREFIX)/share/doc/docview
INSTALLED := $(BIN_DIR)/docbuild $(BIN_DIR)/docpage $(VIEWER_DIR)/docview $(MAN_DIR)/docbuild.1 \
  $(MAN_DIR)/docview.1 $(MAN_DIR)/docpage.1 $(DOC_DIR)/guide

programs:
	@if [ ! -f $(BUILD)/build.ninja ]; then $(MAKE) --no-print-directory deps && \
	  $(call configure,$(BUILD)) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; fi
	@cmake --build $(BUILD) -j $(JOBS) --target docview docbuild

install: programs
	install -d $(BIN_DIR) $(VIEWER_DIR) $(MAN_DIR) $(DOC_DIR)
	install -m 755 $(BUILD)/docbuild $(BIN_DIR)/docbuild
	ln -sfn docbuild $(BIN_DIR)/docpage
	install -m 755 $(BUILD)/docview $(VIEWER_DIR)/docview
	install -m 644 docs/docbuild.1 docs/docview.1 docs/docpage.1 $(MAN_DIR)
	rm -f $(DOC_DIR)/guide
	eval $(BUILD)/docbuild "$$(cat docs/guide.options)" docs/guide.txt -o $(DOC_DIR)/guide
	chmod 755 $(DOC_DIR)/guide

uninstall:
	rm -f $(INSTALLED)
	-rmdir $(VIEWER_DIR) $(DOC_DIR) 2>/dev/null
