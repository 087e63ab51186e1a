#pragma once
// The test seams of the overlay, of the client's facade and of its engine, private to their classes
// and reached here by the tests, the benchmarks and the fuzz targets through friends. Header only;
// its users link quorbel_client.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "OVProgressHUD.h"
#include "QVTranmission.h"

struct OVProgressHUDTestAccess {
  static void setCallListener(OVProgressHUD::CallListener listener) { OVProgressHUD::setCallListener(std::move(listener)); }
  static void resetSharedView() { OVProgressHUD::resetSharedView(); }
  static void setTextMeasurer(OVProgressHUD::TextMeasurer measurer) { OVProgressHUD::setTextMeasurer(std::move(measurer)); }
};

struct QVTransTestAccess {
  static std::shared_ptr<_QVTrans> engine() { return QVTrans::engine(); }
  static void setEngine(std::shared_ptr<_QVTrans> engine) { QVTrans::setEngine(std::move(engine)); }
  static void reset() { QVTrans::reset(); }
};

struct QVEngineTestAccess {
  static void setTorrentList(_QVTrans& engine, QVTorrentList list) { engine.setTorrentList(std::move(list)); }
  static bool startTorrent(_QVTrans& engine, int64_t id, bool start, std::string* failure = nullptr) {
    return engine.startTorrent(id, start, failure);
  }
};
