# Two commands: `make run` plays the demo, `make test` runs the whole suite;
# `make package` makes the Debian package.
# Each installs what is missing first, then configures and builds in build/.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test package build deps-run deps-test deps-package clean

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

deps-run:
	scripts/install-deps run

deps-test:
	scripts/install-deps test

deps-package:
	scripts/install-deps package

clean:
	rm -rf $(BUILD)
