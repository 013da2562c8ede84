#pragma once
// Skeletal animation data and its evaluation: skeletons, keyframed clips,
// poses, blending and the joints' model-space transforms.
//
// A clip names its joints, so one set of clips plays on every skeleton whose
// joints carry the same names (the humanoid rig's joints are named after the
// HumanBodyBones). For playback a clip is baked against a skeleton: resampled
// at a fixed rate into one pose per frame, so sampling is an index and two
// lerps per joint.
#include "platform/core/math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

// A joint's transform relative to its parent (uniform rigs: no scale).
struct JointPose {
    Vec3 t;
    Quat r;
};

// A rigid transform from a joint to the model's root: position and rotation.
struct JointXform {
    Vec3 p;
    Quat q;
    JointXform operator*(const JointPose& local) const { return {p + q * local.t, q * local.r}; }
    Vec3 transformPoint(Vec3 v) const { return p + q * v; }
    Mat4 matrix() const { return Mat4::trs(p, q, {1, 1, 1}); }
};

struct Skeleton {
    std::string name;
    std::vector<std::string> joints;
    std::vector<int> parents; // -1 for a root; a parent always comes before its children
    std::vector<JointPose> rest;
    std::vector<Mat4> inverseBind; // empty, or one per joint

    int find(std::string_view joint) const;
    std::size_t size() const { return joints.size(); }
    // Empty when the skeleton is sound, else what is wrong (for a load error).
    std::string check() const;
};

// Keyframes of one joint; times ascending, in seconds from the clip's start.
// Either list may be empty (the joint keeps its rest value for that part).
struct JointTrack {
    std::string joint;
    std::vector<float> translationTimes;
    std::vector<Vec3> translations;
    std::vector<float> rotationTimes;
    std::vector<Quat> rotations;
};

struct AnimationClip {
    std::string name;
    float duration = 0;
    std::vector<JointTrack> tracks;

    // The time inside the clip that playback time `time` shows: wrapped into
    // 0 … duration for a looping clip, held at the ends otherwise.
    float wrap(float time, bool loop) const;
    // A joint's value at clip time `time` (already wrapped): translations are
    // interpolated linearly, rotations along the shorter arc; before the first
    // key the first holds, after the last key the last.
    static Vec3 sampleTranslation(const JointTrack& tr, float time, Vec3 fallback);
    static Quat sampleRotation(const JointTrack& tr, float time, Quat fallback);
    // Empty when sound, else what is wrong.
    std::string check() const;
};

using Pose = std::vector<JointPose>;

// A pose stored by component (every joint's t.x, then every t.y, …, then
// every r.w), each list padded to a whole number of four-joint blocks, so
// poses are sampled and mixed four joints at a time. Padding joints hold the
// identity.
class SoaPose {
public:
    static constexpr std::size_t kBlock = 4;
    static constexpr int kComponents = 7; // tx ty tz rx ry rz rw

    void reset(const Pose& pose);
    std::size_t size() const { return joints_; }
    std::size_t stride() const { return stride_; }
    float* component(int k) { return data_.data() + static_cast<std::size_t>(k) * stride_; }
    const float* component(int k) const {
        return data_.data() + static_cast<std::size_t>(k) * stride_;
    }
    JointPose get(std::size_t j) const;
    void toPose(Pose& out) const;

private:
    std::size_t joints_ = 0, stride_ = 0;
    std::vector<float> data_;
};

// Which joints of a SoaPose an operation touches: all bits set for a joint
// that takes part, 0 for one that keeps its value (one entry per padded joint).
using JointLanes = std::vector<std::int32_t>;
JointLanes jointLanes(const std::vector<unsigned char>& joints, std::size_t stride);
// io = blend(io, b, w) for the joints in `lanes` (all when null).
void blendInto(SoaPose& io, const SoaPose& b, float w, const JointLanes* lanes);
// io = b for the joints in `lanes` (all when null).
void copyInto(SoaPose& io, const SoaPose& b, const JointLanes* lanes);

// A clip resampled against one skeleton; immutable, shared by every animator
// that plays it on that skeleton.
class BakedClip {
public:
    static constexpr float kRate = 60; // frames per second of the baked poses

    BakedClip(const AnimationClip& clip, const Skeleton& skeleton);
    const std::string& name() const { return name_; }
    float duration() const { return duration_; }
    std::size_t jointCount() const { return joints_; }
    // Writes the pose at playback time `time` (wrapped or held as the clip's
    // looping says) into `out`, which must hold jointCount() joints.
    void sample(float time, bool loop, JointPose* out) const;
    // Blends the pose at `time` into `io` with weight w (0 … 1); with a mask
    // only the joints whose mask entry is set take part.
    void sampleBlend(float time, bool loop, float w, JointPose* io,
                     const std::vector<unsigned char>* mask = nullptr) const;
    // The same on a pose by component, the joints in `lanes` only (all when
    // null); the results are those of sampleBlend to the bit.
    void sampleBlend(float time, bool loop, float w, SoaPose& io, const JointLanes* lanes) const;
    // a at timeA mixed with b at timeB by k (0: a), then blended into io with
    // weight w, in one pass: sampling a at weight 1 and b at weight k into a
    // copy of io and blending that in, except that between baked frames each
    // clip's frames are lerped without normalising and the mix is normalised
    // once (rotations within rounding of the per-clip nlerps for slow joints,
    // a hundredth of a degree for fast ones). Both clips must be baked against
    // the same skeleton.
    static void sampleMix(const BakedClip& a, float timeA, const BakedClip& b, float timeB,
                          bool loop, float k, float w, SoaPose& io, const JointLanes* lanes);

private:
    // The baked frames around a time: f1 is f0 when k is 0.
    struct Frames {
        const float* f0;
        const float* f1;
        float k;
    };
    void locate(float time, bool loop, std::size_t& f0, float& k) const;
    Frames framePair(float time, bool loop) const;
    std::string name_;
    float duration_ = 0;
    std::size_t joints_ = 0;
    std::size_t frames_ = 0;
    std::vector<JointPose> poses_; // frames_ × joints_
    std::size_t stride_ = 0;
    std::vector<float> soa_; // frames_ × 7 components × stride_
    // Per four-joint block, bit c: translation component c is the rest value in every frame.
    std::vector<std::uint8_t> still_;
};

// Clips by name, all baked against one skeleton.
struct ClipSet {
    std::shared_ptr<const Skeleton> skeleton;
    std::vector<std::shared_ptr<const BakedClip>> clips;
    const BakedClip* find(std::string_view name) const;
};
std::shared_ptr<const ClipSet> bakeClips(std::shared_ptr<const Skeleton> skeleton,
                                         const std::vector<AnimationClip>& clips);

// w = 0 keeps a, w = 1 gives b; rotations take the shorter arc.
JointPose blend(const JointPose& a, const JointPose& b, float w);
// Local poses to model space (the skeleton's order puts parents first).
void modelSpace(const Skeleton& s, const JointPose* local, JointXform* out);
// Skin matrices (model space × inverse bind), for drawing.
void skinMatrices(const Skeleton& s, const JointXform* model, Mat4* out);

} // namespace eng
