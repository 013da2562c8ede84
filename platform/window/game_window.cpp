/*
 * Runs the game's SDL window: it makes the GL context, renderer, input, sound and ad hooks, then
 * carries each frame from events to the screen. open() must succeed first; after that a frame is
 * pollEvents(), draw() and present(), and a picture of it has to be read between the last two.
 * Events pass through a chain of takers, and clicks and touches end in tap(), which asks the
 * top-most layer first. State holds what these steps share, such as the dragged slider, the
 * pointer capture and the ad on screen. Positions are in Screen units with the origin at the
 * bottom left, and draw() scales them to drawable pixels.
 */
#include "platform/window/game_window.h"

#include "platform/audio/audio.h"
#include "platform/core/hot_reload.h"
#include "platform/core/leak_checked.h"
#include "platform/core/log.h"
#include "platform/core/screen.h"
#include "platform/input/input.h"
#include "platform/ui/canvas.h"
#include "platform/ui/navigation.h"
#include "platform/ui/touch_hud.h"
#include "platform/ui/widgets.h"
#include "platform/window/gl_api.h"
#include "platform/window/input_map.h"
#include "platform/window/inspector.h"
#include "platform/window/mixer_audio.h"
#include "platform/window/touch_controls.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#ifdef GAME_LEAK_CHECKED
#include <dlfcn.h>
#include <link.h>
#endif

namespace eng::window {

// Returns an empty string when a window can be shown, otherwise the reason. It finds out by
// starting SDL's video and shutting it down again, so no window appears.
std::string displayProblem() {
#ifdef __EMSCRIPTEN__
    return {}; // the page's canvas
#endif
    // Video that is already running answers the question, and a probe would only start and stop it
    // around its user.
    if (SDL_WasInit(SDL_INIT_VIDEO)) return {};
    auto set = [](const char* v) {
        const char* e = std::getenv(v);
        // A variable that is set but empty counts as not set.
        return e && *e;
    };
    // Without these SDL would fall back to its off-screen driver.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER"))
        return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::string why = SDL_GetError();
        return "no display" + (why.empty() ? std::string() : " (" + why + ")");
    }
    // Read before the shutdown below, because SDL reports no current driver once video is down.
    // The check for null keeps the string from being built from a null pointer.
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // These drivers start without error but show nothing. With SDL_VIDEODRIVER=dummy the variable
    // check above passes, and the run is turned down here.
    if (driver == "dummy" || driver == "offscreen")
        return "no display (the video driver is \"" + driver + "\")";
    return {};
}

namespace {

// Under LeakSanitizer: SDL unloads the GL driver (and the libraries it
// brought) when the window closes, so what the driver still held would be
// reported from an unknown module, indistinguishable from ours. Keeping the
// libraries loaded once the context exists keeps those blocks reachable from
// the driver's own data, and anything else names its library.
void keepLibrariesLoaded() {
#ifdef GAME_LEAK_CHECKED
    // The names are gathered first and opened afterwards, so that dlopen is not called from inside
    // the loader's own walk over its list.
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            // The main program is listed with an empty name and needs no pinning.
            if (info->dlpi_name && info->dlpi_name[0])
                static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
            // A nonzero result would end the walk at this library.
            return 0;
        },
        &names);
    // RTLD_NOLOAD brings in nothing new, it only finds what is already resident. RTLD_NODELETE
    // then keeps that library mapped whatever its reference count does, so the returned handle can
    // be dropped.
    for (const std::string& name : names)
        dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

// What the window remembers about full-screen ads between frames. The SDK's callbacks fill in the
// format and the reward time; draw() notices the ad coming and going and resets the rest.
struct AdScreen {
    bool showing = false;
    Uint64 since = 0;               // ticks when it came on screen
    std::optional<AdFormat> format; // known once the displayed notification came
    // In SDL_GetTicks64 milliseconds. Zero lies in the past, so nothing shows before the first
    // reward.
    Uint64 rewardUntil = 0;         // the "reward granted" moment lasts until then
    bool clickedOnce = false;
};

// Only full-screen formats have an entry, since draw() passes the labels of the banner and the
// medium rectangle itself.
const char* adTitle(AdFormat f) {
    static constexpr std::pair<AdFormat, const char*> kTitles[] = {
        {AdFormat::Interstitial, "INTERSTITIAL AD"},
        {AdFormat::Rewarded, "REWARDED AD"},
        {AdFormat::AppOpen, "APP-OPEN AD"},
    };
    return enumText(kTitles, f, "AD");
}

} // namespace

// Everything open() creates and the event loop keeps between frames. Pointers stay null until
// open() reaches them, which is why most methods test before use.
struct GameWindow::State {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool gles = false;
    std::unique_ptr<FrameRenderer> renderer;
    std::shared_ptr<MixerAudioBackend> audio;
    std::unique_ptr<InputMapper> mapper;
    std::unique_ptr<TouchControls> touch;
    // Keyed by joystick instance id, which stays the same while a pad is connected. The handles
    // are owned here and closed on removal or in the destructor.
    std::map<SDL_JoystickID, SDL_GameController*> pads;
    PointerState pointer;
    // The button the left mouse button went down on; it acts only if the release lands on the same
    // one.
    Ref<Button> pressed;
    Ref<Slider> dragged; // by the mouse, or by the finger below
    int dragFinger = -1; // -1: the mouse drags
    // Last free pointer position in Screen units; it stands still while the pointer is captured.
    Vec2 mouse;
    bool rightDrag = false;
    // Mirrors the last relative mouse mode asked of SDL, so that pollEvents() calls SDL only on a
    // change.
    bool captured = false; // the game holds the pointer (mouse look in play)
    AdScreen ad;
    // Handed to the ad subscriptions as their lifetime token, because their callbacks hold a raw
    // pointer to this State.
    std::shared_ptr<char> alive = std::make_shared<char>(0);
    // Not owned. Null when the engine has no ad service or one of another type, and then no ad is
    // drawn or clicked here.
    AdSdkStandIn* standIn = nullptr;
    // Set only after SDL's subsystems started, so the destructor shuts down exactly what open()
    // brought up.
    bool videoInit = false;
#ifdef GAME_INSPECTOR
    std::unique_ptr<Inspector> inspector;
#endif
    // Set by F10 and served near the end of draw(), when the frame is complete but the inspector
    // is not yet over it.
    bool shotAsked = false;
};

