// Test program named in TAV.INI as a driver that neither signals nor ends:
// it records its process id (in the file named by TAV_TEST_PIDFILE, when
// set) and sleeps until it is killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main() {
  if (const char* path = getenv("TAV_TEST_PIDFILE")) {
    if (FILE* f = fopen(path, "w")) {
      fprintf(f, "%d\n", static_cast<int>(getpid()));
      fclose(f);
    }
  }
  for (;;) pause();
}
