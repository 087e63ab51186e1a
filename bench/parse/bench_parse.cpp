// How fast a torrent-get answer of 1,000 and 10,000 torrents is read, side by side:
//   BM_ParseTorrentGetRecords   the list update's reader: records straight from the body, no document
//   BM_ParseTorrentGetDocumentList  the document reading it replaced: fnd::json::parse, then the list
//   BM_ParseTorrentGet          Boost.JSON's document parse alone (fnd::json::parse)
//   BM_ParseTorrentGetArena     the document parse into a monotonic arena
//   BM_RawCopy                  a plain copy of the bytes (the floor any parser is measured against)
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <stdexcept>

#include "QVTranmission.h"
#include "fnd/json.h"
#include "fnd/log.h"
#include "list_reference.h"
#include "torrent_get_answer.h"

namespace {

const std::string& answer(int count) {
  static std::map<int, std::string> cache;
  auto it = cache.find(count);
  if (it == cache.end()) it = cache.emplace(count, qvbench::torrentGetAnswer(count)).first;
  return it->second;
}

void BM_ParseTorrentGet(benchmark::State& state) {
  const std::string& text = answer(static_cast<int>(state.range(0)));
  // The answer must be what the client gets: an object whose arguments hold every torrent.
  auto check = fnd::json::parse(text);
  const auto* args = check ? fnd::json::memberObject(check->as_object(), "arguments") : nullptr;
  const auto* list = args ? fnd::json::memberArray(*args, "torrents") : nullptr;
  if (!list || list->size() != static_cast<size_t>(state.range(0))) {
    state.SkipWithError("generated answer does not parse");
    return;
  }
  for (auto _ : state) {
    auto v = fnd::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["answer_bytes"] = static_cast<double>(text.size());
  state.counters["torrents/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
      benchmark::Counter::kIsRate);
}

// For comparison only: Boost.JSON with a monotonic arena per parse, which saves the many small
// allocations the default storage makes (fnd::json::parse uses the default storage).
void BM_ParseTorrentGetArena(benchmark::State& state) {
  const std::string& text = answer(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    boost::json::monotonic_resource arena(text.size() * 2);
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(text, ec, &arena);
    benchmark::DoNotOptimize(v);
    if (ec) state.SkipWithError("parse failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ParseTorrentGetRecords(benchmark::State& state) {
  const QVText text(answer(static_cast<int>(state.range(0))));
  auto check = _QVTrans::torrentListFromBody(text);
  if (!check.torrents || check.torrents->size() != static_cast<size_t>(state.range(0))) {
    state.SkipWithError("generated answer does not read");
    return;
  }
  for (auto _ : state) {
    auto read = _QVTrans::torrentListFromBody(text);
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text->size()));
  state.counters["answer_bytes"] = static_cast<double>(text->size());
}

void BM_ParseTorrentGetDocumentList(benchmark::State& state) {
  const std::string& text = answer(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto v = fnd::json::parse(text);
    auto list = qvtest::torrentListFromDocument(v);
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_RawCopy(benchmark::State& state) {
  const std::string& text = answer(static_cast<int>(state.range(0)));
  std::string copy;
  for (auto _ : state) {
    copy.assign(text);  // allocates and copies, as receiving the body does
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    copy = std::string();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["answer_bytes"] = static_cast<double>(text.size());
}

}  // namespace

BENCHMARK(BM_ParseTorrentGetRecords)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseTorrentGetDocumentList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseTorrentGet)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseTorrentGetArena)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawCopy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
