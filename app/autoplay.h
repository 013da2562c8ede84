#pragma once
// `game --autoplay`: plays the game as a person would. It only looks at what
// is on screen (the buttons with their labels and whether they respond, the
// objects of the level with their tags and positions) and acts only through
// screen taps and the input layer (the movement axes, "LT" to aim, "RB" to
// fire), never by calling the game's components.
//
// From the start-up screen it goes through the menus to a level select,
// browses its pages and starts the first unlocked level not yet won (or the
// level given with --level), walks into the level's trigger zones, aims at
// active objects tagged "Enemy" and fires until the completion panel offers
// NEXT, and goes on. At a continue offer it taps the ad button once; at game
// over it retries. When every level of both modes is won, or a level beats
// it too often, it quits.
#include "app/options.h"

#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/render/render_types.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace eng {
class Button;
class Camera;
} // namespace eng

namespace game::app {

class Autoplay : public eng::InputProvider {
public:
    explicit Autoplay(eng::Engine& engine, std::optional<LevelChoice> first = {});

    void poll(eng::Input& input, std::uint64_t frame) override;

    int levelsWon() const { return won_; }
    // The level it is playing now ("career", 3), or an empty mode.
    const std::string& playingMode() const { return playingMode_; }
    int playingLevel() const { return playing_; }

    // Tuning, in seconds of real time and metres.
    static constexpr double kSettle = 0.5;        // look at a new screen before acting
    static constexpr double kTapPause = 0.6;      // between two taps
    static constexpr double kThink = 0.1;         // between two looks at the level
    static constexpr double kShotInterval = 0.12; // between two presses of the fire button
    static constexpr double kGiveUpLevel = 600;   // one attempt at a level
    static constexpr int kMaxAttempts = 5;        // game overs on one level before giving up
    static constexpr float kFireRange = 18;       // closes in on enemies farther than this
    static constexpr float kAimRange = 25;        // holds the aim button within this
    static constexpr float kFireCone = 6;         // degrees off the target that still fire
    static constexpr float kCloseRange = 6;       // backs off from enemies nearer than this
    static constexpr double kStrafeTime = 1.5;    // before turning the other way

private:
    struct Seen {
        eng::Button* button = nullptr;
        std::string label; // upper case, trimmed; empty when it shows none
        eng::Rect rect;
        bool pressable = false;
    };
    struct Page {
        bool seen = false;
        int first = 1; // number of its first level
        std::vector<Seen> levels;
        bool hasNext = false;
    };

    std::vector<Seen> lookAtScreen() const;
    const Seen* find(const std::vector<Seen>& seen, std::string_view label) const;
    bool tap(const Seen& b);
    void enterScene(eng::Input& input);

    void menus(const std::vector<Seen>& seen);
    void levelSelect(const std::vector<Seen>& seen);
    bool unlocked(int level) const;
    int levelCount() const;
    void modeFinished();

    bool panels(const std::vector<Seen>& seen);
    void won(const std::vector<Seen>& seen);
    void think(eng::GameObject& hero);
    void steer(eng::Input& input, eng::GameObject& hero);
    void letGo(eng::Input& input);
    bool groundAt(eng::Vec3 p) const;
    void quit(const std::string& why);

    eng::Engine& engine_;
    std::optional<LevelChoice> first_;
    std::string mode_ = "career";
    std::set<std::string> modesDone_;
    bool quitting_ = false;

    // The screen shown now.
    std::shared_ptr<int> loads_ = std::make_shared<int>(0);
    int seenLoads_ = -1;
    std::string scene_;
    double sceneSince_ = 0;
    double nextAction_ = 0;
    double lastActed_ = 0;

    // The level select.
    std::vector<Page> pages_;
    int page_ = 0;
    int target_ = 0;

    // The level being played.
    std::string playingMode_;
    int playing_ = 0;
    int levels_ = 0; // in its mode
    std::map<std::string, std::set<int>> wonLevels_;
    std::map<std::string, int> attempts_;
    int won_ = 0;
    double levelSince_ = 0;
    bool continueTapped_ = false;

    // Moving and shooting.
    eng::Ref<eng::GameObject> hero_;
    eng::Ref<eng::Camera> camera_;
    double nextThink_ = 0;
    bool hasGoal_ = false;
    eng::Vec3 goal_;
    eng::Ref<eng::GameObject> goalZone_;
    double goalSince_ = 0;
    std::vector<eng::Ref<eng::GameObject>> visited_;
    std::vector<eng::Ref<eng::GameObject>> enemies_;
    bool aiming_ = false;
    bool fireHeld_ = false;
    double nextShot_ = 0;
    eng::Vec3 lastPos_;
    double progressCheck_ = 0;
    double detourUntil_ = 0;
    float detourSign_ = 1;
    float strafeSign_ = 1;
    double strafeTurn_ = 0;
};

} // namespace game::app
