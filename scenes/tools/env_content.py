#!/usr/bin/env python3
"""Environment content: footstep surfaces with their step dust and marks, doors, camera zones,
action zones, a standalone ragdoll body and the floating health bar, and what the hero, the camera
and the levels carry of them.

Run on its own to write the templates SurfaceStone, SurfaceGrass, SurfaceWood, StepDust, StepMark,
Door, CameraZone, ActionStepUp, ActionClimbUp, RagdollBody and FloatingHealthBar. The level
generator calls:
  hero_env(hero="Hero", hud="HUD")      -> extra components, children and HUD objects of the hero
  camera_env(hud="HUD")                 -> extra components of the main camera's object (lock-on)
  character_env(root)                   -> components and children that give any character
                                           footsteps and a floating health bar (root: the path of
                                           the character's object, "." inside a template)
  level_env(mode, number, at, heading, roots=None)
                                        -> extra objects of one level object ([] for some levels);
                                           objects that must be scene roots (training dummies) go
                                           to `roots`, and the level shows them with LevelProps
where mode is "career" or "story", number is 1-based, at(along, side, y=0) places a point on the
level's path and heading is the path's direction in degrees.

Surfaces: a floor whose material names none of them sounds like stone (the default); levels lay
patches of grass (with dust and footprints) and wood planks on their path. Patches are 5 cm high,
so a foot on a patch touches only the patch.

Action zones are tagged after their action ("StepUp", "ClimbUp"); the project's tag list should
name those tags. Camera zones ask for the camera states "FixedAngle" and "FixedPoint" (look point
"Overview"); the camera's state list must hold them, otherwise the camera takes its first state."""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SCENES = os.path.dirname(HERE)
DEFAULT_LAYER_MASK = 1  # step marks land on the Default layer, where the floors are

# Levels with environment pieces, by mode: number -> pieces.
DOORS = {"career": {1, 4, 7, 13, 19, 28}, "story": {1, 5, 9, 13, 17}}
CAMERA_ZONES = {"career": {2, 5, 8, 12, 18, 25}, "story": {3, 8, 15}}
ACTION_ZONES = {"career": {4, 9, 16, 24}, "story": {4, 11, 18}}
RAGDOLLS = {"career": {3, 11, 20}, "story": {6, 12}}


def obj(name, comps=(), children=(), **kw):
    o = {"name": name}
    o.update(kw)
    if comps:
        o["components"] = list(comps)
    if children:
        o["children"] = list(children)
    return o


def model(name):
    """Draws scenes/models/<name>.glb (made by make_models.py); the colliders stay as they are."""
    return {"type": "ModelRenderer", "model": "models/%s.glb" % name}


def mesh(color, name=None, shader="Standard"):
    m = {"shader": shader, "colors": {"_Color": color}}
    if name:
        m["name"] = name
    return [{"type": "MeshFilter", "mesh": "Cube"}, {"type": "MeshRenderer", "materials": [m]}]


def clips(surface):
    return ["audio/env_step_%s_%d.wav" % (surface, k) for k in (1, 2, 3)]


def surface_templates():
    return {
        "SurfaceStone": obj("SurfaceStone", [{"type": "AudioSurface", "audioMixerGroup": "Footsteps",
                                              "TextureOrMaterialNames": ["Stone", "Rock", "Concrete"],
                                              "audioClips": clips("stone")}]),
        "SurfaceGrass": obj("SurfaceGrass", [{"type": "AudioSurface", "audioMixerGroup": "Footsteps",
                                              "TextureOrMaterialNames": ["Grass", "Dirt", "Sand"],
                                              "audioClips": clips("grass"), "particleObject": "StepDust"}]),
        "SurfaceWood": obj("SurfaceWood", [{"type": "AudioSurface", "audioMixerGroup": "Footsteps",
                                            "TextureOrMaterialNames": ["Wood", "Plank"],
                                            "audioClips": clips("wood")}]),
        # A puff at the foot that leaves a footprint and goes; the print lasts 5 s.
        "StepDust": obj("StepDust", [
            {"type": "ParticleSystem", "startColor": [0.45, 0.4, 0.3, 0.6], "startSize": 0.08,
             "startLifetime": 0.4, "startSpeed": 0.6, "emissionRate": 60, "duration": 0.15,
             "looping": False, "coneAngle": 70},
            {"type": "InstantiateStepMark", "stepMark": "StepMark", "stepLayer": DEFAULT_LAYER_MASK,
             "timeToDestroy": 5},
            {"type": "AutoDestroy", "DestroyTime": 1},
        ]),
        "StepMark": obj("StepMark", [], [
            obj("Print", mesh([0.12, 0.1, 0.06, 0.8], shader="Transparent"), position=[0, 0.06, 0],
                scale=[0.12, 0.004, 0.26]),
        ]),
    }


