// The client against the fake daemon: the list and the commands (start, stop, remove, add, detail).
#include <atomic>

#include "core_test_access.h"
#include "fake_env.h"

using namespace qvfake;

namespace {

// ---------------------------------------------------------------------------------------------
// The list and the commands

TEST_F(FakeClientTest, ListRequestBodyAndAnswerShapes) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    size_t size;
    bool ok;
  } cases[] = {
      {"three torrents", FakeAnswer::torrentGet(FakeAnswer::torrentList(3)), 3, true},
      {"empty", FakeAnswer::torrentGet({}), 0, true},
      {"not JSON", FakeAnswer::malformedJson(), 0, false},
      {"non-UTF-8", FakeAnswer::nonUtf8(), 0, false},
      {"torrents not an array", FakeAnswer::json(R"({"arguments":{"torrents":"many"},"result":"success"})"), 0, false},
      {"arguments an array", FakeAnswer::json(R"({"arguments":[1],"result":"success"})"), 0, false},
      {"answer an array", FakeAnswer::json(R"([{"arguments":{"torrents":[]}}])"), 0, false},
      {"entries not objects", FakeAnswer::json(R"({"arguments":{"torrents":[1,{"id":4},"x"]},"result":"success"})"), 1,
       true},
      {"daemon error", FakeAnswer::json(R"({"arguments":{"torrents":[]},"result":"busy"})"), 0, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDaemon fake;
    fake.enqueue(c.answer);
    auto e = engineFor(fake);
    e->setSessionID("s");
    // A list from an earlier update: only an answer with a list replaces it.
    auto earlier = std::make_shared<const std::vector<QVTorrentSummary>>(2);
    QVEngineTestAccess::setTorrentList(*e, earlier);
    std::string why;
    EXPECT_EQ(e->updateAllTorrents(&why), c.ok) << why;
    EXPECT_EQ(fake.requests().at(0).body, kListBody);
    if (c.ok) {
      EXPECT_EQ(e->getTorrentList()->size(), c.size);
      EXPECT_TRUE(e->isNewData());
    } else {
      EXPECT_FALSE(why.empty());
      EXPECT_EQ(e->getTorrentList(), earlier);
      EXPECT_TRUE(log().contains("the torrent list is kept"));
    }
    EXPECT_FALSE(e->isNewData());
    EXPECT_FALSE(e->isUpdating());
    log().clear();
  }
}

TEST_F(FakeClientTest, ListWithoutSessionIdSendsNothing) {
  FakeDaemon fake;
  auto e = engineFor(fake);
  QVEngineTestAccess::setTorrentList(*e, std::make_shared<const std::vector<QVTorrentSummary>>(1));
  EXPECT_FALSE(e->updateAllTorrents());
  EXPECT_EQ(fake.requestCount(), 0u);
  EXPECT_EQ(e->getTorrentList()->size(), 0u);
  EXPECT_FALSE(e->isNewData());
  EXPECT_FALSE(e->isUpdating());
}

TEST_F(FakeClientTest, ListSnapshotIsUnchangedByLaterUpdates) {
  FakeDaemon fake;
  fake.enqueue(FakeAnswer::torrentGet(FakeAnswer::torrentList(2)));
  fake.enqueue(FakeAnswer::torrentGet(FakeAnswer::torrentList(5)));
  auto e = connectedFor(fake);
  EXPECT_EQ(QVTrans::getTorrentList()->size(), 0u);
  QVTrans::updateAllTorrents();
  auto first = QVTrans::getTorrentList();
  QVTrans::updateAllTorrents();
  EXPECT_EQ(first->size(), 2u);
  EXPECT_EQ(QVTrans::getTorrentList()->size(), 5u);
  EXPECT_EQ((*first)[1].name, std::optional<std::string>("torrent 2"));
}