// Only stores its arguments; nothing touches SDL until open(). The engine is kept by reference and
// must outlive the window, whose destructor still uses it.
GameWindow::GameWindow(Engine& engine, WindowOptions options)
    : engine_(engine), options_(std::move(options)), s_(std::make_unique<State>()) {}

// Takes things down in reverse order of need: the engine's ties to the window, sound, pads, GL
// objects, context, window, and SDL last. It also cleans up after an open() that stopped halfway.
GameWindow::~GameWindow() {
    // Ends the hold on game time if the help was still up, or the engine would stay frozen after
    // the window is gone.
    setHelpShown(false);
    // The engine was handed the mixer too, so it gets a headless backend in its place before the
    // window lets go of its own share.
    if (s_->audio && Audio::of(engine_).headless() == nullptr)
        Audio::of(engine_).setBackend(std::make_shared<HeadlessAudioBackend>());
    s_->audio.reset();
    for (auto& [id, pad] : s_->pads)
        SDL_GameControllerClose(pad);
    if (s_->context) {
        // GL objects can only be deleted while their context is current, so the inspector and
        // renderer go between this call and the context's deletion.
        SDL_GL_MakeCurrent(s_->window, s_->context);
#ifdef GAME_INSPECTOR
        s_->inspector.reset();
#endif
        s_->renderer.reset();
        SDL_GL_DeleteContext(s_->context);
    }
    if (s_->window) SDL_DestroyWindow(s_->window);
    if (TTF_WasInit()) TTF_Quit();
    if (s_->videoInit) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
}

bool GameWindow::isOpen() const {
    return s_->window != nullptr;
}

// Returns false with the reason in error. Whatever was made before the failure stays in State for
// the destructor to free. Missing sound is not a failure.
bool GameWindow::open(std::string& error) {
    // SDL can turn touches into mouse events and the reverse. With both off, one finger does not
    // act twice, once as a touch and once as a click.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        error = std::string("cannot open a window: no display (") + SDL_GetError() + ")";
        return false;
    }
    s_->videoInit = true;
    // Larger than the display: scaled down to fit it, keeping its shape.
    int width = std::max(1, options_.width), height = std::max(1, options_.height);
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0 &&
        (width > usable.w || height > usable.h)) {
        // The smaller ratio is used for both sides, so the shape stays. For 2000 x 1000 on a
        // usable 1000 x 800 the ratios are 0.5 and 0.8, and the window becomes 1000 x 500.
        double f =
            std::min(static_cast<double>(usable.w) / width, static_cast<double>(usable.h) / height);
        width = std::max(1, static_cast<int>(width * f));
        height = std::max(1, static_cast<int>(height * f));
    }
    // OpenGL ES 3.0 first (what phones have), then desktop 3.3 core.
    for (int attempt = 0; attempt < 2 && !s_->context; ++attempt) {
        bool es = attempt == 0;
        // Clears what the first attempt asked for, so the second starts from SDL's defaults.
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                            es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // SDL applies the GL attributes when the window is created, so they are set before this
        // and each attempt makes a window of its own.
        s_->window = SDL_CreateWindow(
            options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
            SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!s_->window) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        s_->context = SDL_GL_CreateContext(s_->window);
        if (!s_->context) {
            error = std::string("cannot make an OpenGL context: ") + SDL_GetError();
            SDL_DestroyWindow(s_->window);
            // Lets the next attempt make a new window, and keeps the destructor from destroying
            // this one twice after the last attempt.
            s_->window = nullptr;
        } else {
            s_->gles = es;
        }
    }
    // Both attempts failed; error holds the message of the second.
    if (!s_->context) return false;
    keepLibrariesLoaded();
    SDL_GL_MakeCurrent(s_->window, s_->context);
    // Zero means a swap does not wait for the display's refresh, so present() does not pace the
    // frames.
    SDL_GL_SetSwapInterval(0);
    // The renderer throws when its shaders do not build. It needs the context made current above.
    try {
        s_->renderer = std::make_unique<FrameRenderer>(s_->gles, options_.fontFile);
        // Stored in the engine's settings and not in the renderer, because draw() copies the
        // quality from there each frame and would overwrite it.
        if (options_.quality) RenderSettings::of(engine_).quality = *options_.quality;
#ifdef GAME_INSPECTOR
        s_->inspector = std::make_unique<Inspector>(engine_, s_->window, s_->gles);
#endif
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    // Screen takes the window's size, not the drawable's. On a high-density display the drawable
    // has more pixels, and draw() makes up the difference with its scale k.
    int w = 0, h = 0;
    SDL_GetWindowSize(s_->window, &w, &h);
    Screen::of(engine_).setSize(w, h);
    // The mapper comes before the touch controls, which are built on a reference to it.
    s_->mapper = std::make_unique<InputMapper>(Input::of(engine_));
    s_->touch = std::make_unique<TouchControls>(*s_->mapper);
    if (options_.touchControls) s_->touch->enable();
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i))
            if (SDL_GameController* c = SDL_GameControllerOpen(i))
                s_->pads[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c))] = c;

    if (options_.audio) {
        std::string why;
        s_->audio = MixerAudioBackend::open(why);
        if (s_->audio) {
            Audio::of(engine_).setBackend(s_->audio);
        } else {
            std::fprintf(stderr, "game: playing without sound: %s\n", why.c_str());
        }
    }

    if (auto* sdk = engine_.service<AdSdk>()) {
        s_->standIn = dynamic_cast<AdSdkStandIn*>(sdk);
        State* st = s_.get();
        // Builds one callback per format with the format captured by value, as the callback does
        // not work it out from its arguments.
        auto displayed = [st](AdFormat f) {
            return [st, f](const std::string&, const AdInfo*) { st->ad.format = f; };
        };
        sdk->interstitialEvents.onAdDisplayedEvent.subscribe(displayed(AdFormat::Interstitial),
                                                             st->alive);
        sdk->rewardedEvents.onAdDisplayedEvent.subscribe(displayed(AdFormat::Rewarded), st->alive);
        sdk->appOpenEvents.onAdDisplayedEvent.subscribe(displayed(AdFormat::AppOpen), st->alive);
        sdk->rewardedEvents.onAdReceivedRewardEvent.subscribe(
            [st](const std::string&, const AdReward&, const AdInfo*) {
                // Keeps the reward strip up for two seconds of wall-clock time: a reward at tick
                // 5000 shows until 7000.
                st->ad.rewardUntil = SDL_GetTicks64() + 2000;
            },
            st->alive);
    }
    return true;
}