def door_template():
    """A door frame with its leaf on a hinge at the left post; it opens away from the hero. The
    leaf, posts and lintel are solid: a closed door blocks the way until it swings open. The
    leaf's carving navigation obstacle cuts it out of the guards' walkable area wherever it
    stands, so a closed door blocks their paths and an open one lets them through."""
    def box(size):
        return {"type": "BoxCollider", "size": size}
    return obj("Door", [
        {"type": "BoxCollider", "isTrigger": True, "center": [0, 1.2, 0], "size": [3, 2.4, 4]},
        {"type": "SimpleDoor", "pivot": "Pivot", "openClip": "audio/door_open.wav",
         "closeClip": "audio/door_close.wav"},
    ], [
        obj("Pivot", [], [
            obj("Leaf", [box([1.5, 2.2, 0.08]), model("door_leaf"),
                         {"type": "NavMeshObstacle", "size": [1.5, 2.2, 0.2], "carving": True}],
                position=[0.75, 1.1, 0]),
        ], position=[-0.75, 0, 0]),
        # The frame's model draws the posts and the lintel, whose boxes stay unseen under it.
        obj("Frame", [model("door_frame")], [
            obj("PostLeft", [box([0.2, 2.4, 0.25])], position=[-0.9, 1.2, 0]),
            obj("PostRight", [box([0.2, 2.4, 0.25])], position=[0.9, 1.2, 0]),
            obj("Lintel", [box([2, 0.2, 0.25])], position=[0, 2.5, 0]),
        ]),
    ])


def camera_zone_template():
    """A unit trigger cube; the level scales it and sets the state it asks for."""
    return obj("CameraZone", [
        {"type": "BoxCollider", "isTrigger": True, "center": [0, 0, 0], "size": [1, 1, 1]},
        {"type": "TriggerChangeCameraState", "cameraState": "FixedAngle", "customCameraPoint": ""},
    ])


def action_template(name, tag, height, message):
    """A ledge with a trigger volume in front of it; the target stands on top of the ledge."""
    return obj(name, [
        {"type": "BoxCollider", "isTrigger": True, "center": [0, 1, -0.9], "size": [1.6, 2, 1.2]},
        {"type": "TriggerAction", "message": message, "target": "Target"},
    ], [
        obj("Ledge", [{"type": "BoxCollider"}] + mesh([0.5, 0.5, 0.55, 1], "Concrete"),
            position=[0, height / 2, 0.5], scale=[1.6, height, 1]),
        obj("Target", [], position=[0, height, 0.5]),
    ], tag=tag)


def health_bar_template():
    """A world-space bar 1 m wide: current health, the trailing bar behind it and the damage."""
    def slider(name, color):
        return obj(name, [{"type": "RectTransform", "anchoredPosition": [0, 0], "sizeDelta": [100, 10]},
                          {"type": "Image", "color": color},
                          {"type": "Slider", "minValue": 0, "maxValue": 100, "interactable": False}])
    return obj("FloatingHealthBar", [
        {"type": "Canvas", "renderMode": "WorldSpace"},
        {"type": "RectTransform", "sizeDelta": [100, 24]},
        {"type": "SpriteHealth", "healthSlider": "Health", "damageDelay": "Trailing",
         "damageCounter": "Damage", "smoothDamageDelay": 1},
    ], [
        slider("Trailing", [0.9, 0.8, 0.2, 1]),
        slider("Health", [0.85, 0.1, 0.1, 1]),
        obj("Damage", [{"type": "RectTransform", "anchoredPosition": [0, 14], "sizeDelta": [100, 16]},
                       {"type": "Text", "text": "", "fontSize": 12, "alignment": "MiddleCenter",
                        "color": [1, 1, 1, 1]}]),
    ], position=[0, 2.3, 0], scale=[0.01, 0.01, 0.01])


