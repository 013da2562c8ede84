// The real scenes through the window, as a player sees them: the main menu,
// the career level select with only its first level open, and a level in
// play taking hits and being paused. Also the executable's --screenshot and
// --window paths.
#include "Scripts/PlayerHealth.h"
#include "Scripts/catalogue.h"
#include "platform/ads/ad_sdk.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/prefs/prefs_store.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"
#include "platform/window/game_window.h"
#include "services/install.h"
#include "support/test_support.h"
#include "window/game_fixture.h"

#include <SDL.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <unistd.h>
#include <utility>

namespace {

using Image = eng::Picture;
using window_test::at;
using window_test::Rgb;
namespace fs = std::filesystem;

// The game's scenes, copied so a test level can be added. Two repairs keep
// the pictures meaningful: the fade object's opaque Image would hide every
// screen for good (the fade itself is drawn by the overlay), and the health
// bar must be a filled image for its fill to show.
void copyScenes(const fs::path& to) {
    fs::copy(fs::path(GAME_SOURCE_DIR) / "scenes", to, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(to)) {
        if (entry.path().extension() != ".json" || entry.path().filename() == "project.json")
            continue;
        nlohmann::json scene = nlohmann::json::parse(testing_support::readFile(entry.path()));
        if (!scene.contains("objects")) continue;
        auto walk = [](auto& self, nlohmann::json& o) -> void {
            if (o.contains("children"))
                for (auto& ch : o["children"])
                    self(self, ch);
            if (!o.contains("components")) return;
            auto& comps = o["components"];
            bool fade = false;
            for (auto& c : comps)
                fade |= c.value("type", "") == "fadeing";
            if (fade) {
                nlohmann::json kept = nlohmann::json::array();
                for (auto& c : comps)
                    if (c.value("type", "") != "Image") kept.push_back(c);
                comps = kept;
            }
            if (o.value("name", "") == "Fill")
                for (auto& c : comps)
                    if (c.value("type", "") == "Image") c["imageType"] = "Filled";
        };
        for (auto& o : scene["objects"])
            walk(walk, o);
        if (entry.path().stem() == "GamePlay") {
            // The hero gets a body to be hit, and enemy shots fall on it.
            for (auto& o : scene["objects"])
                if (o.value("name", "") == "Hero")
                    o["components"].push_back(
                        {{"type", "BoxCollider"}, {"center", {0, 1, 0}}, {"size", {1, 2, 1}}});
            for (int i = 0; i < 6; ++i)
                scene["objects"].push_back(
                    {{"name", "Shot" + std::to_string(i)},
                     {"tag", "enemybullet"},
                     {"position", {-0.4 + 0.16 * i, 20.0 + 0.7 * i, 0}},
                     {"components",
                      {{{"type", "Rigidbody"}}, {{"type", "SphereCollider"}, {"radius", 0.15}}}}});
        }
        testing_support::writeFile(entry.path(), scene.dump(1));
    }
}

class GameScreens : public window_test::GameWindowTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped()) return;
        copyScenes(dir_ / "scenes");
        openGame(dir_ / "scenes", interactive_);
        drawEvery_ = 0; // the pictures are taken by shot(), at full quality
    }
    bool interactive_ = false;

    // Through the menus to the career level select.
    void toCareerSelect() {
        reach("MainMenu");
        press("Canvas/PlayButton");
        reach("modes");
        press("Canvas/CareerButton");
        reach("career");
    }
    // On to career level 1, as soon as its scene is up (its fade and any ad still to come).
    void playCareerOne() {
        ASSERT_NO_FATAL_FAILURE(toCareerSelect());
        press("Canvas/Pages/Page1/Level01");
        for (int i = 0; i < 600 && engine_->activeSceneName() != "GamePlay"; ++i)
            frames(1);
        ASSERT_EQ(engine_->activeSceneName(), "GamePlay");
    }
    // WINDOW_TEST_SHOTS=DIR keeps every picture, named after the test.
    Image shot() {
        window_->draw();
        Image img = window_->capture();
        window_->present();
        if (const char* keep = std::getenv("WINDOW_TEST_SHOTS")) {
            std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                               std::string("-") + std::to_string(++shots_) + ".png";
            std::string error;
            EXPECT_TRUE(eng::writePng(fs::path(keep) / name, img, error)) << error;
        }
        return img;
    }
    int shots_ = 0;
    void press(const std::string& path) { ASSERT_TRUE(eng::pressButton(*engine_, path)) << path; }
    eng::Rect rectOf(const std::string& path) {
        eng::GameObject* o = eng::findObjectByPath(*engine_, path);
        EXPECT_NE(o, nullptr) << path;
        return o ? eng::screenRectOf(*o, eng::Screen::of(*engine_).size()) : eng::Rect{};
    }

    // Mean brightness and the share of near-white pixels inside a rectangle.
    struct Region {
        double luma = 0, white = 0;
    };
    static Region region(const Image& img, eng::Rect r) {
        Region out;
        int n = 0;
        for (int y = static_cast<int>(r.y) + 2; y < static_cast<int>(r.y + r.height) - 2; ++y)
            for (int x = static_cast<int>(r.x) + 2; x < static_cast<int>(r.x + r.width) - 2; ++x) {
                Rgb p = at(img, x, y);
                out.luma += p.luma();
                out.white += p.r > 200 && p.g > 200 && p.b > 200;
                ++n;
            }
        if (n) out.luma /= n, out.white /= n;
        return out;
    }
    // Pixels of the health bar's red along its middle row.
    static int redRun(const Image& img, eng::Rect bar) {
        int y = static_cast<int>(bar.y + bar.height / 2), n = 0;
        for (int x = static_cast<int>(bar.x); x < static_cast<int>(bar.x + bar.width); ++x) {
            Rgb p = at(img, x, y);
            n += p.r > 150 && p.g < 60 && p.b < 60;
        }
        return n;
    }
};

