#!/usr/bin/env python3
"""Arenas for the gameplay levels: a textured ground, walls the hero cannot leave through, corner
pillars, and cover and props placed only where they cannot block the level's rules.

The level generator calls:
  ground(mode, number, length)       -> the Floor object's components (collider + ground model)
                                        and its centre along the path
  lighting(mode, number)             -> the level object's SceneLighting (day, dusk, night or an
                                        industrial interior, by group)
  level_arena(mode, number, place, kids)
                                     -> [Arena object]: walls, pillars and props of one level
where mode is "career" or "story", number is 1-based, place holds the level's "at"(along, side, y)
placement, "heading" and path "length", and kids are the level's other objects (their positions,
and those of their templates' children, are kept clear). The look of a level follows its group
(GROUPS). Placement is seeded by mode and number, so the output is the same on every run.

Run on its own to write the ground models scenes/models/ground_<texture>_<length>.glb."""
import json
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gltf_writer as gw  # noqa: E402
import meshkit as mk  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCENES = os.path.dirname(HERE)

# The arena around a path of length L: from BACK metres behind the hero's start to FRONT metres
# past the path's end, HALF metres to each side.
BACK, FRONT, HALF = 16.0, 6.0, 16.0
# Walls are the PropWall model at twice its size: 8 m long, 5 m high, 1.2 m deep.
WALL_SCALE = 2.0
WALL_LEN, WALL_DEPTH = 4.0 * WALL_SCALE, 0.6 * WALL_SCALE
# Nothing of the dressing comes within CORRIDOR metres of the path's axis, nor within CLEAR metres
# of any rules object: the hero's walk, the zones, the enemies and the turrets' line of fire stay
# open.
CORRIDOR = 10.5
CLEAR = 2.5

# Per mode, groups of consecutive levels (first, last) with their ground texture, tint, mood and
# the props they are dressed with.
GROUPS = {
    "career": [
        ((1, 8), "grass", (0.85, 0.95, 0.8, 1), "day", ["PropCrate", "PropBarrel", "PropCover"]),
        ((9, 16), "sand", (1.0, 0.92, 0.82, 1), "dusk", ["PropCover", "PropBarrel", "PropRamp", "PropCrate"]),
        ((17, 23), "stone", (0.8, 0.82, 0.9, 1), "night", ["PropPillar", "PropCrate", "PropCover"]),
        ((24, 30), "metal", (0.85, 0.85, 0.85, 1), "industrial", ["PropBarrel", "PropCrate", "PropPillar",
                                                                   "PropRamp"]),
    ],
    "story": [
        ((1, 5), "sand", (1.0, 0.95, 0.85, 1), "day", ["PropCover", "PropCrate", "PropBarrel"]),
        ((6, 10), "grass", (0.95, 0.9, 0.8, 1), "dusk", ["PropCrate", "PropRamp", "PropCover"]),
        ((11, 15), "planks", (0.8, 0.8, 0.9, 1), "night", ["PropBarrel", "PropPillar", "PropCrate"]),
        ((16, 20), "metal", (0.9, 0.88, 0.85, 1), "industrial", ["PropCrate", "PropBarrel", "PropPillar",
                                                                  "PropRamp"]),
    ],
}

# Footprint radius of each prop (metres, at scale 1) and whether it is low enough to stand behind
# the hero's start without hiding him from the camera.
PROP_RADIUS = {"PropCrate": 0.75, "PropBarrel": 0.42, "PropPillar": 0.7, "PropCover": 1.1, "PropRamp": 1.85}
LOW = {"PropCrate", "PropBarrel", "PropCover"}


def group(mode, number):
    for (first, last), texture, tint, mood, props in GROUPS[mode]:
        if first <= number <= last:
            return {"texture": texture, "tint": tint, "mood": mood, "props": props}
    raise ValueError("no arena group for %s level %d" % (mode, number))


# The scene lighting mood of each group's mood.
LIGHTING = {"day": "day", "dusk": "dusk", "night": "night", "industrial": "interior"}


def lighting(mode, number):
    """The level object's SceneLighting: its group's mood (the level's own lighting wins over the
    scene's)."""
    return {"type": "SceneLighting", "mood": LIGHTING[group(mode, number)["mood"]]}


