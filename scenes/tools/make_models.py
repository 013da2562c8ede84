#!/usr/bin/env python3
"""Makes the game's models (scenes/models/*.glb) and tiling textures (scenes/textures/*.png).

Everything is built from shapes in code (meshkit) and written with gltf_writer; running it again
gives the same files byte for byte.

    python3 scenes/tools/make_models.py            # everything
    python3 scenes/tools/make_models.py hero crate # just these models

Characters are skinned to a humanoid skeleton whose joint names are the animator's humanoid bone
names (meshkit.HUMANOID); their bind pose is standing with the arms hanging.
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gltf_writer as gw  # noqa: E402
import meshkit as mk  # noqa: E402
from meshkit import MeshBuilder, chamfer_box, extrude, lathe, sphere, tube  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCENES = os.path.dirname(HERE)
MODELS = os.path.join(SCENES, "models")
TEXTURES = os.path.join(SCENES, "textures")


class Parts:
    """Builders by material, so a model has one primitive per material."""

    def __init__(self, doc):
        self.doc = doc
        self.by_mat = {}
        self.order = []

    def add(self, mat, builder):
        if mat not in self.by_mat:
            self.by_mat[mat] = MeshBuilder()
            self.order.append(mat)
        self.by_mat[mat].merge(builder)
        return builder

    def mesh(self, name):
        return self.doc.mesh(name, [(self.by_mat[m], m) for m in self.order])


def save(doc, name):
    os.makedirs(MODELS, exist_ok=True)
    path = os.path.join(MODELS, name + ".glb")
    doc.write_glb(path)
    print("wrote", os.path.relpath(path))


def static_model(name, build):
    """A model of one mesh node: build(doc, parts) adds the parts, in the game's frame (x to the
    right of a model facing +z); they are mirrored into glTF's frame on writing."""
    doc = gw.Document()
    parts = Parts(doc)
    build(doc, parts)
    for b in parts.by_mat.values():
        b.scale((-1, 1, 1))
    root = doc.node(name[0].upper() + name[1:], mesh=parts.mesh(name))
    doc.scene([root])
    save(doc, name)


# --- characters ------------------------------------------------------------------------------


def limb(p, mat, rig, a, b, r0, r1, bones, seg=10):
    p.add(mat, tube(rig.head(a) if isinstance(a, str) else a, rig.head(b) if isinstance(b, str) else b,
                    r0, r1, seg, round_ends=True).skin_smooth(rig, bones))


def torso(p, mat, rig, radii, depth=0.62, seg=14, bones=None):
    """The trunk from the hips to the neck: radii at heights (y, r)."""
    t = lathe([(r, y) for y, r in radii], seg, True, True, True).scale((1, 1, depth))
    p.add(mat, t.skin_smooth(rig, bones or ["Hips", "Spine", "Chest", "UpperChest", "Neck",
                                            "LeftShoulder", "RightShoulder", "LeftUpperLeg", "RightUpperLeg"]))


def rigid(p, mat, rig, joint, builder):
    p.add(mat, builder.skin_rigid(rig.index(joint)))


def arms_and_legs(p, rig, sleeve, glove, skin, leg, boot, bulk=1.0):
    for s in ("Left", "Right"):
        sh, ua, la, hd = (s + "Shoulder", s + "UpperArm", s + "LowerArm", s + "Hand")
        limb(p, sleeve, rig, ua, la, 0.062 * bulk, 0.052 * bulk, [s + "Shoulder", ua, la, "UpperChest"])
        limb(p, sleeve, rig, la, hd, 0.05 * bulk, 0.04 * bulk, [ua, la, hd])
        # A cuff over the wrist and the hand as a mitten with a thumb.
        cuff_a = mk.lerp3(rig.head(la), rig.head(hd), 0.45)
        p.add(glove, tube(cuff_a, rig.head(hd), 0.056 * bulk, 0.05 * bulk, 10).skin_smooth(rig, [la, hd]))
        d = mk.norm(mk.sub(rig.tail(hd), rig.head(hd)))
        hand = sphere(0.05 * bulk, (0, 0, 0), 10, 6, (0.75, 1.5, 1.0))
        hand.rotate(mk.quat_from_to((0, 1, 0), d)).translate(mk.add(rig.head(hd), mk.mul(d, 0.06)))
        p.add(glove, hand.skin_smooth(rig, [la, hd], 8))
        sx = 1 if s == "Left" else -1
        thumb = sphere(0.02 * bulk, mk.add(rig.head(hd), (-sx * 0.0, -0.04, 0.04)), 6, 4, (1, 1.8, 1))
        p.add(glove, thumb.skin_rigid(rig.index(hd)))
    for s in ("Left", "Right"):
        ul, ll, ft = s + "UpperLeg", s + "LowerLeg", s + "Foot"
        limb(p, leg, rig, ul, ll, 0.088 * bulk, 0.066 * bulk, ["Hips", ul, ll], 12)
        limb(p, leg, rig, ll, ft, 0.064 * bulk, 0.05 * bulk, [ul, ll, ft], 12)
        # Boot: a shaft up the shin and a bevelled foot.
        top = mk.lerp3(rig.head(ll), rig.head(ft), 0.35)
        p.add(boot, tube(top, rig.head(ft), 0.07 * bulk, 0.06 * bulk, 12).skin_smooth(rig, [ll, ft]))
        f = rig.head(ft)
        foot = chamfer_box((0.11 * bulk, 0.08, 0.25), 0.025, (f[0], 0.04, f[2] + 0.05))
        rigid(p, boot, rig, ft, foot)


def face(p, rig, skin, eye, head_r=0.11, mask=None, hair=None):
    h = rig.head("Head")
    c = (h[0], h[1] + head_r * 0.95, h[2] + 0.01)
    rigid(p, skin, rig, "Head", sphere(head_r, c, 14, 10, (0.9, 1.08, 1.0)))
    rigid(p, skin, rig, "Head", sphere(head_r * 0.28, (c[0], c[1] - head_r * 0.1, c[2] + head_r * 0.9), 6, 4,
                                       (0.6, 0.8, 0.8)))  # nose
    for sx in (1, -1):
        rigid(p, skin, rig, "Head", sphere(head_r * 0.22, (c[0] + sx * head_r * 0.9, c[1], c[2]), 6, 4,
                                           (0.5, 1, 0.9)))  # ears
        rigid(p, eye, rig, "Head", sphere(head_r * 0.16, (c[0] + sx * head_r * 0.36, c[1] + head_r * 0.18,
                                                          c[2] + head_r * 0.86), 6, 4, (1, 0.8, 0.5)))
    if mask is not None:
        band = lathe([(head_r * 0.93, 0), (head_r * 0.95, head_r * 0.3)], 16, True, False, False)
        band.scale((0.92, 1, 1.03)).translate((c[0], c[1] + head_r * 0.05, c[2]))
        rigid(p, mask, rig, "Head", band)
    if hair is not None:
        prof = [(head_r * 1.04 * math.sin(math.pi * k / 12), head_r * 1.04 * math.cos(math.pi * k / 12))
                for k in range(0, 6)][::-1]
        cap = lathe(prof, 14, True, False, False).scale((0.93, 1.0, 1.06))
        # Tilted back so the hairline sits above the forehead and covers the back of the head.
        cap.rotate(mk.quat_axis((1, 0, 0), -22)).translate((c[0], c[1] + head_r * 0.02, c[2] - 0.008))
        rigid(p, hair, rig, "Head", cap)


