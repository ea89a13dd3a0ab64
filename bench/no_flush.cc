// Preloaded into a benchmark run to leave out every flush to the disk, so
// that the time the flushes take can be told apart from the rest of a run.
// Never for real use: the records such a run leaves are not crash-safe.

extern "C" int fsync(int) { return 0; }
extern "C" int fdatasync(int) { return 0; }
extern "C" void sync() {}
extern "C" int syncfs(int) { return 0; }
