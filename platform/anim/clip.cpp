#include "platform/anim/clip.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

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

// Four joints at a time: the same operations as nlerp and lerp3, lane by
// lane, so the results match theirs to the bit.
using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));

inline F4 load4(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, F4 v) {
    std::memcpy(p, &v, sizeof v);
}
inline I4 loadMask(const std::int32_t* p) {
    I4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline F4 select4(I4 m, F4 a, F4 b) { // m ? a : b
    return reinterpret_cast<F4>((reinterpret_cast<I4>(a) & m) | (reinterpret_cast<I4>(b) & ~m));
}
inline F4 splat(float x) {
    return F4{x, x, x, x};
}
// Correctly rounded in every lane, as std::sqrt is.
inline F4 sqrt4(F4 v) {
#if defined(__SSE__)
    return reinterpret_cast<F4>(_mm_sqrt_ps(reinterpret_cast<__m128>(v)));
#else
    return F4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

inline bool anyLane(I4 m) {
    return (m[0] | m[1] | m[2] | m[3]) != 0;
}

struct Block {
    F4 c[SoaPose::kComponents];
};

inline Block loadBlock(const float* base, std::size_t stride, std::size_t j) {
    Block b;
    for (int k = 0; k < SoaPose::kComponents; ++k)
        b.c[k] = load4(base + static_cast<std::size_t>(k) * stride + j);
    return b;
}
inline void storeBlock(float* base, std::size_t stride, std::size_t j, const Block& b) {
    for (int k = 0; k < SoaPose::kComponents; ++k)
        store4(base + static_cast<std::size_t>(k) * stride + j, b.c[k]);
}

// lerp3 on the translations and nlerp on the rotations of a block.
inline Block blend4(const Block& a, Block b, F4 w) {
    Block out;
    for (int k = 0; k < 3; ++k)
        out.c[k] = a.c[k] + (b.c[k] - a.c[k]) * w;
    F4 d = a.c[3] * b.c[3] + a.c[4] * b.c[4] + a.c[5] * b.c[5] + a.c[6] * b.c[6];
    I4 flip = (d < splat(0)) & I4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    for (int k = 3; k < 7; ++k)
        b.c[k] = reinterpret_cast<F4>(reinterpret_cast<I4>(b.c[k]) ^ flip);
    F4 q[4];
    for (int k = 0; k < 4; ++k)
        q[k] = a.c[k + 3] + (b.c[k + 3] - a.c[k + 3]) * w;
    F4 n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    F4 inv = select4(n > splat(1e-20f), splat(1.0f) / sqrt4(n), splat(0));
    I4 ok = inv > splat(0);
    for (int k = 0; k < 4; ++k)
        out.c[k + 3] = select4(ok, q[k] * inv, a.c[k + 3]);
    return out;
}

inline Block selectBlock(I4 m, const Block& a, const Block& b) {
    Block out;
    for (int k = 0; k < SoaPose::kComponents; ++k)
        out.c[k] = select4(m, a.c[k], b.c[k]);
    return out;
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
    stride_ = (joints_ + SoaPose::kBlock - 1) / SoaPose::kBlock * SoaPose::kBlock;
    const std::size_t frameSize = SoaPose::kComponents * stride_;
    soa_.assign(frames_ * frameSize, 0.0f);
    for (std::size_t f = 0; f < frames_; ++f) {
        float* d = &soa_[f * frameSize];
        for (std::size_t j = 0; j < stride_; ++j) {
            JointPose p = j < joints_ ? poses_[f * joints_ + j] : JointPose{};
            const float v[SoaPose::kComponents] = {p.t.x, p.t.y, p.t.z, p.r.x, p.r.y, p.r.z, p.r.w};
            for (int k = 0; k < SoaPose::kComponents; ++k)
                d[static_cast<std::size_t>(k) * stride_ + j] = v[k];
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

void BakedClip::sampleBlend(float time, bool loop, float w, SoaPose& io,
                            const JointLanes* lanes) const {
    if (w <= 0 || io.stride() != stride_) return;
    std::size_t f0;
    float k;
    locate(time, loop, f0, k);
    const std::size_t frameSize = SoaPose::kComponents * stride_;
    const float* a = &soa_[f0 * frameSize];
    const float* b = k == 0 ? a : a + frameSize;
    float* out = io.component(0);
    const F4 kk = splat(k), ww = splat(w);
    for (std::size_t j = 0; j < stride_; j += SoaPose::kBlock) {
        I4 m = lanes ? loadMask(&(*lanes)[j]) : I4{-1, -1, -1, -1};
        if (!anyLane(m)) continue;
        Block s = loadBlock(a, stride_, j);
        if (k != 0) s = blend4(s, loadBlock(b, stride_, j), kk);
        Block cur = loadBlock(out, stride_, j);
        Block next = w >= 1 ? s : blend4(cur, s, ww);
        storeBlock(out, stride_, j, lanes ? selectBlock(m, next, cur) : next);
    }
}

void BakedClip::sampleMix(const BakedClip& a, float timeA, const BakedClip& b, float timeB,
                          bool loop, float k, float w, SoaPose& io, const JointLanes* lanes) {
    if (w <= 0 || io.stride() != a.stride_ || b.stride_ != a.stride_) return;
    const std::size_t stride = a.stride_, frameSize = SoaPose::kComponents * stride;
    std::size_t fa, fb;
    float ka, kb;
    a.locate(timeA, loop, fa, ka);
    b.locate(timeB, loop, fb, kb);
    const float* a0 = &a.soa_[fa * frameSize];
    const float* a1 = ka == 0 ? a0 : a0 + frameSize;
    const float* b0 = &b.soa_[fb * frameSize];
    const float* b1 = kb == 0 ? b0 : b0 + frameSize;
    float* out = io.component(0);
    const F4 kka = splat(ka), kkb = splat(kb), kk = splat(k), ww = splat(w);
    for (std::size_t j = 0; j < stride; j += SoaPose::kBlock) {
        I4 m = lanes ? loadMask(&(*lanes)[j]) : I4{-1, -1, -1, -1};
        if (!anyLane(m)) continue;
        Block sa = loadBlock(a0, stride, j);
        if (ka != 0) sa = blend4(sa, loadBlock(a1, stride, j), kka);
        Block mix = sa;
        if (k > 0) {
            Block sb = loadBlock(b0, stride, j);
            if (kb != 0) sb = blend4(sb, loadBlock(b1, stride, j), kkb);
            mix = k >= 1 ? sb : blend4(sa, sb, kk);
        }
        Block cur = loadBlock(out, stride, j);
        Block next = w >= 1 ? mix : blend4(cur, mix, ww);
        storeBlock(out, stride, j, lanes ? selectBlock(m, next, cur) : next);
    }
}

void SoaPose::reset(const Pose& pose) {
    joints_ = pose.size();
    stride_ = (joints_ + kBlock - 1) / kBlock * kBlock;
    data_.assign(kComponents * stride_, 0.0f);
    for (std::size_t j = 0; j < stride_; ++j) {
        JointPose p = j < joints_ ? pose[j] : JointPose{};
        const float v[kComponents] = {p.t.x, p.t.y, p.t.z, p.r.x, p.r.y, p.r.z, p.r.w};
        for (int k = 0; k < kComponents; ++k)
            component(k)[j] = v[k];
    }
}

JointPose SoaPose::get(std::size_t j) const {
    const float* d = data_.data();
    const std::size_t s = stride_;
    return {{d[j], d[s + j], d[2 * s + j]},
            {d[3 * s + j], d[4 * s + j], d[5 * s + j], d[6 * s + j]}};
}

void SoaPose::toPose(Pose& out) const {
    out.resize(joints_);
    for (std::size_t j = 0; j < joints_; ++j)
        out[j] = get(j);
}

JointLanes jointLanes(const std::vector<unsigned char>& joints, std::size_t stride) {
    JointLanes m(stride, 0);
    for (std::size_t j = 0; j < joints.size() && j < stride; ++j)
        m[j] = joints[j] ? -1 : 0;
    return m;
}

void blendInto(SoaPose& io, const SoaPose& b, float w, const JointLanes* lanes) {
    if (io.stride() != b.stride()) return;
    float* out = io.component(0);
    const float* in = b.component(0);
    const std::size_t stride = io.stride();
    const F4 ww = splat(w);
    for (std::size_t j = 0; j < stride; j += SoaPose::kBlock) {
        I4 m = lanes ? loadMask(&(*lanes)[j]) : I4{-1, -1, -1, -1};
        if (!anyLane(m)) continue;
        Block cur = loadBlock(out, stride, j);
        Block next = blend4(cur, loadBlock(in, stride, j), ww);
        storeBlock(out, stride, j, lanes ? selectBlock(m, next, cur) : next);
    }
}

void copyInto(SoaPose& io, const SoaPose& b, const JointLanes* lanes) {
    if (io.stride() != b.stride()) return;
    float* out = io.component(0);
    const float* in = b.component(0);
    const std::size_t stride = io.stride();
    for (std::size_t j = 0; j < stride; j += SoaPose::kBlock) {
        Block next = loadBlock(in, stride, j);
        if (lanes) next = selectBlock(loadMask(&(*lanes)[j]), next, loadBlock(out, stride, j));
        storeBlock(out, stride, j, next);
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
