#!/usr/bin/env python3
"""Melee content: the fighter animator, the sword, shield and melee-guard templates, the hero's
melee kit, and the melee guards and collectable items of the levels that have them.

Run on its own to write scenes/animators/MeleeFighter.json and the templates Sword, Shield and
MeleeEnemy. The level generator calls:
  hero_melee()                      -> extra components, children and HUD objects of the hero
  level_melee(mode, number, at)     -> extra objects of one level object ([] for most levels)
where mode is "career" or "story", number is 1-based and at(along, side, y=0) places a point on the
level's path.

How the guards fit the level rules: they are extra opponents that guard the path. The level is won
as before, by killing its enemy group with bullets; a guard's death is not counted by `kill`. Guards
carry the "Enemy" tag, so the hero's aim finds them, and two bullets kill one, as two kill an enemy
of the group; they can also be fought with the sword lying near the start of the level."""
import json
import os

import env_content  # feet and the floating health bar every character carries
import make_clips  # the clips the fighter's states play, and their lengths

HERE = os.path.dirname(os.path.abspath(__file__))
SCENES = os.path.dirname(HERE)
IGNORE_RAYCAST = 2  # held and lying items stay out of walking, camera and recoil casts

# Levels with melee content: number -> (guards, items lying at the start).
CAREER = {3: (1, ["Sword"]), 6: (1, ["Shield"]), 10: (2, ["Sword"]), 15: (2, ["Sword", "Shield"]),
          22: (3, ["Shield"])}
STORY = {2: (1, ["Sword"]), 7: (2, ["Shield"]), 14: (2, ["Sword", "Shield"])}


obj = env_content.obj  # one way of writing scene objects


def mesh(color):
    return [{"type": "MeshFilter", "mesh": "Cube"},
            {"type": "MeshRenderer", "materials": [{"shader": "Standard", "colors": {"_Color": color}}]}]