def skinned_character(name, rig, build):
    doc = gw.Document()
    parts = Parts(doc)
    build(doc, parts, rig)
    root_joint, _, skin = rig.write(doc)
    body = doc.node("Body", mesh=parts.mesh(name), skin=skin)
    root = doc.node(name[0].upper() + name[1:], children=[body, root_joint])
    doc.scene([root])
    save(doc, name)


def hero():
    rig = mk.humanoid_rig(1.8, shoulder=0.21, cape=True)

    def build(doc, p, rig):
        suit = doc.material("Suit", (0.04, 0.27, 0.3, 1), roughness=0.45, metallic=0.1)
        red = doc.material("Cape", (0.92, 0.4, 0.06, 1), roughness=0.7, double_sided=True)
        boot = doc.material("Boots", (0.11, 0.12, 0.14, 1), roughness=0.35, metallic=0.2)
        gold = doc.material("Gold", (0.95, 0.72, 0.18, 1), roughness=0.3, metallic=0.9,
                            emissive=(0.12, 0.08, 0.0))
        skin = doc.material("Skin", (0.86, 0.62, 0.48, 1), roughness=0.7)
        hair = doc.material("Hair", (0.08, 0.06, 0.05, 1), roughness=0.8)
        eye = doc.material("Eyes", (0.95, 0.97, 1.0, 1), roughness=0.2, emissive=(0.3, 0.35, 0.4))
        mask = doc.material("Mask", (0.03, 0.1, 0.11, 1), roughness=0.4)
        torso(p, suit, rig, [(0.86, 0.13), (0.95, 0.15), (1.05, 0.14), (1.18, 0.16), (1.32, 0.2),
                             (1.42, 0.19), (1.48, 0.1), (1.52, 0.055)])
        rigid(p, suit, rig, "Neck", tube((0, 1.46, 0.0), (0, 1.6, 0.01), 0.052, 0.048, 10))
        # Muscled shoulders: a dome over each shoulder joint.
        for s in ("Left", "Right"):
            ua = rig.head(s + "UpperArm")
            p.add(suit, sphere(0.085, (ua[0] * 0.92, ua[1] + 0.005, 0), 10, 6, (1.0, 0.85, 0.95))
                  .skin_smooth(rig, [s + "Shoulder", s + "UpperArm", "UpperChest"]))
        arms_and_legs(p, rig, suit, boot, skin, suit, boot)
        # Gold belt with a buckle and the chest emblem.
        belt = lathe([(0.152, 0.93), (0.156, 1.0)], 16, True, False, False).scale((1, 1, 0.66))
        p.add(gold, belt.skin_smooth(rig, ["Hips", "Spine"]))
        rigid(p, gold, rig, "Hips", chamfer_box((0.09, 0.07, 0.03), 0.01, (0, 0.965, 0.105)))
        # Chest emblem: an upward chevron over a gold disc.
        disc = [(0.085 * math.sin(a * math.pi / 8), 0.085 * math.cos(a * math.pi / 8))
                for a in range(16)]
        emblem = extrude(disc, 0.02, bevel=0.006)
        emblem.translate((0, 1.33, 0.125))
        p.add(gold, emblem.skin_smooth(rig, ["Chest", "UpperChest"]))
        inner = extrude([(0, 0.06), (-0.062, 0.0), (-0.062, -0.035), (0, 0.025), (0.062, -0.035),
                         (0.062, 0.0)], 0.02)
        p.add(red, inner.translate((0, 1.33, 0.133)).skin_smooth(rig, ["Chest", "UpperChest"]))
        face(p, rig, skin, eye, mask=mask, hair=hair)
        # The cape: hangs from the shoulders, widening and curving around the back to the calves.
        rows = []
        for i in range(9):
            t = i / 8
            y = 1.46 - t * 1.02
            half = 0.2 + 0.2 * t
            row = []
            for j in range(9):
                u = j / 8 * 2 - 1
                x = u * half
                z = -0.15 - 0.05 * t - 0.1 * (1 - u * u) * (0.4 + t) + 0.06 * (u * u)
                if i == 0:
                    z += 0.03
                # folds
                z += 0.018 * math.sin(u * math.pi * 3) * t
                row.append((-x, y, z))
            rows.append(row)
        p.add(red, mk.sheet(rows, 0.012).skin_smooth(rig, ["UpperChest", "Cape", "CapeTip"], 4))
        # A collar clasp on each shoulder.
        for sx in (1, -1):
            rigid(p, gold, rig, "UpperChest", sphere(0.028, (sx * 0.17, 1.44, -0.06), 8, 5))

    skinned_character("hero", rig, build)


# --- tiling textures -------------------------------------------------------------------------