TEST_F(GameScreens, MainMenuShowsItsTitleAndLabelledButtons) {
    reach("MainMenu");
    Image img = shot();
    Region title = region(img, rectOf("Canvas/Title"));
    EXPECT_GT(title.white, 0.04) << "the title's letters";
    for (const char* b : {"Canvas/PlayButton", "Canvas/OptionsButton", "Canvas/ExitButton"}) {
        SCOPED_TRACE(b);
        eng::Rect r = rectOf(b);
        // Inside the rounded face, below its highlight and clear of the label.
        Rgb face = at(img, static_cast<int>(r.x + r.width * 0.1f),
                      static_cast<int>(r.y + r.height * 0.3f));
        EXPECT_NEAR(face.b, 153, 6) << "the button's face colour";
        EXPECT_GT(region(img, r).white, 0.01) << "its label";
    }
    // A plain blue backdrop on the left, the lit hero standing on the right.
    Rgb backdrop = at(img, 20, 360);
    EXPECT_GT(backdrop.b, backdrop.r + 50) << "the background's blue";
    int hero = 0, n = 0;
    for (int y = 280; y < 440; y += 2)
        for (int x = 940; x < 1020; x += 2, ++n) {
            Rgb p = at(img, x, y);
            hero += std::abs(p.r - backdrop.r) + std::abs(p.g - backdrop.g) +
                        std::abs(p.b - backdrop.b) >
                    60;
        }
    EXPECT_GT(hero, n / 2) << "the hero's body stands out from the backdrop";
}

TEST_F(GameScreens, TheOptionsPanelCoversTheMenuBehindIt) {
    reach("MainMenu");
    // Part of the title's letters that the open panel lies over, away from
    // the panel's own heading and buttons.
    eng::Rect title = rectOf("Canvas/Title");
    eng::Rect strip{title.x + 200, title.y + title.height * 0.45f, 100, title.height * 0.2f};
    ASSERT_GT(region(shot(), strip).white, 0.03) << "the title shows there while Options is shut";
    press("Canvas/OptionsButton");
    frames(2);
    eng::Rect panel = rectOf("Canvas/Options");
    ASSERT_TRUE(panel.contains(strip.min()) && panel.contains(strip.max()));
    Image img = shot();
    int lo = 255, hi = 0;
    for (int y = static_cast<int>(strip.y); y < static_cast<int>(strip.y + strip.height); ++y)
        for (int x = static_cast<int>(strip.x); x < static_cast<int>(strip.x + strip.width); ++x) {
            lo = std::min(lo, at(img, x, y).luma());
            hi = std::max(hi, at(img, x, y).luma());
        }
    EXPECT_LE(hi - lo, 6) << "no trace of the letters behind shows through the panel";
    EXPECT_LT(hi, 60) << "the panel's own dark face";
}

