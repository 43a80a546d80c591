# Empty dependencies file for tenvik_unit_tests.
# This may be replaced when dependencies are built.
