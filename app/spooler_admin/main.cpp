#include "app/spooler_admin/spooler_admin.h"
#include "xps/xps_driver.h"

int main(int argc, char** argv) {
  // The printers' device facts come from a device context, made through the driver the program registers.
  xps::RegisterXpsDriver();
  return RunSpoolerAdmin(argc, argv);
}
