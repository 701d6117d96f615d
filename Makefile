# Two commands: `make run` plays the demo, `make test` runs the whole suite.
# Both install what is missing first, then configure and build in build/.
# `make package` makes the Debian package; `make web` builds the browser page
# in build/web; `make windows` the Windows archive in build/windows.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test package web windows build deps-run deps-test deps-package deps-web deps-windows clean

run: deps-run
	cmake -S . -B $(BUILD) -DAFTERGLOW_TESTS=OFF -DAFTERGLOW_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD)/share/afterglow && ../../bin/afterglow

test: deps-test
	cmake -S . -B $(BUILD) -DAFTERGLOW_TESTS=ON -DAFTERGLOW_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The Debian package, build/afterglow_<version>_<arch>.deb, made in a tree of
# its own laid out for /usr.
package: deps-package
	cmake -S . -B $(BUILD)/package -DAFTERGLOW_PACKAGE=ON -DAFTERGLOW_TESTS=OFF -DAFTERGLOW_BENCH=OFF \
	      -DAFTERGLOW_PACKAGE_OUTPUT=$(abspath $(BUILD))
	cmake --build $(BUILD)/package -j $(JOBS) --target package

# The page needs the native build only for the artwork's packer; a build
# folder that is already configured keeps its options.
web: deps-web
	cmake -S . -B $(BUILD) $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DAFTERGLOW_TESTS=OFF -DAFTERGLOW_BENCH=OFF)
	cmake --build $(BUILD) -j $(JOBS) --target afterglow-web

# The Windows archive, build/windows/afterglow-<version>-win64.zip: the
# programs cross-built with mingw-w64 and linked statically with libraries
# built once from Debian's source packages (scripts/cross-libs, cached), the
# artwork packed by a native build beside it.
WINDOWS = $(BUILD)/windows
windows: deps-windows
	cmake -S . -B $(WINDOWS)/native -DAFTERGLOW_TESTS=OFF -DAFTERGLOW_BENCH=OFF
	cmake --build $(WINDOWS)/native -j $(JOBS) --target afterglow-artwork
	prefix=$$(scripts/cross-libs) && \
	cmake -S . -B $(WINDOWS)/cross -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
	      -DCMAKE_BUILD_TYPE=Release -DAFTERGLOW_CROSS_PREFIX="$$prefix" \
	      -DAFTERGLOW_ARTWORK_DIR=$(abspath $(WINDOWS))/native/share/afterglow \
	      -DAFTERGLOW_ARCHIVE_OUTPUT=$(abspath $(WINDOWS))
	cmake --build $(WINDOWS)/cross -j $(JOBS) --target archive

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

clean:
	rm -rf $(BUILD)