TEST_F(FakeClientTest, UpdateOverlayTexts) {
  struct Case {
    const char* name;
    std::optional<FakeAnswer> answer;  // nothing: the daemon is gone
    const char* op;
    std::string text;
  } cases[] = {
      {"ok", FakeAnswer::torrentGet(FakeAnswer::torrentList(1)), "dismissWithSuccess", "Updated!"},
      {"500", statusAnswer(500, "x"), "dismissWithError", "Update failed!\nError: HTTP status 500"},
      {"401", FakeAnswer::unauthorized(), "dismissWithError", "Update failed!\nError: Unauthorized User"},
      {"not JSON", FakeAnswer::malformedJson(), "dismissWithError", "Update failed!\nError: Unreadable answer"},
      {"refused", FakeAnswer::json(R"({"result":"no"})"), "dismissWithError", "Update failed!\nError: no"},
      {"repeated 409", FakeAnswer::conflict("z"), "dismissWithError", "Update failed!\nError: Session id refused"},
      {"gone", std::nullopt, "dismissWithError", "Update failed!\nError: No answer from daemon"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_unique<FakeDaemon>();
    if (c.answer) {
      fake->setDefaultAnswer(*c.answer);
      connectedFor(*fake);
    } else {
      connectedFor(*fake);
      fake.reset();
    }
    hud().clear();
    QVTrans::updateAllTorrents();
    auto shows = hud().shows();
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[0].op, "showWithStatus");
    EXPECT_EQ(shows[0].text, QVText("Updating..."));
    EXPECT_EQ(shows[1].op, c.op);
    EXPECT_EQ(shows[1].text, QVText(c.text));
  }
}

// Start, stop and removal name the torrent by its hash string; a torrent listed without one (a
// daemon that sends none) by its id, a bare number, in the session its list came from. The
// removal first asks whether the daemon still holds the torrent.
TEST_F(FakeClientTest, StartStopAndRemovalRequests) {
  const std::string hash = "0123456789abcdef0123456789abcdef01234567";
  struct Case {
    const char* name;
    bool withHash;
    std::string ids;
  } cases[] = {
      {"by hash", true, "[\"" + hash + "\"]"},
      {"without a hash", false, "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QVTransTestAccess::reset();
    FakeDaemon fake;
    boost::json::array list;
    for (int id : {7, 12}) {
      boost::json::object t{{"id", id}, {"name", "torrent " + std::to_string(id)}, {"totalSize", id * 1000}};
      if (c.withHash) t["hashString"] = id == 12 ? hash : std::string(40, '7');
      list.push_back(std::move(t));
    }
    fake.setDefaultAnswer(FakeAnswer::torrentGet(list));
    auto e = connectedFor(fake);
    ASSERT_TRUE(e->updateAllTorrents());
    for (bool start : {true, false}) {
      fake.clearRequests();
      QVTrans::selectTorrent(12);
      std::string why = "untouched";
      EXPECT_TRUE(QVTrans::startTorrent(start, &why));
      EXPECT_EQ(why, "");
      ASSERT_EQ(fake.requestCount(), 1u);
      EXPECT_EQ(fake.requests()[0].body, std::string("{\n \"method\" : \"") + (start ? "torrent-start" : "torrent-stop") +
                                             "\" ,\n\"arguments\" : {\"ids\":" + c.ids + "} \n}");
    }
    EXPECT_TRUE(log().contains("onoffchanged to on, index:12\n"));
    EXPECT_TRUE(log().contains("onoffchanged to off, index:12\n"));

    fake.clearRequests();
    hud().clear();
    QVTrans::selectTorrent(12);
    QVTrans::deleteTorrent();
    EXPECT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(-1));
    EXPECT_EQ(hud().shows().at(0).text, QVText("Deleting torrent..."));
    ASSERT_TRUE(fnd::waitForThreads(10));
    auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].body, "{\n \"method\" : \"torrent-get\" ,\n\"arguments\" : {\"ids\":" + c.ids +
                                ",\"fields\":[\"id\",\"hashString\"]} \n}");
    EXPECT_EQ(reqs[1].body, "{\n \"method\" : \"torrent-remove\" ,\n\"arguments\" : {\"ids\":" + c.ids +
                                ",\"delete-local-data\":\"true\"} \n}");
    EXPECT_EQ(reqs[2].body, kListBody);
    EXPECT_EQ(hud().last("dismissWithSuccess")->text, QVText("Deleted!!"));
  }
}

