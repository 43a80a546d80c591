# Empty dependencies file for tenvik_codec.
# This may be replaced when dependencies are built.
