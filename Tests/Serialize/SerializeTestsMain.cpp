// The serialization tests; each TEST runs in its own process under ctest.
