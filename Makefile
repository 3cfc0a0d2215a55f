# Tervane: make run | make test | make bench | make deps
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
PACKAGE_BUILD ?= build-package
SYSTEM_BUILD ?= build-system
FUZZ_SECONDS ?= 60
ARGS       ?=
NETNS      := scripts/netns-run

.PHONY: all deps configure build run install package test system-test unit-asan lint stress attack fuzz bench clean

all: build

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVANE_PACKAGE_BUILD=$(abspath $(PACKAGE_BUILD))

build: configure
	cmake --build $(BUILD)

# Builds only the program (not the tests), then runs it.
run: configure
	cmake --build $(BUILD) --target tervane
	./$(BUILD)/tervane $(ARGS)

# Installs under PREFIX (default /usr/local), staged below DESTDIR when given:
#   make install PREFIX=/usr DESTDIR=/tmp/stage
PREFIX ?= /usr/local
install: configure
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) --target tervane
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)

# A Debian package of a release build for /usr, in $(PACKAGE_BUILD): tervane_<version>_<arch>.deb
package: deps
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF
	cmake --build $(PACKAGE_BUILD) --target package

# Every test runs inside a private network namespace with loopback only; the browser
# suite's Node packages are fetched first, outside it.
test: build package
	[ -d tests/browser/node_modules ] || (cd tests/browser && npm ci --no-audit --no-fund)
	$(NETNS) ctest --test-dir $(BUILD) --output-on-failure --timeout 300 -j2
	$(MAKE) unit-asan
	$(MAKE) system-test

# The package under a real systemd: a Debian tree (fetched once, outside the namespace)
# booted with systemd-nspawn on a veth pair of the test's own namespace.
system-test: package
	./tests/system/prepare-tree.sh $(SYSTEM_BUILD) $$(ls $(PACKAGE_BUILD)/tervane_*.deb | head -n 1)
	$(NETNS) ./tests/system/check-service.sh $(SYSTEM_BUILD)

unit-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTERVANE_SANITIZE=ON
	cmake --build $(ASAN_BUILD)
	$(NETNS) ctest --test-dir $(ASAN_BUILD) --output-on-failure --timeout 300 -L unit -j2

# The layering of the folders, the formatting (.clang-format) and clang-tidy's checks
# (.clang-tidy) over every source of the build.
SOURCES = $(shell git ls-files '*.cpp' '*.h' | grep -v '^tests/browser/')
lint: configure
	./scripts/check-layers.sh
	clang-format --dry-run --Werror $(SOURCES)
	run-clang-tidy -p $(BUILD) -quiet '$(CURDIR)/(app|ui|service|http|photos|music|discovery|tivo|prefs|kit|library|media|os|base|fuzz|tests)/'

# The suite 3 times and the tests that start processes 20 times, with both CPUs kept busy.
stress: build
	[ -d tests/browser/node_modules ] || (cd tests/browser && npm ci --no-audit --no-fund)
	./scripts/stress-test.sh $(BUILD)

# The attacks a host on the LAN can make, on the real binary: streams never read, a log
# nobody reads, a LAN screen taken without pairing, half-sent requests; each prints what
# a real client saw meanwhile.
attack: build
	$(NETNS) ./$(BUILD)/tests/e2e/tests_e2e --gtest_filter='AttackEndToEnd.*'
	$(NETNS) ./$(BUILD)/tests/tests_app --gtest_filter='LaunchTest.AScreenOnEveryAddress*'

# Every libFuzzer target for FUZZ_SECONDS each, under AddressSanitizer and UBSan (clang).
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DTERVANE_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_BUILD)
	$(NETNS) ./scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTERVANE_BENCH=ON -DBUILD_TESTING=OFF
	cmake --build $(BENCH_BUILD)
	$(NETNS) ./scripts/run-benchmarks.sh $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD) $(SYSTEM_BUILD)
