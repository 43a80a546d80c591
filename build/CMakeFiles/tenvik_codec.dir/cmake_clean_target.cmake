file(REMOVE_RECURSE
  "libtenvik_codec.a"
)