bool GameWindow::pointerCaptured() const {
    return s_->captured;
}

bool GameWindow::audioOpen() const {
    return s_->audio != nullptr;
}

// Reads the driver's strings, which needs the context current. Empty before a context exists; a
// string the driver does not give becomes a question mark.
std::string GameWindow::rendererName() const {
    if (!s_->context) return {};
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return std::string(r ? r : "?") + ", " + (v ? v : "?");
}

namespace {

// Turns SDL window coordinates, with y down from the top, into Screen units with y up. In an 800 x
// 600 window with a 1600 x 1200 Screen, (200, 150) becomes (400, 900).
Vec2 toScreen(Engine& engine, SDL_Window* w, float x, float y) {
    int ww = 1, wh = 1;
    SDL_GetWindowSize(w, &ww, &wh);
    Vec2 s = Screen::of(engine).size();
    return {x * s.x / std::max(1, ww), (wh - y) * s.y / std::max(1, wh)};
}

// Where the full-screen ad's parts sit, in screen pixels.
struct AdLayout {
    // The close box is only drawn: tap() tests the card alone.
    Rect card, close;
};
// On a 1000 x 500 screen the card is 600 x 300 at (200, 100). Seven percent of the short side is
// 35, so the close box takes its minimum of 36 and sits at (946, 446), half its side from the
// corner.
AdLayout adLayout(Vec2 screen) {
    float cw = screen.x * 0.6f, ch = screen.y * 0.6f;
    Rect card{(screen.x - cw) / 2, (screen.y - ch) / 2, cw, ch};
    float k = std::max(36.0f, std::min(screen.x, screen.y) * 0.07f);
    Rect close{screen.x - k * 1.5f, screen.y - k * 1.5f, k, k};
    return {card, close};
}

// Banner and medium rectangle sizes in density-independent units; one unit
// is a 480th of the screen's short side, so a phone gives the same size
// held either way.
constexpr Vec2 kBannerUnits{320, 50};
constexpr Vec2 kMRecUnits{300, 250};

// Relies on the positions being numbered row by row from the top left. Position 7 gives column 1
// and row 2, the bottom middle: on a 960 x 480 screen one unit is one pixel and the banner lies at
// (320, 0). A view larger than the screen is cut to it.
Rect adViewRect(AdViewPosition pos, Vec2 units, Vec2 screen) {
    float dp = std::min(screen.x, screen.y) / 480;
    Vec2 size{std::min(units.x * dp, screen.x), std::min(units.y * dp, screen.y)};
    int i = static_cast<int>(pos);
    int col = i % 3, row = i / 3; // row 0 top, 2 bottom
    float x = col == 0 ? 0 : col == 1 ? (screen.x - size.x) / 2 : screen.x - size.x;
    float y = row == 0 ? screen.y - size.y : row == 1 ? (screen.y - size.y) / 2 : 0;
    return {x, y, size.x, size.y};
}

// The top-most slider a press at `p` can move, on the overlay canvases.
Slider* sliderAt(Engine& engine, Vec2 p) {
    const Vec2 screen = Screen::of(engine).size();
    const std::vector<Canvas*> canvases = overlayCanvasesInOrder(engine);
    // Each match replaces the one before, so the last in canvas order wins. It stays null when no
    // slider lies there.
    Slider* top = nullptr;
    for (Canvas* c : canvases)
        for (Slider* sl : c->gameObject().getComponentsInChildren<Slider>())
            if (sl->isActiveAndEnabled() && sl->interactable && canvasesShown(sl->gameObject()) &&
                screenRectOf(sl->gameObject(), screen).contains(p))
                top = sl;
    return top;
}

// Moves a dragged slider to the share of its width the pointer is at.
void dragTo(Engine& engine, Slider& sl, Vec2 p) {
    // Checked on every move, since the slider can be switched off in the middle of a drag.
    if (!sl.isActiveAndEnabled() || !sl.interactable) return;
    Rect r = screenRectOf(sl.gameObject(), Screen::of(engine).size());
    // A slider without width has no share to compute and would divide by zero.
    if (r.width <= 0) return;
    // For a slider from 100 to 300, a pointer at 150 gives 0.25. Past the ends the share falls
    // below 0 or above 1 and is passed on as it is.
    sl.setNormalizedValue((p.x - r.x) / r.width);
}

// Both drawing and hit testing go through this by way of bannerRect() and mrecRect(), so an ad
// view that is not shown takes no taps.
bool viewShown(const AdViewState& v) {
    return v.created && v.loaded && v.visible;
}

} // namespace