TEST_F(GameScreens, CareerSelectShowsTheOpenLevelApartFromLockedOnes) {
    ASSERT_NO_FATAL_FAILURE(toCareerSelect());
    Image img = shot();
    auto* open = eng::findObjectByPath(*engine_, "Canvas/Pages/Page1/Level01");
    auto* locked = eng::findObjectByPath(*engine_, "Canvas/Pages/Page1/Level02");
    ASSERT_TRUE(open && locked);
    ASSERT_TRUE(open->getComponent<eng::Button>()->canPress());
    ASSERT_FALSE(locked->getComponent<eng::Button>()->canPress());
    Region a = region(img, rectOf("Canvas/Pages/Page1/Level01"));
    Region b = region(img, rectOf("Canvas/Pages/Page1/Level02"));
    Region c = region(img, rectOf("Canvas/Pages/Page1/Level08"));
    EXPECT_GT(a.luma, b.luma * 1.3) << "the open level is brighter than a locked one";
    EXPECT_GT(a.white, b.white) << "its label stands out more";
    EXPECT_NEAR(b.luma, c.luma, 3) << "locked levels look alike";
}

TEST_F(GameScreens, AWonLevelWearsGoldAndALockedOneKeepsItsNumber) {
    // As a win of level 1 with two stars leaves the store: level 2 open, not yet won.
    prefs_->setInt(game::catalogue::starsKey("career", 1), 2);
    prefs_->setInt(game::catalogue::levelKey(2), 2);
    ASSERT_NO_FATAL_FAILURE(toCareerSelect());
    Image img = shot();
    // Gold pixels on the thin rim just outside a button's face.
    auto goldRim = [&](const std::string& path) {
        eng::Rect r = rectOf(path);
        int n = 0;
        for (int y = static_cast<int>(r.y + r.height * 0.3f);
             y < static_cast<int>(r.y + r.height * 0.7f); ++y)
            for (int x : {static_cast<int>(r.x) - 2, static_cast<int>(r.x + r.width) + 1}) {
                Rgb p = at(img, x, y);
                n += p.r > 200 && p.g > 140 && p.b < 110;
            }
        return n;
    };
    EXPECT_GT(goldRim("Canvas/Pages/Page1/Level01"), 20) << "the won level's rim";
    EXPECT_EQ(goldRim("Canvas/Pages/Page1/Level02"), 0) << "an open level not won has none";
    EXPECT_EQ(goldRim("Canvas/Pages/Page1/Level03"), 0) << "nor has a locked one";
    // The locked level's number: light strokes on the dimmed face.
    eng::Rect number = rectOf("Canvas/Pages/Page1/Level03/Lock/Number");
    int ink = 0;
    for (int y = static_cast<int>(number.y); y < static_cast<int>(number.y + number.height); ++y)
        for (int x = static_cast<int>(number.x); x < static_cast<int>(number.x + number.width); ++x)
            ink += at(img, x, y).luma() > 80;
    EXPECT_GT(ink, 40) << "the number's digits under the padlock";
    // Its rating as five-pointed stars: two gold, the third dim. A star fills its middle
    // but not its box's upper corners nor the gap between its lower points.
    auto starPixel = [&](int k, float u, float v) {
        eng::Rect r = rectOf("Canvas/Pages/Page1/Level01/Stars/Star" + std::to_string(k));
        return at(img, static_cast<int>(r.x + u * r.width), static_cast<int>(r.y + v * r.height));
    };
    auto gold = [](Rgb p) { return p.r > 200 && p.g > 140 && p.b < 110; };
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const Rgb middle = starPixel(k, 0.5f, 0.5f);
        EXPECT_EQ(gold(middle), k <= 2) << "earned stars are gold, the other is not";
        for (auto [u, v] : {std::pair{0.1f, 0.9f}, {0.9f, 0.9f}, {0.5f, 0.08f}}) {
            const Rgb out = starPixel(k, u, v);
            EXPECT_FALSE(gold(out)) << u << "," << v;
            EXPECT_GT(std::abs(middle.luma() - out.luma()), 15) << u << "," << v;
        }
    }
}

