file(REMOVE_RECURSE
  "libtenvik_test_harness.a"
)