// A daemon that sends no hashes restarts and numbers its torrents anew: the id of the list the
// torrent was chosen from is not sent again under the new session (the 409 is not re-sent); the
// list is fetched again, the torrent found by its name and size, and the command sent for its new
// id. A torrent the new list does not hold gets nothing sent and the reason.
TEST_F(FakeClientTest, WithoutHashesACommandAfterARestartFindsTheTorrentAgain) {
  struct Case {
    const char* name;
    bool stillThere;
  } cases[] = {{"renumbered", true}, {"gone", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QVTransTestAccess::reset();
    FakeDaemon fake;
    std::atomic<bool> restarted{false};
    const bool stillThere = c.stillThere;
    fake.setHandler([&restarted, stillThere](const qvtest::RecordedRequest& r) {
      auto torrent = [](int id, const char* name, int size) {
        return boost::json::object{{"id", id}, {"name", name}, {"totalSize", size}};
      };
      if (restarted && r.header("X-Transmission-Session-Id") != std::optional<std::string>("after"))
        return FakeAnswer::conflict("after");
      if (r.body.find("torrent-get") == std::string::npos) return FakeAnswer::success();
      if (!restarted) return FakeAnswer::torrentGet({torrent(7, "seven", 700), torrent(12, "twelve", 1200)});
      boost::json::array now{torrent(1, "seven", 700)};
      if (stillThere) now.push_back(torrent(2, "twelve", 1200));
      return FakeAnswer::torrentGet(now);
    });
    auto e = connectedFor(fake, "before");
    ASSERT_TRUE(e->updateAllTorrents());
    QVTrans::selectTorrent(12);
    restarted = true;
    fake.clearRequests();
    std::string why;
    EXPECT_EQ(QVTrans::startTorrent(true, &why), c.stillThere);
    std::vector<std::string> bodies;
    for (const auto& r : fake.requests()) bodies.push_back(r.body);
    std::vector<std::string> want = {"{\n \"method\" : \"torrent-start\" ,\n\"arguments\" : {\"ids\":12} \n}", kListBody};
    if (c.stillThere) {
      want.push_back("{\n \"method\" : \"torrent-start\" ,\n\"arguments\" : {\"ids\":2} \n}");
      EXPECT_EQ(why, "");
      EXPECT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(2));  // the list update carried it
    } else {
      EXPECT_EQ(why, "Error: The torrent is no longer on the daemon");
      EXPECT_EQ(QVTrans::getTorrentSelection(), std::optional<int64_t>(-1));
    }
    EXPECT_EQ(bodies, want);
    EXPECT_EQ(fake.requests().at(0).header("X-Transmission-Session-Id"), std::optional<std::string>("before"));
  }
}

// With nothing selected no command reaches the daemon: a request always names its torrent.
TEST_F(FakeClientTest, CommandsWithoutSelectionSendNothing) {
  FakeDaemon fake;
  auto e = connectedFor(fake);
  struct Case {
    const char* name;
    std::function<bool(std::string*)> run;
  } cases[] = {
      {"start", [](std::string* why) { return QVTrans::startTorrent(true, why); }},
      {"stop", [](std::string* why) { return QVTrans::startTorrent(false, why); }},
      {"delete the selection", [](std::string* why) { return QVTrans::deleteTorrent(why); }},
      {"delete id -1", [](std::string* why) { return QVTrans::deleteTorrent(-1, why); }},
      {"engine start with -1", [&e](std::string* why) { return QVEngineTestAccess::startTorrent(*e, -1, true, why); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e->clearSelection();
    hud().clear();
    std::string why;
    EXPECT_FALSE(c.run(&why));
    EXPECT_EQ(why, "No torrent selected");
    EXPECT_TRUE(hud().calls().empty());  // no "Deleting torrent..." that nothing would end
  }
  EXPECT_FALSE(e->deleteTorrentAsynch(-1));
  ASSERT_TRUE(fnd::waitForThreads(10));
  EXPECT_EQ(fake.requestCount(), 0u);
  EXPECT_EQ(fnd::runningThreads(), 0);
}

// Why a start or stop failed, in the words the overlay shows after "Start failed!\n".
TEST_F(FakeClientTest, StartAndStopFailuresCarryTheReason) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    std::string why;
  } cases[] = {
      {"refused", FakeAnswer::success({}, "torrent not found"), "Error: torrent not found"},
      {"server error page", statusAnswer(500, "<h1>500</h1>"), "Error: HTTP status 500"},
      {"not JSON", FakeAnswer::malformedJson(), "Error: Unreadable answer"},
      {"no answer", FakeAnswer::hangUpNow(), "Error: No answer from daemon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QVTransTestAccess::reset();
    FakeDaemon fake;
    fake.setDefaultAnswer(c.answer);
    connectedFor(fake);
    QVTrans::selectTorrent(3);
    std::string why;
    EXPECT_FALSE(QVTrans::startTorrent(false, &why));
    EXPECT_EQ(why, c.why);
  }
  // Not connected (before the engine exists and after a failed attempt).
  QVTransTestAccess::reset();
  std::string why;
  EXPECT_FALSE(QVTrans::startTorrent(true, &why));
  EXPECT_EQ(why, "Error: Not connected");
  why.clear();
  EXPECT_FALSE(QVTrans::deleteTorrent(5, &why));
  EXPECT_EQ(why, "Error: Not connected");
}

// What waits for a connection attempt runs after the attempt has shown its result, and at once
// when no attempt runs.
TEST_F(FakeClientTest, AfterConnectionAttemptFollowsTheAttemptsResult) {
  FakeDaemon fake;
  fake.setDefaultAnswer(FakeAnswer::stall(1.0, FakeAnswer::withStatus(500, "late")));
  engineFor(fake, "", "", 5);
  QVTrans::init();
  ASSERT_TRUE(QVTransTestAccess::engine()->isConnecting());
  std::vector<std::string> order;
  QVTrans::afterConnectionAttempt([&] {
    order.push_back("after");
    OVProgressHUD::dismissWithError(std::string("the command's own"));
  });
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(fnd::waitForThreads(10));
  fnd::RunLoop::main().drain();
  EXPECT_EQ(order, std::vector<std::string>{"after"});
  auto last = hud().lastDismissal();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->text, QVText("the command's own"));
  EXPECT_TRUE(hud().has("dismissWithError", "Failed to connecting daemon!\nhttp://" + fake.address() + "\nError: Timeout"));

  // No attempt running: at once, on this thread.
  QVTrans::afterConnectionAttempt([&] { order.push_back("now"); });
  EXPECT_EQ(order, (std::vector<std::string>{"after", "now"}));
  QVTransTestAccess::reset();
  QVTrans::afterConnectionAttempt([&] { order.push_back("no engine"); });
  EXPECT_EQ(order.back(), "no engine");
}