def feet(root):
    """Two foot triggers that lift in turn as the character walks, and its footstep component."""
    prefix = "" if root == "." else root + "/"
    children = [obj(side, [{"type": "SphereCollider", "isTrigger": True, "radius": 0.1},
                           {"type": "FootStepTrigger"}], position=[x, 0.08, 0])
                for side, x in (("LeftFoot", -0.15), ("RightFoot", 0.15))]
    components = [
        {"type": "FootStep", "defaultSurface": "SurfaceStone", "customSurfaces": ["SurfaceGrass", "SurfaceWood"],
         "leftFootTrigger": prefix + "LeftFoot", "rightFootTrigger": prefix + "RightFoot"},
        {"type": "StrideFeet", "leftFoot": prefix + "LeftFoot", "rightFoot": prefix + "RightFoot"},
    ]
    return components, children


def character_env(root):
    components, children = feet(root)
    return {"components": components, "children": children + [obj("HealthBar", template="FloatingHealthBar")]}


def hero_env(hero="Hero", hud="HUD"):
    components, children = feet(hero)
    components.append({"type": "GenericAction", "prompt": hud + "/ActionPrompt"})
    prompt = obj("ActionPrompt", [
        {"type": "RectTransform", "anchorMin": [0.5, 0], "anchorMax": [0.5, 0],
         "anchoredPosition": [0, 180], "sizeDelta": [520, 60]},
        {"type": "Text", "text": "", "fontSize": 28, "alignment": "MiddleCenter", "color": [1, 0.9, 0.4, 1]},
    ], active=False)
    # The marker sits at the canvas centre's anchor so the lock-on can place it on the target.
    marker = obj("AimMarker", [
        {"type": "RectTransform", "anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "sizeDelta": [48, 48]},
        {"type": "Image", "color": [1, 0.25, 0.2, 0.9]},
    ], active=False)
    return {"components": components, "children": children, "hud": [prompt, marker]}


def camera_env(hud="HUD", camera="CameraRig/Main Camera", hero="Hero"):
    """The lock-on sits beside the camera controllers on the rig (the hero sends it "UpdateLockOn"
    and "ChangeTarget", its "SetTargetLockOn" reaches them) and projects with the rig's camera."""
    return [{"type": "LockOnTargetControl", "aimImage": hud + "/AimMarker", "aimCanvas": hud,
             "hideSprite": True, "tagsToFind": ["Enemy"], "range": 20, "spriteHeight": 0.3,
             "tpCamera": camera, "watcher": hero}]


def level_env(mode, number, at, heading=0, roots=None, level_name="Level"):
    """The environment pieces of one level: patches of grass and wood on every path, and doors,
    camera zones, action zones and a ragdoll body where the tables above say."""
    kids = [
        obj("GrassPatch", [{"type": "BoxCollider"}] + mesh([0.25, 0.55, 0.2, 1], "Grass"),
            position=at(4, 0, 0.025), rotation=[0, heading, 0], scale=[8, 0.05, 3]),
        obj("WoodPatch", [{"type": "BoxCollider"}] + mesh([0.5, 0.35, 0.2, 1], "Wood"),
            position=at(9, 0, 0.025), rotation=[0, heading, 0], scale=[8, 0.05, 2]),
    ]
    if number in DOORS.get(mode, ()):
        # Facing back along the path: the hero comes from behind it and it swings away from him. Its
        # volume starts 0.6 m ahead of the hero's start, so he does not begin inside it, and he is
        # past it when he reaches the first zone.
        kids.append(obj("Door", template="Door", position=at(2.6, 0), rotation=[0, heading + 180, 0]))
    if number in CAMERA_ZONES.get(mode, ()):
        fixed_point = number % 2 == 0
        state = {"cameraState": "FixedPoint", "customCameraPoint": "Overview"} if fixed_point else \
            {"cameraState": "FixedAngle", "customCameraPoint": ""}
        kids.append(obj("CameraZone", template="CameraZone", position=at(7, 0, 1.5),
                        rotation=[0, heading, 0], scale=[8, 3, 3], set={"TriggerChangeCameraState": state}))
        kids.append(obj("CameraZoneBack", template="CameraZone", position=at(13, 0, 1.5),
                        rotation=[0, heading, 0], scale=[8, 3, 2],
                        set={"TriggerChangeCameraState": {"cameraState": "", "customCameraPoint": ""}}))
    if number in ACTION_ZONES.get(mode, ()):
        kids.append(obj("StepUp", template="ActionStepUp", position=at(5, 6), rotation=[0, heading, 0]))
        kids.append(obj("ClimbUp", template="ActionClimbUp", position=at(9, 6), rotation=[0, heading, 0]))
    if number in RAGDOLLS.get(mode, ()):
        dummy = obj(level_name + "Dummy", template="RagdollBody", position=at(5, -5),
                    rotation=[0, heading + 90, 0], active=False)
        if roots is None:
            kids.append(dummy)
        else:
            roots.append(dummy)
    return [obj("Environment", [], kids)]


def ragdoll_template():
    """A training dummy that is no character of the kit: it takes hits, falls limp when a hit
    asks for it and gets up again while it has health. Its limbs are loose bodies side by side
    (the hips first), each reporting its impacts to the dummy. Each limb is named after the
    joint of the dummy's skeleton it carries, so it stands where the animation puts that joint,
    starts its fall from the pose of that moment, and the skinned body follows it while limp."""
    import meshkit as mk
    rig = mk.humanoid_rig(1.75, shoulder=0.2, arm_out=14)  # the dummy model's rig (make_models.py)

    def limb(joint, centre, size):
        # At the joint (the model's x is mirrored into the game's frame); the box sits at `centre`.
        h = rig.head(joint)
        at = [-h[0], h[1], h[2]]
        c = [(centre[i] - at[i]) / size[i] for i in range(3)]
        return obj(joint, [{"type": "Rigidbody", "mass": 4, "isKinematic": True, "useGravity": False},
                           {"type": "BoxCollider", "size": [1, 1, 1], "center": [round(v, 4) for v in c]},
                           {"type": "CollisionMessage"}],
                   position=[round(v, 4) for v in at], scale=size)
    return obj("RagdollBody", [
        {"type": "Rigidbody", "isKinematic": True, "useGravity": False, "constraints": "FreezeRotation"},
        {"type": "CapsuleCollider", "center": [0, 0.9, 0], "radius": 0.35, "height": 1.8},
        {"type": "RagdollStandalone", "startHealth": 150},
        {"type": "Ragdoll", "collisionSound": "audio/env_ragdoll_thud.wav", "lyingTime": 2.5, "getUpTime": 0.8},
        {"type": "Animator", "controller": "MeleeFighter"},
        model("dummy"),
        {"type": "HitFeedback", "impactClip": "audio/impact.wav", "numberTemplate": "DamageNumber"},
    ], [
        limb("Hips", [0, 0.95, 0], [0.36, 0.22, 0.22]),
        limb("Spine", [0, 1.3, 0], [0.4, 0.44, 0.24]),
        limb("Head", [0, 1.68, 0], [0.24, 0.26, 0.24]),
        limb("LeftUpperLeg", [-0.12, 0.45, 0], [0.14, 0.66, 0.14]),
        limb("RightUpperLeg", [0.12, 0.45, 0], [0.14, 0.66, 0.14]),
        obj("HealthBar", template="FloatingHealthBar"),
    ], tag="Dummy")  # the sword damages it; the level's aim and lock-on (which look for "Enemy") pass it


def write_json(path, doc):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")


def templates():
    t = surface_templates()
    t["Door"] = door_template()
    t["CameraZone"] = camera_zone_template()
    t["ActionStepUp"] = action_template("ActionStepUp", "StepUp", 0.5, "STEP UP")
    t["ActionClimbUp"] = action_template("ActionClimbUp", "ClimbUp", 1.6, "CLIMB UP")
    t["RagdollBody"] = ragdoll_template()
    t["FloatingHealthBar"] = health_bar_template()
    return t


def write_all():
    for name, o in templates().items():
        write_json(os.path.join(SCENES, "templates", name + ".json"), o)


if __name__ == "__main__":
    write_all()
