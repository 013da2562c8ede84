/*
 * Drives the front end: the splash moves on to the main menu by itself, menu and modes handle
 * panels, sound, links and scene changes, and fadeing draws a full-screen texture with a moving
 * opacity. Delayed steps go through invoke, which takes a method name, so those strings must match
 * the registrations at the end. Scene names come from the catalogue, except the one handed to
 * InvokedSceneOpner.
 */
#include "Scripts/screens.h"
#include "platform/core/fields.h"

#include "Scripts/catalogue.h"
#include "platform/audio/audio.h"
#include "platform/core/screen.h"
#include "platform/core/settings.h"
#include "platform/ui/overlay.h"
#include "services/AdsManager.h"
#include "services/EventsCalling.h"

#include <algorithm>

namespace game {

namespace cat = catalogue;

// ---------------------------------------------------------------- splash

void splash::onStart() {
    invoke("splash1", 5.5f);
}
void splash::splash1() {
    engine().loadScene(cat::kMainMenu);
}

// ---------------------------------------------------------------- menu

void menu::exit() {
    engine().quit();
}
// Neither sound method writes to the store, so the choice is not saved here. They set the master
// volume, which is a separate setter from the overall volume used by volumesettings.
void menu::soundOn() {
    eng::Audio::of(engine()).setMasterVolume(1.0f);
}
void menu::soundOff() {
    eng::Audio::of(engine()).setMasterVolume(0.0f);
}

void menu::options() {
    option->setActive(true);
    EventsCalling::instance->LogEvent(1);
}

void menu::back() {
    AdsManager::instance->ShowInterstitialAdIfReady();
    option->setActive(false);
}

void menu::info1() {
    info->setActive(true);
}

void menu::back1() {
    AdsManager::instance->ShowInterstitialAdIfReady();
    info->setActive(false);
}

// No page is configured for the like buttons: the empty address is refused and logged.
void menu::like1() {
    engine().openURL("");
}
void menu::like2() {
    engine().openURL("");
}

// Opens the privacy policy, despite the name; thor opens the store page. The WebLinks service may
// be absent, so both test the pointer before reading it.
void menu::facebook() {
    const eng::WebLinks* links = engine().service<eng::WebLinks>();
    engine().openURL(links ? links->privacyPolicy : "");
}

void menu::thor() {
    const eng::WebLinks* links = engine().service<eng::WebLinks>();
    engine().openURL(links ? links->storePage : "");
}

void menu::InvokedSceneOpner(const std::string& name) {
    // The name waits in a field because the delayed SceneOpner takes no argument. Another call
    // within the half second overwrites it, and whichever delayed call then runs loads the later
    // scene.
    scenename = name;
    invoke("SceneOpner", 0.5f);
    EventsCalling::instance->LogEvent(1);
}

void menu::SceneOpner() {
    engine().loadScene(scenename);
}

// ---------------------------------------------------------------- modes

void modes::career() {
    engine().loadScene(cat::kCareer);
    EventsCalling::instance->LogEvent(2);
}

void modes::story() {
    engine().loadScene(cat::kStory);
    EventsCalling::instance->LogEvent(3);
}

void modes::back() {
    AdsManager::instance->ShowInterstitialAdIfReady();
    // OpenMenu runs after a delay, so the scene is not replaced in the same call that asks for the
    // ad.
    invoke("OpenMenu", 1.0f);
}

void modes::OpenMenu() {
    engine().loadScene(cat::kMainMenu);
}

// ---------------------------------------------------------------- fadeing

float fadeing::beginfade(int direction) {
    // Use 1 to raise the opacity and -1 to lower it; 0 would hold it where it is.
    fadedirection = direction;
    // This is a speed, not a duration: at 0.8 a full fade takes 1 / 0.8 = 1.25 seconds.
    return fadespeed;
}

void fadeing::onOverlay() {
    alpha += fadespeed * static_cast<float>(fadedirection) * engine().deltaTime();
    // The clamp ends the fade while the direction stays set. Without it alpha would run on past 0
    // or 1, and a reversed fade would first have to work its way back.
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    eng::Overlay& overlay = eng::Overlay::of(engine());
    // Only the alpha is replaced; the overlay's red, green and blue stay as they were.
    eng::Color c = overlay.color();
    c.a = alpha;
    overlay.setColor(c);
    overlay.setDepth(drawdepth);
    // The size is read at every draw, so the texture follows a change of screen size.
    const eng::Screen& screen = eng::Screen::of(engine());
    overlay.drawTexture(
        eng::Rect{0, 0, static_cast<float>(screen.width()), static_cast<float>(screen.height())},
        fadingin);
}

GAME_COMPONENT(splash) {
    t.method("splash1", &splash::splash1);
}

GAME_COMPONENT(menu) {
    t.field("option", &menu::option)
        .field("info", &menu::info)
        .field("scenename", &menu::scenename)
        .method("exit", &menu::exit)
        .method("soundOn", &menu::soundOn)
        .method("soundOff", &menu::soundOff)
        .method("options", &menu::options)
        .method("back", &menu::back)
        .method("info1", &menu::info1)
        .method("back1", &menu::back1)
        .method("like1", &menu::like1)
        .method("like2", &menu::like2)
        .method("moregames", &menu::moregames)
        .method("facebook", &menu::facebook)
        .method("thor", &menu::thor)
        .method("InvokedSceneOpner", &menu::InvokedSceneOpner)
        .method("SceneOpner", &menu::SceneOpner);
}

GAME_COMPONENT(modes) {
    t.method("career", &modes::career)
        .method("story", &modes::story)
        .method("back", &modes::back)
        .method("OpenMenu", &modes::OpenMenu);
}

// The opacity, depth and direction are not registered as fields; the direction changes only
// through the two methods.
GAME_COMPONENT(fadeing) {
    t.field("fadingin", &fadeing::fadingin)
        .field("fadespeed", &fadeing::fadespeed)
        .method("beginfade", &fadeing::beginfade)
        .method("OnLevelLoaded", &fadeing::OnLevelLoaded);
}

} // namespace game