TEST_F(GameScreens, LevelInPlayShowsHitsOnTheHealthBarAndThePausePanelCoversIt) {
    ASSERT_NO_FATAL_FAILURE(playCareerOne());
    frames(80); // the fade clears before the first shot lands
    eng::Rect bar = rectOf("HUD/HealthBar/Fill");
    auto* fill = eng::findObjectByPath(*engine_, "HUD/HealthBar/Fill")->getComponent<eng::Image>();
    Image before = shot();
    int full = redRun(before, bar);
    EXPECT_NEAR(full, bar.width, 3);

    frames(240); // the shots fall on the hero
    ASSERT_LT(fill->fillAmount(), 1.0f) << "the hero was hit";
    Image hit = shot();
    int left = redRun(hit, bar);
    EXPECT_LT(left, full - 4);
    EXPECT_NEAR(left, bar.width * fill->fillAmount(), 3);

    // Pausing asks for an interstitial: it covers everything until the stand-in closes it.
    press("HUD/PauseButton");
    frames(2);
    auto* ads = engine_->service<eng::AdSdk>();
    ASSERT_TRUE(ads);
    if (ads->fullScreenAdShowing()) {
        Image ad = shot();
        EXPECT_LT(region(ad, {0, 0, 60, 60}).luma, 30);
        for (int i = 0; i < 900 && ads->fullScreenAdShowing(); ++i)
            frames(1);
        frames(2);
    }
    ASSERT_FALSE(ads->fullScreenAdShowing());
    Image paused = shot();
    eng::Rect panel = rectOf("HUD/PausePanel");
    eng::Rect view{0, 0, 1280, 720};
    EXPECT_TRUE(panel.contains(view.center())) << "the panel sits over the middle of the view";
    // Away from its buttons the panel darkens what is under it.
    eng::Rect corner{panel.x + 4, panel.y + 4, 40, 40};
    EXPECT_LT(region(paused, corner).luma, region(hit, corner).luma * 0.4);
    EXPECT_GT(region(paused, rectOf("HUD/PausePanel/Heading")).white, 0.03) << "\"PAUSED\"";
    EXPECT_NEAR(region(paused, {2, 2, 60, 60}).luma, region(hit, {2, 2, 60, 60}).luma, 3)
        << "outside the panel the level shows as before";
}

// As a person plays: window focus counts.
class GameScreensByHand : public GameScreens {
protected:
    GameScreensByHand() { interactive_ = true; }
    void focus(bool gained) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = window_->windowId();
        e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        push(e);
    }
};

TEST_F(GameScreensByHand, WhileTheWindowIsUnfocusedTheLevelStandsStill) {
    // The window's own first focus events arrive before the test's.
    for (int i = 0; i < 5; ++i) {
        SDL_Delay(20);
        frames(1);
    }
    ASSERT_NO_FATAL_FAILURE(playCareerOne());
    frames(30);
    waitOutAds();
    auto* health = engine_->find("Hero")->getComponent<game::PlayerHealth>();
    ASSERT_EQ(health->Playerhealth, 100);
    eng::GameObject* shot = engine_->find("Shot0");
    ASSERT_NE(shot, nullptr);
    float height = shot->transform().position().y;

    focus(false);
    frames(1);
    ASSERT_TRUE(engine_->applicationPaused());
    double time = engine_->time().time;
    frames(400); // long enough for every falling shot to land, were the game running
    EXPECT_EQ(engine_->time().time, time) << "game time is held";
    EXPECT_EQ(health->Playerhealth, 100) << "health does not fall while unfocused";
    EXPECT_EQ(shot->transform().position().y, height) << "nothing moves";

    focus(true);
    frames(1);
    EXPECT_FALSE(engine_->applicationPaused());
    waitOutAds(); // coming back may show the app-open ad, which holds time itself
    for (int i = 0; i < 400 && health->Playerhealth == 100; ++i)
        frames(1);
    EXPECT_LT(health->Playerhealth, 100) << "back in the foreground the shots land";
}

// The executable run on the suite's display.
class GameWindowExe : public window_test::XvfbTest {};

TEST_F(GameWindowExe, ScreenshotWritesAPngOfTheLastFrame) {
    testing_support::TempDir dir;
    copyScenes(dir / "scenes");
    auto r = testing_support::runGame("--scenes " + (dir / "scenes").string() + " --data-dir " +
                                      dir.path().string() + " --screenshot " +
                                      (dir / "menu.png").string() + " --frames 430");
    ASSERT_EQ(r.status, 0) << r.out;
    Image img = eng::readImage(dir / "menu.png");
    EXPECT_EQ(img.width, 1280);
    EXPECT_EQ(img.height, 720);
    // PLAY sits in the middle of the menu (x 510-770, y 405-475): its face and white label.
    Rgb face = at(img, 536, 425);
    EXPECT_NEAR(face.b, 153, 6);
    int white = 0;
    for (int y = 425; y < 455; ++y)
        for (int x = 590; x < 690; ++x)
            white += at(img, x, y).luma() > 200;
    EXPECT_GT(white, 100);
}

std::string traceLines(const std::string& out) {
    std::string lines;
    std::size_t p = 0;
    while (p < out.size()) {
        std::size_t e = out.find('\n', p);
        if (e == std::string::npos) e = out.size();
        if (out.compare(p, 2, "t=") == 0) lines += out.substr(p, e - p) + "\n";
        p = e + 1;
    }
    return lines;
}

