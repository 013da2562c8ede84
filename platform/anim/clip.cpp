#include "platform/anim/clip.h"

#include <algorithm>
#include <cmath>

namespace eng {

namespace {

// Normalised lerp along the shorter arc; exact for the halfway point and
// close to slerp for the small steps between baked frames.
inline Quat nlerp(Quat a, Quat b, float w) {
    if (dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
    Quat q{a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w,
           a.w + (b.w - a.w) * w};
    float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    float inv = n > 1e-20f ? 1.0f / std::sqrt(n) : 0.0f;
    return inv > 0 ? Quat{q.x * inv, q.y * inv, q.z * inv, q.w * inv} : a;
}

inline Vec3 lerp3(Vec3 a, Vec3 b, float w) {
    return {a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w};
}

// Index of the key at or before `time` and the fraction towards the next one.
bool keyAt(const std::vector<float>& times, float time, std::size_t& i, float& k) {
    if (times.empty()) return false;
    if (time <= times.front()) {
        i = 0;
        k = 0;
        return true;
    }
    if (time >= times.back()) {
        i = times.size() - 1;
        k = 0;
        return true;
    }
    auto it = std::upper_bound(times.begin(), times.end(), time);
    i = static_cast<std::size_t>(it - times.begin()) - 1;
    float span = times[i + 1] - times[i];
    k = span > 0 ? (time - times[i]) / span : 0;
    return true;
}

bool ascending(const std::vector<float>& t) {
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (!std::isfinite(t[i]) || t[i] < 0) return false;
        if (i > 0 && t[i] < t[i - 1]) return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- skeleton

int Skeleton::find(std::string_view joint) const {
    for (std::size_t i = 0; i < joints.size(); ++i)
        if (joints[i] == joint) return static_cast<int>(i);
    return -1;
}

std::string Skeleton::check() const {
    if (joints.empty()) return "a skeleton needs at least one joint";
    if (parents.size() != joints.size() || rest.size() != joints.size())
        return "joint, parent and rest lists differ in length";
    if (!inverseBind.empty() && inverseBind.size() != joints.size())
        return "inverse bind matrices do not match the joints";
    for (std::size_t i = 0; i < joints.size(); ++i) {
        if (parents[i] >= static_cast<int>(i) || parents[i] < -1)
            return "joint \"" + joints[i] + "\" has a parent that does not come before it";
        for (std::size_t k = 0; k < i; ++k)
            if (joints[k] == joints[i]) return "joint \"" + joints[i] + "\" is named twice";
    }
    return {};
}

// ---------------------------------------------------------------- clips

float AnimationClip::wrap(float time, bool loop) const {
    if (!(duration > 0) || !std::isfinite(time)) return 0;
    if (loop) {
        float t = std::fmod(time, duration);
        return t < 0 ? t + duration : t;
    }
    return std::clamp(time, 0.0f, duration);
}

Vec3 AnimationClip::sampleTranslation(const JointTrack& tr, float time, Vec3 fallback) {
    std::size_t i;
    float k;
    if (!keyAt(tr.translationTimes, time, i, k)) return fallback;
    if (k == 0) return tr.translations[i];
    return lerp3(tr.translations[i], tr.translations[i + 1], k);
}

Quat AnimationClip::sampleRotation(const JointTrack& tr, float time, Quat fallback) {
    std::size_t i;
    float k;
    if (!keyAt(tr.rotationTimes, time, i, k)) return fallback;
    if (k == 0) return tr.rotations[i].normalized();
    return slerp(tr.rotations[i].normalized(), tr.rotations[i + 1].normalized(), k);
}

std::string AnimationClip::check() const {
    if (!(duration > 0) || !std::isfinite(duration)) return "clip \"" + name + "\" has no length";
    for (const JointTrack& t : tracks) {
        if (t.translationTimes.size() != t.translations.size() ||
            t.rotationTimes.size() != t.rotations.size())
            return "clip \"" + name + "\", joint \"" + t.joint + "\": key times and values differ";
        if (!ascending(t.translationTimes) || !ascending(t.rotationTimes))
            return "clip \"" + name + "\", joint \"" + t.joint +
                   "\": key times must be ascending and not negative";
        for (const Quat& q : t.rotations)
            if (!(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w > 1e-12f))
                return "clip \"" + name + "\", joint \"" + t.joint + "\": a rotation of length 0";
    }
    return {};
}

// ---------------------------------------------------------------- baking

BakedClip::BakedClip(const AnimationClip& clip, const Skeleton& skeleton)
    : name_(clip.name), duration_(clip.duration > 0 ? clip.duration : 0), joints_(skeleton.size()) {
    frames_ = static_cast<std::size_t>(std::ceil(duration_ * kRate)) + 1;
    poses_.resize(frames_ * joints_);
    std::vector<const JointTrack*> track(joints_, nullptr);
    for (const JointTrack& t : clip.tracks) {
        int j = skeleton.find(t.joint);
        if (j >= 0) track[static_cast<std::size_t>(j)] = &t;
    }
    for (std::size_t f = 0; f < frames_; ++f) {
        float time = std::min(duration_, static_cast<float>(f) / kRate);
        for (std::size_t j = 0; j < joints_; ++j) {
            JointPose p = skeleton.rest[j];
            if (const JointTrack* t = track[j]) {
                p.t = AnimationClip::sampleTranslation(*t, time, p.t);
                p.r = AnimationClip::sampleRotation(*t, time, p.r);
            }
            // Neighbouring frames on one hemisphere keep the runtime lerp short.
            if (f > 0 && dot(p.r, poses_[(f - 1) * joints_ + j].r) < 0)
                p.r = {-p.r.x, -p.r.y, -p.r.z, -p.r.w};
            poses_[f * joints_ + j] = p;
        }
    }
}

void BakedClip::locate(float time, bool loop, std::size_t& f0, float& k) const {
    float t = 0;
    if (duration_ > 0 && std::isfinite(time)) {
        if (loop) {
            t = std::fmod(time, duration_);
            if (t < 0) t += duration_;
        } else {
            t = std::clamp(time, 0.0f, duration_);
        }
    }
    float x = t * kRate;
    auto last = frames_ - 1;
    f0 = std::min(static_cast<std::size_t>(x), last);
    k = f0 >= last ? 0.0f : x - static_cast<float>(f0);
    // The last baked frame may be nearer than a whole frame to the end.
    if (f0 + 1 == last) {
        float span = duration_ * kRate - static_cast<float>(f0);
        k = span > 0 ? std::min(1.0f, (x - static_cast<float>(f0)) / span) : 0.0f;
    }
}

void BakedClip::sample(float time, bool loop, JointPose* out) const {
    std::size_t f0;
    float k;
    locate(time, loop, f0, k);
    const JointPose* a = &poses_[f0 * joints_];
    if (k == 0) {
        std::copy(a, a + joints_, out);
        return;
    }
    const JointPose* b = a + joints_;
    for (std::size_t j = 0; j < joints_; ++j) {
        out[j].t = lerp3(a[j].t, b[j].t, k);
        out[j].r = nlerp(a[j].r, b[j].r, k);
    }
}

void BakedClip::sampleBlend(float time, bool loop, float w, JointPose* io,
                            const std::vector<unsigned char>* mask) const {
    if (w <= 0) return;
    std::size_t f0;
    float k;
    locate(time, loop, f0, k);
    const JointPose* a = &poses_[f0 * joints_];
    const JointPose* b = k == 0 ? a : a + joints_;
    for (std::size_t j = 0; j < joints_; ++j) {
        if (mask && !(*mask)[j]) continue;
        Vec3 t = lerp3(a[j].t, b[j].t, k);
        Quat r = k == 0 ? a[j].r : nlerp(a[j].r, b[j].r, k);
        if (w >= 1) {
            io[j] = {t, r};
        } else {
            io[j].t = lerp3(io[j].t, t, w);
            io[j].r = nlerp(io[j].r, r, w);
        }
    }
}

const BakedClip* ClipSet::find(std::string_view name) const {
    for (const auto& c : clips)
        if (c->name() == name) return c.get();
    return nullptr;
}

std::shared_ptr<const ClipSet> bakeClips(std::shared_ptr<const Skeleton> skeleton,
                                         const std::vector<AnimationClip>& clips) {
    auto set = std::make_shared<ClipSet>();
    set->skeleton = std::move(skeleton);
    for (const AnimationClip& c : clips)
        set->clips.push_back(std::make_shared<BakedClip>(c, *set->skeleton));
    return set;
}

// ---------------------------------------------------------------- poses

JointPose blend(const JointPose& a, const JointPose& b, float w) {
    return {lerp3(a.t, b.t, w), nlerp(a.r, b.r, w)};
}

void modelSpace(const Skeleton& s, const JointPose* local, JointXform* out) {
    const int* parent = s.parents.data();
    for (std::size_t i = 0; i < s.size(); ++i) {
        int p = parent[i];
        out[i] = p < 0 ? JointXform{local[i].t, local[i].r}
                       : out[static_cast<std::size_t>(p)] * local[i];
    }
}

void skinMatrices(const Skeleton& s, const JointXform* model, Mat4* out) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        Mat4 m = model[i].matrix();
        out[i] = s.inverseBind.empty() ? m : m * s.inverseBind[i];
    }
}

} // namespace eng