TEST_F(FakeClientTest, RefusedRemovalIsNotReportedAsSuccess) {
  FakeDaemon fake;
  fake.enqueue(FakeAnswer::json(R"({"arguments":{},"result":"torrent not found"})"));
  connectedFor(fake);
  QVTrans::selectTorrent(3);
  QVTrans::deleteTorrent();
  ASSERT_TRUE(fnd::waitForThreads(10));
  EXPECT_FALSE(hud().last("dismissWithSuccess"));
  EXPECT_EQ(hud().last("dismissWithError")->text, QVText("Delete failed!\nError: torrent not found"));
  EXPECT_EQ(fake.requestCount(), 2u);  // the list is still brought up to date
}

TEST_F(FakeClientTest, AddResultsTable) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    std::string statuscode;
    std::optional<std::string> result;
    bool hasArguments;
  } cases[] = {
      {"success", FakeAnswer::success({{"torrent-added", {{"id", 4}}}}), "200", "success", true},
      {"daemon error", FakeAnswer::json(R"({"arguments":{},"result":"invalid or corrupt torrent file"})"), "200",
       "invalid or corrupt torrent file", true},
      {"500 page", statusAnswer(500, "<h1>500</h1>"), "500", std::nullopt, false},
      {"repeated 409", FakeAnswer::conflict("q"), "409", std::nullopt, false},
      {"array", FakeAnswer::json("[1]"), "200", std::nullopt, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDaemon fake;
    fake.setDefaultAnswer(c.answer);
    connectedFor(fake);
    auto r = QVTrans::addTorrentURL("http://example.org/a.torrent");
    ASSERT_TRUE(r);
    EXPECT_EQ(fnd::json::getString(*r, "statuscode"), std::optional<std::string>(c.statuscode));
    EXPECT_EQ(fnd::json::getString(*r, "result"), c.result);
    EXPECT_EQ(r->contains("arguments"), c.hasArguments);
    if (!c.hasArguments && !c.result) {
      EXPECT_EQ(r->size(), 1u);
    }
  }
}

