# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

# `make demo` is `./scripts/demo` (a whole visit on this machine, in build-demo/);
# `make test` is `./scripts/test`; `make fuzz` and `make bench` run the fuzzers and benchmarks;
# `make package` builds the Debian packages of debian/ in build-package/. Each installs what
# is missing of its own groups first (scripts/install-deps.sh GROUP...).

BUILD        ?= build
DEMO_BUILD   ?= build-demo
FUZZ_BUILD   ?= build-fuzz
BENCH_BUILD  ?= build-bench
PACKAGE_BUILD ?= build-package
BENCH_OUT    ?= bench-runs
FUZZ_SECONDS ?= 30
FUZZ_JOBS    ?= 1
JOBS         ?= $(shell nproc)

.PHONY: deps configure build demo test fuzz bench package clean

deps:
	./scripts/install-deps.sh build

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVORA_SANITIZE=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo:
	BUILD=$(DEMO_BUILD) JOBS=$(JOBS) ./scripts/demo

test:
	BUILD=$(BUILD) JOBS=$(JOBS) ./scripts/test

fuzz:
	./scripts/install-deps.sh build fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Debug -DKIVORA_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	./scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

bench:
	./scripts/install-deps.sh build bench lab
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DKIVORA_BENCH=ON -DKIVORA_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	./scripts/run-benchmarks.sh $(BENCH_BUILD) $(BENCH_OUT)

package:
	./scripts/install-deps.sh build package
	BUILD=$(PACKAGE_BUILD) JOBS=$(JOBS) ./scripts/build-package.sh

clean:
	rm -rf $(BUILD) $(DEMO_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(PACKAGE_BUILD)
