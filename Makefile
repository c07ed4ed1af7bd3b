# Two commands do all the set-up: `make demo` and `make test`.
# Both install what is missing from Debian's archive first.

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-bench
FUZZ_SECONDS ?= 15
JOBS       ?= $(shell nproc)
WERROR     := $(if $(CI),ON,OFF)

# Debian packages the build, the tests and the benchmarks need, each with a
# command or file that shows it is present.
PACKAGES := cmake:/usr/bin/cmake ninja-build:/usr/bin/ninja g++:/usr/bin/g++ \
  libgtest-dev:/usr/include/gtest/gtest.h libgmock-dev:/usr/include/gmock/gmock.h \
  libncurses-dev:/usr/include/term.h tmux:/usr/bin/tmux \
  libvterm-dev:/usr/include/vterm.h man-db:/usr/bin/man groff-base:/usr/bin/groff
FUZZ_PACKAGES := clang:/usr/bin/clang++ libclang-rt-dev:/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a
BENCH_PACKAGES := libbenchmark-dev:/usr/include/benchmark/benchmark.h ncompress:/usr/bin/compress

.PHONY: all demo test bench deps fuzz-deps bench-deps build asan fuzz clean

all: build

define install_missing
	@missing=""; for pair in $(1); do pkg=$${pair%%:*}; file=$${pair#*:}; \
	  [ -e "$$file" ] || missing="$$missing $$pkg"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    (apt-get install -y $$missing || (apt-get update && apt-get install -y $$missing)) >/dev/null; \
	  else \
	    echo "Missing packages. Run:  sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))
fuzz-deps:
	$(call install_missing,$(FUZZ_PACKAGES))
bench-deps:
	$(call install_missing,$(BENCH_PACKAGES))

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOCVIEW_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDOCVIEW_SANITIZE=ON -DDOCVIEW_WERROR=$(WERROR) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

fuzz: deps fuzz-deps
	@CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOCVIEW_FUZZ=ON -DDOCVIEW_SANITIZE=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@for f in $(FUZZ_BUILD)/*_fuzz; do \
	  [ -x "$$f" ] || continue; \
	  name=$$(basename $$f); mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
	  echo "fuzzing $$name for $(FUZZ_SECONDS)s"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=0 \
	      $(FUZZ_BUILD)/corpus/$$name fuzz/corpus/$$name 2>$(FUZZ_BUILD)/$$name.log \
	    || { tail -50 $(FUZZ_BUILD)/$$name.log; exit 1; }; \
	done

test: build asan fuzz
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	@cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE terminal

bench: deps bench-deps
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOCVIEW_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/*_bench; do [ -x "$$b" ] && $$b || exit 1; done

# guide.options holds quoted words (the title), hence the eval.
demo: build
	@eval $(BUILD)/docbuild --viewer $(BUILD)/docview "$$(cat docs/guide.options 2>/dev/null)" docs/guide.txt -o $(BUILD)/GUIDE
	@$(BUILD)/GUIDE

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
