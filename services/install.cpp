#include "services/install.h"

#include "platform/ads/ad_setup.h"
#include "platform/analytics/analytics.h"

namespace game {

namespace {

eng::DependencyStatus readStatus(const eng::Settings::Section& s) {
    std::string name = s.getString("dependencyStatus", "Available");
    auto status = eng::dependencyStatusFromName(name);
    if (!status) s.fail("dependencyStatus", "unknown dependency status \"" + name + "\"");
    return *status;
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
    web->privacyPolicy = links.getString("privacyPolicy", "");
    web->storePage = links.getString("storePage", "");
    engine.provide<eng::WebLinks>(web);

    eng::installAdSdkStandIn(engine, settings);
    settings.checkAllRead();
}

} // namespace game
