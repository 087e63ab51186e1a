#pragma once
// Torrent metainfo made in memory (bencode, SHA-1 pieces), for tests that need many torrents
// quickly; DaemonFixture::makeTorrent uses the real transmission-create instead.
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct TorrentContent {
  std::string path;   // inside the torrent's folder ("a/b.bin"); empty for a single-file torrent
  std::string bytes;  // the file's data
};

struct BuiltTorrent {
  std::string metainfo;   // the .torrent file's bytes
  std::string infoHash;   // lower-case hex SHA-1 of the info dictionary
};

// What the metainfo says beside the info dictionary.
struct TorrentMeta {
  std::string createdBy = "Quorbel tests";
  std::string comment;  // none when empty
};

// A tracker-less torrent named `name`: single-file when `files` holds one entry with an empty
// path, else a folder `name` holding the files. Throws std::invalid_argument on bad input.
BuiltTorrent buildTorrent(const std::string& name, const std::vector<TorrentContent>& files,
                          int64_t pieceLength = 16384, const TorrentMeta& meta = {});

// `count` small one-file torrents named "<prefix>-00001", "<prefix>-00002", ... (their data is
// patternBytes(64 + i % 193, name)), e.g. for DaemonOptions::preloadTorrents.
std::vector<BuiltTorrent> makeTinyTorrents(int count, const std::string& prefix = "tiny");
std::string tinyTorrentName(const std::string& prefix, int number);  // "<prefix>-00001"
std::string tinyTorrentData(const std::string& prefix, int number);

// `size` pseudo-random bytes, the same for the same seed text.
std::string patternBytes(uint64_t size, const std::string& seed);

}  // namespace qvtest
