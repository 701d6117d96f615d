# Two commands: `make run` plays the demo, `make test` runs the whole suite.
# Both install what is missing first. Each configuration has its CMake preset
# and a build folder of its own (CMakePresets.json): run in build/run, test
# in build, package in build/package, web in build/web-host with the page in
# build/web; scripts/sanitize and scripts/fuzz use build-asan and build-fuzz.
# `make package` makes the Debian package; `make web` builds the browser page;
# `make windows` the Windows archive in build/windows (the artwork's packer in
# build/windows/native, the programs in build/windows/cross).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test package web windows deps-run deps-test deps-package deps-web deps-windows clean

run: deps-run
	cmake --preset run
	cmake --build --preset run -j $(JOBS)
	cd build/run/share/afterglow && ../../bin/afterglow

test: deps-test
	cmake --preset test
	cmake --build --preset test -j $(JOBS)
	ctest --preset test -j $(JOBS)

# The Debian package, build/afterglow_<version>_<arch>.deb, made in a tree of
# its own laid out for /usr.
package: deps-package
	cmake --preset package
	cmake --build --preset package -j $(JOBS)

# The page needs a native build only for the artwork's packer.
web: deps-web
	cmake --preset web
	cmake --build --preset web -j $(JOBS)

# The Windows archive, build/windows/afterglow-<version>-win64.zip: the
# programs cross-built with mingw-w64 and linked statically with libraries
# built once from Debian's source packages (scripts/cross-libs prints where
# they are cached), the artwork packed by a native build beside it.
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

deps-windows:
	scripts/install-deps windows

# Every build folder: the presets' and the scripts'.
clean:
	rm -rf build build-asan build-fuzz