def fighter_animator():
    """The humanoid fighter's states on the generated clips (make_clips.py): locomotion blended
    by ground speed (idle, walk, run, sprint), crouch, jump / fall / land, roll, three sword
    swings whose damage windows open and close with the strike, hit reaction, recoil, death, pick
    up and climb; an upper-body layer raises the shield, aims the gun and shoots while the legs
    keep going."""
    params = [{"name": n, "type": t} for n, t in (
        ("MeleeAttack", "trigger"), ("TriggerReaction", "trigger"), ("TriggerRecoil", "trigger"),
        ("Jump", "trigger"), ("Roll", "trigger"), ("BlockHit", "trigger"), ("Shoot", "trigger"),
        ("PickUp", "trigger"), ("Climb", "trigger"),
        ("ATK_ID", "int"), ("MoveSet_ID", "int"), ("RecoilID", "int"), ("Swing", "int"),
        ("IsBlocking", "bool"), ("IsCrouching", "bool"), ("IsSprinting", "bool"), ("IsDead", "bool"),
        ("IsAiming", "bool"), ("Speed", "float"))]
    params.append({"name": "IsGrounded", "type": "bool", "default": True})
    # Damage windows in normalised time of each swing's clip: from the start of the strike to
    # its follow-through.
    swings = [("Attack1", 0.3, 0.62, "low"), ("Attack2", 0.36, 0.66, "medium"),
              ("Attack3", 0.38, 0.75, "hard")]
    states = [
        {"name": "Locomotion", "loop": True, "blend": {"parameter": "Speed", "clips": [
            {"clip": "Idle", "threshold": 0}, {"clip": "Walk", "threshold": 1.5},
            {"clip": "Run", "threshold": 4}, {"clip": "Sprint", "threshold": 6.5}]}},
        {"name": "Crouch", "clip": "Crouch", "loop": True},
        {"name": "Jump", "clip": "Jump"},
        {"name": "Fall", "clip": "Fall", "loop": True},
        {"name": "Land", "clip": "Land"},
        {"name": "Roll", "clip": "Roll"},
    ] + [{"name": n, "clip": n, "tag": "Attack", "behaviours": [
        {"type": "MeleeAttackBehaviour", "startDamage": a, "endDamage": e, "recoilLevel": r}]}
        for n, a, e, r in swings] + [
        {"name": "Hit", "clip": "Hit"},
        {"name": "Recoil", "clip": "Recoil"},
        {"name": "Dead", "clip": "Death"},
        {"name": "PickUp", "clip": "PickUp"},
        {"name": "Climb", "clip": "Climb"},
    ]
    back = lambda frm, fade=0.2, at=1: {"from": frm, "to": "Locomotion", "exitTime": at, "duration": fade}  # noqa: E731
    cond = lambda name, mode=None, threshold=None: dict(  # noqa: E731
        {"parameter": name}, **({"mode": mode} if mode else {}),
        **({"threshold": threshold} if threshold is not None else {}))
    transitions = [
        {"from": "*", "to": "Dead", "duration": 0.15, "conditions": [cond("IsDead")]},
        {"from": "*", "to": "Recoil", "duration": 0.08, "canTransitionToSelf": True,
         "conditions": [cond("TriggerRecoil")]},
        {"from": "*", "to": "Hit", "duration": 0.08, "canTransitionToSelf": True,
         "conditions": [cond("TriggerReaction")]},
    ]
    for i, (n, _, _, _) in enumerate(swings):
        # A swing cuts a pick-up short: the item is in hand from its first frame.
        for frm in ("Locomotion", "Crouch", "PickUp"):
            transitions.append({"from": frm, "to": n, "duration": 0.08,
                                "conditions": [cond("MeleeAttack"), cond("Swing", "equals", i)]})
    transitions += [
        {"from": "Locomotion", "to": "Jump", "duration": 0.1, "conditions": [cond("Jump")]},
        {"from": "Locomotion", "to": "Roll", "duration": 0.08, "conditions": [cond("Roll")]},
        {"from": "Locomotion", "to": "Crouch", "duration": 0.25, "conditions": [cond("IsCrouching")]},
        {"from": "Locomotion", "to": "Fall", "duration": 0.3, "conditions": [cond("IsGrounded", "ifNot")]},
        {"from": "Locomotion", "to": "PickUp", "duration": 0.15, "conditions": [cond("PickUp")]},
        {"from": "Locomotion", "to": "Climb", "duration": 0.15, "conditions": [cond("Climb")]},
        {"from": "Crouch", "to": "Locomotion", "duration": 0.25, "conditions": [cond("IsCrouching", "ifNot")]},
        {"from": "Jump", "to": "Land", "duration": 0.08, "conditions": [cond("IsGrounded")], "exitTime": 0.5},
        {"from": "Jump", "to": "Fall", "duration": 0.2, "exitTime": 1},
        {"from": "Fall", "to": "Land", "duration": 0.08, "conditions": [cond("IsGrounded")]},
        back("Land", 0.15), back("Roll", 0.15), back("Hit", 0.15), back("Recoil", 0.15),
        back("PickUp"), back("Climb"),
    ] + [back(n, 0.2) for n, _, _, _ in swings]
    upper = {
        "name": "UpperBody", "maskRoot": "Spine",
        "states": [{"name": "Empty"}, {"name": "Block", "clip": "Block", "loop": True},
                   {"name": "BlockHit", "clip": "BlockHit"},
                   {"name": "Aim", "clip": "Aim", "loop": True}, {"name": "Shoot", "clip": "Shoot"}],
        "transitions": [
            {"from": "Empty", "to": "Block", "duration": 0.12, "conditions": [cond("IsBlocking")]},
            {"from": "Block", "to": "BlockHit", "duration": 0.05, "conditions": [cond("BlockHit")]},
            {"from": "BlockHit", "to": "Block", "duration": 0.1, "exitTime": 1},
            {"from": "Block", "to": "Empty", "duration": 0.2, "conditions": [cond("IsBlocking", "ifNot")]},
            {"from": "Empty", "to": "Aim", "duration": 0.15, "conditions": [cond("IsAiming")]},
            {"from": "Aim", "to": "Shoot", "duration": 0.03, "conditions": [cond("Shoot")]},
            # A shot from the hip plays the shot as well.
            {"from": "Empty", "to": "Shoot", "duration": 0.05, "conditions": [cond("Shoot")]},
            {"from": "Shoot", "to": "Aim", "duration": 0.1, "exitTime": 1},
            {"from": "Aim", "to": "Empty", "duration": 0.25, "conditions": [cond("IsAiming", "ifNot")]},
        ],
    }
    # Without a skeleton (a body of boxes) the states still last as long as their clips.
    for layer in [states, upper["states"]]:
        for st in layer:
            if "clip" in st:
                st["length"] = make_clips.CLIPS[st["clip"]][1]
    return {"clips": "models/humanoid_clips.glb", "parameters": params, "states": states,
            "transitions": transitions, "layers": [upper]}


