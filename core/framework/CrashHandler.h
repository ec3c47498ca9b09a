// The program's crash handler: on a fatal signal it writes, with
// async-signal-safe calls only, the crash files that the next sign-in
// reports ("crash_info_<id>", "crash_log_<id>") and a minidump-like report
// with the crashing thread's stack, then lets the signal end the process.
#pragma once

#include <string>

namespace crashhandler {

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT,
// writing into the folder (made when missing, for the user alone). Names and
// texts are prepared here, so the handler itself allocates nothing.
bool install(const std::string& folder, const std::string& productVersion);

// The lifecycle state text written into the crash file; a static text.
void setLifecycleState(const char* state);

} // namespace crashhandler
