# Two commands: `make run` plays the demo, `make test` runs the whole suite.
# Both install what is missing first, then configure and build in build/.
# `make package` makes the Debian package; `make web` builds the browser page
# in build/web.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test package web build deps-run deps-test deps-package deps-web clean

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

deps-run:
	scripts/install-deps run

deps-test:
	scripts/install-deps test

deps-package:
	scripts/install-deps package

deps-web:
	scripts/install-deps web

clean:
	rm -rf $(BUILD)
