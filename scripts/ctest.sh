# Sourced by scripts/test: `run_ctest TREE JOBS` runs every test that the
# build tree TREE registered, JOBS at a time. A tree that registered none
# fails instead of passing with nothing run.
run_ctest() { ctest --test-dir "$1" -j "$2" --output-on-failure --no-tests=error; }
