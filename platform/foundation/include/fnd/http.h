#pragma once
// A blocking HTTP(S) POST on the calling thread (libcurl). Safe from several threads at once.
// TLS peer and host verification are always on; redirects are not followed.
#include <string>
#include <utility>
#include <vector>

namespace fnd::http {

struct Request {
  std::string url;
  // Sent as given; a header with an empty value is sent as "Name:" (empty value).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Seconds for the whole exchange; values that are not positive or not finite use 60.
  double timeoutSeconds = 60;
  std::string method = "POST";
};

struct Response {
  long status = 0;      // 0 when no HTTP answer came (refused, unresolved, timed out, TLS refused)
  std::string body;     // the answer's bytes as received
  std::string error;    // the transport error text, for the log; empty on an HTTP answer
  // The time-out the transfer actually ran with.
  double timeoutUsed = 0;
};

Response perform(const Request& req);

// Extra trust anchors (a PEM file) added to the system's store, for every later request;
// empty restores the system store alone. (Tests use it for their own certificate authority.)
void setExtraCaFile(std::string pemPath);

}  // namespace fnd::http
