# Two commands: `make run` plays the demo, `make test` runs the whole suite.
# Both install what is missing first. Each configuration has its CMake preset
# and a build folder of its own (CMakePresets.json): run in build/run, test
# in build, package in build/package, web in build/web-host with the page in
# build/web; scripts/sanitize and scripts/fuzz use build-asan and build-fuzz.
# `make package` makes the Debian package; `make web` builds the browser page
# and `make serve` serves it on http://localhost:$(PORT)/ (a page opened as a
# file cannot load its module); `make windows` the Windows archive in
# build/windows (the artwork's packer in build/windows/native, the programs
# in build/windows/cross).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The Debian architecture `make package` builds for: this machine's, or
# ARCH=arm64 cross-built on another one.
HOST_ARCH := $(shell dpkg --print-architecture 2>/dev/null)
ARCH ?= $(HOST_ARCH)
# Packages, archives and pages are dated with the last commit, so that one
# commit makes the same bytes wherever it is built.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
ifneq ($(SOURCE_DATE_EPOCH),)
export SOURCE_DATE_EPOCH
endif

PORT ?= 8000

.PHONY: run test package release web serve windows deps-run deps-test deps-package deps-web deps-arm64 deps-windows clean

run: deps-run
	cmake --preset run
	cmake --build --preset run -j $(JOBS)
	build/run/bin/afterglow

test: deps-test
	cmake --preset test
	cmake --build --preset test -j $(JOBS)
	ctest --preset test -j $(JOBS)

# The Debian package, build/afterglow_<version>_<arch>.deb, made in a tree of
# its own laid out for /usr. ARCH=arm64 cross-builds it (build/package-arm64)
# after building the tests for arm64 (build/arm64) and running them under qemu.
# Each tree is configured from a fresh cache, so that no value an earlier
# `cmake --preset package -D...` left in it reaches the package; what was
# built before is reused.
ifeq ($(ARCH),$(HOST_ARCH))
package: deps-package
	rm -f build/package/CMakeCache.txt
	cmake --preset package
	cmake --build --preset package -j $(JOBS)
else ifeq ($(ARCH),arm64)
package: deps-arm64
	rm -f build/arm64/CMakeCache.txt build/package-arm64/CMakeCache.txt
	cmake --preset arm64
	cmake --build --preset arm64 -j $(JOBS)
	ctest --preset arm64 -j $(JOBS)
	cmake --preset package-arm64
	cmake --build --preset package-arm64 -j $(JOBS)
else
package:
	@echo "make package: ARCH=$(ARCH) is not supported: this machine's ($(HOST_ARCH)) or arm64" >&2; exit 2
endif

# build/release/: the amd64 and arm64 packages, the Windows archive and
# installer, the page as an archive and their SHA256SUMS, all from the last commit's sources.
release:
	scripts/release

# The page needs a native build only for the artwork's packer.
web: deps-web
	cmake --preset web
	cmake --build --preset web -j $(JOBS)

serve: web
	scripts/serve build/web $(PORT)

# The Windows archive, build/windows/afterglow-<version>-win64.zip, and the
# Windows Installer package beside it (.msi, made by wixl): the programs
# cross-built with mingw-w64 and linked statically with libraries built once
# from Debian's source packages (scripts/cross-libs prints where they are
# cached), the artwork packed by a native build beside them.
windows: deps-windows
	cmake --preset windows-host
	cmake --build --preset windows-host -j $(JOBS)
	prefix=$$(scripts/cross-libs) && cmake --preset windows -DAFTERGLOW_CROSS_PREFIX="$$prefix"
	cmake --build --preset windows -j $(JOBS)

deps-run:
	scripts/install-deps run

deps-test:
	scripts/install-deps test

deps-package:
	scripts/install-deps package

deps-web:
	scripts/install-deps web

deps-arm64:
	scripts/install-deps arm64

deps-windows:
	scripts/install-deps windows

# Every build folder: the presets' and the scripts'.
clean:
	rm -rf build build-asan build-fuzz
