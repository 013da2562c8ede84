/*
 * Checks how the "ads" section of the settings turns into the ad settings and the simulated SDK's
 * configuration, and how faults in it are reported. The tests start from goodAds(), a valid
 * section that settingsWith() wraps into a settings object, except for one that loads the real
 * settings file. The refusal cases each spoil a fresh copy in one way and expect an error naming
 * the file, the key and the fault.
 */
#include "platform/ads/ad_setup.h"
#include "platform/core/engine.h"
#include "platform/core/fields.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using eng::Json;

// Exactly 86 characters, 40 + 1 + 45, so the cases below can break the length or the character
// rule by changing a single character.
const std::string kKey = std::string(40, 'Q') + "-" + std::string(45, '7');

Json goodAds() {
    return Json::parse(R"({
      "sdkKey": ")" + kKey +
                       R"(",
      "adUnits": {"appOpen": "0123456789abcdef", "banner": "1123456789abcdef",
                  "interstitial": "2123456789abcdef", "mrec": "3123456789abcdef",
                  "rewarded": "4123456789abcdef"},
      "standIn": {
        "seed": 42, "initLatencySeconds": 0.25,
        "interstitial": {"fillRate": 0.5, "loadLatencySeconds": 2, "revenue": 0.0042,
                         "networkName": "Net A", "loadScript": ["fail", "fill"],
                         "showScript": ["closeEarly", "displayFail", "complete"],
                         "onScreenSeconds": 6},
        "banner": {"refreshSeconds": 30}
      }
    })");
}

// The path is only a label for error messages, as the content comes from memory; the refusal test
// expects the same text back from e.file().
eng::Settings settingsWith(const Json& ads) {
    return eng::Settings::fromJson(Json{{"ads", ads}}, "app/settings.json");
}

TEST(AdSetup, ReadsKeyUnitsAndBehaviour) {
    eng::Settings s = settingsWith(goodAds());
    eng::AdSetup setup = eng::readAdSetup(s);
    EXPECT_EQ(setup.settings.sdkKey, kKey);
    EXPECT_EQ(setup.settings.units.appOpen, "0123456789abcdef");
    EXPECT_EQ(setup.settings.units.rewarded, "4123456789abcdef");
    EXPECT_EQ(setup.standIn.units.interstitial, "2123456789abcdef");
    EXPECT_EQ(setup.standIn.seed, 42u);
    EXPECT_DOUBLE_EQ(setup.standIn.initLatencySeconds, 0.25);
    const auto& inter = setup.standIn.of(eng::AdFormat::Interstitial);
    EXPECT_DOUBLE_EQ(inter.fillRate, 0.5);
    EXPECT_DOUBLE_EQ(inter.revenue, 0.0042);
    EXPECT_EQ(inter.networkName, "Net A");
    EXPECT_EQ(inter.loadScript,
              (std::vector<eng::LoadOutcome>{eng::LoadOutcome::Fail, eng::LoadOutcome::Fill}));
    EXPECT_EQ(inter.showScript, (std::vector<eng::ShowOutcome>{eng::ShowOutcome::CloseEarly,
                                                               eng::ShowOutcome::DisplayFail,
                                                               eng::ShowOutcome::Complete}));
    EXPECT_DOUBLE_EQ(setup.standIn.of(eng::AdFormat::Banner).refreshSeconds, 30);
    // Has to follow readAdSetup(), which marks keys as read by reading them. It also covers keys
    // whose values are not compared above, such as onScreenSeconds: a key added to goodAds() that
    // the reader does not know fails here.
    EXPECT_NO_THROW(s.checkAllRead());
}

TEST(AdSetup, InstallProvidesTheSdkAndTheSettings) {
    eng::Engine engine;
    // The settings object is a temporary that ends with this statement, so the checks below depend
    // on what the engine itself holds.
    auto sdk = eng::installAdSdkStandIn(engine, settingsWith(goodAds()));
    EXPECT_EQ(engine.service<eng::AdSdk>(), sdk.get());
    ASSERT_NE(engine.service<eng::AdSettings>(), nullptr);
    EXPECT_EQ(engine.service<eng::AdSettings>()->units.mrec, "3123456789abcdef");
}

TEST(AdSetup, TheShippedSettingsAreValid) {
    eng::Settings s = eng::Settings::load(GAME_SOURCE_DIR "/app/settings.json", "settings.json");
    EXPECT_NO_THROW(eng::readAdSetup(s));
}

