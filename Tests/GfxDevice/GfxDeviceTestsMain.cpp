// The graphics device tests; each TEST runs in its own process under ctest.