std::optional<Rect> GameWindow::bannerRect() const {
    if (!s_->standIn || !viewShown(s_->standIn->bannerState())) return std::nullopt;
    return adViewRect(s_->standIn->bannerState().position, kBannerUnits,
                      Screen::of(engine_).size());
}

std::optional<Rect> GameWindow::mrecRect() const {
    if (!s_->standIn || !viewShown(s_->standIn->mrecState())) return std::nullopt;
    return adViewRect(s_->standIn->mrecState().position, kMRecUnits, Screen::of(engine_).size());
}

// Opens or closes the controls list and holds game time while it is up. Asking for the present
// state does nothing, so the hold is set and lifted once per change.
void GameWindow::setHelpShown(bool on) {
    if (on == help_) return;
    help_ = on;
    // What was held when the list opened lets go: nothing acts behind it.
    if (on && s_->mapper) s_->mapper->releaseAll();
    engine_.holdGameTime(on, Engine::TimeHolder::Window);
}

// Gives a tap to the top-most layer at that point: help, full-screen ad, rectangle, banner, then
// the game's UI. Each layer that takes it returns, so one tap never acts on two. Mouse clicks and
// touches both end here.
void GameWindow::tap(Vec2 p) {
    State& s = *s_;
    if (help_) {
        setHelpShown(false);
        return;
    }
    if (s.standIn && s.standIn->fullScreenAdShowing()) {
        // The stand-in closes its ads itself when their time is up; a tap on
        // the ad's body is a click on the ad.
        AdLayout l = adLayout(Screen::of(engine_).size());
        // Until the displayed notification has named the format, a tap on the card does nothing,
        // but it is still kept from the game below.
        if (l.card.contains(p) && s.ad.format) s.standIn->simulateClick(*s.ad.format);
        return;
    }
    // Ad views sit over the game's UI, the rectangle over the banner.
    if (auto r = mrecRect(); r && r->contains(p)) {
        s.standIn->simulateClick(AdFormat::MRec);
        return;
    }
    if (auto r = bannerRect(); r && r->contains(p)) {
        s.standIn->simulateClick(AdFormat::Banner);
        return;
    }
    tapScreen(engine_, p);
}

bool GameWindow::touchControlsShown() const {
    return s_->touch && s_->touch->active();
}

// Null while the controls are not shown. The pointer leads into the touch controls' own data, so
// it must not be kept beyond the window.
const TouchLayout* GameWindow::touchLayout() const {
    return s_->touch && s_->touch->active() ? &s_->touch->layout() : nullptr;
}

// Tells the touch controls what the HUD offers and whether something covers the game. Only the
// call at the start of pollEvents() passes the frame's time; the others pass 0, so time is not
// counted twice.
void GameWindow::refreshTouch(float dt) {
    State& s = *s_;
    if (!s.touch || !s.renderer) return;
    const TouchHud* hud = TouchHud::current(engine_);
    bool covered = help_ || (s.standIn && s.standIn->fullScreenAdShowing());
    std::string offered = hud ? hud->offered() : std::string();
    const Vec2 screen = Screen::of(engine_).size();
    float width = 0;
    if (!offered.empty()) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(s.window, &w, &h);
        // Text is measured at the size it will be drawn and the result scaled back. With a
        // drawable 1440 high and a Screen 720 high, k is 2: the text is measured at twice the size
        // and its width halved. The lower limits keep a window without height from dividing by
        // zero.
        float k = h / std::max(1.0f, screen.y);
        width = s.renderer->measure(offered, interactTextSize(screen) * k).x / std::max(k, 1e-3f);
    }
    s.touch->frame(hud, covered, screen, offered, width, dt);
}

// Empties SDL's queue, then settles pointer capture and the button looks for draw(). An event goes
// to the window's own keys, the inspector, the help and the mapper in turn; the first to take it
// ends its way, and the rest reaches the switch.
void GameWindow::pollEvents() {
    State& s = *s_;
    if (!s.window) return;
    Input& input = Input::of(engine_);
    refreshTouch(engine_.time().unscaledDeltaTime);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_KEYDOWN && !e.key.repeat) {
            SDL_Keycode key = e.key.keysym.sym;
#ifdef GAME_INSPECTOR
            if (key == SDLK_F12 && s.inspector) {
                s.inspector->setShown(!s.inspector->shown());
                // The inspector sees events before the mapper, so it could take the release of a
                // key held now and leave that key down in the game.
                s.mapper->releaseAll();
                continue;
            }
#endif
            if (key == SDLK_F10) {
                s.shotAsked = true;
                continue;
            }
            if (key == SDLK_F5) {
                // Handled ahead of the help and the mapper, so the reload works whatever is on
                // screen.
                reloadScene();
                continue;
            }
        }
#ifdef GAME_INSPECTOR
        if (s.inspector && s.inspector->handleEvent(e)) continue;
