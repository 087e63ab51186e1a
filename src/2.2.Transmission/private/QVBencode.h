#pragma once
// A check of torrent metainfo before it goes to the daemon: a handed-over file may hold anything
// (a link to a system file, a download cut short, zeros).
#include <string_view>

namespace qvbencode {

// The deepest nesting of lists and dictionaries taken; a torrent needs four or five levels.
inline constexpr int kMaxDepth = 64;

// True when `bytes` are exactly one bencoded dictionary (white space after it allowed) whose
// "info" member is a dictionary, with every string, integer, list and dictionary in it well formed
// and nested no deeper than kMaxDepth. Runs in one pass without recursion.
bool isTorrentFile(std::string_view bytes);

}  // namespace qvbencode
