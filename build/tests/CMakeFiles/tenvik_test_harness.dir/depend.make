# Empty dependencies file for tenvik_test_harness.
# This may be replaced when dependencies are built.
