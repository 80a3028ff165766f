# make run   - build and start Tovanix against the local dev server
# make test  - build and run every test
# make bench - build and run the benchmarks (they print figures)
# make soak  - a team's day: five desktop hosts, ten members, two hours (prints figures)
# make lint  - check formatting
# make package - build the Debian package (build/tovanix_VERSION_ARCH.deb)

BUILD_DIR ?= build
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: deps ui-desktop e2e-host build run package test test-host test-package test-devserver test-ui test-contract test-e2e bench soak lint format clean

deps:
	@scripts/install-deps

# The desktop copy of the UI, which the build embeds in the program.
ui-desktop: deps
	cd ui && npm run --silent build:desktop

# Configured every time, so the embedded UI files are found afresh.
build: deps ui-desktop
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The trial stops with make: a SIGTERM to make reaches it too.
run: deps
	@setpriv --pdeathsig TERM scripts/run-dev

package: build
	cd $(BUILD_DIR) && cpack -G DEB

test: build test-host test-package test-devserver test-ui test-contract test-e2e

test-host:
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Builds the package, checks it, and runs both programs from an extracted copy.
test-package:
	tests/package_test.sh $(BUILD_DIR)

test-devserver:
	cd devserver && npm test

test-ui:
	cd ui && npm run lint && npm run typecheck && npm test

# The ui's modules under Node against the devserver and the built host (tovanix --headless).
test-contract:
	cd ui && TOVANIX_BIN=$(abspath $(BUILD_DIR))/tovanix npm run test:contract

# The desktop program that the end-to-end test drives: its content security policy also
# admits the loopback devserver.
E2E_HOST_DIR ?= $(BUILD_DIR)/e2e-host
e2e-host: deps ui-desktop
	cmake -S . -B $(E2E_HOST_DIR) $(CMAKE_FLAGS) -DBUILD_TESTING=OFF -DTOVANIX_BUILD_BENCH=OFF \
	  -DTOVANIX_CSP_EXTRA_CONNECT_ORIGINS="http://127.0.0.1:* ws://127.0.0.1:*"
	cmake --build $(E2E_HOST_DIR) -j $(JOBS) --target tovanix

# Starts its own devserver and a build of the UI on loopback ports, then drives Chromium,
# and the desktop program under Xvfb through WebKitWebDriver.
test-e2e: e2e-host
	cd e2e && npm run typecheck && TOVANIX_DESKTOP_BIN=$(abspath $(E2E_HOST_DIR))/tovanix \
	  TOVANIX_NOTIFICATION_SERVICE=$(abspath $(BUILD_DIR))/tests/notification_service npm test

bench: build e2e-host
	$(BUILD_DIR)/bench/tovanix_bench
	cd devserver && npm run bench
	cd ui && npm run bench
	cd e2e && TOVANIX_DESKTOP_BIN=$(abspath $(E2E_HOST_DIR))/tovanix npm run bench

# A team's day: five desktop hosts with twenty agents and ten members for two hours
# (TOVANIX_SOAK_SIZE=small: two hosts, three members, an hour; TOVANIX_SOAK_MINUTES sets the
# length); prints lost, doubled and misrouted mentions, reply times, composer-closed shares
# and each host's memory and processor use.
soak: e2e-host
	cd e2e && TOVANIX_SOAK=1 TOVANIX_DESKTOP_BIN=$(abspath $(E2E_HOST_DIR))/tovanix \
	  npx playwright test -c bench.config.ts bench/teamSoak/

lint:
	clang-format --dry-run --Werror $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp')

format:
	clang-format -i $$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp')

clean:
	rm -rf $(BUILD_DIR)
