#include "platform/ads/ad_setup.h"

#include "platform/core/engine.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace eng {

namespace {

// The has() test comes first because the "" default would make a missing key look like an empty
// one. Text that is present but empty passes here and is left to the caller's format check.
std::string requireText(const Settings::Section& s, const std::string& key) {
    if (!s.has(key)) s.fail(key, "missing");
    return s.getString(key, "");
}

// Both limits are inclusive, and def goes through the same check as a configured value. With
// limits 0 and 1, a fillRate of 1.5 fails with "expected 0 … 1, got 1.5".
double number(const Settings::Section& s, const std::string& key, double def, double min,
              double max, const char* unit) {
    double v = s.getNumber(key, def);
    // NaN compares false against both limits, so only the isfinite test stops it.
    if (!std::isfinite(v) || v < min || v > max) {
        char what[128];
        std::snprintf(what, sizeof what, "expected %g … %g%s, got %g", min, max, unit, v);
        s.fail(key, what);
    }
    return v;
}

// Keeps the file's order and its repeats, since outcomes are used up one by one. Words must match
// a name exactly, including case. An absent key gives an empty list, which leaves the outcome to
// the rates from the start.
template <class T>
std::vector<T> script(const Settings::Section& s, const std::string& key,
                      const std::vector<std::pair<const char*, T>>& names) {
    std::vector<T> out;
    for (const std::string& word : s.getStrings(key, {})) {
        bool found = false;
        for (auto& [name, value] : names)
            if (word == name) {
                out.push_back(value);
                found = true;
            }
        if (!found) {
            std::string expected;
            for (auto& [name, value] : names)
                expected += (expected.empty() ? "\"" : ", \"") + std::string(name) + "\"";
            s.fail(key, "unknown outcome \"" + word + "\" (expected " + expected + ")");
        }
    }
    return out;
}

// b arrives holding the defaults, and each read passes the current value as its own fallback.
void readBehaviour(const Settings::Section& s, AdFormat f, AdFormatBehaviour& b) {
    constexpr double kDay = 86400;
    b.fillRate = number(s, "fillRate", b.fillRate, 0, 1, "");
    b.loadLatencySeconds = number(s, "loadLatencySeconds", b.loadLatencySeconds, 0, kDay, " s");
    b.revenue = number(s, "revenue", b.revenue, 0, 1e6, " US dollars");
    b.networkName = s.getString("networkName", b.networkName);
    if (b.networkName.empty()) s.fail("networkName", "expected a network name, got empty text");
    b.loadScript = script<LoadOutcome>(s, "loadScript",
                                       {{"fill", LoadOutcome::Fill}, {"fail", LoadOutcome::Fail}});
    // Views end here: full-screen keys written under banner or mrec are not read, just as
    // refreshSeconds is not read for the full-screen formats.
    if (f == AdFormat::Banner || f == AdFormat::MRec) {
        b.refreshSeconds = number(s, "refreshSeconds", b.refreshSeconds, 0, kDay, " s");
        return;
    }
    b.onScreenSeconds = number(s, "onScreenSeconds", b.onScreenSeconds, 0, kDay, " s");
    b.completionRate = number(s, "completionRate", b.completionRate, 0, 1, "");
    b.closeEarlyAfterSeconds =
        number(s, "closeEarlyAfterSeconds", b.closeEarlyAfterSeconds, 0, kDay, " s");
    b.displayFailRate = number(s, "displayFailRate", b.displayFailRate, 0, 1, "");
    b.showScript = script<ShowOutcome>(s, "showScript",
                                       {{"complete", ShowOutcome::Complete},
                                        {"closeEarly", ShowOutcome::CloseEarly},
                                        {"displayFail", ShowOutcome::DisplayFail}});
}

} // namespace

