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
    """A model of one mesh node: build(doc, parts) adds the parts."""
    doc = gw.Document()
    parts = Parts(doc)
    build(doc, parts)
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
        suit = doc.material("Suit", (0.09, 0.22, 0.62, 1), roughness=0.45, metallic=0.1)
        red = doc.material("Cape", (0.72, 0.06, 0.07, 1), roughness=0.7, double_sided=True)
        boot = doc.material("Boots", (0.62, 0.07, 0.08, 1), roughness=0.35, metallic=0.2)
        gold = doc.material("Gold", (0.95, 0.72, 0.18, 1), roughness=0.3, metallic=0.9,
                            emissive=(0.12, 0.08, 0.0))
        skin = doc.material("Skin", (0.86, 0.62, 0.48, 1), roughness=0.7)
        hair = doc.material("Hair", (0.08, 0.06, 0.05, 1), roughness=0.8)
        eye = doc.material("Eyes", (0.95, 0.97, 1.0, 1), roughness=0.2, emissive=(0.3, 0.35, 0.4))
        mask = doc.material("Mask", (0.05, 0.08, 0.2, 1), roughness=0.4)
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
        emblem = extrude([(0, 0.09), (-0.1, 0.02), (0, -0.08), (0.1, 0.02)], 0.02, bevel=0.006)
        emblem.translate((0, 1.33, 0.125))
        p.add(gold, emblem.skin_smooth(rig, ["Chest", "UpperChest"]))
        inner = extrude([(0, 0.055), (-0.06, 0.015), (0, -0.048), (0.06, 0.015)], 0.02)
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


MODEL_MAKERS = {"hero": hero}


def main(names):
    for n in names or MODEL_MAKERS:
        MODEL_MAKERS[n]()


if __name__ == "__main__":
    main(sys.argv[1:])