#endif
        if (help_) {
            // Over the help F1 and going back (Esc, pad B) close it; the menu or level
            // behind it takes no key, button, stick or wheel.
            bool close =
                (e.type == SDL_KEYDOWN && !e.key.repeat &&
                 (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_F1)) ||
                (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == SDL_CONTROLLER_BUTTON_B);
            if (close) {
                setHelpShown(false);
                continue;
            }
            // Each continue moves on to the next event. Mouse buttons and touches are not listed,
            // so a click still reaches tap() and closes the help; quitting and window events get
            // through as well.
            switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
            case SDL_CONTROLLERAXISMOTION:
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
            case SDL_MOUSEWHEEL:
                continue;
            default:
                break;
            }
        }
        if (s.mapper->handle(e)) continue;
        switch (e.type) {
        case SDL_QUIT:
            engine_.quit();
            break;
        case SDL_KEYDOWN:
            // Only opens. While the help is up the block above takes F1, so one press cannot close
            // and reopen it.
            if (e.key.keysym.sym == SDLK_F1 && !e.key.repeat) setHelpShown(true);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                Screen::of(engine_).setSize(e.window.data1, e.window.data2);
            // A scripted run ignores focus, so its course does not depend on which window is in
            // front.
            if (options_.interactive) {
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    // Releases that happen while another window has the focus do not arrive here,
                    // so held keys are let go now.
                    s.mapper->releaseAll();
                    engine_.setApplicationPaused(true);
                } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                    engine_.setApplicationPaused(false);
                }
            }
            break;
        case SDL_MOUSEMOTION: {
            // A second guard beside the hint set in open(): fingers have their own events below.
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            if (s.captured) {
                s.mapper->mouseMotion(static_cast<float>(e.motion.xrel),
                                      static_cast<float>(e.motion.yrel));
                // A move of (1, 1) sums to 2 and does not count, while (2, 1) does. A nudged mouse
                // thus does not take over as the last device, though its motion is still passed
                // on.
                if (std::abs(e.motion.xrel) + std::abs(e.motion.yrel) > 2)
                    input.noteDevice(InputDevice::Mouse);
                break;
            }
            if (std::abs(e.motion.xrel) + std::abs(e.motion.yrel) > 2)
                input.noteDevice(InputDevice::Mouse);
            s.mouse = toScreen(engine_, s.window, static_cast<float>(e.motion.x),
                               static_cast<float>(e.motion.y));
            input.setMousePosition(s.mouse);
            // Only a drag the mouse began follows the mouse; one held by a finger is left alone.
            if (s.dragged && s.dragFinger < 0) dragTo(engine_, *s.dragged, s.mouse);
            // Without capture, motion reaches the mapper only while the right button is held.
            if (s.rightDrag)
                s.mapper->mouseMotion(static_cast<float>(e.motion.xrel),
                                      static_cast<float>(e.motion.yrel));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            // Left is 0 and right is 1; the middle and any side buttons all become 2.
            int b = e.button.button == SDL_BUTTON_LEFT    ? 0
                    : e.button.button == SDL_BUTTON_RIGHT ? 1
                                                          : 2;
            if (s.captured) {
                // In play the buttons fire and aim; there is no pointer to click with.
                s.mapper->mouseButton(b, down);
                break;
            }
            if (down) input.noteDevice(InputDevice::Mouse);
            s.mouse = toScreen(engine_, s.window, static_cast<float>(e.button.x),
                               static_cast<float>(e.button.y));
            input.setMousePosition(s.mouse);
            input.setMouseButton(b, down);
            if (b == 1) s.rightDrag = down;
            if (b == 0) {
                // A click presses the button it started and ended on.
                bool covered = help_ || (s.standIn && s.standIn->fullScreenAdShowing());
                if (down) {
                    // A press has three outcomes. On a button it is remembered until the release,
                    // on a slider it starts a drag, and anywhere else, or with something covering
                    // the game, it taps at once.
                    s.pressed.reset(buttonAt(engine_, s.mouse));
                    Slider* sl = s.pressed || covered ? nullptr : sliderAt(engine_, s.mouse);
                    if (sl) {
                        s.dragged.reset(sl);
                        s.dragFinger = -1;
                        dragTo(engine_, *sl, s.mouse);
                    } else if (!s.pressed || covered) {
                        // Under a cover the press may have found a button of the hidden UI;
                        // dropping it keeps the release from clicking it.
                        tap(s.mouse), s.pressed.reset();
                    }
                } else if (s.dragged && s.dragFinger < 0) {
                    dragTo(engine_, *s.dragged, s.mouse);
                    s.dragged.reset();
                } else {
                    // Sliding off the button before letting go cancels the click.
                    Button* under = buttonAt(engine_, s.mouse);
                    if (s.pressed && under == s.pressed.get()) tap(s.mouse);
                    s.pressed.reset();
                }
            }
            break;
        }
        case SDL_MOUSEWHEEL:
            s.mapper->mouseWheel(e.wheel.preciseY);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            Vec2 sz = Screen::of(engine_).size();
            // Finger positions run from 0 to 1 with y down. On an 800 x 600 Screen, (0.25, 0.25)
            // becomes (200, 450).
            Vec2 p{e.tfinger.x * sz.x, (1 - e.tfinger.y) * sz.y};
            int id = static_cast<int>(e.tfinger.fingerId);
            bool covered = help_ || (s.standIn && s.standIn->fullScreenAdShowing());
            if (e.type == SDL_FINGERDOWN) {
                input.touchDown(id, p);
                input.noteDevice(InputDevice::Touch);
                if (!s.touch->enabled()) {
                    // Touch seen: the controls show from now on.
                    s.touch->enable();
                    // Brings the controls up to date right away, so the touch that woke them can
                    // already land on one.
                    refreshTouch(0);
                }
                // Unlike the mouse, a finger presses a button when it goes down, through the tap()
                // below, not when it lifts.
                Button* onButton = covered ? nullptr : buttonAt(engine_, p);
                // UI buttons over the game come first, then the controls.
                if (!covered && !onButton && s.touch->fingerDown(id, p)) break;
                // One slider is dragged at a time; while a drag runs, another finger on a slider
                // is a plain tap.
                Slider* sl = covered || s.dragged || onButton ? nullptr : sliderAt(engine_, p);
                if (sl) {
                    s.dragged.reset(sl);
                    s.dragFinger = id;
                    dragTo(engine_, *sl, p);
                } else {
                    tap(p);
                }
            } else if (e.type == SDL_FINGERMOTION) {
                input.touchMove(id, p);
                s.touch->fingerMove(id, p);
                if (s.dragged && s.dragFinger == id) dragTo(engine_, *s.dragged, p);
            } else {
                input.touchUp(id, p);
                s.touch->fingerUp(id);
                // Only the finger that began the drag ends it. Setting -1 hands dragging back to
                // the mouse.
                if (s.dragged && s.dragFinger == id) {
                    dragTo(engine_, *s.dragged, p);
                    s.dragged.reset();
                    s.dragFinger = -1;
                }
            }
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
            if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which))
                s.pads[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c))] = c;
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            // For a removal SDL gives the instance id, which is the map's key; for an added pad it
            // gives a device index, so the id has to be looked up there.
            if (auto it = s.pads.find(e.cdevice.which); it != s.pads.end()) {
                SDL_GameControllerClose(it->second);
                s.pads.erase(it);
                // Lets go of everything held, so nothing the lost pad was pressing stays down.
                s.mapper->releaseAll();
            }
            break;
        default:
            break;
        }
    }
    // The game holds the pointer where it asks to (in play), never over the help, an ad, or
    // in a scripted run.
    auto* nav = engine_.system<UiNavigation>();
    bool adShowing = s.standIn && s.standIn->fullScreenAdShowing();
    bool capture = options_.interactive && nav && nav->wantsPointer() && !help_ && !adShowing;
    if (capture != s.captured) {
        s.captured = capture;
        SDL_SetRelativeMouseMode(capture ? SDL_TRUE : SDL_FALSE);
        // While captured, button events return early and do not touch this flag, so a right button
        // released then would leave it set.
        s.rightDrag = false;
        // Once the pointer is free, releases no longer go to the mapper, so a fire or aim button
        // still held would stay down in the game.
        if (!capture) s.mapper->releaseMouseButtons();
    }
    // Runs once per poll, after the whole queue and any change of capture have been taken in.
    s.mapper->frame();
    // Hover looks only when a person plays: a scripted picture must not
    // depend on where the pointer happens to rest.
    s.pointer.hovered = options_.interactive ? buttonAt(engine_, s.mouse) : nullptr;
    s.pointer.pressed = s.pressed.get();
}

