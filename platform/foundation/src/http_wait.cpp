// A blocking exchange that keeps the main thread's modal wait going (see fnd/http.h).
#include <cmath>
#include <memory>
#include <mutex>

#include "fnd/clock.h"
#include "fnd/format.h"
#include "fnd/http.h"
#include "fnd/runloop.h"
#include "fnd/thread.h"

namespace fnd::http {

namespace {
// Beyond the time-out, the main thread's clock gives the transfer this long to report itself.
constexpr double kClockSlack = 0.25;
constexpr double kDefaultTimeout = 60;
constexpr double kMaxTimeout = 24 * 3600;
}  // namespace

Response performBlocking(const Request& req) {
  RunLoop& loop = RunLoop::main();
  if (!loop.isMainThread() || isShutDown()) {
    Response r = perform(req);
    if (req.onAnswer) req.onAnswer(r);
    return r;
  }

  struct State {
    std::mutex mu;
    bool done = false;
    Response res;
  };
  auto state = std::make_shared<State>();
  auto work = std::make_shared<Request>(req);
  if (!work->cancel) work->cancel = std::make_shared<std::atomic<bool>>(false);
  const auto cancel = work->cancel;

  double timeout = req.timeoutSeconds;
  if (!std::isfinite(timeout) || timeout <= 0) timeout = kDefaultTimeout;
  if (timeout > kMaxTimeout) timeout = kMaxTimeout;
  // An idle-bounded transfer may take any time while bytes flow: only its own end counts.
  const bool clockBound = !(req.idleTimeoutSeconds > 0);
  std::shared_ptr<Clock> clk = clock();
  const double deadline = clk->now() + timeout + kClockSlack;

  startThread("http", [state, work] {
    Response r = perform(*work);
    if (work->onAnswer && !work->cancel->load()) work->onAnswer(r);
    {
      std::lock_guard lock(state->mu);
      state->res = std::move(r);
      state->done = true;
    }
    RunLoop::main().wakeModal();
  });

  loop.runModalUntil([&] {
    {
      std::lock_guard lock(state->mu);
      if (state->done) return true;
    }
    return clockBound && clk->now() >= deadline;
  });

  std::lock_guard lock(state->mu);
  if (state->done) return std::move(state->res);
  // The clock ran out first (a virtual clock, or a transfer slow to report), or the program
  // quits: no answer.
  cancel->store(true);
  Response res;
  res.error = loop.isStopping() ? std::string("given up: the program is quitting")
                                : format("no answer within %.0f seconds", timeout);
  res.timeoutUsed = timeout;
  return res;
}

}  // namespace fnd::http
