#pragma once
// Background threads of the system, started through the platform so tests can wait for them.
#include <functional>
#include <string>

namespace fnd {

// Starts a detached background thread running `body`. An exception escaping `body` is logged
// and swallowed, never terminates the process.
void startThread(std::string name, std::function<void()> body);

// Threads started by startThread that have not ended yet.
int runningThreads();
// Waits until every such thread has ended, or `timeoutSeconds` of real time passed; true when all ended.
// While waiting on the main thread, queued main-queue blocks keep running when `pumpMain` is set.
bool waitForThreads(double timeoutSeconds, bool pumpMain = true);

}  // namespace fnd
