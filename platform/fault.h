// Operating-system layer: fault-injection points for tests.
#pragma once

// A point where tests stop the process as a crash would: when the
// environment variable TAV_FAULT_POINT (read once, at the first call) names
// `name`, the process is killed there at once (SIGKILL: nothing is flushed,
// no destructor runs). Otherwise nothing happens.
void PlatFaultPoint(const char* name);
