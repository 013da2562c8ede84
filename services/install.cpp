#include "services/install.h"

#include "platform/ads/ad_setup.h"
#include "platform/analytics/analytics.h"

#include <algorithm>
#include <cctype>

namespace game {

namespace {

eng::DependencyStatus readStatus(const eng::Settings::Section& s) {
    std::string name = s.getString("dependencyStatus", "Available");
    auto status = eng::dependencyStatusFromName(name);
    if (!status) s.fail("dependencyStatus", "unknown dependency status \"" + name + "\"");
    return *status;
}

// A web page to open: empty (none), or an http/https address without spaces or
// control characters, so a wrong one is caught when the file loads, not when tapped.
std::string readLink(const eng::Settings::Section& s, const std::string& key) {
    std::string url = s.getString(key, "");
    if (url.empty()) return url;
    std::string scheme = url.substr(0, url.find(':'));
    for (char& ch : scheme)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    bool clean = std::none_of(url.begin(), url.end(), [](char ch) {
        return static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f;
    });
    if ((scheme != "http" && scheme != "https") || url.find("://") != scheme.size() ||
        url.size() <= scheme.size() + 3 || !clean)
        s.fail(key, "expected an http or https address without spaces");
    return url;
}

// Lets the primary SDK's check time pass with the game's frames, so a
// headless run gives the same trace every time.
class AnalyticsClock : public eng::EngineSystem {
public:
    AnalyticsClock(eng::Engine& e, eng::PrimaryAnalyticsStandIn& sdk) : engine_(e), sdk_(sdk) {}
    void endOfFrame() override { sdk_.advance(engine_.time().unscaledDeltaTime); }

private:
    eng::Engine& engine_;
    eng::PrimaryAnalyticsStandIn& sdk_;
};

} // namespace

void installServices(eng::Engine& engine, const eng::Settings& settings,
                     const std::filesystem::path& dataDir) {
    auto analytics = settings.section("analytics");
    auto primarySection = analytics.section("primary");
    eng::PrimaryAnalyticsConfig primaryCfg;
    primaryCfg.checkResult = readStatus(primarySection);
    primaryCfg.checkDelaySeconds = primarySection.getNumber("checkDelaySeconds", 0.05);
    if (primaryCfg.checkDelaySeconds < 0 || primaryCfg.checkDelaySeconds > 60)
        primarySection.fail("checkDelaySeconds", "expected 0 … 60 seconds");
    primaryCfg.manualClock = true;
    auto primary = std::make_shared<eng::PrimaryAnalyticsStandIn>(
        dataDir / "analytics-primary.jsonl", primaryCfg);
    engine.provide<eng::PrimaryAnalytics>(primary);
    engine.addSystem(std::make_unique<AnalyticsClock>(engine, *primary));
    (void)analytics.section("secondary"); // no settings of its own yet
    engine.provide<eng::SecondaryAnalytics>(std::make_shared<eng::SecondaryAnalyticsStandIn>(
        dataDir / "analytics-secondary.jsonl", eng::SecondaryAnalyticsConfig{}));

    auto links = settings.section("links");
    auto web = std::make_shared<eng::WebLinks>();
    web->privacyPolicy = readLink(links, "privacyPolicy");
    web->storePage = readLink(links, "storePage");
    engine.provide<eng::WebLinks>(web);

    eng::installAdSdkStandIn(engine, settings);
    settings.checkAllRead();
}

} // namespace game

namespace game {

void bringUpServices(eng::Engine& engine, std::string_view firstScene) {
    // The start-up scene holds them; a scene that holds its own copy as well
    // keeps the first one (the copy removes itself when it loads).
    if (firstScene == engine.project().buildList.front()) return;
    engine.instantiate(engine.templatePrototype(kServicesTemplate));
}

} // namespace game
