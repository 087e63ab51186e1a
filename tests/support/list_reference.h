#pragma once
// The reference reading of a "torrent-get" answer, for the tests, the fuzz target and the benchmark
// that hold the list update's reader (_QVTrans::torrentListFromBody) against it: the answer parsed
// as a document, then its "torrents" read by the typed reads.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QVTranmission.h"
#include "fnd/json.h"

namespace qvtest {

// The "torrents" of a parsed "torrent-get" answer read into summaries (entries that are not objects
// left out, and a log line says how many); null when the answer has no such array.
std::shared_ptr<std::vector<QVTorrentSummary>> torrentListFromDocument(const std::optional<fnd::json::Value>& answer);

// The answer's "result" when the answer is an object whose "result" is a text (what the reader's
// TorrentListAnswer::result holds for the same body).
std::optional<std::string> resultOf(const std::optional<fnd::json::Value>& answer);

}  // namespace qvtest
