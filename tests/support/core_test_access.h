#pragma once
// The test seams of the overlay and of the client's facade, private to their classes and reached
// here by the tests, the benchmarks and the fuzz targets through friends. Header only; its users
// link quorbel_core.
#include <memory>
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
