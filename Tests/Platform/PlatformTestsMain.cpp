// The platform layer tests; each TEST runs in its own process under ctest.