def model(name):
    """Draws scenes/models/<name>.glb (made by make_models.py); the colliders stay as they are."""
    return {"type": "ModelRenderer", "model": "models/%s.glb" % name}


def hit_volume(name, z):
    return obj(name, [{"type": "BoxCollider", "isTrigger": True, "size": [0.14, 0.14, 0.32]},
                      {"type": "HitBox"}], position=[0, 0, z], layer=IGNORE_RAYCAST)


def sword_template():
    """A sword lying loose; the tip, middle and grip-end volumes are its hit boxes."""
    return obj("Sword", [
        {"type": "BoxCollider", "center": [0, 0, 0.55], "size": [0.12, 0.12, 1.1]},
        {"type": "SphereCollider", "isTrigger": True, "center": [0, 0, 0.5], "radius": 1.0},
        {"type": "Rigidbody", "mass": 2},
        {"type": "MeleeWeapon", "ATK_ID": 1, "MoveSet_ID": 1, "damage": {"value": 20},
         "damagePercentage": {"Top": 30, "Center": 70}, "staminaCost": 30, "staminaRecoveryDelay": 1,
         "top": "Top", "center": "Center", "bottom": "Bottom"},
        {"type": "CollectableMelee", "message": "Pick up Sword", "handler": "handler@sword"},
        model("sword"),
    ], [
        hit_volume("Top", 0.95), hit_volume("Center", 0.6), hit_volume("Bottom", 0.25),
    ], tag="Weapon", layer=IGNORE_RAYCAST)


def shield_template():
    return obj("Shield", [
        {"type": "BoxCollider", "size": [0.6, 0.7, 0.08]},
        {"type": "SphereCollider", "isTrigger": True, "radius": 1.0},
        {"type": "Rigidbody", "mass": 3},
        {"type": "MeleeShield", "MoveSet_ID": 2, "Recoil_ID": "low", "defenseRate": 75,
         "defenseRange": 90, "staminaRecoveryDelay": 1, "breakAttack": True},
        {"type": "CollectableMelee", "message": "Pick up Shield", "handler": "handler@shield"},
        model("shield"),
    ], tag="Weapon", layer=IGNORE_RAYCAST)


def held(template, handler_name):
    """An item the character starts with, mounted on its mount point."""
    return obj(handler_name, [], [obj(template, template=template, set={
        "CollectableMelee": {"startUsing": True},
        "Rigidbody": {"isKinematic": True, "useGravity": False}})])


def rig(shield=True):
    """Spine, right hand and left lower arm with the mount points the managers list."""
    arm = [held("Shield", "handler@shield")] if shield else [obj("handler@shield")]
    return obj("Spine", [], [
        obj("RightHand", [], [held("Sword", "handler@sword")], position=[0.35, 0, 0.3]),
        obj("LeftLowerArm", [], arm, position=[-0.4, 0, 0.35]),
    ], position=[0, 1.2, 0])


MOUNTS = ["Spine/RightHand/handler@sword", "Spine/LeftLowerArm/handler@shield"]


SWINGS = ["audio/swing_1.wav", "audio/swing_2.wav", "audio/swing_3.wav"]


