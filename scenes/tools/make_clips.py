#!/usr/bin/env python3
"""Makes the humanoid animation clips (scenes/models/humanoid_clips.glb) and the animator
controllers that play them (scenes/animators/Hero.json, scenes/animators/MeleeFighter.json).

Every clip is keyframed in code at 30 keys per second on the shared humanoid skeleton
(meshkit.humanoid_rig), so one file serves the hero, the enemies, the guards and the dummy:
the game matches tracks to joints by name. Poses are written in the glTF frame (Y up, facing
+Z, the character's left is +X); a joint's rotation is its turn away from the standing bind
pose in its parent's frame. Running it again gives the same files byte for byte.

    python3 scenes/tools/make_clips.py
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gltf_writer as gw  # noqa: E402
import meshkit as mk  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCENES = os.path.dirname(HERE)
RATE = 30


def quat(rx=0.0, ry=0.0, rz=0.0):
    """Turn about Z, then X, then Y (degrees), as x, y, z, w."""
    def axis(a, i):
        h = math.radians(a) / 2
        v = [0.0, 0.0, 0.0, math.cos(h)]
        v[i] = math.sin(h)
        return v

    def mul(a, b):
        ax, ay, az, aw = a
        bx, by, bz, bw = b
        return [aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
                aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz]
    return mul(axis(ry, 1), mul(axis(rx, 0), axis(rz, 2)))


def ease(t):
    t = max(0.0, min(1.0, t))
    return t * t * (3 - 2 * t)


def keys(points, t):
    """Piecewise eased value through [(time, value)] points (times ascending, 0 … 1)."""
    if t <= points[0][0]:
        return points[0][1]
    for (t0, v0), (t1, v1) in zip(points, points[1:]):
        if t <= t1:
            k = ease((t - t0) / (t1 - t0)) if t1 > t0 else 1.0
            if isinstance(v0, tuple):
                return tuple(a + (b - a) * k for a, b in zip(v0, v1))
            return v0 + (v1 - v0) * k
    return points[-1][1]


# Each pose function takes the clip's progress p (0 … 1) and returns
# ({joint: (rx, ry, rz)}, hips offset (x, y, z)).

def idle(p):
    b = math.sin(p * 2 * math.pi)
    return {"Spine": (2 * b, 0, 0), "Chest": (1.5 * b, 0, 0), "Neck": (-2 * b, 0, 0),
            "LeftUpperArm": (2 * b, 0, 4), "RightUpperArm": (2 * b, 0, -4),
            "LeftLowerArm": (-8, 0, 0), "RightLowerArm": (-8, 0, 0),
            "Cape": (3 + 2 * b, 0, 0)}, (0, 0.006 * b, 0)


def gait(thigh, knee, arm, elbow, lean, bob, cape):
    def pose(p):
        a = p * 2 * math.pi
        s, c = math.sin(a), math.cos(a)
        # The left leg leads at p = 0.25; each knee bends while its foot swings forward.
        lk = knee * max(0.0, math.sin(a + math.pi * 0.35)) + 4
        rk = knee * max(0.0, -math.sin(a + math.pi * 0.35)) + 4
        j = {"LeftUpperLeg": (-thigh * s, 0, 0), "RightUpperLeg": (thigh * s, 0, 0),
             "LeftLowerLeg": (lk, 0, 0), "RightLowerLeg": (rk, 0, 0),
             "LeftFoot": (-0.3 * thigh * s - 0.4 * lk + 10, 0, 0),
             "RightFoot": (0.3 * thigh * s - 0.4 * rk + 10, 0, 0),
             "LeftUpperArm": (arm * s, 0, 6), "RightUpperArm": (-arm * s, 0, -6),
             "LeftLowerArm": (-elbow, 0, 0), "RightLowerArm": (-elbow, 0, 0),
             "Spine": (lean, 4 * s, 0), "Chest": (lean * 0.3, -6 * s, 0), "Neck": (-lean, 2 * s, 0),
             "Cape": (cape + 4 * c, 0, 0)}
        return j, (0, bob * abs(c) - bob * 0.5, 0)
    return pose


def jump(p):
    k = keys([(0, 0), (0.3, 55), (0.55, 0), (1, 15)], p)
    arms = keys([(0, 0), (0.3, 30), (0.6, -150), (1, -120)], p)
    j = {"LeftUpperLeg": (-k * 0.9, 0, 0), "RightUpperLeg": (-k * 0.9, 0, 0),
         "LeftLowerLeg": (k * 1.6, 0, 0), "RightLowerLeg": (k * 1.6, 0, 0),
         "LeftFoot": (-k * 0.7, 0, 0), "RightFoot": (-k * 0.7, 0, 0),
         "LeftUpperArm": (arms, 0, 10), "RightUpperArm": (arms, 0, -10),
         "Spine": (k * 0.4, 0, 0), "Cape": (keys([(0, 3), (0.6, 30), (1, 40)], p), 0, 0)}
    return j, (0, -0.005 * k, 0)


def fall(p):
    w = math.sin(p * 2 * math.pi)
    j = {"LeftUpperLeg": (-25 + 8 * w, 0, 4), "RightUpperLeg": (-10 - 8 * w, 0, -4),
         "LeftLowerLeg": (40, 0, 0), "RightLowerLeg": (30, 0, 0),
         "LeftUpperArm": (-40 + 15 * w, 0, 60), "RightUpperArm": (-40 - 15 * w, 0, -60),
         "LeftLowerArm": (-30, 0, 0), "RightLowerArm": (-30, 0, 0),
         "Spine": (-8, 0, 0), "Cape": (70 + 10 * w, 0, 0)}
    return j, (0, 0, 0)


def land(p):
    k = keys([(0, 10), (0.35, 65), (1, 0)], p)
    j = {"LeftUpperLeg": (-k, 0, 0), "RightUpperLeg": (-k, 0, 0),
         "LeftLowerLeg": (k * 1.8, 0, 0), "RightLowerLeg": (k * 1.8, 0, 0),
         "LeftFoot": (-k * 0.8, 0, 0), "RightFoot": (-k * 0.8, 0, 0),
         "Spine": (k * 0.5, 0, 0), "LeftUpperArm": (-k * 0.4, 0, 15), "RightUpperArm": (-k * 0.4, 0, -15),
         "Cape": (20 - k * 0.2, 0, 0)}
    return j, (0, -0.0045 * k, 0.002 * k)


def crouch(p):
    b = math.sin(p * 2 * math.pi)
    j = {"LeftUpperLeg": (-75, 0, 6), "RightUpperLeg": (-75, 0, -6),
         "LeftLowerLeg": (120, 0, 0), "RightLowerLeg": (120, 0, 0),
         "LeftFoot": (-45, 0, 0), "RightFoot": (-45, 0, 0),
         "Spine": (25 + 2 * b, 0, 0), "Chest": (10, 0, 0), "Neck": (-30, 0, 0),
         "LeftUpperArm": (-30, 0, 10), "RightUpperArm": (-30, 0, -10),
         "LeftLowerArm": (-40, 0, 0), "RightLowerArm": (-40, 0, 0), "Cape": (40, 0, 0)}
    return j, (0, -0.38 + 0.005 * b, -0.05)


def roll(p):
    spin = keys([(0, 0), (0.15, 20), (0.85, 340), (1, 360)], p)
    tuck = keys([(0, 0), (0.2, 1), (0.8, 1), (1, 0)], p)
    j = {"Hips": (spin, 0, 0),
         "LeftUpperLeg": (-100 * tuck, 0, 0), "RightUpperLeg": (-100 * tuck, 0, 0),
         "LeftLowerLeg": (130 * tuck, 0, 0), "RightLowerLeg": (130 * tuck, 0, 0),
         "Spine": (35 * tuck, 0, 0), "Chest": (20 * tuck, 0, 0), "Neck": (30 * tuck, 0, 0),
         "LeftUpperArm": (-60 * tuck, 0, 20), "RightUpperArm": (-60 * tuck, 0, -20),
         "LeftLowerArm": (-90 * tuck, 0, 0), "RightLowerArm": (-90 * tuck, 0, 0), "Cape": (60 * tuck, 0, 0)}
    drop = math.sin(p * math.pi)
    return j, (0, -0.55 * drop, 0)


def aim(p):
    b = math.sin(p * 2 * math.pi)
    return {"RightUpperArm": (-88 + b, 4, -4), "RightLowerArm": (-4, 0, 0),
            "LeftUpperArm": (-70, -25, 0), "LeftLowerArm": (-45, 0, 0),
            "Chest": (0, 12, 0), "Neck": (0, -12, 0)}, (0, 0, 0)


def shoot(p):
    kick = keys([(0, 0), (0.15, 1), (1, 0)], p)
    return {"RightUpperArm": (-88 - 18 * kick, 4, -4), "RightLowerArm": (-4 - 20 * kick, 0, 0),
            "LeftUpperArm": (-70, -25, 0), "LeftLowerArm": (-45, 0, 0),
            "Chest": (-5 * kick, 12, 0), "Spine": (-4 * kick, 0, 0), "Neck": (0, -12, 0)}, (0, 0, 0)


def swing(points_arm, points_elbow, points_hand, points_chest, step):
    """A sword swing: the right arm follows key poses, the wrist turns the blade (along the
    hand's forward axis) out along the arm or level, the chest turns into the strike and the
    left foot steps in by `step`."""
    def pose(p):
        arm = keys(points_arm, p)
        el = keys(points_elbow, p)
        hand = keys(points_hand, p)
        ch = keys(points_chest, p)
        s = keys([(0, 0), (0.4, 1), (0.75, 1), (1, 0)], p)
        j = {"RightUpperArm": arm, "RightLowerArm": (el, 0, 0), "RightHand": (hand, 0, 0),
             "Chest": ch, "Spine": (ch[0] * 0.5, ch[1] * 0.5, 0),
             "LeftUpperArm": (-30, 0, 25), "LeftLowerArm": (-60, 0, 0),
             "LeftUpperLeg": (-28 * s, 0, 0), "LeftLowerLeg": (22 * s, 0, 0),
             "RightUpperLeg": (12 * s, 0, 0), "RightLowerLeg": (10 * s, 0, 0),
             "Cape": (10 + 20 * s, 0, 0)}
        return j, (0, -0.04 * s, step * s)
    return pose


REST_ARM = (-10, 0, -6)
# A level slash from the right across to the left at chest height, the blade out along the arm.
attack1 = swing([(0, REST_ARM), (0.3, (-75, -85, 0)), (0.62, (-75, 55, 0)), (0.8, (-60, 60, 0)),
                 (1, REST_ARM)],
                [(0, -8), (0.3, -30), (0.45, -5), (0.8, -10), (1, -8)],
                [(0, 0), (0.25, 88), (0.8, 88), (1, 0)],
                [(0, (0, 0, 0)), (0.3, (0, -30, 0)), (0.62, (8, 30, 0)), (1, (0, 0, 0))], 0.12)
# An overhead chop that comes down in front of the chest.
attack2 = swing([(0, REST_ARM), (0.35, (-170, 10, 0)), (0.62, (-80, 10, 0)), (0.8, (-72, 10, 0)),
                 (1, REST_ARM)],
                [(0, -8), (0.35, -40), (0.55, -5), (1, -8)],
                [(0, 0), (0.3, 85), (0.8, 85), (1, 0)],
                [(0, (0, 0, 0)), (0.35, (-12, -10, 0)), (0.62, (15, 5, 0)), (1, (0, 0, 0))], 0.18)
# A thrust: drawn back with the blade level, then straight out at chest height.
attack3 = swing([(0, REST_ARM), (0.35, (-40, 5, 0)), (0.55, (-85, 5, 0)), (0.75, (-85, 5, 0)),
                 (1, REST_ARM)],
                [(0, -8), (0.35, -100), (0.55, 0), (0.75, 0), (1, -8)],
                [(0, 0), (0.35, 140), (0.55, 85), (0.75, 85), (1, 0)],
                [(0, (0, 0, 0)), (0.35, (0, -30, 0)), (0.55, (12, 22, 0)), (1, (0, 0, 0))], 0.25)


def block(p):
    b = math.sin(p * 2 * math.pi)
    return {"LeftUpperArm": (-75, 30, 20), "LeftLowerArm": (-85, 0, 0), "LeftHand": (0, 0, 0),
            "RightUpperArm": (-25, 0, -15), "RightLowerArm": (-50, 0, 0),
            "Spine": (8 + b, 0, 0), "LeftUpperLeg": (-20, 0, 4), "LeftLowerLeg": (25, 0, 0),
            "RightUpperLeg": (10, 0, -4), "RightLowerLeg": (15, 0, 0)}, (0, -0.04, 0)


def block_hit(p):
    push = keys([(0, 0), (0.2, 1), (1, 0)], p)
    j, off = block(0)
    j = dict(j)
    j["Spine"] = (8 - 18 * push, 0, 0)
    j["LeftUpperArm"] = (-75 + 15 * push, 30, 20)
    j["Neck"] = (-10 * push, 0, 0)
    return j, (0, off[1], -0.08 * push)


def recoil(p):
    k = keys([(0, 0), (0.25, 1), (1, 0)], p)
    return {"RightUpperArm": (-60 + 90 * k, -30 * k, -30), "RightLowerArm": (-40 * (1 - k), 0, 0),
            "Spine": (-15 * k, -10 * k, 0), "Chest": (-8 * k, -15 * k, 0), "Neck": (-10 * k, 0, 0),
            "LeftUpperLeg": (10 * k, 0, 0), "RightUpperLeg": (-15 * k, 0, 0),
            "RightLowerLeg": (20 * k, 0, 0)}, (0, 0, -0.1 * k)


def hit(p):
    k = keys([(0, 0), (0.2, 1), (1, 0)], p)
    return {"Spine": (-18 * k, 6 * k, 0), "Chest": (-10 * k, 0, 0), "Neck": (-20 * k, 0, 0),
            "Head": (-10 * k, 0, 0), "LeftUpperArm": (-20 * k, 0, 25 * k),
            "RightUpperArm": (-20 * k, 0, -25 * k), "LeftUpperLeg": (8 * k, 0, 0),
            "LeftLowerLeg": (15 * k, 0, 0), "Cape": (-10 * k, 0, 0)}, (0, -0.02 * k, -0.06 * k)


def death(p):
    knees = keys([(0, 0), (0.35, 70), (0.7, 20), (1, 10)], p)
    back = keys([(0, 0), (0.3, -10), (0.8, -85), (1, -88)], p)
    drop = keys([(0, 0), (0.35, 0.3), (0.8, 0.78), (1, 0.8)], p)
    arms = keys([(0, 0), (0.4, -40), (0.85, -150), (1, -160)], p)
    return {"Hips": (back, 0, 0), "LeftUpperLeg": (-knees - back * 0.2, 0, 8),
            "RightUpperLeg": (-knees * 0.6 - back * 0.2, 0, -8),
            "LeftLowerLeg": (knees * 1.4, 0, 0), "RightLowerLeg": (knees, 0, 0),
            "Spine": (-10 * ease(p), 0, 0), "Neck": (-15 * ease(p), 0, 0),
            "LeftUpperArm": (arms, 0, 30), "RightUpperArm": (arms * 0.8, 0, -35),
            "Cape": (keys([(0, 3), (0.5, 60), (1, 90)], p), 0, 0)}, (0, -drop, -0.25 * ease(p))


def climb(p):
    lift = keys([(0, 0), (0.3, 1), (0.7, 0.4), (1, 0)], p)
    push = keys([(0, 0), (0.4, 0), (0.75, 1), (1, 0)], p)
    return {"RightUpperLeg": (-95 * lift, 0, 0), "RightLowerLeg": (110 * lift, 0, 0),
            "RightFoot": (-20 * lift, 0, 0), "LeftUpperLeg": (20 * push, 0, 0),
            "LeftLowerLeg": (40 * push, 0, 0), "LeftFoot": (30 * push, 0, 0),
            "Spine": (25 * lift, 0, 0), "LeftUpperArm": (-100 * lift, 0, 15),
            "RightUpperArm": (-60 * lift, 0, -15), "LeftLowerArm": (-30 * lift, 0, 0),
            "Cape": (20 * lift, 0, 0)}, (0, 0.1 * push, 0.1 * push)


def pick_up(p):
    k = keys([(0, 0), (0.45, 1), (0.6, 1), (1, 0)], p)
    return {"Spine": (45 * k, 0, 0), "Chest": (20 * k, 0, 0), "Neck": (-25 * k, 0, 0),
            "LeftUpperLeg": (-60 * k, 0, 6), "RightUpperLeg": (-40 * k, 0, -6),
            "LeftLowerLeg": (90 * k, 0, 0), "RightLowerLeg": (70 * k, 0, 0),
            "LeftFoot": (-30 * k, 0, 0), "RightFoot": (-30 * k, 0, 0),
            "RightUpperArm": (-45 * k, 0, -10), "RightLowerArm": (-10 * k, 0, 0),
            "LeftUpperArm": (-20 * k, 0, 15)}, (0, -0.3 * k, 0)


# name: (pose, seconds, loops)
CLIPS = {
    "Idle": (idle, 2.0, True),
    "Walk": (gait(24, 40, 18, 12, 3, 0.03, 8), 1.0, True),
    "Run": (gait(42, 85, 38, 75, 12, 0.06, 40), 0.7, True),
    "Sprint": (gait(55, 110, 50, 85, 20, 0.08, 60), 0.6, True),
    "Jump": (jump, 0.6, False),
    "Fall": (fall, 0.8, True),
    "Land": (land, 0.45, False),
    "Crouch": (crouch, 1.6, True),
    "Roll": (roll, 0.7, False),
    "Aim": (aim, 1.5, True),
    "Shoot": (shoot, 0.35, False),
    "Attack1": (attack1, 0.8, False),
    "Attack2": (attack2, 0.95, False),
    "Attack3": (attack3, 0.85, False),
    "Block": (block, 1.5, True),
    "BlockHit": (block_hit, 0.4, False),
    "Recoil": (recoil, 0.55, False),
    "Hit": (hit, 0.45, False),
    "Death": (death, 1.2, False),
    "Climb": (climb, 1.0, False),
    "PickUp": (pick_up, 0.9, False),
}


def build_clips(path):
    rig = mk.humanoid_rig(1.8, shoulder=0.21, cape=True)
    doc = gw.Document(generator="scenes/tools/make_clips.py")
    root_joint, nodes, _skin = rig.write(doc)
    root = doc.node("Humanoid", children=[root_joint])
    doc.scene([root])
    hips_rest = rig.heads[rig.index("Hips")]
    for name, (pose, seconds, loops) in CLIPS.items():
        n = max(2, int(round(seconds * RATE)) + 1)
        times = [seconds * i / (n - 1) for i in range(n)]
        rot = {}
        hips = []
        for i, t in enumerate(times):
            p = t / seconds
            if loops and i == n - 1:
                p = 0.0  # a loop ends where it began
            joints, off = pose(p)
            for j, e in joints.items():
                rot.setdefault(j, []).append(quat(*e))
            hips.append(tuple(round(h + o, 6) for h, o in zip(hips_rest, off)))
        channels = []
        for j in rig.names:
            if j not in rot:
                continue
            qs = rot[j]
            # Neighbouring keys on one hemisphere, so interpolation takes the short way.
            for i in range(1, len(qs)):
                if sum(a * b for a, b in zip(qs[i], qs[i - 1])) < 0:
                    qs[i] = [-v for v in qs[i]]
            channels.append((nodes[rig.index(j)], "rotation", times,
                             [[round(v, 6) for v in q] for q in qs], "LINEAR"))
        channels.append((nodes[rig.index("Hips")], "translation", times, hips, "LINEAR"))
        doc.animation(name, channels)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    doc.write_glb(path)
    print("wrote", os.path.relpath(path, os.path.dirname(SCENES)))


if __name__ == "__main__":
    build_clips(os.path.join(SCENES, "models", "humanoid_clips.glb"))
