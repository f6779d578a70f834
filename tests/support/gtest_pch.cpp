// The source of the precompiled GoogleTest headers' target (see CMakeLists.txt): nothing of
// its own.