// Draws the game, then the window's layers from back to front: touch controls, ad views,
// full-screen ad, reward strip, help or its hint. The screenshot is read after these and before
// the inspector. Nothing is visible until present().
void GameWindow::draw() {
    State& s = *s_;
    if (!s.window) return;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(s.window, &w, &h);
    FrameRenderer& r = *s.renderer;
    // Copied each frame, so a change in the settings shows in the next picture without any
    // notification.
    r.setQuality(RenderSettings::of(engine_).quality);
    auto* nav = engine_.system<UiNavigation>();
    s.pointer.focused = nav && nav->focusShown() ? nav->focused() : nullptr;
    // What the frame just did (a panel shown) counts for the touch controls at once; with
    // them up, their interact button shows the offer the HUD prompt would.
    if (s.touch) refreshTouch(0);
    // Rebuilt each frame because it holds plain pointers to objects that may be gone by the next.
    s.pointer.hidden.clear();
    if (s.touch && s.touch->active())
        if (const TouchHud* hud = TouchHud::current(engine_))
            for (const Ref<Text>& t : hud->interactPrompts)
                if (t) s.pointer.hidden.push_back(&t->gameObject());
    r.drawFrame(engine_, w, h, s.pointer);

    const Vec2 screen = Screen::of(engine_).size();
    const float k = h / std::max(1.0f, screen.y); // drawable pixels per screen pixel
    if (s.touch) s.touch->draw(r, k);
    auto px = [&](Rect q) { return Rect{q.x * k, q.y * k, q.width * k, q.height * k}; };
    // The window's own layers are sized by the short side, as the canvases are.
    const float unit = std::max(12.0f, std::min(w, h) / 36.0f);

    // Banner and medium rectangle: the network's card over the game.
    auto network = [&](AdFormat f) {
        return options_.adTiming ? options_.adTiming->of(f).networkName
                                 : AdSdkStandInConfig{}.of(f).networkName;
    };
    auto view = [&](std::optional<Rect> at, const AdViewState& v, AdFormat f, const char* what) {
        if (!at) return;
        Rect q = px(*at);
        if (f == AdFormat::Banner && v.background.a > 0) {
            // The banner's background colour spans the screen's width.
            r.rect({0, q.y, static_cast<float>(w), q.height}, v.background);
        }
        r.rect(q, {0.93f, 0.6f, 0.12f, 1});
        // A rim of 6 percent of the height but at least 2 pixels: 6 for a view 100 high, 2 for one
        // 20 high.
        float inset = std::max(2.0f, q.height * 0.06f);
        r.rect({q.x + inset, q.y + inset, q.width - 2 * inset, q.height - 2 * inset},
               {0.98f, 0.8f, 0.35f, 1});
        // The banner's text follows its height. The rectangle is much taller, so its text takes
        // the common unit instead.
        float size = f == AdFormat::Banner ? q.height * 0.36f : unit * 1.1f;
        r.text(network(f), {q.x, q.y + q.height * 0.45f, q.width, q.height * 0.45f}, size,
               {0.1f, 0.1f, 0.1f, 1}, TextAnchor::MiddleCenter);
        r.text(what, {q.x, q.y + q.height * 0.1f, q.width, q.height * 0.35f}, size * 0.7f,
               {0.25f, 0.2f, 0.1f, 1}, TextAnchor::MiddleCenter);
    };
    if (s.standIn) {
        view(bannerRect(), s.standIn->bannerState(), AdFormat::Banner, "banner ad");
        view(mrecRect(), s.standIn->mrecState(), AdFormat::MRec, "medium rectangle ad");
    }

    // A full-screen ad covers the game while the stand-in shows it.
    bool adShowing = s.standIn && s.standIn->fullScreenAdShowing();
    if (adShowing && !s.ad.showing) {
        // The reward time is carried over, so an ad that opens soon after a reward does not cut
        // the strip short.
        s.ad = {true, SDL_GetTicks64(), std::nullopt, s.ad.rewardUntil, false};
    } else if (!adShowing && s.ad.showing) {
        s.ad.showing = false;
        // Forgotten with the ad, or the next one would briefly carry the wrong title.
        s.ad.format.reset();
    }
    if (adShowing) {
        AdLayout l = adLayout(screen);
        r.rect({0, 0, static_cast<float>(w), static_cast<float>(h)}, {0.05f, 0.05f, 0.07f, 0.97f});
        r.rect(px(l.card), {0.93f, 0.6f, 0.12f, 1});
        Rect c = px(l.card);
        std::string title = s.ad.format ? adTitle(*s.ad.format) : "AD";
        r.text(title, {c.x, c.y + c.height * 0.55f, c.width, c.height * 0.3f}, unit * 1.8f,
               Color::white(), TextAnchor::MiddleCenter);
        r.text("Stand-in Network - tap to visit",
               {c.x, c.y + c.height * 0.35f, c.width, c.height * 0.2f}, unit * 0.9f,
               {0.1f, 0.1f, 0.1f, 1}, TextAnchor::MiddleCenter);
        // The ad's length runs on the SDK's clock (the game's frames), not the wall clock.
        double left = s.standIn->fullScreenSecondsLeft();
        std::string line;
        if (left > 0) {
            // Rounded up, so 4.2 seconds left reads 5 and the count does not show 0 while time
            // remains.
            int secs = static_cast<int>(std::ceil(left));
            line = (s.ad.format == AdFormat::Rewarded ? "reward in " : "closes in ") +
                   std::to_string(secs) + " s";
        } else {
            line = "closing";
        }
        r.text(line, {c.x, c.y + c.height * 0.1f, c.width, c.height * 0.2f}, unit,
               {0.1f, 0.1f, 0.1f, 1}, TextAnchor::MiddleCenter);
        if (left <= 0) {
            Rect x = px(l.close);
            r.rect(x, {0.9f, 0.9f, 0.9f, 1});
            r.text("X", x, x.height * 0.7f, {0.1f, 0.1f, 0.1f, 1}, TextAnchor::MiddleCenter);
        }
    }
    // Outside the ad's own block, so the strip can stay up after the ad has closed.
    if (SDL_GetTicks64() < s.ad.rewardUntil) {
        // At least 16 units wide, at most the window. For 720 x 1280 the unit is 20: 40 percent of
        // the width is 288, the minimum is 320, and the strip is 320 wide.
        const float bw = std::min(static_cast<float>(w), std::max(w * 0.4f, unit * 16));
        Rect b{(w - bw) / 2, h * 0.78f, bw, unit * 2.6f};
        r.rect(b, {0.1f, 0.55f, 0.2f, 0.95f});
        r.text("REWARD GRANTED", b, unit * 1.4f, Color::white(), TextAnchor::MiddleCenter);
    }

    if (help_) {
        r.rect({0, 0, static_cast<float>(w), static_cast<float>(h)}, {0, 0, 0, 0.85f});
        auto rows = helpRows();
        const float top = h - unit * 1.5f;
        r.text("CONTROLS", {0, top - unit * 1.8f, static_cast<float>(w), unit * 1.8f}, unit * 1.5f,
               Color::white(), TextAnchor::MiddleCenter);
        // Three columns; a cell too long for its column wraps (held upright most do), and
        // its row grows to hold it. The letters shrink until every row fits above the note.
        const float columnX[3] = {w * 0.02f, w * 0.38f, w * 0.7f};
        const float columnW[3] = {w * 0.34f, w * 0.31f, w * 0.28f};
        // The height between the title and the closing note. At 1280 x 720 the unit is 20 and top
        // is 690, which leaves 690 - 44 - 52 = 594.
        const float room = top - unit * 2.2f - unit * 2.6f;
        float size = unit * 0.75f, line = 0;
        std::vector<float> heights(rows.size());
        // Each round measures all rows at one size and shrinks it by a tenth if they do not fit.
        // From 0.75 units the sixth round is at about 0.44, under the limit of 0.45, and stops
        // there even if the rows are still too tall. The loop leaves before shrinking again, so
        // size, line and heights belong together.
        for (int attempt = 0; attempt < 8; ++attempt) {
            line = size * 1.45f;
            float total = line; // the heading row
            for (std::size_t i = 0; i < rows.size(); ++i) {
                float cell = 0;
                const std::string* cells[3] = {&rows[i].action, &rows[i].keys, &rows[i].pad};
                for (int c = 0; c < 3; ++c)
                    cell = std::max(cell, r.measure(*cells[c], size, columnW[c]).y);
                // Never less than one line, so empty or short cells keep the rows evenly spaced;
                // the extra 0.3 parts wrapped cells from the next row.
                heights[i] = std::max(line, cell + size * 0.3f);
                total += heights[i];
            }
            if (total <= room || size < unit * 0.45f) break;
            size *= 0.9f;
        }
        // Rectangles grow upward from y, so this is the bottom of the heading row, and each row
        // below first subtracts its own height.
        float y = top - unit * 2.2f - line;
        const Color head{0.7f, 0.7f, 0.7f, 1}, key{1, 0.85f, 0.4f, 1};
        r.text("keyboard and mouse", {columnX[1], y, columnW[1], line}, size, head,
               TextAnchor::MiddleLeft);
        r.text("controller", {columnX[2], y, columnW[2], line}, size, head, TextAnchor::MiddleLeft);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const HelpRow& row = rows[i];
            y -= heights[i];
            r.text(row.action, {columnX[0], y, columnW[0], heights[i]}, size, Color::white(),
                   TextAnchor::MiddleRight);
            r.text(row.keys, {columnX[1], y, columnW[1], heights[i]}, size, key,
                   TextAnchor::MiddleLeft);
            r.text(row.pad, {columnX[2], y, columnW[2], heights[i]}, size, key,
                   TextAnchor::MiddleLeft);
        }
        r.text("click anywhere, or press Esc or F1, to close",
               {0, unit, static_cast<float>(w), unit * 1.2f}, unit * 0.8f, {0.7f, 0.7f, 0.7f, 1},
               TextAnchor::MiddleCenter);
    } else if (options_.interactive && Input::of(engine_).lastDevice() != InputDevice::Touch) {
        // A key's hint is nothing to a finger: gone while touch was the last input.
        r.text("F1: controls", {w - unit * 8, unit * 0.3f, unit * 7.6f, unit * 1.2f}, unit * 0.7f,
               {1, 1, 1, 0.6f}, TextAnchor::LowerRight);
    }
    // Sends the queued 2D drawing to GL. The screenshot reads the framebuffer next and would
    // otherwise miss the layers still waiting.
    r.flush2D();

    if (s.shotAsked) {
        s.shotAsked = false;
        std::string error;
        // A failed screenshot is reported and the game plays on.
        if (saveScreenshot(error).empty()) std::fprintf(stderr, "game: %s\n", error.c_str());
    }
