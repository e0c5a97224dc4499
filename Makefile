# Every target sets up what it needs on a fresh Debian 12 machine: make demo, make test.
BUILD_DIR := build
OUT_DIR   := out
CLI       := $(BUILD_DIR)/tavrix-cli
SAMPLE    := samples/coffee.png
MODES     := normal qfli dfli xs-dfli

VERSION   := $(shell sed -n 's/^project.tavrix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DEB_ARCH  := $(shell dpkg --print-architecture)
DEB       := $(BUILD_DIR)/tavrix_$(VERSION)_$(DEB_ARCH).deb

.PHONY: all deps build web test test-sanitize demo bench quality install deb check-sanitize fuzz clean

all: build

deps:
	tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j2

# The browser version: build/web/ holds every file the page needs, to be served as it is
# (python3 -m http.server -d build/web). Emscripten builds it in build-web/; Debian's
# emscripten finds its helpers only through Debian's node paths, whatever node is first on
# the PATH.
web: export NODE_PATH := /usr/share/nodejs
web:
	tools/install-deps.sh web
	emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release
	cmake --build build-web -j2
	rm -rf $(BUILD_DIR)/web
	mkdir -p $(BUILD_DIR)
	cp -r build-web/site $(BUILD_DIR)/web

# playwright-core for the web page's tests, exactly as tests/web/package-lock.json pins it;
# it drives Debian's chromium and downloads no browser.
WEB_TEST_MODULES := tests/web/node_modules/.package-lock.json
$(WEB_TEST_MODULES): tests/web/package.json tests/web/package-lock.json
	cd tests/web && npm ci --no-audit --no-fund

# The whole suite, the web page's included, then the core, I/O and command-line tests once
# more under the sanitizers.
test: build web $(WEB_TEST_MODULES)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j2
	$(MAKE) --no-print-directory test-sanitize

demo: build
	mkdir -p $(OUT_DIR)
	@for mode in $(MODES); do \
	  echo "$(CLI) --force --mode $$mode --prg $(OUT_DIR)/coffee-$$mode.prg --png $(OUT_DIR)/coffee-$$mode.png $(SAMPLE)"; \
	  $(CLI) --quiet --force --mode $$mode --prg $(OUT_DIR)/coffee-$$mode.prg \
	    --png $(OUT_DIR)/coffee-$$mode.png $(SAMPLE) || exit 1; \
	done
	@echo "Written:"
	@for mode in $(MODES); do \
	  for ext in prg png; do \
	    file=$(OUT_DIR)/coffee-$$mode.$$ext; \
	    printf '  %-24s %6s bytes\n' $$file $$(stat -c %s $$file); \
	  done; \
	done

# Per-stage and whole-conversion times of the plain and the fast kernels; the last line
# is the headline case (XS-DFLI, every option highest, Floyd-Steinberg, 327x207 source).
bench: build
	$(BUILD_DIR)/tavrix-bench

# How close each mode and dither comes to the sample pictures: per-pixel CIEDE2000, SSIM of
# the blurred lightness, CIEDE2000 after a blur in linear light (tools/quality.py). Not part
# of make test; it installs Debian's scikit-image first.
quality: build
	tools/install-deps.sh quality
	/usr/bin/python3 tools/quality.py --cli $(CLI)

# Builds with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/.
# test-sanitize (part of make test): tavrix-tests, which holds every test but the window's
# and the emulator's. check-sanitize: everything, the window's tests included.
SANITIZE_CONFIGURE := cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIX_SANITIZE=ON
# Left to the first pass, where they take a minute, not ten: the whole photo conversions of
# every tier and the golden table under avx2 and portable. The sanitizers still see every
# tier's kernels in the tier tests, and whole conversions in the golden table under plain and
# the processor's own tier.
SANITIZE_SKIPS := ^tavrix-gui-tests$$|^FastKernels\.WholeConversionsMatchPlain$$|^Tiers/Golden\.EveryCaseKeepsItsBytes/(avx2|portable)( |$$)
test-sanitize: deps
	$(SANITIZE_CONFIGURE)
	cmake --build build-sanitize -j2 --target tavrix-tests
	ctest --test-dir build-sanitize --output-on-failure -j2 -LE 'emulator|x11|web' -E '$(SANITIZE_SKIPS)'

check-sanitize: deps
	$(SANITIZE_CONFIGURE)
	cmake --build build-sanitize -j2
	ctest --test-dir build-sanitize --output-on-failure -j2 -LE 'emulator|web'

# libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer (clang): builds build-fuzz/,
# writes the seed corpus and runs each fuzzer for FUZZ_TIME seconds, one after the other.
# The corpus grows in build-fuzz/fuzz-corpus/; what a fuzzer finds lands in build-fuzz/fuzz-crashes/
# and fails the target.
FUZZ_TIME ?= 60
fuzz:
	tools/install-deps.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIX_FUZZ=ON
	cmake --build build-fuzz -j2 --target convert_fuzzer settings_fuzzer decode_fuzzer disk_fuzzer make-fuzz-corpus
	tools/make-fuzz-corpus build-fuzz
	tools/run-fuzzers build-fuzz $(FUZZ_TIME)

# The two programs, the desktop entry and the icon under PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian package, built by Debian's own tools from debian/: build/tavrix_VERSION_ARCH.deb
# (amd64 on a PC).
# dpkg-buildpackage writes into the folder above the checkout; the package is moved from there
# and the rest of what it leaves (its .buildinfo and .changes, the build folder) is removed.
# lintian must find no error, appstreamcli no fault in the AppStream file.
deb: deps
	tools/install-deps.sh deb
	@test "$$(dpkg-parsechangelog -S Version)" = "$(VERSION)" || \
	  { echo "debian/changelog's version is not $(VERSION), CMakeLists.txt's: add an entry (dch -v $(VERSION))" >&2; exit 1; }
	appstreamcli validate --no-net --pedantic data/tavrix.metainfo.xml
	dpkg-buildpackage -b -us -uc -J2
	mkdir -p $(BUILD_DIR)
	mv ../tavrix_$(VERSION)_$(DEB_ARCH).deb $(DEB)
	rm -f ../tavrix_$(VERSION)_$(DEB_ARCH).buildinfo ../tavrix_$(VERSION)_$(DEB_ARCH).changes
	debian/rules clean
	lintian --fail-on error --info $(DEB)
	@echo "Written: $(DEB)"

clean:
	rm -rf $(BUILD_DIR) build-sanitize build-fuzz $(OUT_DIR)
