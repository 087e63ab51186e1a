#pragma once
// A blocking HTTP(S) POST on the calling thread (libcurl). Safe from several threads at once.
// TLS peer and host verification are always on; redirects are not followed; only http and https
// URLs are fetched. Each thread keeps its own connection alive between requests. A transfer that
// fails part-way (time-out, reset, an answer over 256 MiB) is no answer: status 0, empty body.
#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fnd::http {

struct Response;

struct Request {
  std::string url;
  // Sent as given; a header with an empty value is sent as "Name:" (empty value). A name or value
  // holding CR, LF or NUL (or a name with blanks, ":" or ";") is refused: nothing is sent, status 0.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Seconds for the whole exchange; values that are not positive or not finite use 60, values
  // above a day use a day.
  double timeoutSeconds = 60;
  std::string method = "POST";
  // When positive: the transfer gives up after this many seconds without a byte sent or
  // received, and has no total time-out (timeoutSeconds then bounds only the connection set-up),
  // so a slow answer that keeps coming is never cut off.
  double idleTimeoutSeconds = 0;
  // Set from another thread to make the transfer give up (no answer) within a moment.
  std::shared_ptr<std::atomic<bool>> cancel;
  // Called on the transfer's thread as bytes arrive, with the count received so far.
  std::function<void(long long received)> onProgress;
  // Called by performBlocking on the thread that made the transfer, once it has ended and before
  // the caller is woken: heavy work on an answer (reading a large body) runs there, so that on
  // the main thread the modal wait keeps drawing frames meanwhile. What it makes of the answer it
  // leaves in Response::reading. Not called for an answer that the wait gave up on.
  std::function<void(Response&)> onAnswer;
};

struct Response {
  long status = 0;      // 0 when no HTTP answer came (refused, unresolved, timed out, TLS refused)
  std::string body;     // the answer's bytes as received (empty when status is 0)
  std::string error;    // the transport error text, for the log; empty on an HTTP answer
  // The time-out the transfer actually ran with.
  double timeoutUsed = 0;
  // What Request::onAnswer made of the answer; empty when it did not run.
  std::any reading;
};

Response perform(const Request& req);

// perform() for a caller that must block: on the main thread the transfer runs on a worker
// thread while the main thread waits in the run loop's modal wait (fnd::RunLoop::runModalUntil),
// so the status overlay's own blocks, animations and frames go on and the caller still sees one
// blocking call; on any other thread it is perform(). Either way Request::onAnswer runs on the
// thread that made the transfer, before this returns. On the main thread the wait also ends by
// the process clock once the time-out (plus a quarter second) has passed, so a virtual clock
// ends it too; the worker is then told to give up and the answer counts as timed out. A quit
// (fnd::RunLoop::stop) ends the wait at once the same way: no answer, the transfer given up.
Response performBlocking(const Request& req);

// For a program that quits: every transfer in flight, on any thread, gives up within a moment
// (no answer), and every later request is refused unsent (status 0). Thread-safe.
void shutDown();
bool isShutDown();
// Tests: requests are sent again after shutDown().
void allowRequestsAgain();

// Extra trust anchors (a PEM file) added to the system's store, for every later request;
// empty restores the system store alone. (Tests use it for their own certificate authority.)
void setExtraCaFile(std::string pemPath);

}  // namespace fnd::http