#ifdef GAME_INSPECTOR
    if (s.inspector) {
        FrameProfiler::Scope tools(engine_.profiler(), FramePhase::Tools);
        s.inspector->draw(w, h);
    }
#endif
}

// Shows the drawn frame. Afterwards the back buffer's content is undefined, so capture() and
// saveScreenshot() belong before this call.
void GameWindow::present() {
    FrameProfiler::Scope timed(engine_.profiler(), FramePhase::Present);
    if (s_->window) SDL_GL_SwapWindow(s_->window);
}

Inspector* GameWindow::inspector() const {
#ifdef GAME_INSPECTOR
    return s_->inspector.get();
#else
    return nullptr; // a build without Dear ImGui (the browser's)
#endif
}

// Returns whether the scene was replaced.
bool GameWindow::reloadScene() {
    // The reload reports its own outcome (log, trace); the inspector shows a fault.
    HotReload& reload = HotReload::of(engine_);
    bool replaced = reload.reload();
#ifdef GAME_INSPECTOR
    // Passed on after every reload, successful or not, so the inspector follows the latest
    // outcome.
    if (s_->inspector) s_->inspector->setFault(reload.lastError());
#endif
    return replaced;
}

// Writes the current frame as a PNG and returns its path, or an empty path with the reason in
// error. It must run after draw() and before present().
std::filesystem::path GameWindow::saveScreenshot(std::string& error) {
    if (options_.screenshotDir.empty()) {
        error = "screenshots need a data folder";
        return {};
    }
    // The first name not taken, and never through a link someone put there.
    std::filesystem::path file;
    std::error_code ec;
    // Takes the lowest free number, filling gaps: with 1 and 3 present the next is 2. After 99999
    // it gives up.
    for (int n = 1; n < 100000 && file.empty(); ++n) {
        std::filesystem::path f =
            options_.screenshotDir / ("screenshot-" + std::to_string(n) + ".png");
        // symlink_status looks at the link itself, so even a link to nothing counts as a taken
        // name.
        if (!std::filesystem::exists(std::filesystem::symlink_status(f, ec))) file = f;
    }
    if (file.empty()) {
        error = "no free screenshot name in " + options_.screenshotDir.string();
        return {};
    }
    if (!writePng(file, capture(), error)) return {};
    if (Trace::enabled()) Trace::emit("tools", "screenshot " + file.filename().string());
    return file;
}

