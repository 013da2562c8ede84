#!/usr/bin/env python3
"""Writes the game's screen and gameplay scenes (scenes/*.json) from the tables
below. The generated files are committed; the game loads them, not this tool.
Run: python3 scenes/tools/make_scenes.py"""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SCENES = os.path.dirname(HERE)


def obj(name, comps=(), children=(), active=True, **kw):
    o = {"name": name}
    o.update(kw)
    if not active:
        o["active"] = False
    if comps:
        o["components"] = list(comps)
    if children:
        o["children"] = list(children)
    return o


def rect(pos=(0, 0), size=(100, 100), amin=(0.5, 0.5), amax=None):
    return {"type": "RectTransform", "anchorMin": list(amin), "anchorMax": list(amax or amin),
            "anchoredPosition": list(pos), "sizeDelta": list(size)}


def text(name, label, pos=(0, 0), size=(300, 60), font=28, active=True, amin=(0.5, 0.5)):
    return obj(name, [rect(pos, size, amin), {"type": "Text", "text": label, "fontSize": font,
                                              "alignment": "MiddleCenter", "color": [1, 1, 1, 1]}],
               active=active)


def image(name, color, pos=(0, 0), size=(100, 100), active=True, amin=(0.5, 0.5), amax=None, extra=(), children=()):
    return obj(name, [rect(pos, size, amin, amax), {"type": "Image", "color": color}] + list(extra),
               children, active=active)


def bind(target, component, method, arg=None):
    b = {"target": target, "component": component, "method": method}
    if arg is not None:
        b["arg"] = arg
    return b


def button(name, label, binds, pos=(0, 0), size=(260, 70), interactable=True, active=True, children=None,
           amin=(0.5, 0.5)):
    kids = children if children is not None else [text("Label", label, size=size)]
    return obj(name, [rect(pos, size, amin), {"type": "Image", "color": [0.15, 0.3, 0.6, 1]},
                      {"type": "Button", "interactable": interactable, "onClick": binds}], kids, active=active)


def canvas(name, children):
    return obj(name, [{"type": "Canvas", "referenceResolution": [1280, 720]},
                      rect((0, 0), (0, 0), (0, 0), (1, 1))], children, layer="UI")


def camera():
    return obj("Main Camera", [{"type": "Camera", "fieldOfView": 60}], tag="MainCamera",
               position=[0, 6, -10], rotation=[20, 0, 0])


def fade(canvas_name):
    return image("Fade", [0, 0, 0, 1], amin=(0, 0), amax=(1, 1), size=(0, 0),
                 extra=[{"type": "fadeing", "fadingin": "textures/fade.png", "fadespeed": 0.8}])


def write(name, description, objects):
    path = os.path.join(SCENES, name + ".json")
    with open(path, "w") as f:
        json.dump({"description": description, "objects": objects}, f, indent=1)
        f.write("\n")


# ---------------------------------------------------------------- front end

def startup():
    write("Startup", "First scene of the build: the long-lived services and the splash screen (5.5 s).", [
        obj("Services", template="Services"),
        camera(),
        canvas("Canvas", [
            image("Splash", [0.05, 0.05, 0.1, 1], amin=(0, 0), amax=(1, 1), size=(0, 0),
                  extra=[{"type": "splash"}],
                  children=[text("Title", "HERO ARENA", size=(800, 120), font=72)]),
        ]),
    ])


