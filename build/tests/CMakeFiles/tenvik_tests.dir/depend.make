# Empty dependencies file for tenvik_tests.
# This may be replaced when dependencies are built.