// Reads the frame back from GL as RGB with the top row first. Without a window the picture is
// empty.
Picture GameWindow::capture() const {
    Picture img;
    if (!s_->window) return img;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(s_->window, &w, &h);
    // Widened before multiplying, so the byte count is not computed in int. Four channels are read
    // because OpenGL ES guarantees RGBA bytes for glReadPixels but not RGB.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    img.width = w;
    img.height = h;
    img.channels = 3;
    img.data.resize(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        // GL delivers the bottom row first and the picture starts at the top: with three rows,
        // output row 0 comes from row 2.
        const std::uint8_t* src = rgba.data() + static_cast<std::size_t>(h - 1 - y) * w * 4;
        std::uint8_t* dst = img.data.data() + static_cast<std::size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            dst[x * 3 + 0] = src[x * 4 + 0];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    return img;
}

// Takes window units, not drawable pixels. Screen follows later, when pollEvents() receives the
// size change.
void GameWindow::resize(int width, int height) {
    if (s_->window) SDL_SetWindowSize(s_->window, width, height);
}

// Zero is not a valid SDL window id, so it stands for no window.
std::uint32_t GameWindow::windowId() const {
    return s_->window ? SDL_GetWindowID(s_->window) : 0;
}

const DrawStats& GameWindow::stats() const {
    // Static, so the returned reference stays valid when there is no renderer yet.
    static const DrawStats none;
    return s_->renderer ? s_->renderer->stats() : none;
}

} // namespace eng::window
