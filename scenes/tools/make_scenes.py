#!/usr/bin/env python3
"""Writes the game's screen and gameplay scenes (scenes/*.json) from the tables
below. The generated files are committed; the game loads them, not this tool.
Run: python3 scenes/tools/make_scenes.py"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import arena_content  # noqa: E402  (grounds, walls, cover and props around each level)
import env_content  # noqa: E402  (surfaces, doors, camera and action zones, ragdolls, footsteps)
import melee_content  # noqa: E402  (melee guards, items and the hero's melee kit)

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


def port(pos=(0, 0), size=(100, 100), amin=(0.5, 0.5), amax=None):
    """Where a widget sits while the screen is taller than wide (a phone held upright: the canvas
    is then 720 units wide and at least about 1000 high)."""
    return {"anchorMin": list(amin), "anchorMax": list(amax or amin), "pivot": [0.5, 0.5],
            "anchoredPosition": list(pos), "sizeDelta": list(size)}


def rect(pos=(0, 0), size=(100, 100), amin=(0.5, 0.5), amax=None, portrait=None):
    r = {"type": "RectTransform", "anchorMin": list(amin), "anchorMax": list(amax or amin),
         "anchoredPosition": list(pos), "sizeDelta": list(size)}
    if portrait:
        r["portrait"] = portrait
    return r


def text(name, label, pos=(0, 0), size=(300, 60), font=28, active=True, amin=(0.5, 0.5), portrait=None):
    return obj(name, [rect(pos, size, amin, portrait=portrait),
                      {"type": "Text", "text": label, "fontSize": font,
                       "alignment": "MiddleCenter", "color": [1, 1, 1, 1]}],
               active=active)


def image(name, color, pos=(0, 0), size=(100, 100), active=True, amin=(0.5, 0.5), amax=None, extra=(), children=(),
          img=None, portrait=None):
    look = {"type": "Image", "color": color}
    look.update(img or {})
    return obj(name, [rect(pos, size, amin, amax, portrait), look] + list(extra), children, active=active)


def bind(target, component, method, arg=None):
    b = {"target": target, "component": component, "method": method}
    if arg is not None:
        b["arg"] = arg
    return b


def button(name, label, binds, pos=(0, 0), size=(260, 70), interactable=True, active=True, children=None,
           amin=(0.5, 0.5), portrait=None):
    # The label fills its button, so it follows the button's portrait size too.
    label_port = port(size=portrait["sizeDelta"]) if portrait else None
    kids = children if children is not None else [text("Label", label, size=size, portrait=label_port)]
    return obj(name, [rect(pos, size, amin, portrait=portrait), {"type": "Image", "color": [0.15, 0.3, 0.6, 1]},
                      {"type": "Button", "interactable": interactable, "onClick": binds}], kids, active=active)


def canvas(name, children, extra=()):
    # The short side keeps 720 units held either way.
    return obj(name, [{"type": "Canvas", "referenceResolution": [1280, 720], "matchShortSide": True},
                      rect((0, 0), (0, 0), (0, 0), (1, 1))] + list(extra), children, layer="UI")


def navigation(back=None, first=None, **kw):
    """Keys and pad in a screen or panel: the focus starts on `first`, Esc / pad B press `back`."""
    n = {"type": "MenuNavigation"}
    if back:
        n["back"] = back
    if first:
        n["first"] = first
    n.update(kw)
    return n


MENU_MUSIC = "audio/music_menu.wav"
LEVEL_MUSIC = "audio/music_level.wav"


def music(clip):
    # Every screen names its music; screens with the same piece keep it playing.
    return {"type": "BackgroundMusic", "clip": clip, "volume": 0.7, "fade": 1.5}


def jingle(clip):
    # Sounds once each time its panel shows.
    return {"type": "AudioSource", "clip": clip, "playOnAwake": True, "volume": 0.8,
            "outputAudioMixerGroup": "Effects"}


def camera():
    return obj("Main Camera", [{"type": "Camera", "fieldOfView": 60}, music(MENU_MUSIC)], tag="MainCamera",
               position=[0, 6, -10], rotation=[20, 0, 0])


def slider(name, label, handler, target, pos):
    # A volume slider: the label on the left, the track on the right.
    return obj(name, [rect(pos, (560, 50))], [
        text("Label", label, pos=(-190, 0), size=(180, 50), font=24),
        image("Track", [0.1, 0.1, 0.15, 1], pos=(90, 0), size=(360, 36), extra=[
            {"type": "Slider", "minValue": 0, "maxValue": 1, "value": 1,
             "onValueChanged": [bind(target, "volumesettings", handler)]}]),
    ])


def fade(canvas_name):
    # The overlay draws the fade; the object carries no image of its own.
    return obj("Fade", [rect((0, 0), (0, 0), (0, 0), (1, 1)),
                        {"type": "fadeing", "fadingin": "textures/fade.png", "fadespeed": 0.8}])


def write_vignette():
    """textures/vignette.png: white, clear in the middle and opaque towards the edges; tinted
    red it is the flash of a hit on the hero."""
    import gltf_writer
    size = 128
    px = bytearray()
    for y in range(size):
        for x in range(size):
            dx, dy = (x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1
            d = math.sqrt(dx * dx + dy * dy)
            t = min(1.0, max(0.0, (d - 0.55) / 0.75))
            a = t * t * (3 - 2 * t)
            px += bytes((255, 255, 255, int(round(a * 255))))
    gltf_writer.write_png(os.path.join(SCENES, "textures", "vignette.png"), size, size, px)


def write_star():
    """textures/star.png: a five-pointed star with its tip up, white faceted as if lit from the
    upper left inside a darker rim, its edges smoothed from exact distances so it stays sharp when
    drawn small. The stars' colours tint it: gold when earned, dim when not."""
    import gltf_writer
    size, pad = 256, 6
    outer = (size - 2 * pad) / (2 * math.sin(math.radians(72)))
    inner = outer * 0.48
    cx = size / 2
    cy = (size - outer * (1 + math.cos(math.radians(36)))) / 2 + outer  # rows down
    # Corners from the top tip round, outer and inner in turn (angles measured with y up).
    corners = []
    for k in range(10):
        a = math.radians(90 + 36 * k)
        r = outer if k % 2 == 0 else inner
        corners.append((cx + r * math.cos(a), cy - r * math.sin(a)))
    edges = [(corners[k], corners[(k + 1) % 10]) for k in range(10)]
    # Each facet (centre, tip, inner corner) is lit by how it faces the light.
    light = (-0.6, 0.8)

    def facet_shade(k):
        a = math.radians(90 + 36 * k + 18)  # the facet's middle direction, y up
        return 0.87 + 0.13 * (math.cos(a) * light[0] + math.sin(a) * light[1])

    shades = [facet_shade(k) for k in range(10)]
    rim_width, rim_shade = size * 0.035, 0.5

    def seg_dist(px, py, a, b):
        ax, ay = a
        bx, by = b
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - ax - t * dx, py - ay - t * dy)

    def inside(px, py):
        c = False
        for (ax, ay), (bx, by) in edges:
            if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
                c = not c
        return c

    px = bytearray()
    for y in range(size):
        for x in range(size):
            sx, sy = x + 0.5, y + 0.5
            d = min(seg_dist(sx, sy, a, b) for a, b in edges)
            sd = d if inside(sx, sy) else -d  # pixels, inside positive
            alpha = max(0.0, min(1.0, sd + 0.5))
            # Which facet, and how far (in pixels) from the ridge or valley to its side.
            ang = math.degrees(math.atan2(cy - sy, sx - cx)) - 90
            pos = (ang % 360) / 36
            k = int(pos) % 10
            frac = pos - int(pos)
            radius = math.hypot(sx - cx, sy - cy)
            near = 0 if frac < 0.5 else 1
            to_side = radius * math.sin(math.radians(36 * min(frac, 1 - frac)))
            other = shades[(k - 1) % 10] if near == 0 else shades[(k + 1) % 10]
            w = max(0.0, min(1.0, to_side + 0.5))
            body = shades[k] * w + other * (1 - w)
            rim = max(0.0, min(1.0, rim_width - sd + 0.5))
            v = body * (1 - rim) + rim_shade * rim
            g = int(round(v * 255))
            px += bytes((g, g, g, int(round(alpha * 255))))
    gltf_writer.write_png(os.path.join(SCENES, "textures", "star.png"), size, size, px)