TEST_F(FakeClientTest, AddByUrlSendsOnlyWebAndMagnetLinksAndLogsThemRedacted) {
  struct Case {
    std::string url;
    bool sent;
  } cases[] = {
      {"http://user:secretpw@example.org/x.torrent?token=tok123", true},
      {"https://example.org/y.torrent", true},
      {"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&tr=trk", true},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"javascript:alert(1)", false},
      {"not a url", false},
      {"", false},
  };
  FakeDaemon fake;
  connectedFor(fake);
  for (const auto& c : cases) {
    fake.clearRequests();
    auto r = QVTrans::addTorrentURL(c.url);
    ASSERT_TRUE(r);
    EXPECT_EQ(fake.requestCount(), c.sent ? 1u : 0u) << c.url;
    if (c.sent) {
      auto args = fake.requests()[0].json()->at("arguments").as_object();
      EXPECT_EQ(args.at("filename").as_string(), c.url);
      EXPECT_EQ(fnd::json::getString(*r, "statuscode"), std::optional<std::string>("200"));
    } else {
      EXPECT_EQ(fnd::json::getString(*r, "statuscode"), std::optional<std::string>("0"));
      EXPECT_EQ(fnd::json::getString(*r, "result"),
                std::optional<std::string>("Unsupported URL: only http, https and magnet links can be added"));
    }
  }
  EXPECT_FALSE(log().contains("secretpw"));
  EXPECT_FALSE(log().contains("tok123"));
  EXPECT_FALSE(log().contains("urn:btih"));
  EXPECT_TRUE(log().contains("addTorrentURL URL = http://example.org/x.torrent"));
}

TEST_F(FakeClientTest, AddByFileReadsRegularFilesUpToTheCap) {
  qvtest::TempDir dir("qv-add");
  qvtest::writeFile(dir / "ok.torrent", "d4:infod6:lengthi1eee");
  qvtest::writeFile(dir / "big.torrent", std::string(kQVMaxTorrentFileBytes + 1, 'x'));
  std::filesystem::create_directory(dir / "folder");
  ::mkfifo((dir / "fifo").c_str(), 0600);
  // Readable files that are no torrents: a link with a torrent's name to a text file, a file of
  // zeros at the size cap, a torrent cut short.
  qvtest::writeFile(dir / "accounts", "root:x:0:0:root:/root:/bin/bash\n");
  std::filesystem::create_symlink(dir / "accounts", dir / "shadow.torrent");
  qvtest::writeFile(dir / "zeros.torrent", std::string(kQVMaxTorrentFileBytes, '\0'));
  qvtest::writeFile(dir / "cut.torrent", "d4:infod6:lengthi1e");
  std::filesystem::create_symlink(dir / "ok.torrent", dir / "link.torrent");
  struct Case {
    std::string url;
    bool sent;
    std::string result;
  } cases[] = {
      {"file://" + (dir / "ok.torrent").string(), true, ""},
      {(dir / "ok.torrent").string(), true, ""},
      {"file://" + (dir / "missing.torrent").string(), false, "Cannot read the torrent file: it does not exist"},
      {"file://" + (dir / "folder").string(), false, "Cannot read the torrent file: it is not a regular file"},
      {"file://" + (dir / "fifo").string(), false, "Cannot read the torrent file: it is not a regular file"},
      {"file://" + (dir / "big.torrent").string(), false, "Cannot read the torrent file: it is larger than 16 MiB"},
      {"http://example.org/a.torrent", false, "Cannot read the torrent file: not a file URL"},
      {"file://" + (dir / "shadow.torrent").string(), false, "Cannot add the file: it is not a torrent file"},
      {"file://" + (dir / "zeros.torrent").string(), false, "Cannot add the file: it is not a torrent file"},
      {"file://" + (dir / "cut.torrent").string(), false, "Cannot add the file: it is not a torrent file"},
      {"file://" + (dir / "link.torrent").string(), true, ""},
  };
  FakeDaemon fake;
  connectedFor(fake);
  for (const auto& c : cases) {
    fake.clearRequests();
    auto r = QVTrans::addTorrentFile(c.url);
    ASSERT_TRUE(r);
    EXPECT_EQ(fake.requestCount(), c.sent ? 1u : 0u) << c.url;
    if (c.sent) {
      auto args = fake.requests()[0].json()->at("arguments").as_object();
      EXPECT_EQ(args.at("metainfo").as_string(), QVUtility::Data2Base64(std::string("d4:infod6:lengthi1eee")));
    } else {
      EXPECT_EQ(fnd::json::getString(*r, "result"), std::optional<std::string>(c.result)) << c.url;
      EXPECT_EQ(fnd::json::getString(*r, "statuscode"), std::optional<std::string>("0"));
    }
  }
}

