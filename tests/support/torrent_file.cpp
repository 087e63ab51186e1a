/*
 * Builds torrent metainfo in memory by appending bencode to strings, and makes repeatable file
 * contents for it. buildTorrent hashes the joined file bytes piece by piece, writes the info
 * dictionary, wraps it in the outer dictionary and hashes the info text for the info hash. The
 * tiny torrent helpers derive name and data from a prefix and a number, so a test can compute the
 * expected bytes again without storing them.
 */
#include "torrent_file.h"

#include <openssl/sha.h>

#include <cstdio>
#include <stdexcept>

namespace qvtest {

namespace {

// Length, colon, bytes: "name" becomes 4:name. The length counts bytes, so raw hashes pass through
// unchanged.
void bstr(std::string& out, const std::string& s) {
  out += std::to_string(s.size());
  out += ':';
  out += s;
}
void bint(std::string& out, int64_t v) {
  out += 'i';
  out += std::to_string(v);
  out += 'e';
}

// Returns 20 raw bytes, the form the pieces string needs; only the info hash goes on through hex.
std::string sha1(const std::string& data) {
  unsigned char md[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  return std::string(reinterpret_cast<char*>(md), sizeof md);
}

std::string hex(const std::string& bin) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned because a negative char would index outside digits. Byte 0xAF
  // gives 'a', then 'f'.
  for (unsigned char c : bin) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= makes a trailing slash fail: "a/" yields "a" and then an empty part, which throws. An
  // empty path throws in the same way.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..")
      throw std::invalid_argument("bad path in torrent: " + path);
    parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace

BuiltTorrent buildTorrent(const std::string& name, const std::vector<TorrentContent>& files,
                          int64_t pieceLength, const TorrentMeta& meta) {
  if (name.empty() || name.find('/') != std::string::npos)
    throw std::invalid_argument("bad torrent name: " + name);
  if (files.empty()) throw std::invalid_argument("a torrent needs at least one file");
  if (pieceLength <= 0) throw std::invalid_argument("bad piece length");
  bool single = files.size() == 1 && files[0].path.empty();

  std::string all;
  for (const auto& f : files) all += f.bytes;
  std::string pieces;
  // Pieces run across file borders, which is why the files are joined first. With the default
  // length, 20000 bytes give pieces of 16384 and 3616 bytes.
  for (size_t off = 0; off < all.size(); off += static_cast<size_t>(pieceLength))
    pieces += sha1(all.substr(off, static_cast<size_t>(pieceLength)));
  if (all.empty()) throw std::invalid_argument("a torrent needs at least one byte");

  // Dictionary keys in sorted order, as bencode requires.
  std::string info = "d";
  if (single) {
    bstr(info, "length");
    bint(info, static_cast<int64_t>(files[0].bytes.size()));
  } else {
    bstr(info, "files");
    info += 'l';
    for (const auto& f : files) {
      info += 'd';
      bstr(info, "length");
      bint(info, static_cast<int64_t>(f.bytes.size()));
      bstr(info, "path");
      info += 'l';
      for (const auto& part : splitPath(f.path)) bstr(info, part);
      info += 'e';
      info += 'e';
    }
    info += 'e';
  }
  bstr(info, "name");
  bstr(info, name);
  bstr(info, "piece length");
  bint(info, pieceLength);
  bstr(info, "pieces");
  bstr(info, pieces);
  info += 'e';

  BuiltTorrent t;
  t.metainfo = "d";
  if (!meta.comment.empty()) {
    bstr(t.metainfo, "comment");
    bstr(t.metainfo, meta.comment);
  }
  bstr(t.metainfo, "created by");
  bstr(t.metainfo, meta.createdBy);
  bstr(t.metainfo, "creation date");
  // A fixed date keeps the metainfo identical from run to run.
  bint(t.metainfo, 1700000000);
  bstr(t.metainfo, "info");
  // Inserted exactly as it is hashed below; a differing byte would give another info hash.
  t.metainfo += info;
  t.metainfo += 'e';
  t.infoHash = hex(sha1(info));
  return t;
}

std::string tinyTorrentName(const std::string& prefix, int number) {
  char num[16];
  std::snprintf(num, sizeof num, "%05d", number);
  return prefix + "-" + num;
}

std::string tinyTorrentData(const std::string& prefix, int number) {
  std::string name = tinyTorrentName(prefix, number);
  // Sizes run from 64 to 256 bytes for numbers from 0 up: 1 gives 65, 192 gives 256 and 193 gives
  // 64 again.
  return patternBytes(64 + static_cast<uint64_t>(number % 193), name);
}

std::vector<BuiltTorrent> makeTinyTorrents(int count, const std::string& prefix) {
  std::vector<BuiltTorrent> out;
  for (int i = 1; i <= count; ++i)
    out.push_back(buildTorrent(tinyTorrentName(prefix, i), {{"", tinyTorrentData(prefix, i)}}));
  return out;
}

std::string patternBytes(uint64_t size, const std::string& seed) {
  // splitmix64 seeded by an FNV-1a hash of the seed text.
  uint64_t x = 1469598103934665603ull;
  for (unsigned char c : seed) x = (x ^ c) * 1099511628211ull;
  std::string out;
  out.resize(size);
  // Each turn yields eight bytes, lowest first, so the result does not depend on the host's byte
  // order. For 65 bytes the ninth turn writes one byte and stops.
  for (uint64_t i = 0; i < size; i += 8) {
    x += 0x9e3779b97f4a7c15ull;
    uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    for (int b = 0; b < 8 && i + b < size; ++b) out[i + b] = static_cast<char>(z >> (8 * b));
  }
  return out;
}

}  // namespace qvtest
