/*
 * Drives the service control manager calls against the spooler service, each test inside its own
 * temporary state home: opening the manager and the service, then starting, stopping and querying
 * the service, and checking the error each refusal sets. Each test first opens a manager handle,
 * then a service handle with the access it needs, and closes both at the end. The service state is
 * kept in the registry and outlives the handles, so a second manager handle reads what the first
 * one left. Printer calls such as OpenPrinterA succeed only while that state says running.
 */
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "winapi/kernel/last_error.h"
#include "winapi/services/services.h"
#include "winapi/spooler/spooler.h"

namespace {

// Uses EXPECT rather than ASSERT so that it can return a value. When a query fails, the caller
// gets back the zero-initialised status, whose state matches none the callers compare against, so
// their checks fail too instead of reading garbage.
SERVICE_STATUS Query(SC_HANDLE service) {
  SERVICE_STATUS status{};
  EXPECT_TRUE(QueryServiceStatus(service, &status)) << GetLastError();
  return status;
}

}  // namespace

TEST(ServiceControl, TheSpoolerStartsOnceAndStaysRunning) {
  testsupport::ScopedStateHome home;
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = OpenServiceA(manager, "Spooler", SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr) << GetLastError();
  EXPECT_EQ(Query(service).dwCurrentState, SERVICE_STOPPED) << "a fresh state home starts stopped";

  HANDLE printer = nullptr;
  // Before the start the spooler is not running, so opening even the built-in printer fails.
  EXPECT_FALSE(OpenPrinterA("Microsoft XPS Document Writer", &printer, nullptr));

  ASSERT_TRUE(StartServiceA(service, 0, nullptr)) << GetLastError();
  EXPECT_EQ(Query(service).dwCurrentState, SERVICE_RUNNING);
  // A second start is refused rather than ignored, and the service keeps running.
  EXPECT_FALSE(StartServiceA(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
  ASSERT_TRUE(OpenPrinterA("Microsoft XPS Document Writer", &printer, nullptr)) << "the built-in printer is there";
  ClosePrinter(printer);

  EXPECT_TRUE(CloseServiceHandle(service));
  EXPECT_TRUE(CloseServiceHandle(manager));
  // Closing the same handle twice fails, because the first close invalidates it.
  EXPECT_FALSE(CloseServiceHandle(manager));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // Another process (here: another manager handle) sees the state kept in the registry.
  SC_HANDLE again = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  // The lower-case name opens the same service as "Spooler", so service names match ignoring case.
  // Query-only access is enough to read the state.
  SC_HANDLE query = OpenServiceA(again, "spooler", SERVICE_QUERY_STATUS);
  EXPECT_EQ(Query(query).dwCurrentState, SERVICE_RUNNING);
  CloseServiceHandle(query);
  CloseServiceHandle(again);
}

TEST(ServiceControl, RefusalsCarryThePlatformsErrors) {
  testsupport::ScopedStateHome home;
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(manager, nullptr);
  struct Case {
    const char* name;
    const char* service;
    DWORD access;
    DWORD error;
  };
  const Case kCases[] = {
      {"unknown service", "fax", SERVICE_QUERY_STATUS, ERROR_SERVICE_DOES_NOT_EXIST},
      {"no name", nullptr, SERVICE_QUERY_STATUS, ERROR_INVALID_PARAMETER},
  };
  // Each case expects a null handle and the listed last error. SCOPED_TRACE tags any failure with
  // the case name.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenServiceA(manager, c.service, c.access), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SC_HANDLE queryOnly = OpenServiceA(manager, "spooler", SERVICE_QUERY_STATUS);
  ASSERT_NE(queryOnly, nullptr);
  // This handle was opened for queries only, so starting the service through it is refused even
  // though the service exists.
  EXPECT_FALSE(StartServiceA(queryOnly, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(QueryServiceStatus(manager, nullptr)) << "a manager handle is not a service";
  // A remote machine name is refused, as is any database other than the default one.
  EXPECT_EQ(OpenSCManagerA("otherhost", nullptr, SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(OpenSCManagerA(nullptr, "Elsewhere", SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DATABASE_DOES_NOT_EXIST);
  CloseServiceHandle(queryOnly);

  // A state home that cannot be written: control is refused, a status query still works.
  testsupport::TempDir other;
  // A regular file named "file" is written and the state home is pointed below it, which gives a
  // home that can never be created, since a path cannot pass through a file.
  ASSERT_TRUE(testsupport::WriteWholeFile(other.File("file"), "x"));
  setenv("TESSALY_HOME", other.File("file/home").c_str(), 1);
  EXPECT_EQ(OpenServiceA(manager, "spooler", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A query-only open still succeeds on that home and reports stopped, as a fresh home would.
  SC_HANDLE status = OpenServiceA(manager, "spooler", SERVICE_QUERY_STATUS);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(Query(status).dwCurrentState, SERVICE_STOPPED);
  CloseServiceHandle(status);
  // Points the variable back at this test's own home before the manager handle is closed.
  setenv("TESSALY_HOME", home.path().c_str(), 1);
  CloseServiceHandle(manager);
}

TEST(ServiceControl, StopControlStopsTheSpoolerUntilItStartsAgain) {
  testsupport::ScopedStateHome home;
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenServiceA(manager, "spooler", SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS);
  ASSERT_NE(service, nullptr) << GetLastError();
  SERVICE_STATUS status{};
  // Stopping a service that never started fails with not-active rather than succeeding.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE) << "a fresh state home's spooler is not running";

  ASSERT_TRUE(StartServiceA(service, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(Query(service).dwCurrentState, SERVICE_STOPPED);
  HANDLE printer = nullptr;
  EXPECT_FALSE(OpenPrinterA("Microsoft XPS Document Writer", &printer, nullptr));
  // While the service is stopped, printer calls fail with the RPC server error.
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
  ASSERT_TRUE(StartServiceA(service, 0, nullptr)) << GetLastError();
  EXPECT_EQ(Query(service).dwCurrentState, SERVICE_RUNNING);

  // Only the stop control is accepted here, so the pause code is refused as invalid.
  EXPECT_FALSE(ControlService(service, 2 /* pause */, &status));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
  // A null status pointer is a parameter error. The checks below show that none of these refusals
  // stopped the service.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SC_HANDLE queryOnly = OpenServiceA(manager, "spooler", SERVICE_QUERY_STATUS);
  EXPECT_FALSE(ControlService(queryOnly, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Query(service).dwCurrentState, SERVICE_RUNNING);
  CloseServiceHandle(queryOnly);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}