AdSetup readAdSetup(const Settings& settings) {
    AdSetup out;
    Settings::Section ads = settings.section("ads");

    const std::string key = requireText(ads, "sdkKey");
    if (!isValidSdkKey(key)) {
        // Say what is wrong without repeating the key.
        std::size_t bad = 0;
        // The cast is needed because isalnum is undefined for negative char values. The count is
        // in bytes, like key.size().
        for (char c : key)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') ++bad;
        std::string what = "expected 86 letters, digits or hyphens, got " +
                           std::to_string(key.size()) + " characters";
        if (bad) what += " (" + std::to_string(bad) + " of them not a letter, digit or hyphen)";
        ads.fail("sdkKey", what);
    }
    out.settings.sdkKey = key;

    // Tested separately so that an absent block is reported as "adUnits" and not as its first
    // missing entry.
    if (!ads.has("adUnits")) ads.fail("adUnits", "missing");
    Settings::Section units = ads.section("adUnits");
    // The pointers let the loop below store straight into out.settings. Table order also decides
    // which key a duplicate is reported under.
    std::pair<const char*, std::string*> ids[] = {
        {"appOpen", &out.settings.units.appOpen},           {"banner", &out.settings.units.banner},
        {"interstitial", &out.settings.units.interstitial}, {"mrec", &out.settings.units.mrec},
        {"rewarded", &out.settings.units.rewarded},
    };
    // Each identifier is compared only with those before it, which covers every pair once. If
    // banner and mrec are equal, the failure is raised at mrec and names "banner".
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        auto& [name, target] = ids[i];
        *target = requireText(units, name);
        if (!isValidAdUnitId(*target))
            units.fail(name, "expected 16 lower-case hexadecimal digits, got \"" + *target + "\"");
        // The SDK tells formats apart by their unit: two formats cannot share one.
        for (std::size_t j = 0; j < i; ++j)
            if (*ids[j].second == *target)
                units.fail(name,
                           std::string("same ad unit identifier as \"") + ids[j].first + "\"");
    }
    out.standIn.units = out.settings.units;

    Settings::Section standIn = ads.section("standIn");
    // Settings numbers are doubles. The upper limit is 2^53 - 1, up to which each whole number is
    // held exactly, so the cast below neither rounds nor overflows.
    double seed = number(standIn, "seed", 1, 0, 9007199254740991.0, "");
    if (seed != std::floor(seed)) standIn.fail("seed", "expected a whole number");
    out.standIn.seed = static_cast<std::uint64_t>(seed);
    out.standIn.initLatencySeconds =
        number(standIn, "initLatencySeconds", out.standIn.initLatencySeconds, 0, 3600, " s");
    out.standIn.countryCode = standIn.getString("countryCode", out.standIn.countryCode);
    out.standIn.holdGameTimeWhileShowing =
        standIn.getBool("holdGameTimeWhileShowing", out.standIn.holdGameTimeWhileShowing);
    // These are settings keys, not trace names: the trace writes "app-open" where the file has
    // "appOpen".
    const std::pair<const char*, AdFormat> formats[] = {
        {"banner", AdFormat::Banner},
        {"mrec", AdFormat::MRec},
        {"interstitial", AdFormat::Interstitial},
        {"rewarded", AdFormat::Rewarded},
        {"appOpen", AdFormat::AppOpen},
    };
    for (auto& [name, f] : formats)
        readBehaviour(standIn.section(name), f, out.standIn.of(f));
    return out;
}

// The returned pointer has the concrete type, so the caller can reach what AdSdk does not offer,
// such as simulateClick and shutdown. The key is not passed to the SDK here; it is only published
// in AdSettings.
std::shared_ptr<AdSdkStandIn> installAdSdkStandIn(Engine& engine, const Settings& settings) {
    AdSetup setup = readAdSetup(settings);
    auto sdk = AdSdkStandIn::create(engine, setup.standIn);
    engine.provide<AdSdk>(sdk);
    engine.provide<AdSettings>(std::make_shared<AdSettings>(std::move(setup.settings)));
    return sdk;
}

} // namespace eng
