# Empty dependencies file for tenvik.
# This may be replaced when dependencies are built.