def main_menu():
    m = "Canvas/Menu"
    write("MainMenu", "The main menu: play, options, information, links and exit.", [
        camera(),
        canvas("Canvas", [
            obj("Menu", [{"type": "menu", "option": "Canvas/Options", "info": "Canvas/Info"}]),
            text("Title", "HERO ARENA", pos=(0, 250), size=(800, 100), font=64),
            button("PlayButton", "PLAY", [bind(m, "menu", "InvokedSceneOpner", "modes")], pos=(0, 80)),
            button("OptionsButton", "OPTIONS", [bind(m, "menu", "options")], pos=(0, -10)),
            button("InfoButton", "INFO", [bind(m, "menu", "info1")], pos=(0, -100)),
            button("MoreGamesButton", "MORE GAMES", [bind(m, "menu", "moregames")], pos=(-420, -280), size=(220, 60)),
            button("RateButton", "RATE US", [bind(m, "menu", "thor")], pos=(-160, -280), size=(220, 60)),
            button("PrivacyButton", "PRIVACY", [bind(m, "menu", "facebook")], pos=(100, -280), size=(220, 60)),
            button("ExitButton", "EXIT", [bind(m, "menu", "exit")], pos=(420, -280), size=(220, 60)),
            image("Options", [0, 0, 0, 0.85], size=(700, 460), active=False, children=[
                text("Heading", "OPTIONS", pos=(0, 170)),
                button("SoundOnButton", "SOUND ON", [bind(m, "menu", "soundOn")], pos=(0, 60)),
                button("SoundOffButton", "SOUND OFF", [bind(m, "menu", "soundOff")], pos=(0, -30)),
                button("LikeButton1", "LIKE", [bind(m, "menu", "like1")], pos=(-150, -120), size=(200, 60)),
                button("LikeButton2", "SHARE", [bind(m, "menu", "like2")], pos=(150, -120), size=(200, 60)),
                button("BackButton", "BACK", [bind(m, "menu", "back")], pos=(0, -190)),
            ]),
            image("Info", [0, 0, 0, 0.85], size=(700, 460), active=False, children=[
                text("Heading", "HOW TO PLAY", pos=(0, 170)),
                text("Body", "Defeat every enemy of a level to unlock the next one.", size=(640, 200), font=24),
                button("BackButton", "BACK", [bind(m, "menu", "back1")], pos=(0, -190)),
            ]),
            fade("Canvas"),
        ]),
    ])


def modes_scene():
    m = "Canvas/Modes"
    write("modes", "The mode choice: career or story.", [
        camera(),
        canvas("Canvas", [
            obj("Modes", [{"type": "modes"}]),
            text("Title", "CHOOSE A MODE", pos=(0, 250), size=(800, 100), font=56),
            button("CareerButton", "CAREER", [bind(m, "modes", "career")], pos=(-200, 0), size=(320, 160)),
            button("StoryButton", "STORY", [bind(m, "modes", "story")], pos=(200, 0), size=(320, 160)),
            button("BackButton", "BACK", [bind(m, "modes", "back")], pos=(0, -260)),
            fade("Canvas"),
        ]),
    ])


def level_select(scene, component, gameplay_count, pages):
    sel = "Canvas/LevelSelect"
    page_objs, fields = [], {}
    n = 0
    for p, count in enumerate(pages, start=1):
        kids = []
        for i in range(count):
            n += 1
            col, row = i % 4, i // 4
            first = n == 1
            label = text("Label", "%02d" % n if first else "", size=(120, 120), font=40, active=first)
            lock = image("Lock", [0.3, 0.3, 0.3, 1], size=(60, 60), active=not first)
            kids.append(button("Level%02d" % n, "", [bind(sel, component, "level_start", n - 1)],
                               pos=(-330 + col * 220, 110 - row * 200), size=(160, 160),
                               interactable=first, children=[label, lock]))
            fields["level%d" % n] = "Canvas/Pages/Page%d/Level%02d" % (p, n)
        if p < len(pages):
            kids.append(button("NextButton", ">", [bind(sel, component, "next%d" % p)], pos=(560, 0), size=(100, 100)))
        if p > 1:
            # previous1 leaves page 4, previous2 page 3, previous3 page 2 (both modes).
            kids.append(button("PreviousButton", "<", [bind(sel, component, "previous%d" % (5 - p))],
                               pos=(-560, 0), size=(100, 100)))
        page_objs.append(obj("Page%d" % p, [rect((0, 0), (1100, 500))], kids, active=p == 1))
        fields["box%d" % p] = "Canvas/Pages/Page%d" % p
    indicators = [image("Dot%d" % p, [1, 1, 1, 1], pos=(-30 * (len(pages) - 1) + 60 * (p - 1), -300), size=(24, 24),
                        active=p == 1) for p in range(1, len(pages) + 1)]
    fields["_pages"] = ["Canvas/Indicators/Dot%d" % p for p in range(1, len(pages) + 1)]
    comp = {"type": component}
    comp.update(fields)
    write(scene, "The %s level select: %d levels on %d pages." % (scene, n, len(pages)), [
        camera(),
        canvas("Canvas", [
            obj("LevelSelect", [comp]),
            text("Title", scene.upper(), pos=(0, 300), size=(600, 80), font=48),
            obj("Pages", [rect((0, 0), (1100, 500))], page_objs),
            obj("Indicators", [rect((0, 0), (400, 40))], indicators),
            button("BackButton", "BACK", [bind(sel, component, "back")], pos=(-520, 300), size=(180, 60)),
            fade("Canvas"),
        ]),
    ])
    assert n == gameplay_count


