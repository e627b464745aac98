# Two entry points for a fresh Debian 12 machine: `make run` and `make test`.
# With CI=true, `make test` builds with warnings as errors and sanitizers and checks the formatting.

JOBS ?= $(shell nproc)
PRESET := $(if $(filter true,$(CI)),ci,dev)

.PHONY: run test build bootstrap format format-check bench release clean

bootstrap:
	@scripts/bootstrap.sh

build: bootstrap
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

# The program keeps its stores beside itself, so it runs from run/, which no build step or `make clean` removes.
run: PRESET := dev
run: build
	cmake --install build/dev --prefix run
	run/Velkaro

test: build $(if $(filter true,$(CI)),format-check)
	ctest --preset $(PRESET) -j $(JOBS)
	scripts/test-as-user.sh $(PRESET) $(JOBS)
	scripts/run-fuzz.sh 15

format-check:
	scripts/check-format.sh

format:
	scripts/check-format.sh --fix

release: bootstrap
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

bench: release
	scripts/run-benchmarks.sh

clean:
	rm -rf build
