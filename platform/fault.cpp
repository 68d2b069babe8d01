/*
 * Reads one environment variable on first use and raises SIGKILL when a point's name equals it.
 */
#include "platform/fault.h"

#include <csignal>
#include <cstdlib>
#include <string>

void PlatFaultPoint(const char* name) {
  static const std::string wanted = [] {
    const char* v = std::getenv("TAV_FAULT_POINT");
    return std::string(v ? v : "");
  }();
  if (!wanted.empty() && name && wanted == name) raise(SIGKILL);
}