def enemy_template():
    """A melee guard: it walks up to the hero, swings, blocks by its own choice, drops its items
    (which the hero can then pick up) when it dies; bullets hurt it. It walks on feet that
    sound on the level's surfaces and shows a floating health bar."""
    env = env_content.character_env(".")
    return obj("MeleeEnemy", [
        {"type": "CapsuleCollider", "center": [0, 0.9, 0], "radius": 0.4, "height": 1.8},
        {"type": "Rigidbody", "isKinematic": True, "useGravity": False},
        {"type": "Animator", "controller": "MeleeFighter"},
        {"type": "MeleeEquipmentManager", "weaponHandlers": MOUNTS,
         "hitProperts": {"hitDamageTags": ["Player"]}, "recoilClip": "audio/weapon_block.wav",
         "hitClip": "audio/blade_hit.wav"},
        {"type": "MeleeAI", "maxHealth": 100, "contactDamageTag": "bullet", "contactDamage": 50,
         "sightRange": 10, "moveSpeed": 2, "attackInterval": 1.8, "blockChance": 0.3,
         "destroyAfterDeath": 4, "swingClips": SWINGS, "blockClip": "audio/shield_block.wav"},
        model("guard"),
        {"type": "HitFeedback", "impactClip": "audio/impact.wav", "deathClip": "audio/enemy_death.wav",
         "numberTemplate": "DamageNumber"},
    ] + env["components"], [
        rig(shield=True),
    ] + env["children"], tag="Enemy", layer="Enemy")


def hero_melee():
    """What the hero carries for melee: a sword and a shield to start with. The melee attack sits
    on RT (RB fires the gun), A picks up, LB blocks, Back drops."""
    components = [
        {"type": "Animator", "controller": "MeleeFighter"},
        # The sword hurts enemies and the training dummies.
        {"type": "MeleeEquipmentManager", "weaponHandlers": ["Hero/" + m for m in MOUNTS],
         "hitProperts": {"hitDamageTags": ["Enemy", "Dummy"]}, "recoilClip": "audio/weapon_block.wav",
         "hitClip": "audio/blade_hit.wav"},
        # The level rules (PlayerHealth) decide what running out of health means for the hero.
        {"type": "MeleeController", "prompt": "HUD/PickupPrompt", "cameraObject": "CameraRig",
         "dieAtZeroHealth": False, "actions": {"Attack": {"input": "RT"}}, "lockOnHoldButton": "AimLock",
         "swingClips": SWINGS, "blockClip": "audio/shield_block.wav", "pickupClip": "audio/pickup.wav"},
    ]
    # While the touch controls show, their interact button carries the prompt instead.
    prompt = obj("PickupPrompt", [
        {"type": "RectTransform", "anchorMin": [0.5, 0], "anchorMax": [0.5, 0],
         "anchoredPosition": [0, 120], "sizeDelta": [520, 60]},
        {"type": "Text", "text": "", "fontSize": 28, "alignment": "MiddleCenter", "color": [1, 1, 1, 1]},
    ], active=False)
    return {"components": components, "children": [rig(shield=True)], "hud": [prompt]}


def level_melee(mode, number, at):
    table = CAREER if mode == "career" else STORY
    if number not in table:
        return []
    guards, items = table[number]
    kids = []
    for g in range(guards):
        side = 4 if g % 2 == 0 else -4
        kids.append(obj("Guard%d" % (g + 1), template="MeleeEnemy", position=at(12 + 6 * g, side)))
    for i, item in enumerate(items):
        kids.append(obj(item, template=item, position=at(3, 2 + 1.5 * i, 0.3)))
    return [obj("MeleeGuards", [], kids)]


def write_json(path, doc):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")


def write_all():
    write_json(os.path.join(SCENES, "animators", "MeleeFighter.json"), fighter_animator())
    for name, o in (("Sword", sword_template()), ("Shield", shield_template()), ("MeleeEnemy", enemy_template())):
        write_json(os.path.join(SCENES, "templates", name + ".json"), o)


if __name__ == "__main__":
    write_all()
