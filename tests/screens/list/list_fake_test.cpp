// The poll while the client's list update runs on the removal thread: a fake daemon holds the
// update's answer back, which the real daemon cannot be made to do.
#include <atomic>

#include "core_test_access.h"
#include "fake_daemon.h"
#include "list_env.h"

using namespace listtest;

namespace {

size_t countLines(backend::Headless& h, const std::string& text) {
  size_t n = 0;
  for (auto& l : h.logLines())
    if (l.find(text) != std::string::npos) ++n;
  return n;
}

}  // namespace

TEST_F(ListTest, PollSkipsWhileTheClientUpdatesAndReloadsOnceAfter) {
  qvtest::FakeDaemon fake;
  std::atomic<int> lists{0};
  fake.setHandler([&](const qvtest::RecordedRequest& r) {
    auto body = r.json();
    const boost::json::value* m = body ? fnd::json::member(*body, "method") : nullptr;
    if (!m || !m->is_string() || m->as_string() != "torrent-get") return qvtest::FakeAnswer::success();
    // The removal's question whether the daemon holds the torrent names it; a list update does not.
    if (r.body.find("\"ids\"") != std::string::npos)
      return qvtest::FakeAnswer::torrentGet(qvtest::FakeAnswer::torrentList(1));
    const int n = ++lists;
    auto answer = qvtest::FakeAnswer::torrentGet(qvtest::FakeAnswer::torrentList(n < 3 ? 2 : 3));
    return n < 3 ? answer : qvtest::FakeAnswer::stall(60, answer);  // the removal's update waits
  });
  setServer(fake.host(), fake.port(), "", "", 90);
  auto engine = _QVTrans::create();
  engine->initTransDaemonInfo();
  engine->setSessionID("sid");
  engine->setConnected(true);
  QVTransTestAccess::setEngine(engine);

  engine->updateAllTorrents();
  h().runFor(2.05);
  ASSERT_EQ(table().visibleCells().size(), 2u);

  engine->updateAllTorrents();  // new data for the next poll...
  QVTrans::selectTorrent(1);
  QVTrans::deleteTorrent();  // ...but first the removal's update starts and is held back
  ASSERT_TRUE(fake.waitForStalled(1, 10));
  ASSERT_TRUE(QVTrans::isUpdating());
  const size_t reloads = countLines(h(), "refreshAll finished");
  h().runFor(4.1);
  EXPECT_EQ(countLines(h(), "refreshAll finished"), reloads);  // two polls skipped
  EXPECT_EQ(table().visibleCells().size(), 2u);

  fake.releaseStalls();
  ASSERT_TRUE(h().runUntil([] { return !QVTrans::isUpdating(); }, 20));
  h().runFor(2.05);
  EXPECT_EQ(countLines(h(), "refreshAll finished"), reloads + 1);
  EXPECT_EQ(table().visibleCells().size(), 3u);
  h().runFor(2.05);
  EXPECT_EQ(countLines(h(), "refreshAll finished"), reloads + 1);  // once only
}