struct BadCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    std::function<void(Json&)> spoil;
    std::string place;    // where the message must point
    std::string fragment; // what it must say
};

class AdSetupRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(AdSetupRefuses, NamingFileKeyAndFault) {
    const BadCase& tc = GetParam();
    Json ads = goodAds();
    tc.spoil(ads);
    eng::Settings s = settingsWith(ads);
    try {
        eng::readAdSetup(s);
        // A misspelt key is not a wrong value, so reading the setup may pass over it; this call
        // reports whatever was left unread. Both calls sit in the try block because either may be
        // the one that throws.
        s.checkAllRead();
        FAIL() << "accepted";
    } catch (const eng::DataError& e) {
        EXPECT_EQ(e.file(), "app/settings.json");
        EXPECT_EQ(e.place(), tc.place);
        EXPECT_NE(e.fault().find(tc.fragment), std::string::npos) << e.what();
        const std::string key = ads.value("sdkKey", Json("")).is_string()
                                    ? ads.value("sdkKey", Json("")).get<std::string>()
                                    : "";
        // The message must not repeat the key. A missing or non-text key comes out as an empty
        // string, which find() locates in any message, so those cases have to skip the check.
        if (key.size() > 4) {
            EXPECT_EQ(std::string(e.what()).find(key), std::string::npos);
        }
    }
}

// Cases are built to break one rule at a time. KeyTooShort drops one of the 86 characters and gets
// 85, while KeyWithUnderscore swaps one and keeps the length, so only the character rule can
// refuse it.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdSetupRefuses,
    ::testing::Values(
        BadCase{"KeyMissing", [](Json& a) { a.erase("sdkKey"); }, "/ads/sdkKey", "missing"},
        BadCase{"KeyTooShort", [](Json& a) { a["sdkKey"] = kKey.substr(1); }, "/ads/sdkKey",
                "got 85 characters"},
        BadCase{"KeyWithUnderscore", [](Json& a) { a["sdkKey"] = "_" + kKey.substr(1); },
                "/ads/sdkKey", "1 of them not a letter, digit or hyphen"},
        BadCase{"KeyNotText", [](Json& a) { a["sdkKey"] = 5; }, "/ads/sdkKey", "expected text"},
        BadCase{"UnitsMissing", [](Json& a) { a.erase("adUnits"); }, "/ads/adUnits", "missing"},
        BadCase{"UnitMissing", [](Json& a) { a["adUnits"].erase("mrec"); }, "/ads/adUnits/mrec",
                "missing"},
        BadCase{"UnitUpperCase", [](Json& a) { a["adUnits"]["banner"] = "1123456789ABCDEF"; },
                "/ads/adUnits/banner", "16 lower-case hexadecimal digits"},
        BadCase{"UnitTooLong", [](Json& a) { a["adUnits"]["rewarded"] = "4123456789abcdef0"; },
                "/ads/adUnits/rewarded", "got \"4123456789abcdef0\""},
        BadCase{"UnitShared",
                [](Json& a) { a["adUnits"]["rewarded"] = a["adUnits"]["interstitial"]; },
                "/ads/adUnits/rewarded", "same ad unit identifier as \"interstitial\""},
        BadCase{"FillRateAboveOne", [](Json& a) { a["standIn"]["interstitial"]["fillRate"] = 1.5; },
                "/ads/standIn/interstitial/fillRate", "expected 0 … 1"},
        BadCase{"NegativeLatency",
                [](Json& a) { a["standIn"]["rewarded"]["loadLatencySeconds"] = -1; },
                "/ads/standIn/rewarded/loadLatencySeconds", "got -1"},
        BadCase{"UnknownOutcome",
                [](Json& a) {
                    // The first entry is a valid outcome, so the refusal has to come from checking
                    // the entries after it too.
                    a["standIn"]["interstitial"]["loadScript"] = {"fill", "flop"};
                },
                "/ads/standIn/interstitial/loadScript", "unknown outcome \"flop\""},
        BadCase{"FractionalSeed", [](Json& a) { a["standIn"]["seed"] = 1.5; }, "/ads/standIn/seed",
                "whole number"},
        BadCase{"ShowScriptOnBanner",
                [](Json& a) { a["standIn"]["banner"]["showScript"] = {"complete"}; },
                "/ads/standIn/banner/showScript", "unknown setting"},
        BadCase{"FormatTypo", [](Json& a) { a["standIn"]["interstitals"] = Json::object(); },
                "/ads/standIn/interstitals", "unknown setting"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
