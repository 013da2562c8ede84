#pragma once
// Reading the "ads" section of the settings file and putting the SDK stand-in
// in place. The section:
//
//   "ads": {
//     "sdkKey": "<86 letters, digits or hyphens>",
//     "adUnits": { "appOpen": "<16 lower-case hex digits>", "banner": …,
//                  "interstitial": …, "mrec": …, "rewarded": … },
//     "standIn": {
//       "seed": 1, "initLatencySeconds": 0.5, "countryCode": "US",
//       "holdGameTimeWhileShowing": true (the game stands still behind a full-screen ad),
//       "<format>": { "fillRate": 0.9, "loadLatencySeconds": 1.5, "revenue": 0.01,
//                     "networkName": "…", "loadScript": ["fail", "fill"],
//                     full-screen formats: "onScreenSeconds", "completionRate",
//                       "closeEarlyAfterSeconds", "displayFailRate",
//                       "showScript": ["complete", "closeEarly", "displayFail"],
//                     banner and mrec: "refreshSeconds" }
//     }
//   }
//
// <format> is one of banner, mrec, interstitial, rewarded, appOpen; "standIn"
// and each of its keys may be left out.
#include "platform/ads/ad_sdk_stand_in.h"
#include "platform/core/settings.h"

namespace eng {

struct AdSetup {
    AdSettings settings;
    AdSdkStandInConfig standIn;
};

// Throws DataError naming the file, the key and what is wrong. The key's value
// is never part of a message.
AdSetup readAdSetup(const Settings& settings);

// Reads the section, makes the stand-in and provides it as the AdSdk service
// and the key and unit identifiers as the AdSettings service. Call before the
// first scene loads; throws DataError on a bad section.
std::shared_ptr<AdSdkStandIn> installAdSdkStandIn(Engine& engine, const Settings& settings);

} // namespace eng