STAR = {"sprite": "textures/star.png"}
STAR_OFF = [1, 1, 1, 0.3]  # as levelhud and levelstars colour a star not earned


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
                  children=[text("Title", "HERO ARENA", size=(800, 120), font=72, portrait=port(size=(680, 120)))]),
        ]),
    ])


def main_menu():
    m = "Canvas/Menu"
    o = "Canvas/Options"
    write("MainMenu", "The main menu: play, options, information, links and exit, before the hero.", [
        # The hero on show to the right of the buttons, turning slowly in his idle.
        obj("Main Camera", [{"type": "Camera", "fieldOfView": 40}, music(MENU_MUSIC)], tag="MainCamera",
            position=[0, 1.2, -4.6], rotation=[3, 0, 0]),
        # A warm key light from the front left; the background stays the camera's blue.
        obj("Lighting", [{"type": "SceneLighting", "mood": "custom", "drawSky": False,
                          "sunDirection": [-0.5, -0.55, 0.67], "sunColor": [1.0, 0.86, 0.7, 1],
                          "sunIntensity": 1.7, "ambientSky": [0.45, 0.55, 0.8, 1],
                          "ambientGround": [0.3, 0.25, 0.22, 1], "ambientIntensity": 0.7,
                          "fogColor": [0.19, 0.3, 0.47, 1], "fogDensity": 0}]),
        obj("Backdrop", [], [
            obj("Hero", [model("hero"), {"type": "Animator", "controller": "MeleeFighter"},
                         {"type": "Turntable", "degreesPerSecond": 14},
                         # Held upright the hero stands in the middle, between the title and the buttons.
                         {"type": "PortraitPose", "portraitPosition": [0, 0.77, 2.0],
                          "portraitScale": [0.88, 0.88, 0.88]}],
                position=[1.6, 0, 0], rotation=[0, 200, 0]),
        ]),
        canvas("Canvas", [
            obj("Menu", [{"type": "menu", "option": "Canvas/Options", "info": "Canvas/Info"}]),
            # Held upright: the title on top, the hero under it, the buttons in the lower half.
            text("Title", "HERO ARENA", pos=(0, 250), size=(800, 100), font=64,
                 portrait=port((0, -150), (680, 100), (0.5, 1))),
            button("PlayButton", "PLAY", [bind(m, "menu", "InvokedSceneOpner", "modes")], pos=(0, 80),
                   portrait=port((0, 560), (260, 70), (0.5, 0))),
            button("OptionsButton", "OPTIONS", [bind(m, "menu", "options")], pos=(0, -10),
                   portrait=port((0, 470), (260, 70), (0.5, 0))),
            button("InfoButton", "INFO", [bind(m, "menu", "info1")], pos=(0, -100),
                   portrait=port((0, 380), (260, 70), (0.5, 0))),
            button("MoreGamesButton", "MORE GAMES", [bind(m, "menu", "moregames")], pos=(-420, -280), size=(220, 60),
                   portrait=port((-130, 240), (220, 60), (0.5, 0))),
            button("RateButton", "RATE US", [bind(m, "menu", "thor")], pos=(-160, -280), size=(220, 60),
                   portrait=port((130, 240), (220, 60), (0.5, 0))),
            button("PrivacyButton", "PRIVACY", [bind(m, "menu", "facebook")], pos=(100, -280), size=(220, 60),
                   portrait=port((-130, 160), (220, 60), (0.5, 0))),
            button("ExitButton", "EXIT", [bind(m, "menu", "exit")], pos=(420, -280), size=(220, 60),
                   portrait=port((130, 160), (220, 60), (0.5, 0))),
            # The panels cover the column of menu buttons whole and keep clear of the links row
            # (held upright, of the title too).
            image("Options", [0, 0, 0, 0.85], size=(620, 680), active=False,
                  portrait=port((0, 670), (620, 680), (0.5, 0)), extra=[
                navigation(back=o + "/BackButton", first=o + "/QualityButton"),
                {"type": "volumesettings", "master": o + "/Master/Track", "music": o + "/Music/Track",
                 "effects": o + "/Effects/Track"}], children=[
                text("Heading", "OPTIONS", pos=(0, 290)),
                obj("QualityButton", [rect((0, 203), (360, 60), (0.5, 0.5)),
                                      {"type": "Image", "color": [0.15, 0.3, 0.6, 1]},
                                      {"type": "QualityOption"},
                                      {"type": "Button", "interactable": True,
                                       "onClick": [bind("Canvas/Options/QualityButton", "QualityOption", "cycle")]}],
                    [text("Label", "GRAPHICS: HIGH", size=(360, 60))]),
                button("SoundOnButton", "SOUND ON", [bind(m, "menu", "soundOn")], pos=(-150, 130), size=(240, 60)),
                button("SoundOffButton", "SOUND OFF", [bind(m, "menu", "soundOff")], pos=(150, 130), size=(240, 60)),
                slider("Master", "VOLUME", "SetMaster", o, (0, 55)),
                slider("Music", "MUSIC", "SetMusic", o, (0, -15)),
                slider("Effects", "EFFECTS", "SetEffects", o, (0, -85)),
                button("LikeButton1", "LIKE", [bind(m, "menu", "like1")], pos=(-150, -180), size=(200, 60)),
                button("LikeButton2", "SHARE", [bind(m, "menu", "like2")], pos=(150, -180), size=(200, 60)),
                button("BackButton", "BACK", [bind(m, "menu", "back")], pos=(0, -270)),
            ]),
            image("Info", [0, 0, 0, 0.85], size=(700, 460), active=False,
                  portrait=port((0, 560), (700, 460), (0.5, 0)),
                  extra=[navigation(back="Canvas/Info/BackButton")], children=[
                text("Heading", "HOW TO PLAY", pos=(0, 170)),
                # Narrow enough to break into two even lines.
                text("Body", "Defeat every enemy of a level to unlock the next one.", size=(440, 200), font=24),
                button("BackButton", "BACK", [bind(m, "menu", "back1")], pos=(0, -190)),
            ]),
            fade("Canvas"),
        ], extra=[navigation(first="Canvas/PlayButton")]),
    ])


