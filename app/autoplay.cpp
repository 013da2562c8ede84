/*
 * Plays the game by looking and tapping: each poll first notices scene changes and ads, then
 * steers the hero, and about ten times a second takes a fresh look at the screen. That look goes
 * to the panels first, then to the level if an active hero exists, and otherwise to the menus.
 * Thinking only sets a goal, an aim flag and a list of enemies; steering turns these into stick
 * and button input on the frames between. Taps set a pause that holds back further looks but not
 * the steering. Knowledge of pages, zones and hero is dropped at each scene load, while wins and
 * defeats are kept for the whole run.
 */
#include "app/autoplay.h"

#include "platform/ads/ad_sdk.h"
#include "platform/core/log.h"
#include "platform/core/screen.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/ui/canvas.h"
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace game::app {

using eng::GameObject;
using eng::Vec3;

namespace {

const char* const kAim = "LT";
const char* const kFire = "RB";

Vec3 flat(Vec3 v) {
    return {v.x, 0, v.z};
}

// Labels are compared in this form, so "  play \n" (first letter at 2, last at 5) becomes "PLAY".
// Text of nothing but blanks becomes empty.
std::string upperTrimmed(std::string s) {
    auto b = s.find_first_not_of(" \t\r\n");
    auto e = s.find_last_not_of(" \t\r\n");
    s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    // toupper is undefined for negative values, which a plain char can hold, hence the cast
    // through unsigned char.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool allDigits(const std::string& s) {
    // all_of is true for an empty range, so the empty string has to be ruled out separately.
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A level button shows its number, or nothing while it is locked.
bool looksLikeLevel(const std::string& label) {
    return label.empty() || allDigits(label);
}

std::string otherMode(const std::string& mode) {
    return mode == "career" ? "story" : "career";
}

std::string levelName(const std::string& mode, int level) {
    return mode + " level " + std::to_string(level);
}

} // namespace

Autoplay::Autoplay(eng::Engine& engine, std::optional<LevelChoice> first)
    : engine_(engine), first_(std::move(first)) {
    if (first_) mode_ = first_->mode;
    // A level reloads under the same name (restart, next), so count the loads.
    auto previous = engine.onSceneLoaded;
    // The handler chains to the one installed before it and holds its own share of the counter,
    // not a pointer to this object, so it stays valid even if it outlives the Autoplay.
    engine.onSceneLoaded = [previous, loads = loads_](const std::string& name) {
        if (previous) previous(name);
        ++*loads;
    };
}

// ---------------------------------------------------------------- the screen

std::vector<Autoplay::Seen> Autoplay::lookAtScreen() const {
    std::vector<Seen> out;
    const eng::Vec2 screen = eng::Screen::of(engine_).size();
    const eng::Rect whole{0, 0, screen.x, screen.y};
    for (const auto& root : engine_.roots()) {
        for (eng::Button* b : root->getComponentsInChildren<eng::Button>()) {
            // A button that is disabled or sits on a hidden canvas is left out, since a person
            // could not see it.
            if (!b->isActiveAndEnabled() || !eng::canvasesShown(b->gameObject())) continue;
            eng::Rect r = eng::screenRectOf(b->gameObject(), screen);
            eng::Vec2 c = r.center();
            if (!whole.contains(c)) continue; // off screen
            Seen s;
            s.button = b;
            s.rect = r;
            s.pressable = b->canPress();
            // Only the first text found under the button counts. If that text is switched off the
            // label stays empty, which the level select reads as a locked level.
            if (auto* t = b->gameObject().getComponentInChildren<eng::Text>()) {
                if (t->isActiveAndEnabled()) s.label = upperTrimmed(t->text);
            }
            out.push_back(std::move(s));
        }
    }
    return out;
}

// Returns a pointer into the caller's list, so it is good only as long as that list is. Buttons
// that do not respond are passed over even when their label matches.
const Autoplay::Seen* Autoplay::find(const std::vector<Seen>& seen, std::string_view label) const {
    for (const Seen& s : seen)
        if (s.pressable && s.label == label) return &s;
    return nullptr;
}

// Taps the middle of the button, as a finger would; whatever is drawn on top
// there gets the tap instead, so it checks first.
bool Autoplay::tap(const Seen& b) {
    eng::Vec2 p = b.rect.center();
    // A covered button costs no pause, so the next look can simply try again.
    if (eng::buttonAt(engine_, p) != b.button) return false;
    const double now = engine_.time().unscaledTime;
    // The pause starts before the tap is sent, so it holds whatever the tap leads to. The second
    // time stamp feeds the idle limit in poll.
    nextAction_ = now + kTapPause;
    lastActed_ = now;
    return eng::tapScreen(engine_, p);
}

void Autoplay::quit(const std::string& why) {
    // Several paths can end the run in the same look; only the first reason is logged, and poll
    // does nothing from then on.
    if (quitting_) return;
    quitting_ = true;
    eng::Log::info("autoplay: " + why + "; quitting");
    engine_.quit();
}

// Input stays as last set, so the axes must be zeroed and both buttons released here, or the hero
// would go on walking and aiming with nobody steering.
void Autoplay::letGo(eng::Input& input) {
    input.setAxis("Horizontal", 0);
    input.setAxis("Vertical", 0);
    input.releaseButton(kAim);
    input.releaseButton(kFire);
    aiming_ = fireHeld_ = false;
}

// Everything tied to the old scene's objects is dropped, because the buttons, zones and enemies
// remembered from it are gone. The mode, the level being played, the wins and the defeat counts
// survive, as they span scenes.
void Autoplay::enterScene(eng::Input& input) {
    scene_ = engine_.activeSceneName();
    seenLoads_ = *loads_;
    const double now = engine_.time().unscaledTime;
    sceneSince_ = now;
    lastActed_ = now;
    // The first look waits half a second, so a screen is not judged while it is still being set
    // up.
    nextAction_ = now + kSettle;
    pages_.clear();
    page_ = 0;
    target_ = 0;
    hero_.reset();
    camera_.reset();
    hasGoal_ = false;
    goalZone_.reset();
    visited_.clear();
    enemies_.clear();
    continueTapped_ = false;
    levelSince_ = now;
    letGo(input);
}

// ---------------------------------------------------------------- each frame

void Autoplay::poll(eng::Input& input, std::uint64_t) {
    if (quitting_) return;
    // The name alone would miss a restart of the same scene, so the load count is compared too. It
    // starts at 0 against a remembered -1, which makes the first poll enter the scene as well.
    if (*loads_ != seenLoads_ || engine_.activeSceneName() != scene_) enterScene(input);
    const double now = engine_.time().unscaledTime;

    // A full-screen ad covers the game: nothing to see or touch until it closes.
    if (auto* ads = engine_.service<eng::AdSdk>(); ads && ads->fullScreenAdShowing()) {
        if (aiming_ || fireHeld_ || hasGoal_) letGo(input);
        hasGoal_ = false;
        // max keeps a longer wait that is already running; the half second restarts every frame
        // until the ad has closed.
        nextAction_ = std::max(nextAction_, now + kSettle);
        return;
    }

    // What the player does with the stick and the buttons, every frame.
    GameObject* hero = hero_.get();
    // Steering comes before the pause check below, so the hero keeps moving and shooting while
    // taps are held back.
    if (hero && hero->activeInHierarchy()) {
        steer(input, *hero);
    } else if (aiming_ || fireHeld_) {
        // The hero vanished or was switched off with buttons still down; release them so they do
        // not carry over into a menu.
        letGo(input);
    }
    if (now < nextAction_) return;

    if (now >= nextThink_) {
        nextThink_ = now + kThink;
        // The clock for giving up starts when the hero is found, not when the scene loads, so
        // waiting for the level to begin is not counted against it.
        if (!hero_) {
            hero_.reset(engine_.findWithTag("Player"));
            if (hero_) levelSince_ = now;
        }
        auto seen = lookAtScreen();
        // Panels go before play, because the hero can still be active underneath one.
        if (panels(seen)) return;
        if (GameObject* h = hero_.get(); h && h->activeInHierarchy()) {
            if (now - levelSince_ > kGiveUpLevel)
                return quit("could not win " + levelName(playingMode_, playing_) + " in " +
                            std::to_string(static_cast<int>(kGiveUpLevel)) + " s");
            think(*h);
            return;
        }
        menus(seen);
        // Counted in unscaled seconds since the last tap or scene entry, so a screen offering
        // nothing usable ends the run after two minutes.
        if (now - lastActed_ > 120)
            quit("nothing to do on the screen \"" + engine_.activeSceneName() + "\"");
    }
}

// ---------------------------------------------------------------- menus

void Autoplay::menus(const std::vector<Seen>& seen) {
    if (const Seen* play = find(seen, "PLAY")) {
        tap(*play);
        return;
    }
    // Button labels are upper case while the mode is stored in lower case, so it is converted
    // before the search.
    std::string modeLabel = upperTrimmed(mode_);
    const Seen* career = find(seen, "CAREER");
    const Seen* story = find(seen, "STORY");
    // With either mode button in view this is the mode screen. If the wanted one does not respond,
    // nothing is tapped and the next look tries again.
    if (career || story) {
        if (const Seen* b = find(seen, modeLabel)) tap(*b);
        return;
    }
    // Arrows count even when they do not respond. Numbers count up to three digits, so a button
    // labelled "12" marks a level select and one labelled "1500" does not.
    bool levelSelectShown = std::any_of(seen.begin(), seen.end(), [](const Seen& s) {
        return s.label == ">" || s.label == "<" || (allDigits(s.label) && s.label.size() <= 3);
    });
    if (levelSelectShown) levelSelect(seen);
    // Anything else (the splash, a screen in between) is waited out.
}

// A page whose first level is 11 and which holds 10 buttons covers 11 to 20, so level 14 is its
// button 3, counted from 0. A level on no page seen so far counts as locked.
bool Autoplay::unlocked(int level) const {
    for (const Page& p : pages_)
        if (p.seen && level >= p.first && level < p.first + static_cast<int>(p.levels.size()))
            return p.levels[static_cast<std::size_t>(level - p.first)].pressable;
    return false;
}

// This is the mode's true total only after every page has been browsed, so levelSelect calls it
// after that.
int Autoplay::levelCount() const {
    int n = 0;
    for (const Page& p : pages_)
        n += static_cast<int>(p.levels.size());
    return n;
}

void Autoplay::modeFinished() {
    modesDone_.insert(mode_);
    eng::Log::info("autoplay: every " + mode_ + " level is won");
    // When both modes are done this quits instead of switching, so callers check quitting_ before
    // they tap anything more.
    if (modesDone_.count(otherMode(mode_))) return quit("every level is won");
    mode_ = otherMode(mode_);
}

// Browses every page once (a person looks before choosing), then pages back
// to the level it chose and taps it.
void Autoplay::levelSelect(const std::vector<Seen>& seen) {
    // The screen's title says which mode it is.
    std::string title;
    for (const auto& root : engine_.roots())
        for (eng::Text* t : root->getComponentsInChildren<eng::Text>()) {
            std::string s = upperTrimmed(t->text);
            // A mode name inside a button is a choice, not a title, so texts under a button are
            // ignored.
            if ((s == "CAREER" || s == "STORY") &&
                !t->gameObject().getComponentInParent<eng::Button>())
                title = s;
        }
    // Goes back to the mode screen, where menus picks the right one. With no title found, the page
    // is taken to be of the wanted mode.
    if (!title.empty() && title != upperTrimmed(mode_)) {
        if (const Seen* back = find(seen, "BACK")) tap(*back);
        return;
    }

    std::vector<Seen> levels;
    const Seen* next = nullptr;
    const Seen* previous = nullptr;
    // Locked buttons have empty labels but are kept, since they hold a place in the numbering. An
    // arrow that does not respond lands in neither list.
    for (const Seen& s : seen) {
        if (s.label == ">" && s.pressable)
            next = &s;
        else if (s.label == "<" && s.pressable)
            previous = &s;
        else if (looksLikeLevel(s.label) && s.label != "BACK")
            levels.push_back(s);
    }
    // Reading order: rows from the top, each from the left.
    std::stable_sort(levels.begin(), levels.end(), [](const Seen& a, const Seen& b) {
        // Screen y grows upward here, so the higher top edge comes first. Edges at most 1 apart
        // count as one row, so tops at 600 and 600.5 are ordered by x.
        float ay = a.rect.y + a.rect.height, by = b.rect.y + b.rect.height;
        if (std::fabs(ay - by) > 1) return ay > by;
        return a.rect.x < b.rect.x;
    });
    if (static_cast<int>(pages_.size()) <= page_)
        pages_.resize(static_cast<std::size_t>(page_) + 1);
    // Taken after the resize above, which could move the pages and leave an earlier reference
    // dangling.
    Page& page = pages_[static_cast<std::size_t>(page_)];
    if (!page.seen) {
        page.seen = true;
        // Without a number to go by, a page continues from the one before it: a first page of 10
        // levels starting at 1 makes the second start at 11.
        page.first =
            page_ == 0
                ? 1
                : pages_[static_cast<std::size_t>(page_) - 1].first +
                      static_cast<int>(pages_[static_cast<std::size_t>(page_) - 1].levels.size());
        // An unlocked button shows its own number: trust that over counting.
        for (std::size_t i = 0; i < levels.size(); ++i)
            if (allDigits(levels[i].label)) {
                // If the third button (i = 2) reads "13", the page starts at 13 - 2 = 11.
                page.first = std::stoi(levels[i].label) - static_cast<int>(i);
                break;
            }
        page.hasNext = next != nullptr;
    }
    // Refreshed on every look, because the tap below needs current buttons and positions.
    page.levels = levels; // the buttons of this page as shown now

    // Browsing moves forward only while the following page is unseen, so paging back later does
    // not start it over. The page number changes only when the tap lands, which keeps it in step
    // with the screen.
    if (page.hasNext && (static_cast<int>(pages_.size()) <= page_ + 1 ||
                         !pages_[static_cast<std::size_t>(page_) + 1].seen)) {
        if (next && tap(*next)) ++page_;
        return;
    }

    const int total = levelCount();
    if (target_ == 0) {
        // The requested level is used up at the first choice made in its mode, so later choices
        // follow the normal rule even if this one could not be met.
        if (first_ && first_->mode == mode_) {
            int want = first_->level;
            first_.reset();
            if (want > total)
                eng::Log::info("autoplay: " + mode_ + " has no level " + std::to_string(want) +
                               " (it has " + std::to_string(total) +
                               "); playing the first one not yet won");
            else if (!unlocked(want))
                eng::Log::info("autoplay: " + levelName(mode_, want) +
                               " is locked; playing the first one not yet won");
            else
                target_ = want;
        }
        if (target_ == 0) {
            auto& won = wonLevels_[mode_];
            // With levels 1 to 5 open and 6 locked, levels 1 to 4 count as beaten and 5 is chosen.
            // The last level has no successor to open, so only a win in this run marks it as
            // beaten.
            for (int n = 1; n <= total && target_ == 0; ++n) {
                // Level n is won once n + 1 is open (its marker writes on the win).
                bool beaten = won.count(n) || (n < total && unlocked(n + 1));
                if (unlocked(n) && !beaten) target_ = n;
            }
        }
        if (target_ == 0) {
            modeFinished();
            if (!quitting_)
                if (const Seen* back = find(seen, "BACK")) tap(*back);
            return;
        }
    }

    // The last page that starts at or before the target holds it: with pages starting at 1, 11 and
    // 21, level 14 is on page index 1.
    int targetPage = 0;
    for (std::size_t i = 0; i < pages_.size(); ++i)
        if (target_ >= pages_[i].first) targetPage = static_cast<int>(i);
    if (targetPage < page_) {
        // One page per tap; the next look carries on from there.
        if (previous && tap(*previous)) --page_;
        return;
    }
    if (targetPage > page_) {
        if (next && tap(*next)) ++page_;
        return;
    }
    // Level 14 on a page starting at 11 is button 3. The check below covers a page that shows
    // fewer buttons than the number needs.
    std::size_t index = static_cast<std::size_t>(target_ - page.first);
    if (index >= page.levels.size()) return;
    // The level is recorded only once the tap lands. The total is stored with it so that won can
    // recognise the mode's last level.
    if (tap(page.levels[index])) {
        playingMode_ = mode_;
        playing_ = target_;
        levels_ = total;
        eng::Log::info("autoplay: playing " + levelName(playingMode_, playing_));
    }
}

// ---------------------------------------------------------------- the level's panels

// The panels over a level: completion, game over, the continue offer, pause.
bool Autoplay::panels(const std::vector<Seen>& seen) {
    if (find(seen, "NEXT")) {
        won(seen);
        return true;
    }
    if (const Seen* retry = find(seen, "RETRY")) {
        // Counts are kept per mode and level under keys such as "career:3". The fifth count quits
        // instead of tapping RETRY.
        std::string key = playingMode_ + ":" + std::to_string(playing_);
        if (++attempts_[key] >= kMaxAttempts) {
            quit("lost " + levelName(playingMode_, playing_) + " " + std::to_string(kMaxAttempts) +
                 " times");
            return true;
        }
        eng::Log::info("autoplay: game over on " + levelName(playingMode_, playing_) +
                       "; trying again");
        tap(*retry);
        return true;
    }
    const Seen* ad = find(seen, "WATCH AD");
    // Once the offer has gone the flag clears, so a later offer gets a tap of its own. While an
    // offer already tapped stays up, the search falls through to RESUME.
    if (!ad) continueTapped_ = false;
    if (ad && !continueTapped_) {
        continueTapped_ = tap(*ad);
        return true;
    }
    if (const Seen* resume = find(seen, "RESUME")) {
        tap(*resume);
        return true;
    }
    return false;
}

void Autoplay::won(const std::vector<Seen>& seen) {
    ++won_;
    // This record is what later tells levelSelect that the last level of a mode is beaten. A level
    // of 0 means the number is unknown, so nothing is recorded.
    if (playing_ > 0) wonLevels_[playingMode_].insert(playing_);
    eng::Log::info("autoplay: won " +
                   (playing_ > 0 ? levelName(playingMode_, playing_) : std::string("the level")));
    if (playing_ > 0 && levels_ > 0 && playing_ >= levels_) {
        // The last level of the mode: NEXT would only replay it.
        mode_ = playingMode_;
        modeFinished();
        if (quitting_) return;
        // Clearing the number keeps a later win from being booked on the finished level.
        playing_ = 0;
        if (const Seen* modes = find(seen, "MODES")) tap(*modes);
        return;
    }
    // NEXT leads on without the level select, so the number is advanced here, and only if the tap
    // landed.
    if (const Seen* next = find(seen, "NEXT"); next && tap(*next)) {
        if (playing_ > 0) ++playing_;
        if (playing_ > 0) eng::Log::info("autoplay: playing " + levelName(playingMode_, playing_));
    }
}

// ---------------------------------------------------------------- playing

// Chooses what to do: fight the nearest enemy, else walk into the nearest
// zone not yet visited, else follow the arrow.
void Autoplay::think(GameObject& hero) {
    const double now = engine_.time().unscaledTime;
    const Vec3 here = hero.transform().position();
    // Steering needs the camera's direction, so a lost or disabled camera is looked up again.
    if (!camera_ || !camera_->isActiveAndEnabled()) camera_.reset(eng::Camera::main(engine_));

    enemies_.clear();
    GameObject* nearest = nullptr;
    float best = 1e30f;
    for (GameObject* e : engine_.findAllWithTag("Enemy")) {
        enemies_.emplace_back(e);
        // Distances ignore height, so an enemy on a ledge counts by how far off it is on the map.
        float d = flat(e->transform().position() - here).length();
        if (d < best) {
            best = d;
            nearest = e;
        }
    }

    // Zones it has stood in the middle of count as visited.
    std::vector<eng::Collider*> zones;
    for (const auto& root : engine_.roots())
        for (eng::Collider* c : root->getComponentsInChildren<eng::Collider>()) {
            GameObject& o = c->gameObject();
            // Leaves out solid colliders, disabled ones and triggers the hero carries, which would
            // otherwise look like zones it stands in.
            if (!c->isTrigger || !c->isActiveAndEnabled() || &o == &hero || o.isDescendantOf(hero))
                continue;
            // A trigger on a body moved by physics is not a fixed place to walk to.
            if (eng::Rigidbody* rb = c->attachedRigidbody(); rb && !rb->isKinematic) continue;
            // Standing at its middle: surely inside, whatever its shape and turn.
            bool inside = flat(c->bounds().center - here).length() < 1.0f;
            bool known = std::any_of(visited_.begin(), visited_.end(),
                                     [&](const eng::Ref<GameObject>& v) { return v.get() == &o; });
            if (inside && !known) visited_.emplace_back(&o);
            if (!inside && !known) zones.push_back(c);
        }

    // Remembered before the goal is cleared; the check for being stuck at the end needs to know
    // whether the hero was walking until now.
    bool wasMoving = hasGoal_;
    hasGoal_ = false;
    aiming_ = nearest && best <= kAimRange;
    if (nearest) {
        // A fight interrupts the walk to a zone, so the zone's 20 seconds start afresh afterwards.
        goalZone_.reset();
        Vec3 to = flat(nearest->transform().position() - here);
        if (best > kFireRange) {
            goal_ = nearest->transform().position();
        } else {
            // Keep moving sideways while shooting: turrets aim where the hero is.
            Vec3 along = to.normalized();
            // With the enemy straight along +z and a sign of 1, the cross product gives +x, a step
            // to the right; a sign of -1 gives the left.
            Vec3 side = eng::cross(Vec3::up(), along) * strafeSign_;
            // Turns round when the time is up or when there is no floor 1.5 m to that side, so
            // strafing does not walk it off an edge.
            if (now >= strafeTurn_ || !groundAt(here + side * 1.5f)) {
                strafeSign_ = -strafeSign_;
                side = -side;
                strafeTurn_ = now + kStrafeTime;
            }
            // Nearer than 6 m the goal lies diagonally back and to the side; otherwise it is 3 m
            // straight to the side.
            Vec3 keep = best < kCloseRange ? -along : Vec3{};
            goal_ = here + (side + keep) * 3.0f;
        }
        hasGoal_ = true;
    } else {
        eng::Collider* zone = nullptr;
        float zoneDist = 1e30f;
        for (eng::Collider* c : zones) {
            float d = flat(c->bounds().center - here).length();
            if (d < zoneDist) {
                zoneDist = d;
                zone = c;
            }
        }
        if (zone) {
            if (goalZone_.get() != &zone->gameObject()) {
                goalZone_.reset(&zone->gameObject());
                goalSince_ = now;
            } else if (now - goalSince_ > 20) {
                // Out of reach from here: try the next one.
                visited_.emplace_back(&zone->gameObject());
                goalZone_.reset();
            }
            goal_ = zone->bounds().center;
            hasGoal_ = true;
        } else if (GameObject* arrow = engine_.find("arrow")) {
            // Only the arrow's direction is used. The goal is set 5 m ahead of the hero and moves
            // along with it at each look.
            goal_ = here + flat(arrow->transform().forward()).normalized() * 5.0f;
            hasGoal_ = true;
        }
    }

    // Walking without getting anywhere: step aside for a moment.
    if (now >= progressCheck_) {
        // Less than 0.4 m of progress since the last check, about a second ago, starts a 0.8 s
        // detour. The sign flips each time, so repeated detours try both sides.
        if (wasMoving && hasGoal_ && flat(here - lastPos_).length() < 0.4f && now >= detourUntil_) {
            detourUntil_ = now + 0.8;
            detourSign_ = -detourSign_;
        }
        lastPos_ = here;
        progressCheck_ = now + 1.0;
    }
}

// Whether there is floor to stand on at `p`, as the player sees it.
bool Autoplay::groundAt(Vec3 p) const {
    // Starts 1 m above the point and reaches 3 m down, so floor up to 2 m below it still counts.
    // Triggers are ignored, or a zone's volume would pass for ground.
    return eng::PhysicsWorld::of(engine_).raycast(p + Vec3{0, 1.0f, 0}, Vec3::down(), 3.0f,
                                                  eng::PhysicsWorld::DefaultRaycastLayers,
                                                  eng::QueryTriggerInteraction::Ignore);
}

void Autoplay::steer(eng::Input& input, GameObject& hero) {
    const double now = engine_.time().unscaledTime;
    const Vec3 here = hero.transform().position();
    float h = 0, v = 0;
    if (hasGoal_) {
        Vec3 d = flat(goal_ - here);
        // Within 0.3 m the stick is let go, so the hero does not jitter around its goal.
        if (d.length() > 0.3f) {
            Vec3 dir = d.normalized();
            if (now < detourUntil_) dir = eng::Quat::angleAxis(75 * detourSign_, Vec3::up()) * dir;
            // The stick moves the hero relative to the camera.
            Vec3 forward = Vec3::forward();
            if (eng::Camera* cam = camera_.get()) {
                Vec3 f = flat(cam->transform().forward());
                // A camera looking straight down has no level forward direction, so its up vector
                // stands in. If that is vertical too, world forward remains.
                if (f.sqrLength() < 1e-4f) f = flat(cam->transform().up());
                if (f.sqrLength() > 1e-8f) forward = f.normalized();
            }
            Vec3 right = eng::cross(Vec3::up(), forward);
            // With the camera facing +x, a goal toward +x gives v = 1 and h = 0, and one toward +z
            // gives h = -1, stick to the left.
            h = eng::dot(dir, right);
            v = eng::dot(dir, forward);
        }
    }
    input.setAxis("Horizontal", h);
    input.setAxis("Vertical", v);

    if (aiming_)
        input.pressButton(kAim);
    else
        input.releaseButton(kAim);

    // Fire while the hero faces an enemy within range: one press per shot.
    if (fireHeld_) {
        // A press is let go on the following steering frame, so that the next one registers as a
        // new press.
        input.releaseButton(kFire);
        fireHeld_ = false;
        return;
    }
    if (!aiming_ || now < nextShot_) return;
    Vec3 facing = flat(hero.transform().forward()).normalized();
    for (const auto& ref : enemies_) {
        GameObject* e = ref.get();
        // The list dates from the last look, so an enemy may have died or been hidden since.
        if (!e || !e->activeInHierarchy()) continue;
        Vec3 to = flat(e->transform().position() - here);
        float dist = to.length();
        // Shots are allowed out to 18 + 5 = 23 m, a little beyond where closing in stops. A
        // near-zero distance has no direction to measure an angle from.
        if (dist > kFireRange + 5 || dist < 1e-3f) continue;
        if (eng::angle(facing, to) <= kFireCone) {
            input.pressButton(kFire);
            fireHeld_ = true;
            nextShot_ = now + kShotInterval;
            break;
        }
    }
}

} // namespace game::app
