#pragma once
// The body of a torrent-get answer for `count` torrents with the ten list fields, written the
// way transmission-daemon writes it (compact, members in name order).
#include <string>

namespace qvbench {
std::string torrentGetAnswer(int count);
}