TEST_F(GameWindowExe, TheSameScriptGivesTheSameTraceWithAndWithoutTheWindow) {
    testing_support::TempDir dir;
    copyScenes(dir / "scenes");
    std::string common = " --trace --scenes " + (dir / "scenes").string() + " --script " +
                         (dir / "scenes" / "scripts" / "menu_to_level.txt").string();
    auto headless =
        testing_support::runGame("--headless --data-dir " + (dir / "a").string() + common);
    // Drawing only reads the scene at any quality; the cheapest keeps the
    // wall-clock-paced window run short on a loaded machine.
    auto windowed = testing_support::runGame("--window --quality low --data-dir " +
                                             (dir / "b").string() + common);
    ASSERT_EQ(headless.status, 0) << headless.out;
    ASSERT_EQ(windowed.status, 0) << windowed.out;
    std::string a = traceLines(headless.out), b = traceLines(windowed.out);
    EXPECT_NE(a.find("scene-load GamePlay"), std::string::npos) << "the walk reaches a level";
    EXPECT_EQ(a, b);
}

TEST(GameWindowExeWithoutDisplay, WindowWithoutADisplayFailsInOneLine) {
    testing_support::TempDir dir;
    const char* keep = std::getenv("DISPLAY");
    std::string old = keep ? keep : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    auto win = testing_support::runGame("--window --frames 1 --data-dir " + dir.path().string());
    auto shot = testing_support::runGame("--screenshot " + (dir / "x.png").string() +
                                         " --data-dir " + dir.path().string());
    auto demo = testing_support::runGame("--frames 3 --data-dir " + dir.path().string());
    if (keep) ::setenv("DISPLAY", old.c_str(), 1);
    EXPECT_EQ(win.status, 2);
    EXPECT_EQ(win.out, "game: --window needs a display: no display (neither DISPLAY nor "
                       "WAYLAND_DISPLAY is set)\n");
    EXPECT_EQ(shot.status, 2);
    EXPECT_FALSE(fs::exists(dir / "x.png"));
    EXPECT_EQ(demo.status, 0) << demo.out;
    EXPECT_NE(demo.out.find("playing the headless demo with the trace on"), std::string::npos);
    EXPECT_NE(demo.out.find("scene-load Startup"), std::string::npos) << "the trace is on";
}

TEST_F(GameWindowExe, WithoutASoundDeviceTheGameSaysSoInOneLineAndPlays) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir / "alsa.conf", ""); // no device defined at all
    const std::string cases[] = {
        "SDL_AUDIODRIVER=no-such-driver",
        "SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=" + (dir / "alsa.conf").string(),
    };
    for (const std::string& env : cases) {
        auto r = testing_support::runGameApart(
            "--window --quality low --frames 3 --data-dir " + (dir / "data").string(), env);
        EXPECT_EQ(r.status, 0) << env << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("game: playing without sound: ", 0), 0u) << env << "\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << env << "\n" << r.err;
    }
}

// A link button opens its page through the desktop's opener in a window (one
// argument, no shell); a headless run only traces it.
TEST_F(GameWindowExe, LinkButtonsOpenTheirPageWithTheDesktopOpenerInAWindowOnly) {
    testing_support::TempDir dir;
    fs::create_directories(dir / "bin");
    testing_support::writeFile(dir / "bin" / "xdg-open",
                               "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> \"" +
                                   (dir / "opened.txt").string() + "\"\n");
    fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
    testing_support::writeFile(dir / "links.txt", "+0.5 press Canvas/PrivacyButton\n+1.0 quit\n");
    const std::string page = "https://hero-arena.example.org/privacy-policy.html";
    struct Case {
        const char* mode;
        std::string opened; // what the opener got: argument count, then each argument
    } cases[] = {{"--window --quality low", "1|" + page + "|"}, {"--headless", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove(dir / "opened.txt");
        auto r = testing_support::runGameApart(
            std::string(c.mode) + " --trace --scene MainMenu --script " +
                (dir / "links.txt").string() + " --data-dir " + (dir / "data").string(),
            "SDL_AUDIODRIVER=dummy PATH=" + (dir / "bin").string() + ":$PATH");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("open-url " + page), std::string::npos);
        // The opener runs apart from the game; give it a moment to write.
        for (int i = 0; i < 50 && !c.opened.empty() && !fs::exists(dir / "opened.txt"); ++i)
            ::usleep(100000);
        EXPECT_EQ(fs::exists(dir / "opened.txt") ? testing_support::readFile(dir / "opened.txt")
                                                 : std::string(),
                  c.opened);
    }
}

} // namespace
