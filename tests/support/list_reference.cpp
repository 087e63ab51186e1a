/*
 * Reads an already parsed answer through two independent, stateless functions, one for its
 * torrents and one for its result text.
 */
#include "list_reference.h"

#include "fnd/format.h"
#include "fnd/log.h"

namespace qvtest {

std::shared_ptr<std::vector<QVTorrentSummary>> torrentListFromDocument(const std::optional<fnd::json::Value>& answer) {
  if (!answer || !answer->is_object()) return nullptr;
  const auto* args = fnd::json::memberObject(answer->as_object(), "arguments");
  // Missing arguments also end as null here; an empty array passes the check below and gives an
  // empty list, not null.
  const auto* torrents = args ? fnd::json::memberArray(*args, "torrents") : nullptr;
  if (!torrents) return nullptr;
  auto list = std::make_shared<std::vector<QVTorrentSummary>>();
  list->reserve(torrents->size());
  size_t skipped = 0;
  for (const auto& element : *torrents) {
    // An object, a number and an object give two summaries and skipped = 1, so later positions
    // shift.
    if (const auto* o = element.if_object()) list->push_back(QVTorrentSummary::fromObject(*o));
    else ++skipped;
  }
  if (skipped) {
    fnd::log(fnd::format("torrent-get: %lld list entries are not objects and were left out\n",
                         static_cast<long long>(skipped)));
  }
  return list;
}

std::optional<std::string> resultOf(const std::optional<fnd::json::Value>& answer) {
  // Emptiness is tested first because dereferencing an empty optional is undefined.
  if (!answer || !answer->is_object()) return std::nullopt;
  return fnd::json::getString(answer->as_object(), "result");
}

}  // namespace qvtest
