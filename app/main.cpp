#include "app/run_driver.h"
#include "xps/xps_driver.h"

int main(int argc, char** argv) {
  // The device-context layer knows no driver by name: the program says which it prints through.
  xps::RegisterXpsDriver();
  return app::RunTessaly(argc, argv);
}
