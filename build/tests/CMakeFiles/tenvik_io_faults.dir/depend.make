# Empty dependencies file for tenvik_io_faults.
# This may be replaced when dependencies are built.