TEST_F(FakeClientTest, AddedFileContentsAndTheirPassKeyStayOutOfTheLog) {
  // A private tracker's announce address carries the user's pass key; the Base64 of the file
  // would carry it too.
  auto built = qvtest::buildTorrent("private-one", {{"", qvtest::patternBytes(5000, "p")}});
  const std::string announce = "http://127.0.0.1:1/announce?passkey=PK31415926";
  const std::string metainfo =
      "d8:announce" + std::to_string(announce.size()) + ":" + announce + built.metainfo.substr(1);
  ASSERT_TRUE(qvbencode::isTorrentFile(metainfo));
  const std::string base64 = QVUtility::Data2Base64(std::string_view(metainfo));
  FakeDaemon fake;
  connectedFor(fake);
  auto r = QVTrans::addTorrentData(metainfo);
  ASSERT_TRUE(r);
  ASSERT_EQ(fake.requestCount(), 1u);
  EXPECT_EQ(fake.requests()[0].json()->at("arguments").at("metainfo").as_string(), base64);
  const std::string all = log().joined();
  EXPECT_EQ(all.find("PK31415926"), std::string::npos);
  for (size_t at = 0; at + 24 <= base64.size(); at += 24) {
    ASSERT_EQ(all.find(base64.substr(at, 24)), std::string::npos) << "Base64 of the file at " << at;
  }
  // What is logged of the request: its method, its member and the size.
  EXPECT_TRUE(log().contains("\"torrent-add\""));
  EXPECT_TRUE(log().contains(fnd::format("\"metainfo\":\"(%lld bytes of file contents, not logged)\"",
                                         static_cast<long long>(metainfo.size()))));
}

TEST_F(FakeClientTest, EscapeSequencesInAnAnswerReachTheLogEscaped) {
  // An error page that would set the terminal's title, clear the screen and forge a log line.
  const std::string body = "\x1B]0;owned\x07\x1B[2J\rstatuscode = 200\nDaemon is connected\n\xC2\x9B" "31m";
  FakeDaemon fake;
  fake.setDefaultAnswer(FakeAnswer::withStatus(500, body, "text/plain; charset=UTF-8"));
  auto e = engineFor(fake);
  auto r = e->sendCommandStringRetry("{\"method\":\"session-stats\"}");
  EXPECT_EQ(r->statuscode(), "500");
  EXPECT_EQ(r->response(), std::optional<std::string>(body));  // the answer itself is unchanged
  EXPECT_TRUE(log().contains(
      "response = \\x1B]0;owned\\x07\\x1B[2J\\rstatuscode = 200\\nDaemon is connected\\n\\x9B31m\n"))
      << log().joined();
  for (const auto& line : log().lines()) {
    EXPECT_EQ(line.find_first_of(std::string("\x1B\x07\r", 3)), std::string::npos) << line;
    EXPECT_EQ(line.find("\xC2\x9B"), std::string::npos) << line;
  }
  EXPECT_FALSE(log().contains("Daemon is connected\n")) << "a forged line of its own";
}

TEST_F(FakeClientTest, DetailAnswerWithTrackerKeysStaysOutOfTheLog) {
  FakeDaemon fake;
  fake.setDefaultAnswer(FakeAnswer::json(
      R"({"arguments":{"torrents":[{"trackers":[{"announce":"http:\/\/t.example\/announce?passkey=PK4242"}],)"
      R"("magnetLink":"magnet:?xt=urn:btih:abc&tr=x&passkey=PK4242","files":[]}]},"result":"success"})"));
  connectedFor(fake);
  QVTrans::selectTorrent(1);
  ASSERT_TRUE(QVTrans::getTorrentInfo());
  EXPECT_FALSE(log().contains("PK4242"));
  EXPECT_TRUE(log().contains("response = ("));
}

