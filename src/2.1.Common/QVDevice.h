#pragma once
// How the screens tell system versions apart: the device's system version text read as a
// floating-point number, the newer layout from 7.0 on ("7.0.4" counts as 7.0, "6.1.3" as 6.1).
#include "fnd/text.h"
#include "ui/screen.h"

inline bool QVIsSystem7OrLater() { return fnd::textDoubleValue(ui::Device::current().systemVersion()) >= 7.0; }
