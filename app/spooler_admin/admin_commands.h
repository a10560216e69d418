#pragma once
// The subcommands of tessaly-spooler. Each takes the read command line, writes its output (text or JSON) on
// standard output, reports a failure as one line on standard error, and returns the exit status. Every change
// is one call into the spooler, so it is one transaction that a running conversion sees on its next call.
#include "app/spooler_admin/admin_command_line.h"

namespace spooler_admin {

// printer_commands.cpp
int ListPrintersCommand(const AdminCommand& command);
int AddPrinterCommand(const AdminCommand& command);
int SetPrinterCommand(const AdminCommand& command);
int DeletePrinterCommand(const AdminCommand& command);
int DefaultsCommand(const AdminCommand& command);

// form_commands.cpp
int ListFormsCommand(const AdminCommand& command);
int ListPapersCommand(const AdminCommand& command);
int DeleteFormCommand(const AdminCommand& command);
int PruneFormsCommand(const AdminCommand& command);

// service_commands.cpp
int StatusCommand(const AdminCommand& command);
int StartCommand(const AdminCommand& command);
int StopCommand(const AdminCommand& command);
int ResetCommand(const AdminCommand& command);

}  // namespace spooler_admin
