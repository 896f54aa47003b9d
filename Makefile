# make test       installs missing dependencies, the package and runs every test
# make check      R CMD build, then R CMD check --no-manual on the tarball (in build/)
# make example    runs an example estimation on simulated data
# make bench      runs the benchmark (BENCH_ARGS="n0 m sizes..." to change it)
JOBS    ?= $(shell nproc)
RLIB    := $(CURDIR)/.rlib
CPPDIR  := tests/cpp
CPPBLD  := $(CPPDIR)/build

.PHONY: test deps install cpp check example bench clean

# Each step needs the one before it: the C++ tests link against the
# installed package, which needs the dependencies (so that `make -j` keeps
# the order).
test: cpp
	@bash tests/run-all.sh "$(RLIB)" "$(CPPBLD)"

deps:
	@bash tools/install-deps.sh

install: deps
	@bash tools/check-objects.sh
	@mkdir -p "$(RLIB)"
	@MAKEFLAGS="-j$(JOBS)" R_MAKEVARS_USER="$(CURDIR)/tools/Makevars.build" R CMD INSTALL --no-docs --no-html --no-multiarch \
	    --library="$(RLIB)" . > "$(RLIB)/install.log" 2>&1 \
	  || { tail -n 60 "$(RLIB)/install.log"; echo "package installation failed"; exit 1; }
	@echo "kolvantex installed into $(RLIB)"

cpp: install
	@cmake -S $(CPPDIR) -B $(CPPBLD) -DKV_RLIB="$(RLIB)" -DCMAKE_BUILD_TYPE=Release > /dev/null
	@cmake --build $(CPPBLD) -j $(JOBS) -- --no-print-directory

check: deps
	@bash tools/check-package.sh $(JOBS)

example: install
	@Rscript tools/example.R

bench: install
	@Rscript bench/benchmark.R $(BENCH_ARGS)

clean:
	rm -rf "$(RLIB)" $(CPPBLD) build
	find src \( -name '*.o' -o -name '*.dep' \) -delete; rm -f src/*.so
