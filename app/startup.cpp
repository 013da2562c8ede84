#include "app/startup.h"

#include "platform/analytics/analytics.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/settings.h"
#include "platform/prefs/prefs_store.h"

#include <cstdio>
#include <cstdlib>

#ifndef GAME_SOURCE_DIR
#define GAME_SOURCE_DIR "."
#endif

namespace game::app {

namespace {

std::filesystem::path defaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "hero-arena";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "hero-arena";
    return std::filesystem::current_path() / "hero-arena-data";
}

int fail(const std::string& why) {
    std::fprintf(stderr, "game: %s\n", why.c_str());
    return 2;
}

eng::DependencyStatus readStatus(const eng::Settings::Section& s) {
    std::string name = s.getString("dependencyStatus", "Available");
    auto status = eng::dependencyStatusFromName(name);
    if (!status) s.fail("dependencyStatus", "unknown dependency status \"" + name + "\"");
    return *status;
}

// Lets the primary SDK's check time pass with the game's frames.
class AnalyticsClock : public eng::EngineSystem {
public:
    AnalyticsClock(eng::Engine& e, eng::PrimaryAnalyticsStandIn& sdk) : engine_(e), sdk_(sdk) {}
    void endOfFrame() override { sdk_.advance(engine_.time().unscaledDeltaTime); }

private:
    eng::Engine& engine_;
    eng::PrimaryAnalyticsStandIn& sdk_;
};

} // namespace

int run(const Options& opts) {
    if (!opts.headless) return fail("this build has no window yet; run it with --headless");

    std::filesystem::path dataDir =
        opts.dataDir ? std::filesystem::path(*opts.dataDir) : defaultDataDir();
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (ec || !std::filesystem::is_directory(dataDir))
        return fail("cannot use the data folder " + dataDir.string() + ": " +
                    (ec ? ec.message() : "not a folder"));
    eng::Log::openFile(dataDir / "game.log");
    eng::Trace::enable(opts.trace);

    std::filesystem::path source = GAME_SOURCE_DIR;
    std::filesystem::path scenesDir =
        opts.scenesDir ? std::filesystem::path(*opts.scenesDir) : source / "scenes";
    std::filesystem::path settingsFile =
        opts.settings ? std::filesystem::path(*opts.settings) : source / "app" / "settings.json";

    try {
        eng::PrefsStore prefs(dataDir / "prefs.sqlite3");
        prefs.setWriteObserver([](std::string_view key, std::string_view value) {
            eng::Trace::emit("prefs-set", std::string(key) + " " + std::string(value));
        });

        eng::Settings settings = eng::Settings::load(settingsFile, settingsFile.string());
        eng::Engine engine(eng::loadProject(scenesDir));
        engine.setPrefs(&prefs);
        engine.random().seed(opts.seed);

        // Analytics stand-ins write what they would send to the data folder.
        auto analytics = settings.section("analytics");
        eng::PrimaryAnalyticsConfig primaryCfg;
        auto primarySection = analytics.section("primary");
        primaryCfg.checkResult = readStatus(primarySection);
        primaryCfg.checkDelaySeconds = primarySection.getNumber("checkDelaySeconds", 0.05);
        if (primaryCfg.checkDelaySeconds < 0 || primaryCfg.checkDelaySeconds > 60)
            primarySection.fail("checkDelaySeconds", "expected 0 … 60 seconds");
        primaryCfg.manualClock = true; // the check's time passes with the frames
        auto primary = std::make_shared<eng::PrimaryAnalyticsStandIn>(
            dataDir / "analytics-primary.jsonl", primaryCfg);
        engine.provide<eng::PrimaryAnalytics>(primary);
        engine.addSystem(std::make_unique<AnalyticsClock>(engine, *primary));
        engine.provide<eng::SecondaryAnalytics>(std::make_shared<eng::SecondaryAnalyticsStandIn>(
            dataDir / "analytics-secondary.jsonl", eng::SecondaryAnalyticsConfig{}));
        (void)analytics.section("secondary"); // no settings of its own yet

        auto links = settings.section("links");
        auto web = std::make_shared<eng::WebLinks>();
        web->privacyPolicy = links.getString("privacyPolicy", "");
        web->storePage = links.getString("storePage", "");
        engine.provide<eng::WebLinks>(web);

        settings.checkAllRead();

        std::string first = opts.scene ? *opts.scene : engine.project().buildList.front();
        engine.loadSceneNow(first);

        const float dt = static_cast<float>(opts.dt);
        for (long long frame = 0; !opts.frames || frame < *opts.frames; ++frame) {
            engine.runFrame(dt);
            if (engine.quitRequested()) break;
        }
    } catch (const eng::DataError& e) {
        return fail(e.what());
    } catch (const eng::PrefsError& e) {
        return fail(e.what());
    }
    eng::Log::closeFile();
    return 0;
}

} // namespace game::app
