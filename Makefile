# `make test` is `./scripts/test`; `make fuzz` and `make bench` run the fuzzers and benchmarks.
# Each installs what is missing first (scripts/install-deps.sh).

BUILD        ?= build
FUZZ_BUILD   ?= build-fuzz
BENCH_BUILD  ?= build-bench
FUZZ_SECONDS ?= 30
FUZZ_JOBS    ?= 1
JOBS         ?= $(shell nproc)

.PHONY: deps configure build test fuzz bench clean

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVORA_SANITIZE=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test:
	BUILD=$(BUILD) JOBS=$(JOBS) ./scripts/test

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Debug -DKIVORA_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	./scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DKIVORA_BENCH=ON -DKIVORA_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	./scripts/run-benchmarks.sh $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
