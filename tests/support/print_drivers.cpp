// Test binaries that make printer device contexts through CreateDCA register the program's printer drivers
// as the program does at start-up. Linked as an object library (tessaly_print_drivers), so the registration
// is always part of the binary and runs before any test.
#include "xps/xps_driver.h"

namespace {

struct RegisterPrintDrivers {
  RegisterPrintDrivers() { xps::RegisterXpsDriver(); }
} registerPrintDrivers;

}  // namespace