def ground_model(texture, length):
    return "models/ground_%s_%d.glb" % (texture, int(length))


def ground_extent(length):
    """(along from, along to, width) of the ground of a path of this length."""
    return -BACK, length + FRONT, 2 * HALF


def ground(mode, number, length):
    """The Floor's components: its collider (top at y 0) and the ground model, and the along
    position of its centre."""
    a0, a1, width = ground_extent(length)
    g = group(mode, number)
    comps = [{"type": "BoxCollider", "center": [0, -0.5, 0], "size": [width, 1, a1 - a0]},
             {"type": "ModelRenderer", "model": ground_model(g["texture"], length),
              "materials": [{"name": "Ground", "shader": "Standard", "colors": {"_Color": list(g["tint"])},
                             "textures": {"_MainTex": "textures/%s.png" % g["texture"]}}]}]
    return comps, (a0 + a1) / 2


def _yaw(v, degrees):
    r = math.radians(degrees)
    return (v[0] * math.cos(r) + v[2] * math.sin(r), v[1], -v[0] * math.sin(r) + v[2] * math.cos(r))


_templates = {}


def _template(name):
    if name not in _templates:
        path = os.path.join(SCENES, "templates", name + ".json")
        with open(path) as f:
            _templates[name] = json.load(f)
    return _templates[name]


def _points(o, origin=(0.0, 0.0, 0.0), yaw=0.0, out=None):
    """World points of an object, its template's children and its own children (turns about y
    only, which is all the level objects use)."""
    out = [] if out is None else out
    p = o.get("position", [0, 0, 0])
    rot = o.get("rotation", [0, 0, 0])
    here = tuple(a + b for a, b in zip(origin, _yaw(p, yaw)))
    turn = yaw + (rot[1] if len(rot) == 3 else 0.0)
    out.append(here)
    kids = list(o.get("children", []))
    if "template" in o:
        kids += _template(o["template"]).get("children", [])
    for k in kids:
        _points(k, here, turn, out)
    return out


