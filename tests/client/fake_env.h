#pragma once
// The client against the scriptable fake daemon (what the real daemon cannot be made to do): the
// fixture and helpers the client_fake_test sources share.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "QVBencode.h"
#include "client_env.h"
#include "fake_daemon.h"
#include "fnd/format.h"
#include "fnd/runloop.h"
#include "fnd/thread.h"
#include "temp_dir.h"
#include "torrent_file.h"

namespace qvfake {

using qvclient::ClientTest;
using qvtest::FakeAnswer;
using qvtest::FakeDaemon;
using qvtest::FakeTls;

// Polls (real time) until `done()` holds; false after `seconds` (a bound for a hang, not a guess).
inline bool waitUntil(const std::function<bool()>& done, double seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline FakeAnswer statusAnswer(int status, std::string body) {
  FakeAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.contentType = "text/html; charset=ISO-8859-1";
  return a;
}

inline const char* const kListBody =
    "{\n \"method\" : \"torrent-get\" ,\n\"arguments\" : {\"fields\":[\"rateUpload\",\"rateDownload\",\"totalSize\","
    "\"percentDone\",\"name\",\"uploadedEver\",\"status\",\"id\",\"isFinished\",\"leftUntilDone\",\"hashString\"]} \n}";

class FakeClientTest : public ClientTest {
 protected:
  // An engine pointed at `fake` (settings read, not connected).
  std::shared_ptr<_QVTrans> engineFor(const FakeDaemon& fake, const std::string& user = "",
                                      const std::string& pass = "", int timeout = 10) {
    qvclient::setServer(fake.host(), fake.port(), user, pass, fake.scheme() == "https", timeout);
    return makeEngine();
  }
  std::shared_ptr<_QVTrans> connectedFor(const FakeDaemon& fake, const std::string& sid = "sid") {
    qvclient::setServer(fake.host(), fake.port());
    return connectedEngine(sid);
  }
};

}  // namespace qvfake
