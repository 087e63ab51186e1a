/*
 * Builds a synthetic torrent-get answer as one string, a record at a time, without a JSON library.
 * A small xorshift generator supplies the varying values and each record is formatted in a stack
 * buffer, then appended. The generator restarts on every call, so repeated calls with the same
 * count measure the same text.
 */
#include "torrent_get_answer.h"

#include <cstdint>
#include <cstdio>

namespace qvbench {

std::string torrentGetAnswer(int count) {
  static const char* words[] = {"Ubuntu", "Debian", "Archive", "Lecture", "Concert", "Dataset",
                                "Podcast", "Mix", "Collection", "Backup", "Éditions", "Сборник"};
  std::string out = "{\"arguments\":{\"torrents\":[";
  // Xorshift state must not be zero, or every later value would be zero too.
  uint64_t x = 88172645463325252ull;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  char buf[512];
  for (int i = 1; i <= count; ++i) {
    int64_t total = static_cast<int64_t>(next() % 40000000000ull) + 1000;
    int status = static_cast<int>(next() % 7);
    // Steps of 0.0001 from 0 to 1 need at most four significant digits, so %.4g prints them
    // without loss.
    double done = (next() % 10001) / 10000.0;
    int64_t left = static_cast<int64_t>(static_cast<double>(total) * (1 - done));
    int64_t up = static_cast<int64_t>(next() % 90000000000ull);
    // Only status 4 has a download rate; 4 and 6 have an upload rate. Other states skip the draw,
    // so status also shifts the values that follow.
    int rateDown = status == 4 ? static_cast<int>(next() % 5000000) : 0;
    int rateUp = status == 6 || status == 4 ? static_cast<int>(next() % 2000000) : 0;
    const char* w1 = words[next() % 12];
    const char* w2 = words[next() % 12];
    int n = std::snprintf(buf, sizeof buf,
                          "%s{\"id\":%d,\"isFinished\":%s,\"leftUntilDone\":%lld,"
                          "\"name\":\"%s.%s.%d.[%04d] x264-1080p.mkv\",\"percentDone\":%.4g,"
                          "\"rateDownload\":%d,\"rateUpload\":%d,\"status\":%d,"
                          "\"totalSize\":%lld,\"uploadedEver\":%lld}",
                          i == 1 ? "" : ",", i, next() % 50 == 0 ? "true" : "false",
                          static_cast<long long>(left), w1, w2, i, static_cast<int>(next() % 10000),
                          done, rateDown, rateUp, status, static_cast<long long>(total),
                          static_cast<long long>(up));
    // snprintf returns the full length even when it truncates, so a record must stay below the 512
    // bytes of buf.
    out.append(buf, static_cast<size_t>(n));
  }
  out += "]},\"result\":\"success\"}";
  return out;
}

}  // namespace qvbench
