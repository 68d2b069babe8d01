// Test program named in TAV.INI as a driver that is none: it ends at once
// without publishing anything.
int main() { return 0; }
