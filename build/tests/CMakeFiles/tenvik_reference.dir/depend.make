# Empty dependencies file for tenvik_reference.
# This may be replaced when dependencies are built.