def periodic_noise(size, cells, seed):
    """Smooth value noise that wraps at the picture's edges (so it tiles)."""
    rnd = random.Random(seed)
    lattice = [[rnd.random() for _ in range(cells)] for _ in range(cells)]
    out = []
    for y in range(size):
        fy = y * cells / size
        y0 = int(fy)
        ty = fy - y0
        ty = ty * ty * (3 - 2 * ty)
        row = []
        for x in range(size):
            fx = x * cells / size
            x0 = int(fx)
            tx = fx - x0
            tx = tx * tx * (3 - 2 * tx)
            a = lattice[y0 % cells][x0 % cells]
            b = lattice[y0 % cells][(x0 + 1) % cells]
            c = lattice[(y0 + 1) % cells][x0 % cells]
            d = lattice[(y0 + 1) % cells][(x0 + 1) % cells]
            row.append((a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty)
        out.append(row)
    return out


def fractal(size, seed, octaves=((4, 0.5), (8, 0.3), (16, 0.2))):
    layers = [periodic_noise(size, c, seed + i) for i, (c, _) in enumerate(octaves)]
    return [[sum(layers[i][y][x] * w for i, (_, w) in enumerate(octaves)) for x in range(size)]
            for y in range(size)]


def clamp8(v):
    return max(0, min(255, int(v * 255)))


def write_texture(name, size, shade):
    """shade(x, y) -> (r, g, b) in 0 … 1 for each pixel."""
    px = bytearray()
    for y in range(size):
        for x in range(size):
            r, g, b = shade(x, y)
            px += bytes((clamp8(r), clamp8(g), clamp8(b), 255))
    os.makedirs(TEXTURES, exist_ok=True)
    path = os.path.join(TEXTURES, name + ".png")
    gw.write_png(path, size, size, bytes(px))
    print("wrote", os.path.relpath(path))


def textures():
    n = 128
    g = fractal(n, 11)
    blades = periodic_noise(n, 64, 12)

    def grass(x, y):
        v = g[y][x] * 0.6 + blades[y][x] * 0.4
        return (0.18 + 0.12 * v, 0.42 + 0.25 * v, 0.12 + 0.08 * v)
    write_texture("grass", n, grass)

    st = fractal(n, 21)
    fine = periodic_noise(n, 32, 22)

    def stone(x, y):
        # Flagstones: four by four slabs, each its own shade, with dark mortar lines.
        bx, by = x * 4 // n, y * 4 // n
        offset = (n // 8) if by % 2 else 0
        bx = ((x + offset) * 4 // n) % 4
        slab = random.Random(bx * 7 + by * 13).random()
        lx, ly = (x + offset) % (n // 4), y % (n // 4)
        edge = min(lx, ly, n // 4 - 1 - lx, n // 4 - 1 - ly)
        v = 0.45 + 0.2 * slab + 0.25 * st[y][x] + 0.1 * fine[y][x]
        if edge < 2:
            v *= 0.45
        elif edge < 4:
            v *= 0.8
        return (v * 0.95, v * 0.93, v * 0.9)
    write_texture("stone", n, stone)

    grain = periodic_noise(n, 8, 31)
    streak = periodic_noise(n, 4, 33)

    def planks(x, y):
        # Planks along v, 8 across, with grain streaks and dark joints.
        k = x * 8 // n
        tone = random.Random(k * 5 + 1).random()
        lx = x % (n // 8)
        wave = math.sin((y / n * 2 * math.pi * 3) + k * 1.7 + 6 * streak[y][x]) * 0.5 + 0.5
        v = 0.55 + 0.15 * tone + 0.18 * wave * grain[y][x]
        if lx == 0 or lx == n // 8 - 1:
            v *= 0.5
        # Butt joints at a different height for each plank.
        joint = (k * 37) % n
        if abs(y - joint) < 1:
            v *= 0.55
        return (v * 0.62, v * 0.42, v * 0.24)
    write_texture("planks", n, planks)

    mt = fractal(n, 41)

    def metal(x, y):
        # Tread plate: raised diagonal lozenges over brushed steel.
        brushed = 0.5 + 0.08 * math.sin(y * 1.7) + 0.15 * mt[y][x]
        cx, cy = (x % 16) - 8, (y % 16) - 8
        a = (cx + cy) * 0.7071
        b = (cx - cy) * 0.7071
        if (x // 16 + y // 16) % 2:
            a, b = b, a
        lozenge = (a / 5.5) ** 2 + (b / 1.6) ** 2 < 1
        v = brushed + (0.2 if lozenge else 0)
        return (v * 0.8, v * 0.84, v * 0.88)
    write_texture("metal", n, metal)

    sd = fractal(n, 51, ((4, 0.4), (16, 0.3), (32, 0.3)))

    def sand(x, y):
        ripple = math.sin((x + 6 * sd[y][x] * 8) / n * 2 * math.pi * 6) * 0.5 + 0.5
        v = 0.75 + 0.12 * sd[y][x] + 0.08 * ripple
        return (v * 0.95, v * 0.82, v * 0.58)
    write_texture("sand", n, sand)


# --- props -----------------------------------------------------------------------------------


def tex(doc, name):
    """A tiling texture under scenes/textures/, named from the model folder."""
    return doc.image(uri="../textures/%s.png" % name, name=name)


def box_uv(b, scale=1.0):
    """World-scale UVs by each face's main axis, for tiling textures."""
    for i, (p, n) in enumerate(zip(b.positions, b.normals)):
        b.uvs[i] = mk.planar_uv([p], n, scale)[0]
    return b


def crate():
    def build(doc, p):
        wood = doc.material("Planks", (0.95, 0.85, 0.7, 1), roughness=0.8, texture=tex(doc, "planks"))
        dark = doc.material("Battens", (0.36, 0.22, 0.11, 1), roughness=0.75)
        iron = doc.material("Iron", (0.25, 0.26, 0.28, 1), metallic=0.8, roughness=0.45)
        p.add(wood, box_uv(chamfer_box((0.94, 0.94, 0.94), 0.02, (0, 0.5, 0)), 1.2))
        # Battens along every edge and a diagonal brace on the four sides.
        h = 0.5
        for sx in (-1, 1):
            for sy in (-1, 1):
                p.add(dark, chamfer_box((1.0, 0.12, 0.12), 0.015, (0, 0.5 + sy * (h - 0.06), sx * (h - 0.06))))
                p.add(dark, chamfer_box((0.12, 1.0, 0.12), 0.015, (sx * (h - 0.06), 0.5, sy * (h - 0.06))))
                p.add(dark, chamfer_box((0.12, 0.12, 1.0), 0.015, (sx * (h - 0.06), 0.5 + sy * (h - 0.06), 0)))
        for axis in range(4):
            brace = chamfer_box((1.05, 0.1, 0.05), 0.012)
            brace.rotate(mk.quat_axis((0, 0, 1), 45 if axis % 2 else -45))
            brace.translate((0, 0, 0.49))
            brace.rotate(mk.quat_axis((0, 1, 0), 90 * axis)).translate((0, 0.5, 0))
            p.add(dark, brace)
        for sx in (-1, 1):
            for sy in (-1, 1):
                for sz in (-1, 1):
                    p.add(iron, chamfer_box((0.14, 0.14, 0.14), 0.03, (sx * 0.44, 0.5 + sy * 0.44, sz * 0.44)))
    static_model("crate", build)


def barrel():
    def build(doc, p):
        paint = doc.material("Paint", (0.7, 0.16, 0.08, 1), metallic=0.5, roughness=0.45)
        hoop = doc.material("Hoops", (0.18, 0.18, 0.2, 1), metallic=0.9, roughness=0.35)
        stripe = doc.material("Stripe", (0.95, 0.75, 0.1, 1), roughness=0.5)
        prof = [(0.3, 0.0), (0.335, 0.04), (0.36, 0.3), (0.37, 0.5), (0.36, 0.7), (0.335, 0.96), (0.3, 1.0)]
        p.add(paint, lathe(prof, 18, True, True, False))
        p.add(hoop, lathe([(0.29, 0.985), (0.31, 1.0)], 18, True, False, True))  # lid
        for y in (0.04, 0.33, 0.67, 0.96):
            r = 0.34 if y in (0.04, 0.96) else 0.375
            p.add(hoop, lathe([(r, y - 0.022), (r + 0.012, y), (r, y + 0.022)], 18, True, False, False))
        p.add(stripe, lathe([(0.373, 0.45), (0.374, 0.55)], 18, True, False, False))
        # Filler cap and a bung on the lid.
        p.add(hoop, lathe([(0.05, 0.99), (0.05, 1.02), (0.035, 1.03)], 10, True, False, True).translate((0.16, 0, 0.05)))
        p.add(hoop, lathe([(0.03, 0.99), (0.03, 1.01)], 8, True, False, True).translate((-0.15, 0, -0.08)))
    static_model("barrel", build)


def pillar():
    def build(doc, p):
        stone = doc.material("Stone", (0.9, 0.88, 0.84, 1), roughness=0.85, texture=tex(doc, "stone"))
        trim = doc.material("Trim", (0.62, 0.6, 0.56, 1), roughness=0.8)
        p.add(trim, box_uv(chamfer_box((0.95, 0.3, 0.95), 0.04, (0, 0.15, 0))))
        p.add(trim, lathe([(0.44, 0.3), (0.44, 0.36), (0.38, 0.42)], 16, False, False, False))
        shaft = lathe([(0.36, 0.42), (0.34, 1.5), (0.31, 2.5)], 12, False, False, False)
        p.add(stone, shaft)
        p.add(trim, lathe([(0.31, 2.5), (0.36, 2.56), (0.42, 2.62), (0.42, 2.68)], 16, False, False, False))
        p.add(trim, box_uv(chamfer_box((0.95, 0.32, 0.95), 0.04, (0, 2.84, 0))))
    static_model("pillar", build)


def wall():
    def build(doc, p):
        stone = doc.material("Blocks", (0.92, 0.9, 0.86, 1), roughness=0.9, texture=tex(doc, "stone"))
        cap = doc.material("Cap", (0.55, 0.53, 0.5, 1), roughness=0.8)
        rows, height, length = 5, 2.3, 4.0
        bh = height / rows
        rnd = random.Random(5)
        for r in range(rows):
            x = -length / 2
            widths = [0.5] if r % 2 else []
            while sum(widths) < length - 1e-6:
                widths.append(min(1.0, length - sum(widths)))
            for w in widths:
                inset = rnd.uniform(0.0, 0.02)
                depth = 0.5 - inset
                b = chamfer_box((w - 0.025, bh - 0.025, depth), 0.035, (x + w / 2, bh * (r + 0.5), 0))
                p.add(stone, box_uv(b, 1.0))
                x += w
        p.add(cap, box_uv(chamfer_box((length + 0.04, 0.2, 0.6), 0.04, (0, height + 0.1, 0))))
    static_model("wall", build)


def ramp():
    def build(doc, p):
        slab = doc.material("Concrete", (0.75, 0.74, 0.72, 1), roughness=0.9, texture=tex(doc, "stone"))
        warn = doc.material("Stripes", (0.95, 0.7, 0.08, 1), roughness=0.6)
        # A wedge 2 m wide, rising 1 m over 3 m along +z.
        w, L, H = 2.0, 3.0, 1.0
        b = MeshBuilder()
        A, B, C = (0, 0), (L, 0), (L, H)  # (z, y)
        for sx in (-1, 1):
            b.face([(sx * w / 2, A[1], A[0]), (sx * w / 2, B[1], B[0]), (sx * w / 2, C[1], C[0])], outward=(0, 0.3, 2))
        b.face([(-w / 2, 0, 0), (w / 2, 0, 0), (w / 2, H, L), (-w / 2, H, L)], outward=(0, 0.3, 2))
        b.face([(-w / 2, 0, L), (w / 2, 0, L), (w / 2, H, L), (-w / 2, H, L)], outward=(0, 0.3, 2))
        b.face([(-w / 2, 0, 0), (w / 2, 0, 0), (w / 2, 0, L), (-w / 2, 0, L)], outward=(0, 0.3, 2))
        p.add(slab, box_uv(b))
        # Grip strips across the slope.
        slope = math.degrees(math.atan2(H, L))
        for k in range(1, 6):
            t = k / 6
            s = chamfer_box((w * 0.9, 0.03, 0.12), 0.01)
            s.rotate(mk.quat_axis((1, 0, 0), -slope)).translate((0, t * H + 0.012, t * L))
            p.add(warn, s)
    static_model("ramp", build)


def cover():
    def build(doc, p):
        sack = doc.material("Sandbags", (0.62, 0.55, 0.38, 1), roughness=0.95, texture=tex(doc, "sand"))
        tie = doc.material("Ties", (0.35, 0.3, 0.2, 1), roughness=0.9)
        rnd = random.Random(9)
        y = 0.0
        for r in range(4):
            count = 4 if r % 2 == 0 else 3
            off = 0 if r % 2 == 0 else 0.25
            for k in range(count):
                x = -0.75 + off + k * 0.5
                bag = sphere(0.5, (0, 0, 0), 12, 6, (0.52, 0.28, 0.62))
                bag.rotate(mk.quat_axis((0, 1, 0), rnd.uniform(-6, 6))).translate((x, y + 0.12, rnd.uniform(-0.03, 0.03)))
                p.add(sack, box_uv(bag, 2.0))
                p.add(tie, sphere(0.05, (x + 0.23, y + 0.14, 0), 6, 4, (0.6, 1, 1.6)))
            y += 0.22
    static_model("cover", build)


def turret():
    def build(doc, p):
        armour = doc.material("Armour", (0.32, 0.35, 0.38, 1), metallic=0.7, roughness=0.4, texture=tex(doc, "metal"))
        dark = doc.material("Dark", (0.1, 0.1, 0.12, 1), metallic=0.6, roughness=0.5)
        warn = doc.material("Hazard", (0.9, 0.55, 0.05, 1), roughness=0.5)
        eye = doc.material("Eye", (1, 0.2, 0.1, 1), emissive=(4.0, 0.5, 0.2))
        # Base: a wide octagonal foot, a column, a ring.
        p.add(dark, lathe([(0.55, 0.0), (0.55, 0.1), (0.45, 0.2)], 8, False, False, True))
        p.add(warn, lathe([(0.46, 0.2), (0.46, 0.26)], 8, False, False, False))
        p.add(armour, box_uv(lathe([(0.32, 0.26), (0.28, 0.62)], 8, False, False, False)))
        p.add(dark, lathe([(0.38, 0.62), (0.38, 0.7)], 12, False, True, True))
        # Head: a bevelled armoured box with cheek plates, the barrels forward (+z).
        p.add(armour, box_uv(chamfer_box((0.8, 0.45, 0.75), 0.08, (0, 0.95, 0.05))))
        for sx in (-1, 1):
            p.add(armour, chamfer_box((0.08, 0.36, 0.6), 0.025, (sx * 0.43, 0.95, 0.05)))
        p.add(dark, chamfer_box((0.5, 0.12, 0.1), 0.03, (0, 1.2, 0.35)))
        p.add(eye, sphere(0.07, (0, 1.12, 0.43), 10, 6, (1.6, 0.7, 0.5)))
        for sx in (-0.13, 0.13):
            p.add(dark, tube((sx, 1.0, 0.35), (sx, 1.0, 1.18), 0.06, 0.05, 10))
            p.add(armour, tube((sx, 1.0, 1.0), (sx, 1.0, 1.25), 0.075, 0.075, 10))
            p.add(eye, lathe([(0.035, 0), (0.035, 0.01)], 10, True, False, True)
                  .rotate(mk.quat_axis((1, 0, 0), 90)).translate((sx, 1.0, 1.255)))
    static_model("turret", build)


def shot(name, core_color, glow_color):
    def build(doc, p):
        core = doc.material("Core", (1, 1, 1, 1), emissive=tuple(c * 6 for c in core_color))
        glow = doc.material("Glow", glow_color + (0.45,), emissive=tuple(c * 2.5 for c in glow_color), blend=True)
        # A bolt along +z inside the unit collider sphere: a hot core and a glowing sheath with a tail.
        p.add(core, sphere(0.32, (0, 0, 0.05), 10, 6, (1, 1, 1.5)))
        p.add(glow, sphere(0.48, (0, 0, 0), 12, 7, (1, 1, 1.4)))
        p.add(glow, lathe([(0.3, 0), (0.2, 0.5), (0.0, 1.2)], 10, True, False, False)
              .rotate(mk.quat_axis((1, 0, 0), -90)).translate((0, 0, -0.25)))
    static_model(name, build)


def flash():
    def build(doc, p):
        hot = doc.material("Flash", (1, 0.95, 0.7, 0.9), emissive=(6, 5, 2.5), blend=True)
        # A star of thin spikes for the muzzle flash.
        for k in range(6):
            spike = lathe([(0.12, 0), (0.0, 0.5)], 5, False, False, True)
            d = [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0.0, 0.0, -1)][k]
            p.add(hot, spike.rotate(mk.quat_from_to((0, 1, 0), d)))
        p.add(hot, sphere(0.18, (0, 0, 0), 8, 5))
    static_model("flash", build)


def sword():
    def build(doc, p):
        steel = doc.material("Steel", (0.82, 0.84, 0.88, 1), metallic=0.95, roughness=0.25)
        gold = doc.material("Guard", (0.85, 0.62, 0.2, 1), metallic=0.9, roughness=0.35)
        leather = doc.material("Grip", (0.25, 0.13, 0.07, 1), roughness=0.8)
        # Grip at the origin, the blade along +z to 1.1 m.
        blade = lathe([(0.045, 0.0), (0.04, 0.7), (0.0, 0.88)], 4, False, True, False).scale((1, 1, 0.22))
        p.add(steel, blade.rotate(mk.quat_axis((1, 0, 0), 90)).rotate(mk.quat_axis((0, 0, 1), 45)).translate((0, 0, 0.22)))
        fuller = chamfer_box((0.012, 0.014, 0.55), 0.004, (0, 0, 0.55))
        p.add(gold, fuller)
        p.add(gold, chamfer_box((0.3, 0.05, 0.05), 0.015, (0, 0, 0.2)))
        for sx in (-1, 1):
            p.add(gold, sphere(0.03, (sx * 0.16, 0, 0.2), 8, 5))
        p.add(leather, tube((0, 0, -0.02), (0, 0, 0.18), 0.022, 0.024, 8))
        p.add(gold, sphere(0.038, (0, 0, -0.05), 8, 6))
    static_model("sword", build)


def shield():
    def build(doc, p):
        face = doc.material("Face", (0.12, 0.25, 0.55, 1), roughness=0.55)
        rim = doc.material("Rim", (0.7, 0.7, 0.72, 1), metallic=0.9, roughness=0.3)
        gold = doc.material("Crest", (0.9, 0.7, 0.2, 1), metallic=0.85, roughness=0.35)
        # A heater shield 0.6 x 0.7 facing +z.
        # The pointed bottom, then the rounded top.
        outline = [(-0.3, 0.2), (-0.27, -0.1), (-0.15, -0.28), (0.0, -0.35), (0.15, -0.28), (0.27, -0.1), (0.3, 0.2)]
        outline += [(0.3 * math.cos(math.pi * k / 8), 0.2 + 0.15 * math.sin(math.pi * k / 8)) for k in range(1, 8)]
        outline.reverse()
        if polygon_area(outline) < 0:  # counter-clockwise, as extrude wants
            outline.reverse()
        p.add(rim, extrude(outline, 0.06, 0.0, bevel=0.012))
        inner = mk.shrink(outline, 0.04)
        p.add(face, extrude(inner, 0.02, 0.03))
        emblem = [(0, 0.16), (-0.1, 0.02), (0, -0.16), (0.1, 0.02)]
        p.add(gold, extrude(emblem, 0.02, 0.045, bevel=0.006))
        p.add(rim, sphere(0.045, (0, 0.02, 0.05), 10, 6, (1, 1, 0.5)))
    static_model("shield", build)


def polygon_area(poly):
    return sum(poly[i][0] * poly[(i + 1) % len(poly)][1] - poly[(i + 1) % len(poly)][0] * poly[i][1]
               for i in range(len(poly))) / 2


def door_leaf():
    def build(doc, p):
        wood = doc.material("Planks", (0.9, 0.8, 0.68, 1), roughness=0.8, texture=tex(doc, "planks"))
        dark = doc.material("Battens", (0.35, 0.22, 0.12, 1), roughness=0.75)
        iron = doc.material("Iron", (0.16, 0.16, 0.18, 1), metallic=0.85, roughness=0.4)
        # 1.5 x 2.2 x 0.08, centred (the template's Leaf object sits at the middle of the leaf).
        for k in range(6):
            w = 1.5 / 6
            b = chamfer_box((w - 0.01, 2.2, 0.06), 0.012, (-0.75 + w * (k + 0.5), 0, 0))
            for i, (pp, n) in enumerate(zip(b.positions, b.normals)):
                b.uvs[i] = ((pp[0] + 0.75) * 0.6, pp[1] * 0.6)
            p.add(wood, b)
        for y in (-0.75, 0.75):
            for sz in (-1, 1):
                p.add(dark, chamfer_box((1.4, 0.16, 0.04), 0.012, (0, y, sz * 0.045)))
        for sz in (-1, 1):
            brace = chamfer_box((1.75, 0.13, 0.035), 0.01)
            brace.rotate(mk.quat_axis((0, 0, 1), math.degrees(math.atan2(1.5, 1.4)))).translate((0, 0, sz * 0.045))
            p.add(dark, brace)
        for y in (-0.75, 0.75):  # hinge straps on the left edge
            for sz in (-1, 1):
                p.add(iron, chamfer_box((0.5, 0.07, 0.012), 0.004, (-0.5, y, sz * 0.072)))
        p.add(iron, lathe([(0.05, 0), (0.05, 0.01), (0.03, 0.02)], 10, True, True, True)
              .rotate(mk.quat_axis((1, 0, 0), 90)).translate((0.58, 0, 0.05)))
        p.add(iron, lathe([(0.035, 0), (0.02, 0.012)], 10, True, False, False).scale((1, 1, 1))
              .rotate(mk.quat_axis((1, 0, 0), 90)).translate((0.58, 0.0, 0.07)))
        p.add(iron, tube((0.58, 0.0, 0.08), (0.58, -0.1, 0.1), 0.015, 0.015, 6))
    static_model("door_leaf", build)


def door_frame():
    def build(doc, p):
        stone = doc.material("Stone", (0.85, 0.83, 0.8, 1), roughness=0.85, texture=tex(doc, "stone"))
        key = doc.material("Keystone", (0.55, 0.52, 0.48, 1), roughness=0.8)
        # Posts at x = ±0.9, 2.4 m tall, and a lintel on top, as the template's colliders stand.
        for sx in (-1, 1):
            for k in range(4):
                h = 2.4 / 4
                w = 0.26 if k % 2 == 0 else 0.22
                p.add(stone, box_uv(chamfer_box((w, h - 0.02, 0.3), 0.03, (sx * 0.92, h * (k + 0.5), 0))))
            p.add(key, box_uv(chamfer_box((0.32, 0.12, 0.36), 0.03, (sx * 0.92, 0.06, 0))))
        p.add(stone, box_uv(chamfer_box((2.3, 0.24, 0.32), 0.04, (0, 2.52, 0))))
        p.add(key, box_uv(chamfer_box((0.3, 0.36, 0.36), 0.04, (0, 2.52, 0))))
    static_model("door_frame", build)


def arrow():
    def build(doc, p):
        glow = doc.material("Arrow", (1, 0.85, 0.1, 1), emissive=(2.4, 1.8, 0.1))
        # An arrow pointing along +z, 1 m long, lying flat: a head triangle and a shaft (convex
        # pieces, as extrude wants).
        p.add(glow, extrude([(0, 0.5), (-0.35, 0.05), (0.35, 0.05)], 0.12, bevel=0.02)
              .rotate(mk.quat_axis((1, 0, 0), 90)))
        p.add(glow, extrude([(-0.13, 0.06), (-0.13, -0.5), (0.13, -0.5), (0.13, 0.06)], 0.12, bevel=0.02)
              .rotate(mk.quat_axis((1, 0, 0), 90)))
    static_model("arrow", build)


def marker():
    def build(doc, p):
        glow = doc.material("Ring", (0.2, 1.0, 0.4, 0.6), emissive=(0.4, 2.2, 0.8), blend=True)
        beam = doc.material("Beam", (0.3, 1.0, 0.5, 0.25), emissive=(0.2, 1.2, 0.5), blend=True)
        # A pick-up or zone marker: a ring on the ground with a soft column of light, 1 m across.
        p.add(glow, lathe([(0.42, 0.0), (0.5, 0.0), (0.5, 0.04), (0.42, 0.04), (0.42, 0.0)], 32, False, False, False))
        p.add(beam, lathe([(0.46, 0.04), (0.4, 1.2)], 24, True, False, False))
        for k in range(4):
            tick = chamfer_box((0.05, 0.03, 0.12), 0.01, (0, 0.02, 0.32))
            p.add(glow, tick.rotate(mk.quat_axis((0, 1, 0), 90 * k)))
    static_model("marker", build)


def helmet(p, rig, mat, visor=None, crest=None, r=0.135):
    """A rounded helmet over the head with a brim; a visor band and a crest when given."""
    h = rig.head("Head")
    c = (h[0], h[1] + 0.105, h[2] + 0.01)
    # From a brim just below the widest point up over the crown.
    pts = [(r * 1.05, -0.055)] + [(r * math.sin(math.pi * k / 14), r * math.cos(math.pi * k / 14))
                                  for k in range(7, -1, -1)]
    dome = lathe(pts, 16, True, False, False).scale((0.95, 1.0, 1.05)).translate(c)
    rigid(p, mat, rig, "Head", dome)
    if visor is not None:
        band = lathe([(r * 0.98, -0.02), (r * 1.0, 0.03)], 16, True, False, False)
        band.scale((0.9, 1, 1.04)).translate((c[0], c[1] - 0.015, c[2] + 0.012))
        # Only the front half shows: drop the triangles facing back.
        keep = MeshBuilder()
        for i in range(0, len(band.indices), 3):
            tri = [band.indices[i + k] for k in range(3)]
            if all(band.positions[t][2] > c[2] + 0.02 for t in tri):
                keep.tri(*[keep.vertex(band.positions[t], band.normals[t], band.uvs[t]) for t in tri])
        rigid(p, visor, rig, "Head", keep)
    if crest is not None:
        ridge = chamfer_box((0.03, 0.06, 0.26), 0.01, (c[0], c[1] + r * 0.98, c[2] - 0.01))
        rigid(p, crest, rig, "Head", ridge)


def ranged_enemy():
    rig = mk.humanoid_rig(1.85, shoulder=0.2)

    def build(doc, p, rig):
        suit = doc.material("Fatigues", (0.2, 0.22, 0.2, 1), roughness=0.8)
        plate = doc.material("Plates", (0.55, 0.1, 0.1, 1), metallic=0.4, roughness=0.45)
        dark = doc.material("Gear", (0.08, 0.08, 0.09, 1), metallic=0.3, roughness=0.6)
        skin = doc.material("Skin", (0.7, 0.5, 0.4, 1), roughness=0.7)
        visor = doc.material("Visor", (1, 0.2, 0.1, 1), emissive=(3.0, 0.4, 0.1))
        torso(p, suit, rig, [(0.86, 0.135), (0.95, 0.15), (1.05, 0.14), (1.18, 0.155), (1.32, 0.185),
                             (1.42, 0.18), (1.48, 0.1), (1.52, 0.055)])
        rigid(p, suit, rig, "Neck", tube((0, 1.47, 0.0), (0, 1.62, 0.01), 0.05, 0.047, 10))
        arms_and_legs(p, rig, suit, dark, skin, suit, dark)
        # Chest rig: an armoured vest, shoulder pads, pouches, a backpack.
        vest = chamfer_box((0.36, 0.34, 0.27), 0.05, (0, 1.27, 0.0))
        p.add(plate, vest.skin_smooth(rig, ["Chest", "UpperChest", "Spine"]))
        for s in ("Left", "Right"):
            ua = rig.head(s + "UpperArm")
            pad = sphere(0.08, (ua[0] * 0.95, ua[1] + 0.02, 0), 10, 6, (1.1, 0.7, 1.0))
            p.add(plate, pad.skin_smooth(rig, [s + "Shoulder", s + "UpperArm"]))
        for x in (-0.1, 0.0, 0.1):
            rigid(p, dark, rig, "Spine", chamfer_box((0.08, 0.09, 0.05), 0.015, (x, 1.1, 0.14)))
        rigid(p, dark, rig, "UpperChest", chamfer_box((0.3, 0.36, 0.14), 0.04, (0, 1.3, -0.2)))
        belt = lathe([(0.15, 0.93), (0.153, 0.99)], 16, True, False, False).scale((1, 1, 0.7))
        p.add(dark, belt.skin_smooth(rig, ["Hips", "Spine"]))
        face(p, rig, skin, visor)
        helmet(p, rig, plate, visor=visor)
        # A blaster in the right hand, pointing forward and down along the leg.
        hd = rig.head("RightHand")
        gun = MeshBuilder()
        gun.merge(chamfer_box((0.07, 0.12, 0.42), 0.02, (0, -0.02, 0.14)))
        gun.merge(chamfer_box((0.05, 0.14, 0.06), 0.015, (0, -0.1, 0.02)))
        gun.merge(tube((0, 0.0, 0.34), (0, 0.0, 0.5), 0.025, 0.025, 8))
        gun.translate((hd[0], hd[1] - 0.05, hd[2] + 0.02))
        rigid(p, dark, rig, "RightHand", gun)
        rigid(p, visor, rig, "RightHand", sphere(0.02, (hd[0], hd[1] - 0.03, hd[2] + 0.52), 6, 4))
    skinned_character("enemy", rig, build)


def melee_guard():
    rig = mk.humanoid_rig(1.85, shoulder=0.22)

    def build(doc, p, rig):
        cloth = doc.material("Tunic", (0.42, 0.09, 0.1, 1), roughness=0.85)
        steel = doc.material("Armour", (0.62, 0.64, 0.68, 1), metallic=0.9, roughness=0.3)
        leather = doc.material("Leather", (0.3, 0.18, 0.1, 1), roughness=0.75)
        skin = doc.material("Skin", (0.78, 0.56, 0.42, 1), roughness=0.7)
        eye = doc.material("Eyes", (0.9, 0.9, 0.85, 1), roughness=0.3)
        gold = doc.material("Trim", (0.8, 0.6, 0.2, 1), metallic=0.85, roughness=0.35)
        torso(p, cloth, rig, [(0.78, 0.16), (0.86, 0.165), (0.95, 0.155), (1.05, 0.145), (1.18, 0.16),
                              (1.32, 0.19), (1.42, 0.185), (1.48, 0.1), (1.52, 0.055)])
        rigid(p, skin, rig, "Neck", tube((0, 1.47, 0.0), (0, 1.62, 0.01), 0.052, 0.048, 10))
        arms_and_legs(p, rig, cloth, leather, skin, cloth, leather, bulk=1.1)
        # Breastplate and back plate, pauldrons, a faulds skirt, greaves and bracers.
        chest = lathe([(0.15, 1.02), (0.18, 1.18), (0.205, 1.32), (0.19, 1.44), (0.1, 1.49)], 14, True, False, False)
        p.add(steel, chest.scale((1.02, 1, 0.72)).skin_smooth(rig, ["Spine", "Chest", "UpperChest"]))
        p.add(gold, lathe([(0.16, 1.01), (0.163, 1.04)], 14, True, False, False).scale((1.02, 1, 0.72))
              .skin_smooth(rig, ["Spine", "Chest"]))
        for s in ("Left", "Right"):
            ua = rig.head(s + "UpperArm")
            sx = 1 if s == "Left" else -1
            for k, (dy, r) in enumerate(((0.03, 0.1), (-0.03, 0.095), (-0.08, 0.085))):
                pad = sphere(r, (ua[0] + sx * 0.02, ua[1] + dy, 0), 12, 6, (1.0, 0.6, 1.0))
                p.add(steel, pad.skin_smooth(rig, [s + "Shoulder", s + "UpperArm"]))
            la, hd = rig.head(s + "LowerArm"), rig.head(s + "Hand")
            p.add(steel, tube(mk.lerp3(la, hd, 0.2), mk.lerp3(la, hd, 0.85), 0.06, 0.055, 10)
                  .skin_smooth(rig, [s + "LowerArm"]))
            ll, ft = rig.head(s + "LowerLeg"), rig.head(s + "Foot")
            p.add(steel, tube(mk.lerp3(ll, ft, 0.05), mk.lerp3(ll, ft, 0.8), 0.078, 0.068, 10)
                  .skin_smooth(rig, [s + "LowerLeg"]))
            p.add(steel, sphere(0.07, mk.add(ll, (0, 0, 0.04)), 10, 6, (1, 1, 0.8)).skin_smooth(rig, [s + "LowerLeg", s + "UpperLeg"]))
        for k in range(8):
            a = k / 8 * 2 * math.pi
            plate = chamfer_box((0.12, 0.22, 0.02), 0.01)
            plate.rotate(mk.quat_axis((1, 0, 0), -8)).translate((0, -0.11, 0.175))
            plate.rotate(mk.quat_axis((0, 1, 0), math.degrees(a))).scale((1, 1, 0.75)).translate((0, 0.98, 0))
            p.add(steel, plate.skin_smooth(rig, ["Hips", "LeftUpperLeg", "RightUpperLeg"], 3))
        belt = lathe([(0.168, 0.95), (0.172, 1.0)], 16, True, False, False).scale((1, 1, 0.74))
        p.add(leather, belt.skin_smooth(rig, ["Hips", "Spine"]))
        face(p, rig, skin, eye, hair=None)
        helmet(p, rig, steel, crest=cloth, r=0.14)
        h = rig.head("Head")
        rigid(p, steel, rig, "Head", chamfer_box((0.025, 0.09, 0.03), 0.008, (h[0], h[1] + 0.09, h[2] + 0.14)))
    skinned_character("guard", rig, build)


def training_dummy():
    rig = mk.humanoid_rig(1.75, shoulder=0.2, arm_out=14)

    def build(doc, p, rig):
        sack = doc.material("Burlap", (0.74, 0.62, 0.4, 1), roughness=0.95)
        rope = doc.material("Rope", (0.45, 0.34, 0.18, 1), roughness=0.9)
        target = doc.material("Target", (0.8, 0.12, 0.1, 1), roughness=0.7)
        white = doc.material("Ring", (0.92, 0.9, 0.85, 1), roughness=0.7)
        wood = doc.material("Post", (0.42, 0.27, 0.14, 1), roughness=0.8, texture=tex(doc, "planks"))
        torso(p, sack, rig, [(0.84, 0.15), (0.95, 0.17), (1.1, 0.17), (1.25, 0.175), (1.38, 0.17),
                             (1.46, 0.1), (1.5, 0.06)], depth=0.8)
        rigid(p, sack, rig, "Neck", tube((0, 1.42, 0.0), (0, 1.55, 0.0), 0.06, 0.055, 8))
        for s in ("Left", "Right"):
            ua, la, hd = s + "UpperArm", s + "LowerArm", s + "Hand"
            limb(p, sack, rig, ua, la, 0.065, 0.058, [s + "Shoulder", ua, la, "UpperChest"], 8)
            limb(p, sack, rig, la, hd, 0.058, 0.05, [ua, la, hd], 8)
            p.add(sack, sphere(0.065, rig.head(hd), 8, 5).skin_rigid(rig.index(hd)))
            for t in (0.5,):
                p.add(rope, tube(mk.lerp3(rig.head(la), rig.head(hd), t - 0.04), mk.lerp3(rig.head(la), rig.head(hd), t + 0.04),
                                 0.062, 0.062, 8).skin_smooth(rig, [la]))
            ul, ll, ft = s + "UpperLeg", s + "LowerLeg", s + "Foot"
            limb(p, sack, rig, ul, ll, 0.085, 0.07, ["Hips", ul, ll], 8)
            limb(p, sack, rig, ll, ft, 0.068, 0.058, [ul, ll, ft], 8)
            f = rig.head(ft)
            rigid(p, sack, rig, ft, sphere(0.075, (f[0], 0.06, f[2] + 0.04), 8, 5, (1, 0.7, 1.5)))
            p.add(rope, tube(mk.lerp3(rig.head(ll), rig.head(ft), 0.45), mk.lerp3(rig.head(ll), rig.head(ft), 0.55),
                             0.07, 0.066, 8).skin_smooth(rig, [ll]))
        # Rope bands on the body and the neck, a painted target on the chest.
        for y in (0.92, 1.42):
            band = lathe([(0.16 if y < 1 else 0.13, y - 0.02), (0.165 if y < 1 else 0.135, y + 0.02)], 14, True, False, False)
            p.add(rope, band.scale((1, 1, 0.8)).skin_smooth(rig, ["Hips", "Spine", "UpperChest"]))
        for r, mat, z in ((0.13, white, 0.138), (0.1, target, 0.142), (0.065, white, 0.146), (0.035, target, 0.15)):
            disc = lathe([(r, 0), (r, 0.006)], 18, True, False, True).rotate(mk.quat_axis((1, 0, 0), 90))
            p.add(mat, disc.translate((0, 1.2, z)).skin_smooth(rig, ["Chest", "UpperChest"]))
        # A sack head with stitched eyes and a seam.
        h = rig.head("Head")
        c = (h[0], h[1] + 0.1, h[2])
        rigid(p, sack, rig, "Head", sphere(0.115, c, 12, 8, (0.95, 1.05, 0.95)))
        rigid(p, sack, rig, "Head", lathe([(0.03, 0), (0.06, 0.05), (0.0, 0.07)], 6, False, False, False)
              .translate((c[0], c[1] + 0.1, c[2])))
        for sx in (1, -1):
            for a in (45, -45):
                st = chamfer_box((0.05, 0.01, 0.01), 0.003).rotate(mk.quat_axis((0, 0, 1), a))
                rigid(p, rope, rig, "Head", st.translate((c[0] + sx * 0.04, c[1] + 0.02, c[2] + 0.108)))
        rigid(p, rope, rig, "Head", chamfer_box((0.08, 0.01, 0.01), 0.003, (c[0], c[1] - 0.045, c[2] + 0.105)))
        # A wooden base the dummy stands on.
        rigid(p, wood, rig, "Hips", box_uv(chamfer_box((0.7, 0.05, 0.5), 0.015, (0, -0.02, 0))))
    skinned_character("dummy", rig, build)


def civilian():
    """The hostage the hero frees: shirt, jeans and high-top shoes, no armour."""
    rig = mk.humanoid_rig(1.72, shoulder=0.19)

    def build(doc, p, rig):
        shirt = doc.material("Shirt", (0.92, 0.9, 0.82, 1), roughness=0.85)
        jeans = doc.material("Jeans", (0.16, 0.24, 0.42, 1), roughness=0.85)
        shoes = doc.material("Shoes", (0.9, 0.3, 0.1, 1), roughness=0.6)
        skin = doc.material("Skin", (0.62, 0.44, 0.32, 1), roughness=0.7)
        hair = doc.material("Hair", (0.35, 0.2, 0.1, 1), roughness=0.8)
        eye = doc.material("Eyes", (0.95, 0.95, 0.95, 1), roughness=0.3)
        torso(p, shirt, rig, [(0.8, 0.13), (0.9, 0.14), (1.0, 0.13), (1.12, 0.14), (1.25, 0.16),
                              (1.34, 0.16), (1.4, 0.09), (1.44, 0.05)])
        rigid(p, skin, rig, "Neck", tube((0, 1.38, 0.0), (0, 1.52, 0.01), 0.045, 0.042, 10))
        arms_and_legs(p, rig, shirt, skin, skin, jeans, shoes, bulk=0.95)
        belt = lathe([(0.135, 0.86), (0.138, 0.91)], 16, True, False, False).scale((1, 1, 0.7))
        p.add(jeans, belt.skin_smooth(rig, ["Hips", "Spine"]))
        face(p, rig, skin, eye, head_r=0.105, hair=hair)
    skinned_character("civilian", rig, build)


MODEL_MAKERS = {"textures": textures, "hero": hero, "crate": crate, "barrel": barrel, "pillar": pillar,
                "wall": wall, "ramp": ramp, "cover": cover, "turret": turret,
                "shot_hero": lambda: shot("shot_hero", (0.4, 0.8, 1.0), (0.2, 0.6, 1.0)),
                "shot_enemy": lambda: shot("shot_enemy", (1.0, 0.5, 0.15), (1.0, 0.3, 0.05)),
                "flash": flash, "sword": sword, "shield": shield, "door_leaf": door_leaf,
                "door_frame": door_frame, "arrow": arrow, "marker": marker, "enemy": ranged_enemy,
                "guard": melee_guard, "dummy": training_dummy, "civilian": civilian}


def main(names):
    for n in names or MODEL_MAKERS:
        MODEL_MAKERS[n]()


if __name__ == "__main__":
    main(sys.argv[1:])
