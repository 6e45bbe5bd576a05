# The two commands of the README, plus a few conveniences.
#   make demo   build, run velmora-count against the bundled board simulator
#   make watch-demo  velmora-count --watch against a live simulated day, its
#               clock sped up by faketime so that the second reload comes soon
#   make check  check the format of our own files (clang-format), then
#               build and run every test: a normal build and an
#               AddressSanitizer+UndefinedBehaviorSanitizer build; the
#               concurrency tests also under ThreadSanitizer; the fuzz targets
#               also under libFuzzer (clang), replaying their kept inputs
#   make fuzz   every fuzz target under libFuzzer for FUZZ_SECONDS (default 300)
#   make soak   reload jobs against the simulator's live day with faults for
#               SOAK_MINUTES (default 60); fails when memory or descriptors grow
#   make kill-soak  velmora-count --watch --archive killed at random moments,
#               KILL_ROUNDS times (default 1000); the archive must stay whole
#   make gui    the desktop program against a live simulated day (needs a display)
#   make po     po/ja.po brought up to the texts the sources mark with Tr
#               (new ones empty, for their Japanese)
#   make deb    the Debian package, build/release/velmora06counter_VERSION_ARCH.deb
.PHONY: all deps build check check-format check-release check-asan check-tsan check-fuzz check-deb deb demo \
        watch-demo gui bench fuzz soak kill-soak format clean po

all: build

deps:
	@scripts/install-deps

po:
	@sh po/update_catalogue.sh .

# The board's addresses are build settings (the simulator's by default); a
# packager gives them once, as in make deb VELMORA_BOARD_URL=http://...
# VELMORA_NAME_LIST_SITE=http://.../, and build/release keeps them.
ADDRESSES := $(if $(VELMORA_BOARD_URL),-DVELMORA_BOARD_URL='$(VELMORA_BOARD_URL)') \
             $(if $(VELMORA_NAME_LIST_SITE),-DVELMORA_NAME_LIST_SITE='$(VELMORA_NAME_LIST_SITE)')

build: deps
	@cmake --preset release $(ADDRESSES) >/dev/null
	@cmake --build --preset release

check: check-release check-asan check-tsan check-fuzz check-deb

check-release: check-format build
	@ctest --preset release

# Our own C++ files as clang-format (.clang-format) writes them; fails naming
# each file that is not. make format rewrites them.
check-format: deps
	@bad=$$(git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run 2>&1 | \
	        sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u); \
	if [ -n "$$bad" ]; then echo "check-format: not formatted as .clang-format says:" >&2; \
	  echo "$$bad" | sed 's/^/  /' >&2; echo "check-format: make format rewrites them" >&2; exit 1; fi

check-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan

# Only the concurrency tests (label tsan) run under ThreadSanitizer.
TSAN_TESTS := reload_job_test counter_session_test count_signals_test \
              dialog_reports_during_reload_test

check-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan --target $(TSAN_TESTS)
	@ctest --preset tsan

# The libFuzzer build of the fuzz targets, so that it keeps building with
# clang; each replays its corpus and crash inputs once, searching no further.
check-fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@ctest --preset fuzz

# CPack's DEB generator over the release build's install rules.
deb: build
	@cpack --config build/release/CPackConfig.cmake

# The package as lintian and a Debian system see it (scripts/check-deb).
check-deb: deb
	@scripts/check-deb

demo: build
	@scripts/demo

watch-demo: build
	@scripts/watch-demo

# The desktop program against the simulator (needs a display).
gui: build
	@scripts/gui

bench: build
	@cmake --build --preset release --target perftests
	@scripts/run-perftests build/release

# libFuzzer builds in its own tree with clang; the simulator that writes the
# seeds comes from the normal build.
fuzz: build
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@tests/fuzz/run-fuzz build/fuzz build/release

soak: build
	@cmake --build --preset release --target velmora_soak
	@build/release/tests/soak/velmora_soak --minutes $(or $(SOAK_MINUTES),60)

kill-soak: build
	@VELMORA_KILL_ROUNDS=$(or $(KILL_ROUNDS),1000) build/release/tests/e2e/archive_kill_test

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build