def level_arena(mode, number, place, kids, roots=()):
    at, heading, length = place["at"], place["heading"], place["length"]
    g = group(mode, number)
    rng = random.Random("%s-%d" % (mode, number))
    a0, a1, width = ground_extent(length)
    rad = math.radians(heading)
    fwd, right = (math.sin(rad), math.cos(rad)), (math.cos(rad), -math.sin(rad))

    def local(p):  # world (x, _, z) -> (along, side)
        return (p[0] * fwd[0] + p[2] * fwd[1], p[0] * right[0] + p[2] * right[1])

    keep = [local(p) for k in kids if k.get("name") not in ("Floor", "Complete") for p in _points(k)]
    keep += [local(p) for r in roots for p in _points(r)]
    keep.append((0.0, 0.0))  # the hero's start

    walls = []
    # Back and front walls span the width, side walls the length; segments overlap a little so the
    # ring has no gap, and a pillar stands in each corner.
    inner = HALF - WALL_DEPTH / 2

    def run(name, count_len, fixed, along_wall, yaw):
        n = int(math.ceil(count_len / WALL_LEN))
        step = count_len / n
        for i in range(n):
            t = -count_len / 2 + step * (i + 0.5)
            along, side = (fixed, t) if along_wall else (t, fixed)
            if not along_wall:
                along += (a0 + a1) / 2
            walls.append({"name": "%s%d" % (name, i + 1), "template": "PropWall",
                          "position": at(round(along, 3), round(side, 3)),
                          "rotation": [0, round(heading + yaw, 3), 0], "scale": [WALL_SCALE] * 3})

    run("WallBack", width, a0 + WALL_DEPTH / 2, True, 0)
    run("WallFront", width, a1 - WALL_DEPTH / 2, True, 180)
    run("WallRight", a1 - a0, inner, False, -90)
    run("WallLeft", a1 - a0, -inner, False, 90)
    corner = 1.8
    for i, (along, side) in enumerate(((a0, -HALF), (a0, HALF), (a1, -HALF), (a1, HALF))):
        along += WALL_DEPTH / 2 if along == a0 else -WALL_DEPTH / 2
        side += WALL_DEPTH / 2 if side < 0 else -WALL_DEPTH / 2
        walls.append({"name": "Corner%d" % (i + 1), "template": "PropPillar", "position": at(along, side),
                      "rotation": [0, heading, 0], "scale": [corner] * 3})

    # Props: in the bands between the corridor and the side walls, and behind the hero's start
    # (low ones only, so the camera keeps him in view).
    placed = []
    props = []
    face = HALF - WALL_DEPTH - 0.1
    wanted = 8 + int(length / 6)
    for k in range(wanted):
        kind = g["props"][k % len(g["props"])]
        r = PROP_RADIUS[kind]
        for _ in range(40):
            if kind in LOW and rng.random() < 0.3:
                along = rng.uniform(a0 + WALL_DEPTH + r + 0.2, -5.0)
                side = rng.uniform(3.5 + r, face - r) * rng.choice((-1, 1))
            else:
                along = rng.uniform(a0 + WALL_DEPTH + r + 0.5, a1 - WALL_DEPTH - r - 0.5)
                side = rng.uniform(CORRIDOR + r, face - r) * rng.choice((-1, 1))
            if any(math.hypot(along - ka, side - ks) < CLEAR + r for ka, ks in keep):
                continue
            if any(math.hypot(along - pa, side - ps) < r + pr + 0.4 for pa, ps, pr in placed):
                continue
            break
        else:
            continue
        placed.append((along, side, r))
        if kind == "PropRamp":
            yaw = heading + (90 if side > 0 else -90)  # rising towards the wall
        elif kind == "PropCover":
            yaw = heading + rng.choice((0, 90)) + rng.uniform(-10, 10)
        else:
            yaw = heading + rng.uniform(0, 360)
        # The ramp's origin is its low edge: centre its footprint on the chosen point.
        pos = (along, side)
        if kind == "PropRamp":
            off = 1.5 if side > 0 else -1.5
            pos = (along, side - off)
        o = {"name": "%s%d" % (kind[4:], len(props) + 1), "template": kind,
             "position": at(round(pos[0], 3), round(pos[1], 3)), "rotation": [0, round(yaw % 360, 2), 0]}
        if kind == "PropCrate" and rng.random() < 0.35:
            # A second crate on top, turned.
            o["children"] = [{"name": "Top", "template": "PropCrate", "position": [0, 1, 0],
                              "rotation": [0, round(rng.uniform(10, 40), 2), 0], "scale": [0.8, 0.8, 0.8]}]
        props.append(o)
    return [{"name": "Arena", "components": [], "children": walls + props}]


def write_grounds():
    """One ground model per texture and path length used: a grid of 4 m squares on y 0, its
    texture repeating every 2 m."""
    lengths = [9 + 11 * w for w in range(1, 6)]
    used = {(g[1]) for groups in GROUPS.values() for g in groups}
    for texture in sorted(used):
        for length in lengths:
            a0, a1, width = ground_extent(length)
            doc = gw.Document()
            mat = doc.material("Ground", (1, 1, 1, 1), roughness=0.95,
                               texture=doc.image(uri="../textures/%s.png" % texture, name=texture))
            b = mk.MeshBuilder()
            depth = a1 - a0
            nx, nz = int(width / 4), int(math.ceil(depth / 4))
            for i in range(nx + 1):
                for j in range(nz + 1):
                    # glTF's x is mirrored on load: write -x so the grid lands where it is meant.
                    x, z = -width / 2 + width * i / nx, -depth / 2 + depth * j / nz
                    b.vertex((-x, 0, z), (0, 1, 0), (x / 2, z / 2))
            for i in range(nx):
                for j in range(nz):
                    v = i * (nz + 1) + j
                    # Counter-clockwise seen from above in glTF's frame.
                    b.tri(v, v + nz + 1, v + 1)
                    b.tri(v + 1, v + nz + 1, v + nz + 2)
            root = doc.node("Ground", mesh=doc.mesh("Ground", [(b, mat)]))
            doc.scene([root])
            path = os.path.join(SCENES, ground_model(texture, length))
            doc.write_glb(path)
            print("wrote", os.path.relpath(path))


if __name__ == "__main__":
    write_grounds()
