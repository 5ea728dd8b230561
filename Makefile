# The two commands of the Quick start, and a few more for developers.
#   make run    the panel on the simulated interface box (SDL window; headless without a display)
#   make test   every test, through CTest
.PHONY: all deps run test asan check-tsan bench fuzz format

CMAKE_CONFIGURE = cmake --preset
JOBS ?= 2

all: test

deps:
	@scripts/install-deps

build/%/build.ninja: | deps
	$(CMAKE_CONFIGURE) $* >/dev/null

run: deps build/default/build.ninja
	cmake --build --preset default --target panel -- -j$(JOBS)
	scripts/run-demo build/default/src/panel $(ARGS)

test: deps build/default/build.ninja
	cmake --build --preset default -- -j$(JOBS)
	ctest --preset default -j$(JOBS)

asan: deps build/asan/build.ninja
	cmake --build --preset asan --target all_tests -- -j$(JOBS)
	ctest --preset asan -j$(JOBS)

check-tsan: deps build/tsan/build.ninja
	cmake --build --preset tsan --target e2e_tests platform_tests link_tests mirror_tests \
		sim_tests shell_tests -- -j$(JOBS)
	ctest --preset tsan -j$(JOBS) -R 'E2eTest|Race|Thread'

bench: deps build/default/build.ninja
	cmake --build --preset default -- -j$(JOBS)
	scripts/run-benchmarks build/default/bench

# Each libFuzzer target for FUZZ_SECONDS over its seed corpus (clang, ASan + UBSan).
FUZZ_SECONDS ?= 20
fuzz: deps build/fuzz/build.ninja
	cmake --build --preset fuzz --target fuzz_targets -- -j$(JOBS)
	scripts/run-fuzz build/fuzz $(FUZZ_SECONDS)

format:
	find src tests bench res fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i