# ---------------------------------------------------------------- gameplay

def gameplay(scene, count, first_marker):
    g = "Game"
    levels = []
    for i in range(count):
        marker = first_marker + i  # the marker of the next level of this mode
        complete_comps = [{"type": "level%d" % marker}] if i + 1 < count else []
        levels.append(obj("Level%02d" % (i + 1), [], [
            obj("Complete", complete_comps, active=False),
        ], active=False))
    hud = "HUD"
    write(scene, "%s gameplay scene: %d level objects; levelunlocking shows the chosen one." % (
        "Career" if scene == "GamePlay" else "Story", count), [
        obj(g, [{"type": "levelunlocking", "levels": ["Levels/Level%02d" % (i + 1) for i in range(count)]},
                {"type": "pause", "pausescreen": "HUD/PausePanel", "PH": "Hero"}]),
        camera(),
        obj("Hero", [{"type": "PlayerHealth", "cont": "HUD/ContinuePanel", "blood": "HUD/Blood",
                      "currentHealthbar": "HUD/HealthBar/Fill", "_gameOverPanal": "HUD/GameOverPanel",
                      "_complete": "HUD/CompletePanel"}], tag="Player", position=[0, 0, 0]),
        obj("Levels", [], levels),
        canvas(hud, [
            image("HealthBar", [0.2, 0.2, 0.2, 1], pos=(200, -40), size=(300, 24), amin=(0, 1), children=[
                image("Fill", [0.8, 0.1, 0.1, 1], size=(300, 24),
                      extra=[]),
            ]),
            image("Blood", [0.6, 0, 0, 0.35], amin=(0, 0), amax=(1, 1), size=(0, 0), active=False),
            button("PauseButton", "II", [bind(g, "pause", "pausemenu")], pos=(-60, -50), size=(80, 80), amin=(1, 1)),
            image("PausePanel", [0, 0, 0, 0.8], size=(600, 420), active=False, children=[
                text("Heading", "PAUSED", pos=(0, 150)),
                button("ResumeButton", "RESUME", [bind(g, "pause", "resume")], pos=(0, 50)),
                button("RestartButton", "RESTART", [bind(g, "pause", "restart")], pos=(0, -40)),
                button("HomeButton", "LEVELS", [bind(g, "pause", "Home")], pos=(0, -130)),
            ]),
            image("ContinuePanel", [0, 0, 0, 0.8], size=(600, 360), active=False,
                  extra=[{"type": "timer", "timeLeft": 3, "timetext": "HUD/ContinuePanel/Countdown"}], children=[
                text("Heading", "CONTINUE?", pos=(0, 120)),
                text("Countdown", "00:3", pos=(0, 40), font=48),
                button("ContinueButton", "WATCH AD", [bind(g, "pause", "cont")], pos=(0, -90)),
            ]),
            image("CompletePanel", [0, 0, 0, 0.8], size=(640, 420), active=False, children=[
                text("Heading", "LEVEL COMPLETE", pos=(0, 150)),
                button("NextButton", "NEXT", [bind(g, "pause", "Next")], pos=(0, 50)),
                button("HomeButton", "LEVELS", [bind(g, "pause", "Home")], pos=(0, -40)),
                obj("GameComplete", [{"type": "gamecomplete"}, rect((0, -140), (600, 80))], [
                    button("ModesButton", "MODES", [bind(hud + "/CompletePanel/GameComplete", "gamecomplete", "mode")],
                           pos=(-150, 0), size=(240, 60)),
                    button("MenuButton", "MENU", [bind(hud + "/CompletePanel/GameComplete", "gamecomplete", "home")],
                           pos=(150, 0), size=(240, 60)),
                ]),
            ]),
            image("GameOverPanel", [0, 0, 0, 0.85], size=(600, 360), active=False, children=[
                text("Heading", "GAME OVER", pos=(0, 120)),
                button("RestartButton", "RETRY", [bind(g, "pause", "restart")], pos=(0, 10)),
                button("HomeButton", "LEVELS", [bind(g, "pause", "Home")], pos=(0, -80)),
            ]),
            fade(hud),
        ]),
    ])


if __name__ == "__main__":
    startup()
    main_menu()
    modes_scene()
    level_select("career", "careerlevels", 30, [8, 8, 8, 6])
    level_select("story", "storylevels", 20, [8, 8, 4])
    gameplay("GamePlay", 30, 2)
    gameplay("Demo1", 20, 31)
