#pragma once
// Makes sure the print spooler service runs before any printer is touched.

namespace printing {

// 1 when the service "spooler" runs (started here if needed, waiting while it reports progress), or when
// this user may not control it (then it is taken to work); 0 otherwise. Prints "StartService SUCCESS.\n"
// after starting it, or the service's last status when it did not come up, on standard output.
int EnsureSpoolerRunning();

}  // namespace printing
