#pragma once
// Per-test surroundings for the daemon client: a fresh settings folder, an in-memory keychain, the
// overlay's calls and the log captured, the facade reset, and background threads waited for.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>

#include "QVTranmission.h"
#include "client_test_env.h"
#include "core_test_access.h"
#include "fnd/clock.h"
#include "fnd/http.h"
#include "fnd/log.h"
#include "fnd/runloop.h"
#include "fnd/thread.h"
#include "kc/keychain.h"
#include "log_capture.h"

namespace qvclient {

using qvtest::HudCall;
using qvtest::HudRecorder;
using qvtest::setSetting;

inline void setServer(const std::string& host, int port, const std::string& user = "",
                      const std::string& password = "", bool ssl = false, int timeout = 10) {
  qvtest::setServer(host, port, user, password, timeout, ssl);
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test servers may write to a connection the client has dropped (a refused certificate).
    std::signal(SIGPIPE, SIG_IGN);
    fnd::RunLoop::main().adoptCurrentThread();
    fnd::RunLoop::main().reset();
    // An overlay that an earlier test left up (its dismissal dropped with the queue) is gone.
    OVProgressHUDTestAccess::resetSharedView();
    fnd::setClock(nullptr);
    env_.begin("qv-client");
    keychain_ = env_.keychain();
    hud_.emplace();
    log_.emplace();
  }
  void TearDown() override {
    qvtest::ClientEnv::settleClient(30);
    fnd::RunLoop::main().reset();
    hud_.reset();
    log_.reset();
    fnd::setClock(nullptr);
    fnd::http::setExtraCaFile("");
    env_.end();
  }

  // The engine, created (not connected) with the server settings read.
  std::shared_ptr<_QVTrans> makeEngine() {
    auto e = _QVTrans::create();
    e->initTransDaemonInfo();
    return e;
  }
  // The facade's engine made and marked connected with the given session id, without a handshake.
  std::shared_ptr<_QVTrans> connectedEngine(const std::string& sessionId = "sid") {
    auto e = makeEngine();
    e->setSessionID(sessionId);
    e->setConnected(true);
    // As after a connection's first list: commands that name a torrent without a hash use its
    // id in this session.
    QVEngineTestAccess::setTorrentList(*e, std::make_shared<const std::vector<QVTorrentSummary>>());
    QVTransTestAccess::setEngine(e);
    return e;
  }
  // Connects through the facade and waits for the attempt's end.
  bool connectThroughFacade(double seconds = 20) { return qvtest::connectClient(seconds); }

  HudRecorder& hud() { return *hud_; }
  qvtest::LogCapture& log() { return *log_; }
  std::shared_ptr<kc::MemoryStore> keychain_;

 private:
  qvtest::ClientEnv env_;
  std::optional<HudRecorder> hud_;
  std::optional<qvtest::LogCapture> log_;
};

}  // namespace qvclient
