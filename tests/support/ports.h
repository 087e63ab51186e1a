#pragma once
// Free TCP ports on 127.0.0.1.

namespace qvtest {

// A port that was free on 127.0.0.1 a moment ago: bound with port 0, read back, closed.
// Never hands out the same port twice in one process. Another process may still take it
// before it is used, so callers that pass it to a child retry on a collision.
int freeLoopbackPort();

// True when process `pid` holds a socket listening on TCP `port` (read from /proc).
bool processListensOn(int pid, int port);

}  // namespace qvtest
