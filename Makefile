# The two commands of the Quick start, and a few more for developers.
#   make run    the panel on the simulated interface box (SDL window; headless without a display)
#   make test   every test, through CTest
#   make package, make package-arm64   the Debian packages, in build/packages
#   make win32  the app code built against the real Win32 API (mingw-w64, x86_64 and i686)
#   make win32-compare  that build under Wine and ours through the same script, compared
.PHONY: all deps profile debian13-root deps-packaging deps-arm64 run test asan check-tsan bench fuzz format \
	package check-package package-arm64 test-arm64 simulate simulate-asan win32 win32-deps \
	win32-compare crash-test

CMAKE_CONFIGURE = cmake --preset
JOBS ?= 2

all: test

deps:
	@scripts/install-deps

deps-packaging: deps
	@scripts/install-deps deps/debian-packages-packaging.txt

deps-arm64: deps
	@scripts/install-deps deps/debian-packages-arm64.txt

build/arm64/build.ninja: | deps-arm64
	$(CMAKE_CONFIGURE) arm64 >/dev/null

build/%/build.ninja: | deps
	$(CMAKE_CONFIGURE) $* >/dev/null

run: deps build/default/build.ninja
	cmake --build --preset default --target panel panel-standin panel-standin-wayland \
		panel-message-box -- -j$(JOBS)
	scripts/run-demo build/default/src/panel $(ARGS)

# The Debian 13 root in which the Wayland tests run labwc and sway 1.10 (made once).
debian13-root: deps
	@scripts/make-debian13-root

test: deps debian13-root build/default/build.ninja
	cmake --build --preset default -- -j$(JOBS)
	ctest --preset default -j$(JOBS)

asan: deps debian13-root build/asan/build.ninja
	cmake --build --preset asan --target all_tests -- -j$(JOBS)
	ctest --preset asan -j$(JOBS)

check-tsan: deps debian13-root build/tsan/build.ninja
	cmake --build --preset tsan --target e2e_tests platform_tests link_tests mirror_tests \
		sim_tests shell_tests desktop_tests wayland_tests panel panel-standin panel-standin-wayland \
		panel-message-box -- -j$(JOBS)
	ctest --preset tsan -j$(JOBS) -R 'E2eTest|Race|Thread|PanelOnDesktop'
	# One at a time: under ThreadSanitizer the panel runs several times slower, and beside
	# another compositor bed its Wayland thread can fall behind the demo keys, which reach the
	# simulated box straight from their FIFO (a key then meets an activation not read yet).
	ctest --preset tsan -j1 -R 'PanelOnWayland|PanelTouchOnWayland'

bench: deps build/default/build.ninja
	cmake --build --preset default -- -j$(JOBS)
	scripts/run-benchmarks build/default/bench

# Where the running panel's CPU goes, stage by stage (perf and strace; see bench/profile-frame).
profile: deps build/default/build.ninja
	@scripts/install-deps deps/debian-packages-profiling.txt
	cmake --build --preset default --target panel panel_process_bench -- -j$(JOBS)
	bench/profile-frame build/default

# Each libFuzzer target for FUZZ_SECONDS over its seed corpus (clang, ASan + UBSan).
FUZZ_SECONDS ?= 20
fuzz: deps build/fuzz/build.ninja
	cmake --build --preset fuzz --target fuzz_targets -- -j$(JOBS)
	scripts/run-fuzz build/fuzz $(FUZZ_SECONDS)

WIN32_ARCHES = x86_64 i686

win32-deps: deps
	@scripts/install-deps deps/win32-packages.txt

build/win32-%/build.ninja: | win32-deps
	cmake -S win32 -B build/win32-$* -G Ninja --toolchain $(CURDIR)/win32/mingw-w64-$*.cmake >/dev/null

win32: $(WIN32_ARCHES:%=build/win32-%/build.ninja)
	for arch in $(WIN32_ARCHES); do cmake --build build/win32-$$arch -- -j$(JOBS) || exit 1; done

win32-compare: win32 build/default/build.ninja
	@scripts/install-deps deps/wine-packages.txt
	cmake --build --preset default --target e2e_tests -- -j$(JOBS)
	win32/compare/run-under-wine build/win32-x86_64 tests/data/panel_comparison.script \
		build/win32-compare
	PANEL_WIN32_RUN=$(CURDIR)/build/win32-compare/run build/default/tests/e2e_tests \
		--gtest_filter='Win32ComparisonTest.*'

format:
	find src tests bench res fuzz simulation win32 -name '*.cpp' -o -name '*.h' | xargs clang-format -i

PACKAGES = build/packages
PACKAGED_PROGRAMS = panel panel-message-box panel-box-probe panel-box-number

package: deps-packaging build/default/build.ninja
	cmake --build --preset default --target $(PACKAGED_PROGRAMS) -- -j$(JOBS)
	rm -f $(PACKAGES)/panel_*_amd64.deb
	cpack --config build/default/CPackConfig.cmake -B $(PACKAGES)

# Installs the amd64 package into throw-away Debian 12 and Debian 13 roots and checks what a
# user would meet there (the Debian 13 roots are made once, see scripts/check-package).
check-package: package
	scripts/check-package $(PACKAGES)/panel_*_amd64.deb

package-arm64: deps-packaging deps-arm64 build/arm64/build.ninja
	cmake --build --preset arm64 --target $(PACKAGED_PROGRAMS) -- -j$(JOBS)
	rm -f $(PACKAGES)/panel_*_arm64.deb
	cpack --config build/arm64/CPackConfig.cmake -B $(PACKAGES)
	scripts/check-package $(PACKAGES)/panel_*_arm64.deb

test-arm64: deps-arm64 build/arm64/build.ninja
	cmake --build --preset arm64 --target all_tests -- -j$(JOBS)
	ctest --preset arm64 -j$(JOBS)

# The seed-driven simulation of the whole panel. Without SEED: the fixed seeds and one fresh
# seed, printed, HOURS each; SEED=N replays that one seed (a run is the same for any length
# up to where it ended). WEIGHTS=tap=10,unplug_long=0 changes how often events come.
SIMULATION_SEEDS = 1 2 3
HOURS ?= 2.5
SIMULATION_ARGS = --hours $(HOURS) $(if $(WEIGHTS),--weights $(WEIGHTS))

define run_simulation
	@if [ -n "$(SEED)" ]; then seeds="--seed $(SEED)"; else \
	  fresh=$$(od -An -N4 -tu4 /dev/urandom | tr -d ' '); echo "fresh seed: $$fresh"; \
	  seeds="$(foreach seed,$(SIMULATION_SEEDS),--seed $(seed)) --seed $$fresh"; fi; \
	$(1) $$seeds $(2)
endef

simulate: deps build/default/build.ninja
	cmake --build --preset default --target panel_simulation -- -j$(JOBS)
	$(call run_simulation,build/default/simulation/panel_simulation,$(SIMULATION_ARGS))

# A power cut at every point of a settings save, on FAT and ext4 images (as root: loop
# devices, mounts, FUSE).
crash-test: deps build/default/build.ninja
	cmake --build --preset default --target settings_crash_check -- -j$(JOBS)
	build/default/crash/settings_crash_check

# The same program under AddressSanitizer + UBSan, the same seeds for a shorter time.
simulate-asan: deps build/asan/build.ninja
	cmake --build --preset asan --target panel_simulation -- -j$(JOBS)
	$(call run_simulation,env UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  build/asan/simulation/panel_simulation,--hours $(or $(ASAN_HOURS),0.1))
