#pragma once
// Small skeletons and clips built in code for animation tests.
#include "platform/anim/clip.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rig {

// Root "Hips" with a "Spine" above it and a "Hand" on the spine; a "Foot" below the hips.
inline std::shared_ptr<eng::Skeleton> smallSkeleton() {
    auto s = std::make_shared<eng::Skeleton>();
    s->name = "small";
    s->joints = {"Hips", "Spine", "Hand", "Foot"};
    s->parents = {-1, 0, 1, 0};
    s->rest = {{{0, 1, 0}, {}}, {{0, 0.5f, 0}, {}}, {{0.3f, 0, 0.2f}, {}}, {{0.1f, -0.9f, 0}, {}}};
    return s;
}

// A clip that moves `joint` from `from` to `to` (local translation) over `seconds`.
inline eng::AnimationClip slide(std::string name, std::string joint, eng::Vec3 from, eng::Vec3 to,
                                float seconds) {
    eng::AnimationClip c;
    c.name = std::move(name);
    c.duration = seconds;
    eng::JointTrack t;
    t.joint = std::move(joint);
    t.translationTimes = {0, seconds};
    t.translations = {from, to};
    c.tracks.push_back(std::move(t));
    return c;
}

// A clip that turns `joint` about y from 0 to `degrees` over `seconds`.
inline eng::AnimationClip turn(std::string name, std::string joint, float degrees, float seconds) {
    eng::AnimationClip c;
    c.name = std::move(name);
    c.duration = seconds;
    eng::JointTrack t;
    t.joint = std::move(joint);
    t.rotationTimes = {0, seconds};
    t.rotations = {eng::Quat::identity(), eng::Quat::angleAxis(degrees, eng::Vec3::up())};
    c.tracks.push_back(std::move(t));
    return c;
}

} // namespace rig
