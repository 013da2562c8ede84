#pragma once
// A stand-in configuration for tests: every format fills after 1 s, stays 4 s on
// screen (1 s when closed early) and pays `revenue`.
#include "platform/ads/ad_sdk_stand_in.h"

namespace ads_test {

inline const eng::AdUnitIds kUnits{"a0a0a0a0a0a0a0a0", "b1b1b1b1b1b1b1b1", "c2c2c2c2c2c2c2c2",
                                   "d3d3d3d3d3d3d3d3", "e4e4e4e4e4e4e4e4"};

inline eng::AdSdkStandInConfig config(double revenue) {
    eng::AdSdkStandInConfig c;
    c.units = kUnits;
    c.initLatencySeconds = 0.5;
    for (auto& b : c.formats) {
        b.fillRate = 1;
        b.loadLatencySeconds = 1;
        b.onScreenSeconds = 4;
        b.closeEarlyAfterSeconds = 1;
        b.revenue = revenue;
        b.networkName = "Test Net";
    }
    return c;
}

} // namespace ads_test