def modes_scene():
    m = "Canvas/Modes"
    write("modes", "The mode choice: career or story.", [
        camera(),
        canvas("Canvas", [
            obj("Modes", [{"type": "modes"}]),
            text("Title", "CHOOSE A MODE", pos=(0, 250), size=(800, 100), font=56,
                 portrait=port((0, -150), (680, 100), (0.5, 1))),
            button("CareerButton", "CAREER", [bind(m, "modes", "career")], pos=(-200, 0), size=(320, 160),
                   portrait=port((0, 110), (320, 160))),
            button("StoryButton", "STORY", [bind(m, "modes", "story")], pos=(200, 0), size=(320, 160),
                   portrait=port((0, -110), (320, 160))),
            button("BackButton", "BACK", [bind(m, "modes", "back")], pos=(0, -260),
                   portrait=port((0, 160), (260, 70), (0.5, 0))),
            fade("Canvas"),
        ], extra=[navigation(back="Canvas/BackButton", first="Canvas/CareerButton")]),
    ])


def level_select(scene, component, gameplay_count, pages):
    sel = "Canvas/LevelSelect"
    page_objs, fields, buttons = [], {}, []
    n = 0
    for p, count in enumerate(pages, start=1):
        kids = []
        for i in range(count):
            n += 1
            col, row = i % 4, i // 4
            first = n == 1
            label = text("Label", "%02d" % n if first else "", size=(120, 120), font=40, active=first)
            # A locked level keeps its number, dimmed, under the padlock.
            number = text("Number", "%02d" % n, pos=(0, -50), size=(120, 40), font=30)
            number["components"][1]["color"] = [0.62, 0.66, 0.74, 1]
            lock = image("Lock", [0.3, 0.3, 0.3, 1], pos=(0, 20), size=(56, 56), active=not first,
                         children=[number])
            # The level's best rating, shown by levelstars once it has been won.
            stars = obj("Stars", [rect((0, -58), (120, 30))], [
                image("Star%d" % k, STAR_OFF, pos=(-40 + 40 * (k - 1), 0), size=(28, 28), img=STAR)
                for k in (1, 2, 3)], active=False)
            # Held upright the page is two columns of four.
            kids.append(button("Level%02d" % n, "", [bind(sel, component, "level_start", n - 1)],
                               pos=(-330 + col * 220, 110 - row * 200), size=(160, 160),
                               interactable=first, children=[label, lock, stars],
                               portrait=port((-110 + (i % 2) * 220, 300 - (i // 2) * 200), (160, 160))))
            buttons.append("Canvas/Pages/Page%d/Level%02d" % (p, n))
            fields["level%d" % n] = "Canvas/Pages/Page%d/Level%02d" % (p, n)
        if p < len(pages):
            kids.append(button("NextButton", ">", [bind(sel, component, "next%d" % p)], pos=(560, 0), size=(100, 100),
                               portrait=port((295, 0), (100, 100))))
        if p > 1:
            # previous1 leaves page 4, previous2 page 3, previous3 page 2 (both modes).
            kids.append(button("PreviousButton", "<", [bind(sel, component, "previous%d" % (5 - p))],
                               pos=(-560, 0), size=(100, 100), portrait=port((-295, 0), (100, 100))))
        page_objs.append(obj("Page%d" % p, [rect((0, 0), (1100, 500), portrait=port(size=(700, 900)))], kids,
                             active=p == 1))
        fields["box%d" % p] = "Canvas/Pages/Page%d" % p
    # Every page has a dim dot; the current page's bright dot lies on it.
    dot_at = [(-30 * (len(pages) - 1) + 60 * (p - 1), -300) for p in range(1, len(pages) + 1)]
    # Held upright the row of dots sits at the bottom of the screen.
    dot_port = [port((x, 0), (24, 24)) for x, _ in dot_at]
    indicators = [image("DotBack%d" % p, [1, 1, 1, 0.3], pos=dot_at[p - 1], size=(24, 24),
                        portrait=dot_port[p - 1]) for p in range(1, len(pages) + 1)]
    indicators += [image("Dot%d" % p, [1, 1, 1, 1], pos=dot_at[p - 1], size=(24, 24),
                         active=p == 1, portrait=dot_port[p - 1]) for p in range(1, len(pages) + 1)]
    fields["_pages"] = ["Canvas/Indicators/Dot%d" % p for p in range(1, len(pages) + 1)]
    comp = {"type": component}
    comp.update(fields)
    write(scene, "The %s level select: %d levels on %d pages." % (scene, n, len(pages)), [
        camera(),
        canvas("Canvas", [
            obj("LevelSelect", [comp, {"type": "levelstars", "mode": scene, "buttons": buttons}]),
            text("Title", scene.upper(), pos=(0, 300), size=(600, 80), font=48,
                 portrait=port((0, -150), (400, 80), (0.5, 1))),
            obj("Pages", [rect((0, 0), (1100, 500), portrait=port(size=(700, 900)))], page_objs),
            obj("Indicators", [rect((0, 0), (400, 40), portrait=port((0, 120), (400, 40), (0.5, 0)))], indicators),
            button("BackButton", "BACK", [bind(sel, component, "back")], pos=(-520, 300), size=(180, 60),
                   portrait=port((110, -60), (180, 60), (0, 1))),
            fade("Canvas"),
        ], extra=[navigation(back="Canvas/BackButton", first="Canvas/Pages/Page1/Level01")]),
    ])
    assert n == gameplay_count


# ---------------------------------------------------------------- gameplay

import math

CAMERA = "CameraRig/Main Camera"
HERO_HIT_CLIP = "audio/hero_hurt.wav"
HERO_DEATH_CLIP = "audio/hero_death.wav"
KILL_VARIANTS = ["killenemy", "killenemy5", "killenemy8", "killenemy10", "killenemy11", "killenemy15",
                 "killenemy18"]

# One row per level: waves (enemies released by each zone, 1 … 5), turrets, turret cool-down (s),
# hostage released with the last wave. Difficulty rises down each table.
CAREER_LEVELS = [
    ("2", 0, 0, False), ("3", 0, 0, False), ("2 2", 1, 4.0, False), ("3 2", 1, 3.8, False),
    ("3 3", 1, 3.6, True), ("4", 2, 3.6, False), ("2 4", 1, 3.4, False), ("3 4", 2, 3.4, False),
    ("4 3", 2, 3.2, True), ("2 2 3", 2, 3.0, False), ("3 3 3", 2, 3.0, False), ("5 3", 2, 2.8, True),
    ("4 4", 3, 2.8, False), ("3 5 2", 2, 2.6, False), ("4 4 3", 3, 2.6, True), ("5 5", 3, 2.5, False),
    ("3 3 3 3", 3, 2.4, False), ("5 4 3", 3, 2.3, True), ("4 5 4", 4, 2.2, False), ("5 5 3", 4, 2.1, True),
    ("3 4 4 4", 4, 2.0, False), ("5 5 5", 4, 2.0, False), ("4 4 5 3", 4, 1.9, True), ("5 4 5 4", 5, 1.8, False),
    ("5 5 5 3", 5, 1.7, True), ("4 5 5 5", 5, 1.6, False), ("5 5 5 5", 5, 1.5, True),
    ("3 5 5 5 4", 6, 1.5, False), ("5 5 5 5 4", 6, 1.4, True), ("5 5 5 5 5", 6, 1.2, True),
]
STORY_LEVELS = [
    ("1 2", 0, 0, False), ("2 2", 0, 0, True), ("3 1", 1, 4.0, False), ("2 3", 1, 3.6, True),
    ("3 3", 1, 3.2, False), ("4 2", 2, 3.2, True), ("2 2 2", 2, 3.0, False), ("3 4", 2, 2.8, True),
    ("5 2", 2, 2.6, False), ("3 3 3", 3, 2.6, True), ("4 4 2", 3, 2.4, False), ("5 3 3", 3, 2.2, True),
    ("4 5", 3, 2.0, False), ("3 3 3 4", 4, 2.0, True), ("5 5 2", 4, 1.9, False), ("4 4 4 4", 4, 1.8, True),
    ("5 4 5", 5, 1.7, False), ("5 5 5 2", 5, 1.6, True), ("5 5 5 4", 6, 1.5, False), ("5 5 5 5 5", 6, 1.3, True),
]


def mesh(color, shader="Standard"):
    return [{"type": "MeshFilter", "mesh": "Cube"},
            {"type": "MeshRenderer", "materials": [{"shader": shader, "colors": {"_Color": color}}]}]


def model(name):
    """Draws scenes/models/<name>.glb (made by make_models.py); colliders stay as the rules need."""
    return {"type": "ModelRenderer", "model": "models/%s.glb" % name}


def write_template(name, o):
    folder = os.path.join(SCENES, "templates")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".json"), "w") as f:
        json.dump(o, f, indent=1)
        f.write("\n")


IMPACT_CLIP = "audio/impact.wav"
ENEMY_DEATH_CLIP = "audio/enemy_death.wav"


def hit_feedback(number_scale=1, death=True):
    # The model flashes, an impact sounds, the damage floats up; a death sound at the last health.
    f = {"type": "HitFeedback", "impactClip": IMPACT_CLIP, "numberTemplate": "DamageNumber",
         "numberScale": number_scale}
    if death:
        f["deathClip"] = ENEMY_DEATH_CLIP
    return f


def damage_number_template():
    # A world-space label 2 m wide that faces the view, rises and fades.
    return obj("DamageNumber", [
        {"type": "Canvas", "renderMode": "WorldSpace"},
        {"type": "RectTransform", "sizeDelta": [100, 30]},
        {"type": "FloatingText", "label": "Label"},
    ], [obj("Label", [{"type": "RectTransform", "sizeDelta": [100, 30]},
                      {"type": "Text", "text": "", "fontSize": 26, "alignment": "MiddleCenter",
                       "color": [1, 0.9, 0.3, 1]}])], scale=[0.02, 0.02, 0.02])


def gameplay_templates():
    write_template("DamageNumber", damage_number_template())
    # An enemy's body; the level adds its killenemy (or variant) with the scene references.
    # Two bullets kill one: each shows as 50 of its 100.
    write_template("enemy", obj("enemy", [{"type": "CapsuleCollider", "center": [0, 1, 0], "radius": 0.5, "height": 2},
                                          model("enemy"), hit_feedback(number_scale=50)], [
        obj("Effect", [{"type": "ParticleSystem", "startColor": [1, 0.5, 0.1, 1], "startSize": 0.3,
                        "startLifetime": 0.6, "startSpeed": 4, "emissionRate": 80, "duration": 0.5,
                        "looping": False, "coneAngle": 80}], active=False, position=[0, 1, 0]),
    ], tag="Enemy", layer="Enemy"))
    # Projectiles: Δv = 5000 / mass × 0.02 s = 20 m/s; gone at the first contact or after 3 s. The
    # muzzle flash child goes after 0.2 s.
    for name, look in (("enemybullet", "shot_enemy"), ("bullet", "shot_hero")):
        write_template(name, obj(name, [
            {"type": "SphereCollider", "radius": 0.5},
            {"type": "Rigidbody", "mass": 5, "useGravity": False},
            {"type": "bulletlifetime", "lifetime": 3},
            model(look),
        ], [
            obj("Flash", [{"type": "bulletdestroy"}, model("flash")], scale=[2, 2, 2]),
        ], tag=name, scale=[0.3, 0.3, 0.3]))
    # A turret: the level sets lookAt.theplayer and the cool-down.
    write_template("turret", obj("turret", [
        {"type": "lookAt"},
        {"type": "firing", "rocketprefab": "enemybullet", "barrelEnd": "BarrelEnd", "coolDown": 3,
         "shotClip": "audio/turret_shot.wav", "shotVolume": 0.8},
        {"type": "BoxCollider", "center": [0, 0.6, 0], "size": [1, 1.2, 1]},
        model("turret"),
    ], [
        obj("BarrelEnd", [], position=[0, 1.0, 1.25]),
    ], position=[0, 0, 0]))
    # A trigger volume the hero walks into; the level adds activeenemy or moreenemies.
    write_template("zone", obj("zone", [
        {"type": "BoxCollider", "isTrigger": True, "center": [0, 1.5, 0], "size": [4, 3, 4]},
    ], [
        obj("Marker", [model("marker")], position=[0, 0.02, 0], scale=[4, 1, 4]),
    ]))


# Props for dressing the levels: a model and the colliders that match it, the origin at the base's
# centre, +z forward. Sizes in metres (x, y, z).
PROPS = {
    "PropCrate": ("crate", [{"type": "BoxCollider", "center": [0, 0.5, 0], "size": [1, 1, 1]}]),
    "PropBarrel": ("barrel", [{"type": "CapsuleCollider", "center": [0, 0.52, 0], "radius": 0.37, "height": 1.04}]),
    "PropPillar": ("pillar", [{"type": "BoxCollider", "center": [0, 1.5, 0], "size": [0.95, 3, 0.95]}]),
    "PropWall": ("wall", [{"type": "BoxCollider", "center": [0, 1.25, 0], "size": [4, 2.5, 0.6]}]),
    "PropCover": ("cover", [{"type": "BoxCollider", "center": [0, 0.45, 0], "size": [2, 0.9, 0.6]}]),
}


def prop_templates():
    for name, (look, colliders) in PROPS.items():
        write_template(name, obj(name, colliders + [model(look)]))
    # The ramp: a wedge rising 1 m over 3 m along +z; its slope is a thin tilted box under the model.
    slope = math.degrees(math.atan2(1, 3))
    write_template("PropRamp", obj("PropRamp", [model("ramp")], [
        obj("Slope", [{"type": "BoxCollider", "center": [0, -0.05, 0], "size": [2, 0.1, math.hypot(1, 3)]}],
            position=[0, 0.5, 1.5], rotation=[-round(slope, 3), 0, 0]),
        obj("Back", [{"type": "BoxCollider", "center": [0, 0.5, 0], "size": [2, 1, 0.1]}], position=[0, 0, 2.95]),
    ]))


# Energy gates (the effects' heavy beam between two posts, no damage) mark the last stretch of
# these levels, by mode and level number.
GATE_LEVELS = {"GamePlay": {10, 20, 30}, "Demo1": {10, 20}}


def energy_gate(scene, number, place):
    if number not in GATE_LEVELS.get(scene, ()):
        return []
    return [obj("EnergyGate", template="EnergyGate", position=place["at"](place["length"] - 3, 6),
                rotation=[0, place["heading"] + 90, 0])]


# Extra content per level: functions (scene, level number, place) -> objects, where place holds the
# level's "at"(along, side, y) placement, its "heading", its path "length", its object "base" path and
# "name", and "roots": a list for objects that must be scene roots (the level shows and hides them).
def melee_guards(scene, number, place):
    return melee_content.level_melee("career" if scene == "GamePlay" else "story", number, place["at"])


def environment(scene, number, place):
    return env_content.level_env("career" if scene == "GamePlay" else "story", number, place["at"],
                                 place["heading"], place["roots"], place["name"])


LEVEL_EXTRAS = [energy_gate, melee_guards, environment]


def level_content(name, index, row, next_marker, scene="", roots=None):
    """One level object: kill on the level, its first child the enemy group, then the zones that
    release each wave, the turrets, the arrows towards the zones, the hostage, the floor and the
    completion object with the next level's marker."""
    waves, turrets, cool, hostage = row
    waves = [int(w) for w in waves.split()]
    assert all(1 <= w <= 5 for w in waves), name
    base = "Levels/" + name
    heading = (index * 41) % 120 - 60  # degrees from +z
    zig = 1.5 * (index % 3)
    rad = math.radians(heading)
    fwd, right = (math.sin(rad), math.cos(rad)), (math.cos(rad), -math.sin(rad))

    def at(along, side, y=0.0):
        return [round(fwd[0] * along + right[0] * side, 3), y, round(fwd[1] * along + right[1] * side, 3)]

    def zone_along(k):
        return 6 + 11 * k

    enemies, zones, arrows = [], [], []
    n = 0
    for k, size in enumerate(waves):
        d, side = zone_along(k), zig * (1 if k % 2 else -1)
        wave = []
        for j in range(size):
            n += 1
            variant = KILL_VARIANTS[(index + n) % len(KILL_VARIANTS)]
            path = base + "/Enemies/Enemy%d" % n
            comp = {"type": variant, "effect": path + "/Effect", "ShakeEffect": CAMERA,
                    "complete": base + "/Complete"}
            if variant != "killenemy":
                comp["playercam"] = CAMERA
            enemies.append(obj("Enemy%d" % n, [comp], template="enemy", active=False,
                               position=at(d + 5 + 1.5 * (j % 2), side + (j - (size - 1) / 2) * 2.5),
                               rotation=[0, heading + 180, 0]))
            wave.append(path)
        zone = {"type": "activeenemy" if size <= 3 else "moreenemies"}
        for j, path in enumerate(wave):
            zone["enemy%d" % (j + 1)] = path
        if hostage and k == len(waves) - 1:
            zone["hostage"] = base + "/Hostage"
        zones.append(obj("Zone%d" % (k + 1), [zone], template="zone", position=at(d, side),
                         rotation=[0, heading, 0]))
        # Each arrow stands where the hero arrives from and points at the zone it waits for.
        start = at(3, 0, 2.5) if k == 0 else at(zone_along(k - 1), zig * (1 if (k - 1) % 2 else -1), 2.5)
        arrows.append(obj("Arrow%d" % (k + 1), [{"type": "arrow", "targetobj": base + "/Zone%d" % (k + 1),
                                                  "target": base + "/Zone%d" % (k + 1)}] +
                          [model("arrow")], position=start, scale=[1, 1, 1.2]))
    length = zone_along(len(waves) - 1) + 14
    turret_objs = []
    for t in range(turrets):
        along = 8 + (length - 8) * (t + 0.5) / turrets
        side = 9 if t % 2 == 0 else -9
        turret_objs.append(obj("Turret%d" % (t + 1), template="turret", position=at(along, side),
                               set={"lookAt": {"theplayer": "Hero"},
                                    "firing": {"coolDown": cool, "coolTimer": round(1 + 0.35 * t, 2)}}))
    kids = [obj("Enemies", [], enemies)] + zones + turret_objs + arrows
    if hostage:
        kids.append(obj("Hostage", [model("civilian")], active=False,
                        position=at(zone_along(len(waves) - 1) + 9, 0, 0)))
    mode = "career" if scene == "GamePlay" else "story"
    floor, middle = arena_content.ground(mode, index + 1, length)
    kids.append(obj("Floor", floor, position=at(middle, 0), rotation=[0, heading, 0]))
    own_roots = []
    place = {"at": at, "heading": heading, "length": length, "base": base, "name": name, "roots": own_roots}
    for extra in LEVEL_EXTRAS:
        kids.extend(extra(scene, index + 1, place))
    # The arena last: it keeps clear of everything above.
    kids.extend(arena_content.level_arena(mode, index + 1, place, kids, own_roots))
    kids.append(obj("Complete", [{"type": "level%d" % next_marker}] if next_marker else [], active=False))
    comps = [{"type": "kill"}, arena_content.lighting(mode, index + 1)]
    if own_roots:
        comps.append({"type": "LevelProps", "props": [r["name"] for r in own_roots]})
        if roots is not None:
            roots.extend(own_roots)
    return obj(name, comps, kids, active=False)


# The camera states the level's camera zones ask for; "Default" is the follow camera's.
CAMERA_STATES = {"Name": "GameplayCamera", "tpCameraStates": [
    {"Name": "Default"},
    {"Name": "FixedAngle", "cameraMode": "FixedAngle", "fixedAngle": [0, 55], "defaultDistance": 12,
     "maxDistance": 14, "height": 1.5, "smoothFollow": 6},
    {"Name": "FixedPoint", "cameraMode": "FixedPoint", "height": 1.5, "lookPoints": [
        {"pointName": "Overview", "positionPoint": [0, 22, -8], "eulerAngle": [60, 0, 0], "freeRotation": True}]},
]}


def gameplay(scene, table, first_marker):
    count = len(table)
    assert len(set(table)) == count, "two levels of %s are the same" % scene
    g = "Game"
    levels, props = [], []
    for i, row in enumerate(table):
        # Winning level i shows its Complete object, which carries the marker of level i + 1.
        marker = first_marker + i if i + 1 < count else None
        levels.append(level_content("Level%02d" % (i + 1), i, row, marker, scene, props))
    hud = "HUD"
    hero_components = [
        {"type": "PlayerHealth", "cont": "HUD/ContinuePanel", "blood": "HUD/Blood",
         "currentHealthbar": "HUD/HealthBar/Fill", "_gameOverPanal": "HUD/GameOverPanel",
         "_complete": "HUD/CompletePanel", "fire": HERO_HIT_CLIP, "deathClip": HERO_DEATH_CLIP, "hitFlash": "HUD/HitFlash", "hitFlashAlpha": 0.9,
         "hitShake": CAMERA},
        # The kit's controller walks the kinematic capsule; LT aims the gun at the nearest enemy and
        # RB fires it.
        {"type": "CapsuleCollider", "center": [0, 0.9, 0], "radius": 0.4, "height": 1.8},
        {"type": "Rigidbody", "isKinematic": True},
        model("hero"),
        {"type": "ThirdPersonController", "aimPivot": "Hero/Gun"},
        {"type": "ButtonAction", "button": "RB", "onPressed": [bind("Hero/Gun", "playerfiring", "fire")]},
    ]
    melee = melee_content.hero_melee()
    env = env_content.hero_env()
    hero_components += melee["components"] + env["components"]
    hero = obj("Hero", hero_components, [
        obj("Gun", [{"type": "playerfiring", "rocketprefab": "bullet", "barrelEnd": "Hero/Gun/Muzzle",
                     "shotClip": "audio/hero_shot.wav", "shotVolume": 0.7,
                     "coolDown": 0.25}], [obj("Muzzle", [], position=[0, 0, 0.5])], position=[0.35, 1.3, 0.5]),
    ] + melee["children"] + env["children"], tag="Player", layer="Player", position=[0, 0, 0])
    write(scene, "%s gameplay scene: %d level objects; levelunlocking shows the chosen one." % (
        "Career" if scene == "GamePlay" else "Story", count), [
        obj(g, [{"type": "levelunlocking", "levels": ["Levels/Level%02d" % (i + 1) for i in range(count)]},
                {"type": "pause", "pausescreen": "HUD/PausePanel", "PH": "Hero",
                 "pauseButton": "HUD/PauseButton"},
                # A landed melee blow holds the scene for a moment.
                {"type": "HitStop", "duration": 0.06, "scale": 0.05}]),
        # The mouse and the right stick turn the follow camera round the hero.
        obj("CameraRig", [{"type": "csFollowCamera", "target": "Hero", "height": 5, "Distance": 9,
                           "smoothRotation": True, "lookXAxis": "Mouse X", "lookYAxis": "Mouse Y",
                           "stickXAxis": "RightStickHorizontal", "stickYAxis": "RightStickVertical"},
                          # Camera zones: the kit's camera takes over for their fixed angle or point.
                          {"type": "TPCamera", "target": "Hero", "onlyInCustomStates": True,
                           "cameraListData": CAMERA_STATES}] + env_content.camera_env(camera=CAMERA), [
            obj("Main Camera", [{"type": "Camera", "fieldOfView": 60},
                                {"type": "shakeeffect", "enabled": False, "shakeDuration": 0.5, "shakeAmount": 0.3},
                                {"type": "AudioListener"}, music(LEVEL_MUSIC)],
                tag="MainCamera"),
        ], position=[0, 5, -9], rotation=[25, 0, 0]),
        obj("Sun", [{"type": "Light", "lightType": "Directional", "intensity": 1}], rotation=[50, -30, 0]),
        # Sky, sun, ambient and fog; a level object can carry its own SceneLighting, which wins.
        obj("Lighting", [{"type": "SceneLighting", "mood": "day"}]),
        hero,
        obj("Levels", [], levels),
    ] + props + [
        canvas(hud, [
            image("HealthBar", [0.2, 0.2, 0.2, 1], pos=(200, -40), size=(300, 24), amin=(0, 1), children=[
                image("Fill", [0.8, 0.1, 0.1, 1], size=(300, 24),
                      img={"imageType": "Filled", "fillMethod": "Horizontal"}),
            ]),
            text("HealthText", "100", pos=(400, -40), size=(80, 30), font=24, amin=(0, 1)),
            # Held upright the status goes under the health bar.
            obj("Status", [rect((0, -40), (400, 70), (0.5, 1), portrait=port((0, -105), (400, 70), (0.5, 1))),
                           {"type": "levelhud", "PH": "Hero", "healthText": "HUD/HealthText",
                            "levelText": "HUD/Status/LevelText", "enemiesText": "HUD/Status/EnemiesText",
                            "timeText": "HUD/CompletePanel/TimeText", "killsText": "HUD/CompletePanel/KillsText",
                            "damageText": "HUD/CompletePanel/DamageText",
                            "stars": ["HUD/CompletePanel/Stars/Star%d" % k for k in (1, 2, 3)]}], [
                text("LevelText", "", pos=(0, 15), size=(400, 34), font=28),
                text("EnemiesText", "", pos=(0, -18), size=(400, 28), font=22),
            ]),
            image("Blood", [0.6, 0, 0, 0.35], amin=(0, 0), amax=(1, 1), size=(0, 0), active=False),
            # A red vignette that flashes when the hero is hit, then fades.
            image("HitFlash", [0.9, 0.05, 0.05, 0.9], amin=(0, 0), amax=(1, 1), size=(0, 0), active=False,
                  img={"sprite": "textures/vignette.png"}),
            button("PauseButton", "II", [bind(g, "pause", "pausemenu")], pos=(-60, -50), size=(80, 80), amin=(1, 1)),
            image("PausePanel", [0, 0, 0, 0.8], size=(600, 420), active=False,
                  extra=[navigation(back=hud + "/PausePanel/ResumeButton")], children=[
                text("Heading", "PAUSED", pos=(0, 150)),
                button("ResumeButton", "RESUME", [bind(g, "pause", "resume")], pos=(0, 50)),
                button("RestartButton", "RESTART", [bind(g, "pause", "restart")], pos=(0, -40)),
                button("HomeButton", "LEVELS", [bind(g, "pause", "Home")], pos=(0, -130)),
            ]),
            image("ContinuePanel", [0, 0, 0, 0.8], size=(600, 360), active=False,
                  extra=[{"type": "timer", "timeLeft": 3, "timetext": "HUD/ContinuePanel/Countdown"},
                         navigation()], children=[
                text("Heading", "CONTINUE?", pos=(0, 120)),
                text("Countdown", "00:3", pos=(0, 40), font=48),
                button("ContinueButton", "WATCH AD", [bind(g, "pause", "cont")], pos=(0, -90)),
            ]),
            image("CompletePanel", [0, 0, 0, 0.8], size=(640, 560), active=False,
                  extra=[jingle("audio/level_complete.wav"), navigation(first=hud + "/CompletePanel/NextButton")],
                  children=[
                text("Heading", "LEVEL COMPLETE", pos=(0, 230)),
                obj("Stars", [rect((0, 172), (240, 60))], [
                    image("Star%d" % k, STAR_OFF, pos=(-80 + 80 * (k - 1), 0), size=(56, 56), img=STAR)
                    for k in (1, 2, 3)]),
                text("TimeText", "", pos=(0, 118), size=(500, 30), font=24),
                text("KillsText", "", pos=(0, 86), size=(500, 30), font=24),
                text("DamageText", "", pos=(0, 54), size=(500, 30), font=24),
                button("NextButton", "NEXT", [bind(g, "pause", "Next")], pos=(0, -20)),
                button("HomeButton", "LEVELS", [bind(g, "pause", "Home")], pos=(0, -105)),
                obj("GameComplete", [{"type": "gamecomplete"}, rect((0, -200), (600, 80))], [
                    button("ModesButton", "MODES", [bind(hud + "/CompletePanel/GameComplete", "gamecomplete", "mode")],
                           pos=(-150, 0), size=(240, 60)),
                    button("MenuButton", "MENU", [bind(hud + "/CompletePanel/GameComplete", "gamecomplete", "home")],
                           pos=(150, 0), size=(240, 60)),
                ]),
            ]),
            image("GameOverPanel", [0, 0, 0, 0.85], size=(600, 360), active=False,
                  extra=[jingle("audio/game_over.wav"), navigation()], children=[
                text("Heading", "GAME OVER", pos=(0, 120)),
                button("RestartButton", "RETRY", [bind(g, "pause", "restart")], pos=(0, 10)),
                button("HomeButton", "LEVELS", [bind(g, "pause", "Home")], pos=(0, -80)),
            ]),
        ] + melee["hud"] + env["hud"] + [
            # Touch controls show over play and hide behind the panels; the interact button
            # carries the pick-up or action prompt on offer.
            obj("TouchControls", [{"type": "TouchHud",
                                   "hideWhile": [hud + "/" + p for p in (
                                       "PausePanel", "ContinuePanel", "CompletePanel", "GameOverPanel")],
                                   "interactPrompts": [hud + "/PickupPrompt", hud + "/ActionPrompt"]}]),
            fade(hud)],
            # In play the game holds the pointer for mouse look; Esc or pad Start pauses.
            extra=[navigation(back=hud + "/PauseButton", navigate=False, capturePointer=True)]),
    ])


if __name__ == "__main__":
    write_vignette()
    write_star()
    arena_content.write_grounds()
    melee_content.write_all()
    env_content.write_all()
    startup()
    main_menu()
    modes_scene()
    level_select("career", "careerlevels", 30, [8, 8, 8, 6])
    level_select("story", "storylevels", 20, [8, 8, 4])
    gameplay_templates()
    prop_templates()
    gameplay("GamePlay", CAREER_LEVELS, 2)
    gameplay("Demo1", STORY_LEVELS, 31)