// A request on the main thread that has not answered within half a second puts the overlay's
// busy state up, whoever asked and whether or not the caller shows anything itself (a detail, a
// statistics tick); the answer then arrives as usual and the busy state fades.
TEST_F(FakeClientTest, ASlowRequestOnTheMainThreadShowsTheBusyState) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    std::function<bool()> request;  // true when the caller got its answer
  } cases[] = {
      {"detail", FakeAnswer::torrentGet(boost::json::array{{{"id", 5}, {"name", "n"}}}),
       [] { return QVTrans::getTorrentInfo() != nullptr; }},
      {"statistics", FakeAnswer::sessionStats(3), [] { return QVTrans::getSessionStatus() != nullptr; }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDaemon fake;
    connectedFor(fake);
    QVTrans::selectTorrent(5);
    fake.enqueue(FakeAnswer::stall(60, c.answer));
    hud().clear();
    // The daemon answers once the busy state is up.
    std::thread daemon([&] {
      hud().waitFor("showRequestBusy", 30);
      fake.releaseStalls();
    });
    EXPECT_TRUE(c.request());
    daemon.join();
    auto shows = hud().shows();
    ASSERT_EQ(shows.size(), 1u) << ::testing::PrintToString(hud().trace());
    EXPECT_EQ(shows[0].op, "showRequestBusy");
    EXPECT_EQ(shows[0].text, QVText("Waiting for the daemon..."));
    EXPECT_TRUE(OVProgressHUD::isVisible());
    fnd::RunLoop::main().drain();
    EXPECT_FALSE(OVProgressHUD::isVisible()) << "the busy state fades once the answer is back";
  }
}

TEST_F(FakeClientTest, DetailRequestAndOddAnswers) {
  // failure: no detail, and this reason on the overlay; none: a detail.
  struct Case {
    const char* name;
    FakeAnswer answer;
    const char* failure;
    size_t files = 0;
    int64_t error = 0;
  } cases[] = {
      {"two files",
       FakeAnswer::torrentGet(boost::json::array{
           {{"error", 3}, {"files", {{{"name", "a"}, {"length", 1}}, {{"name", "b"}, {"length", 2}}}}}}),
       nullptr, 2, 3},
      {"files mistyped",
       FakeAnswer::json(R"({"arguments":{"torrents":[{"files":{"x":1},"error":"3"}]},"result":"success"})"), nullptr,
       0, 0},
      {"empty torrents", FakeAnswer::torrentGet({}), "Error: The torrent is no longer on the daemon"},
      {"not JSON", statusAnswer(409, "<h1>409</h1>"), "Error: Session id refused"},
      {"500", statusAnswer(500, "x"), "Error: HTTP status 500"},
      {"no answer", FakeAnswer::hangUpNow(), "Error: No answer from daemon"},
      {"without result", FakeAnswer::json(R"({"arguments":{"torrents":[{"error":3}]}})"), "Error: Unreadable answer"},
      {"daemon error", FakeAnswer::json(R"({"arguments":{"torrents":[]},"result":"busy"})"), "Error: busy"},
      {"no torrents", FakeAnswer::success(), "Error: Unreadable answer"},
      {"torrents mistyped", FakeAnswer::json(R"({"arguments":{"torrents":{"a":1}},"result":"success"})"),
       "Error: Unreadable answer"},
      {"element mistyped", FakeAnswer::json(R"({"arguments":{"torrents":[7]},"result":"success"})"),
       "Error: Unreadable answer"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDaemon fake;
    fake.setDefaultAnswer(c.answer);
    connectedFor(fake);
    QVTrans::selectTorrent(5);
    hud().clear();
    auto info = QVTrans::getTorrentInfo();
    if (c.failure) {
      EXPECT_EQ(info, nullptr);
      auto shown = hud().lastDismissal();
      ASSERT_TRUE(shown);
      EXPECT_EQ(shown->op, "dismissWithError");
      EXPECT_EQ(shown->text, QVText(std::string("Detail failed!\n") + c.failure));
    } else {
      ASSERT_TRUE(info);
      EXPECT_EQ(info->files().size(), c.files);
      EXPECT_EQ(info->error(), c.error);
      EXPECT_TRUE(hud().shows().empty());
    }
    auto body = fake.requests().at(0).json();
    ASSERT_TRUE(body);
    const auto& args = body->at("arguments").as_object();
    EXPECT_EQ(args.at("ids"), boost::json::value(boost::json::array{5}));
    const auto& fields = args.at("fields").as_array();
    ASSERT_EQ(fields.size(), 67u);
    EXPECT_EQ(fields[0].as_string(), "activityDate");
    EXPECT_EQ(fields[2].as_string(), "bandwidthPriority");
    EXPECT_EQ(fields[4].as_string(), "corruptEver");
    EXPECT_EQ(fields[66].as_string(), "webseedsSendingToUs");
  }
}

}  // namespace
