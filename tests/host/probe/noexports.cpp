// A shared object without the module entry points: the host refuses it.
extern "C" int qdhost_noexports_marker() { return 1; }
