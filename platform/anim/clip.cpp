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

// Componentwise, unnormalised: see lerpRot.
inline Quat lerpQuat(Quat a, Quat b, float w) {
    return {a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w,
            a.w + (b.w - a.w) * w};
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

// Lane tests on the lanes' sign bits (all set or all clear in a mask).
inline int laneBits(I4 m) {
#if defined(__SSE__)
    return _mm_movemask_ps(reinterpret_cast<__m128>(m));
#else
    return (m[0] < 0 ? 1 : 0) | (m[1] < 0 ? 2 : 0) | (m[2] < 0 ? 4 : 0) | (m[3] < 0 ? 8 : 0);
#endif
}

inline bool anyLane(I4 m) {
    return laneBits(m) != 0;
}

inline bool allLanes(I4 m) {
    return laneBits(m) == 15;
}

__attribute__((always_inline)) inline F4 lerp4(F4 a, F4 b, F4 w) {
    return a + (b - a) * w;
}

// The rotations of a block, one vector per component. A block is worked on
// one translation component and then the rotation at a time: whole blocks of
// seven vectors, two or three at once, do not fit the registers.
struct Rot {
    F4 x, y, z, w;
};

__attribute__((always_inline)) inline Rot loadRot(const float* base, std::size_t stride,
                                                  std::size_t j) {
    return {load4(base + 3 * stride + j), load4(base + 4 * stride + j),
            load4(base + 5 * stride + j), load4(base + 6 * stride + j)};
}
__attribute__((always_inline)) inline void storeRot(float* base, std::size_t stride, std::size_t j,
                                                    const Rot& r) {
    store4(base + 3 * stride + j, r.x);
    store4(base + 4 * stride + j, r.y);
    store4(base + 5 * stride + j, r.z);
    store4(base + 6 * stride + j, r.w);
}
__attribute__((always_inline)) inline Rot selectRot(I4 m, const Rot& a, const Rot& b) {
    return {select4(m, a.x, b.x), select4(m, a.y, b.y), select4(m, a.z, b.z), select4(m, a.w, b.w)};
}

// nlerp, lane by lane: the same operations in the same order. Between two
// neighbouring baked frames (Near) the shorter-arc test is left out: the bake
// puts them on one hemisphere, their dot is never below 0 and the test would
// never flip.
template <bool Near = false>
__attribute__((always_inline)) inline Rot nlerp4(const Rot& a, Rot b, F4 w) {
    if (!Near) {
        F4 d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
        I4 flip = (d < splat(0)) & I4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
        b.x = reinterpret_cast<F4>(reinterpret_cast<I4>(b.x) ^ flip);
        b.y = reinterpret_cast<F4>(reinterpret_cast<I4>(b.y) ^ flip);
        b.z = reinterpret_cast<F4>(reinterpret_cast<I4>(b.z) ^ flip);
        b.w = reinterpret_cast<F4>(reinterpret_cast<I4>(b.w) ^ flip);
    }
    Rot q{lerp4(a.x, b.x, w), lerp4(a.y, b.y, w), lerp4(a.z, b.z, w), lerp4(a.w, b.w, w)};
    F4 n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // The selects against 0 as masks; the usual block, all lanes of some
    // length, skips the fall-back to a.
    F4 inv =
        reinterpret_cast<F4>(reinterpret_cast<I4>(splat(1.0f) / sqrt4(n)) & (n > splat(1e-20f)));
    I4 ok = inv > splat(0);
    if (allLanes(ok)) return {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
    return {select4(ok, q.x * inv, a.x), select4(ok, q.y * inv, a.y), select4(ok, q.z * inv, a.z),
            select4(ok, q.w * inv, a.w)};
}

// A componentwise lerp of two rotations, left unnormalised: for neighbouring
// baked frames (one hemisphere, a few degrees apart) the length stays within
// a fraction of a percent of 1, so a later normalised lerp that takes it in
// weighs it all but as a unit rotation (a hundredth of a degree off for a
// joint turning 600 degrees a second) and one normalisation serves both.
__attribute__((always_inline)) inline Rot lerpRot(const Rot& a, const Rot& b, F4 w) {
    return {lerp4(a.x, b.x, w), lerp4(a.y, b.y, w), lerp4(a.z, b.z, w), lerp4(a.w, b.w, w)};
}

// A clip's pose at one time: the baked frame at or before it, the next one
// and how far towards it (between is false on a frame).
struct FramePair {
    const float* f0;
    const float* f1;
    F4 k;
    bool between;

    F4 translation(std::size_t at) const {
        F4 v = load4(f0 + at);
        return between ? lerp4(v, load4(f1 + at), k) : v;
    }
    Rot rotation(std::size_t stride, std::size_t j) const {
        Rot r = loadRot(f0, stride, j);
        return between ? nlerp4<true>(r, loadRot(f1, stride, j), k) : r;
    }
};

// Which lanes of the block at j take part: m, and whether that is all of them.
__attribute__((always_inline)) inline bool blockLanes(const JointLanes* lanes, std::size_t j, I4& m,
                                                      bool& all) {
    if (!lanes) {
        m = I4{-1, -1, -1, -1};
        all = true;
        return true;
    }
    m = loadMask(&(*lanes)[j]);
    all = allLanes(m);
    return all || anyLane(m);
}

// Writes `next` over the block's joints in m, or over all of them.
__attribute__((always_inline)) inline void putT(float* at, F4 next, I4 m, bool all) {
    store4(at, all ? next : select4(m, next, load4(at)));
}

// Writes the block's rotation r over its joints in m, or over all of them;
// when Whole is false, blended in by w.
template <bool Whole>
__attribute__((always_inline)) inline void putR(float* out, std::size_t stride, std::size_t j,
                                                Rot r, F4 w, I4 m, bool all) {
    if (Whole && all) {
        storeRot(out, stride, j, r);
        return;
    }
    Rot cur = loadRot(out, stride, j);
    if (!Whole) r = nlerp4(cur, r, w);
    storeRot(out, stride, j, all ? r : selectRot(m, r, cur));
}

// The usual steps in one pass each, with no choices inside the loop: one
// clip, or two clips mixed by k (0 < k < 1), each between two baked frames;
// written over the joints in `lanes` or, when Whole is false, blended in by w.
//
// A translation component a clip holds still (its bit in `still`, one byte
// per block) is read from one frame: the lerps of a value with itself give
// that value back, to the bit (the bake marks no -0, which they would turn into +0).
template <bool Whole>
void sampleBetween(const float* f0, const float* f1, F4 kf, F4 w, float* out, std::size_t stride,
                   const JointLanes* lanes, const std::uint8_t* still) {
    for (std::size_t j = 0; j < stride; j += SoaPose::kBlock) {
        I4 m;
        bool all;
        if (!blockLanes(lanes, j, m, all)) continue;
        const unsigned held = still[j / SoaPose::kBlock];
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t at = c * stride + j;
            F4 v = held >> c & 1 ? load4(f0 + at) : lerp4(load4(f0 + at), load4(f1 + at), kf);
            if (!Whole) v = lerp4(load4(out + at), v, w);
            putT(out + at, v, m, all);
        }
        // Blended in, the frames' lerp is normalised once, by the blend.
        Rot r = Whole ? nlerp4<true>(loadRot(f0, stride, j), loadRot(f1, stride, j), kf)
                      : lerpRot(loadRot(f0, stride, j), loadRot(f1, stride, j), kf);
        putR<Whole>(out, stride, j, r, w, m, all);
    }
}

// Two clips that both hold a component still hold the same (the skeleton's rest).
template <bool Whole>
void mixBetween(const float* a0, const float* a1, F4 ka, const float* b0, const float* b1, F4 kb,
                F4 k, F4 w, float* out, std::size_t stride, const JointLanes* lanes,
                const std::uint8_t* stillA, const std::uint8_t* stillB) {
    for (std::size_t j = 0; j < stride; j += SoaPose::kBlock) {
        I4 m;
        bool all;
        if (!blockLanes(lanes, j, m, all)) continue;
        const unsigned held = stillA[j / SoaPose::kBlock] & stillB[j / SoaPose::kBlock];
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t at = c * stride + j;
            F4 v;
            if (held >> c & 1) {
                v = load4(a0 + at);
            } else {
                F4 ta = lerp4(load4(a0 + at), load4(a1 + at), ka);
                F4 tb = lerp4(load4(b0 + at), load4(b1 + at), kb);
                v = lerp4(ta, tb, k);
            }
            if (!Whole) v = lerp4(load4(out + at), v, w);
            putT(out + at, v, m, all);
        }
        // Each clip's frames lerped, the two mixed and normalised once.
        Rot ra = lerpRot(loadRot(a0, stride, j), loadRot(a1, stride, j), ka);
        Rot rb = lerpRot(loadRot(b0, stride, j), loadRot(b1, stride, j), kb);
        Rot r = nlerp4(ra, rb, k);
        putR<Whole>(out, stride, j, r, w, m, all);
    }
}

// std::fmod(time, d), wrapped into 0 … d, without the library call for the
// usual times: time - n * d with a whole n is exact in double (d has 24
// significant bits, n fewer than 28) and the remainder is a float, so the
// result is fmod's to the bit.
inline float loopTime(float time, float d) {
    if (time >= 0 && time < d) return time;
    if (time >= 0 && time < d * 1e8f) {
        const double dd = d;
        const double n = std::floor(static_cast<double>(time) / dd);
        double r = static_cast<double>(time) - n * dd;
        if (r < 0)
            r += dd;
        else if (r >= dd)
            r -= dd;
        return static_cast<float>(r);
    }
    float t = std::fmod(time, d);
    return t < 0 ? t + d : t;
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
            // Neighbouring frames on one hemisphere keep the runtime lerp short
            // (and let it leave out the shorter-arc test).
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
    // Per block, the translation components every frame holds at the rest
    // value of all four joints (finite, and none of them -0).
    still_.assign(stride_ / SoaPose::kBlock, 0b111);
    for (std::size_t j = 0; j < stride_; ++j) {
        const Vec3 rest = j < joints_ ? skeleton.rest[j].t : Vec3{};
        const float r[3] = {rest.x, rest.y, rest.z};
        for (std::size_t c = 0; c < 3; ++c) {
            bool held = std::isfinite(r[c]) && !(r[c] == 0 && std::signbit(r[c]));
            for (std::size_t f = 0; f < frames_ && held; ++f) {
                const float v = soa_[f * frameSize + c * stride_ + j];
                held = std::memcmp(&v, &r[c], sizeof v) == 0;
            }
            if (!held) still_[j / SoaPose::kBlock] &= static_cast<std::uint8_t>(~(1u << c));
        }
    }
}

void BakedClip::locate(float time, bool loop, std::size_t& f0, float& k) const {
    float t = 0;
    if (duration_ > 0 && std::isfinite(time)) {
        if (loop) {
            t = loopTime(time, duration_);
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
        if (w >= 1) {
            io[j] = {t, k == 0 ? a[j].r : nlerp(a[j].r, b[j].r, k)};
        } else {
            // Normalised once, by the blend (as the four-joint path does).
            Quat r = k == 0 ? a[j].r : lerpQuat(a[j].r, b[j].r, k);
            io[j].t = lerp3(io[j].t, t, w);
            io[j].r = nlerp(io[j].r, r, w);
        }
    }
}

BakedClip::Frames BakedClip::framePair(float time, bool loop) const {
    std::size_t f0;
    float k;
    locate(time, loop, f0, k);
    const std::size_t frameSize = SoaPose::kComponents * stride_;
    const float* a = &soa_[f0 * frameSize];
    return {a, k == 0 ? a : a + frameSize, k};
}

void BakedClip::sampleBlend(float time, bool loop, float w, SoaPose& io,
                            const JointLanes* lanes) const {
    if (w <= 0 || io.stride() != stride_) return;
    const Frames at = framePair(time, loop);
    const FramePair s{at.f0, at.f1, splat(at.k), at.k != 0};
    float* out = io.component(0);
    const std::size_t stride = stride_;
    const F4 ww = splat(w);
    const bool whole = w >= 1;
    if (s.between) {
        if (whole)
            sampleBetween<true>(s.f0, s.f1, s.k, ww, out, stride, lanes, still_.data());
        else
            sampleBetween<false>(s.f0, s.f1, s.k, ww, out, stride, lanes, still_.data());
        return;
    }
    for (std::size_t j = 0; j < stride; j += SoaPose::kBlock) {
        I4 m;
        bool all;
        if (!blockLanes(lanes, j, m, all)) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            float* o = out + c * stride + j;
            F4 v = s.translation(c * stride + j);
            putT(o, whole ? v : lerp4(load4(o), v, ww), m, all);
        }
        Rot r = s.rotation(stride, j);
        if (whole && all) {
            storeRot(out, stride, j, r);
            continue;
        }
        Rot cur = loadRot(out, stride, j);
        Rot next = whole ? r : nlerp4(cur, r, ww);
        storeRot(out, stride, j, all ? next : selectRot(m, next, cur));
    }
}

void BakedClip::sampleMix(const BakedClip& a, float timeA, const BakedClip& b, float timeB,
                          bool loop, float k, float w, SoaPose& io, const JointLanes* lanes) {
    if (w <= 0 || io.stride() != a.stride_ || b.stride_ != a.stride_) return;
    const std::size_t stride = a.stride_;
    const Frames pa = a.framePair(timeA, loop), pb = b.framePair(timeB, loop);
    const FramePair sa{pa.f0, pa.f1, splat(pa.k), pa.k != 0};
    const FramePair sb{pb.f0, pb.f1, splat(pb.k), pb.k != 0};
    float* out = io.component(0);
    const F4 kk = splat(k), ww = splat(w);
    const bool whole = w >= 1;
    // k at 0 shows a alone, at 1 or more b alone.
    const int mode = k > 0 ? (k >= 1 ? 2 : 1) : 0;
    if (mode == 1 && sa.between && sb.between) {
        if (whole)
            mixBetween<true>(sa.f0, sa.f1, sa.k, sb.f0, sb.f1, sb.k, kk, ww, out, stride, lanes,
                             a.still_.data(), b.still_.data());
        else
            mixBetween<false>(sa.f0, sa.f1, sa.k, sb.f0, sb.f1, sb.k, kk, ww, out, stride, lanes,
                              a.still_.data(), b.still_.data());
        return;
    }
    for (std::size_t j = 0; j < stride; j += SoaPose::kBlock) {
        I4 m;
        bool all;
        if (!blockLanes(lanes, j, m, all)) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t at = c * stride + j;
            F4 v = mode == 2   ? sb.translation(at)
                   : mode == 1 ? lerp4(sa.translation(at), sb.translation(at), kk)
                               : sa.translation(at);
            float* o = out + at;
            putT(o, whole ? v : lerp4(load4(o), v, ww), m, all);
        }
        Rot r = mode == 2   ? sb.rotation(stride, j)
                : mode == 1 ? nlerp4(sa.rotation(stride, j), sb.rotation(stride, j), kk)
                            : sa.rotation(stride, j);
        if (whole && all) {
            storeRot(out, stride, j, r);
            continue;
        }
        Rot cur = loadRot(out, stride, j);
        Rot next = whole ? r : nlerp4(cur, r, ww);
        storeRot(out, stride, j, all ? next : selectRot(m, next, cur));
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
        I4 m;
        bool all;
        if (!blockLanes(lanes, j, m, all)) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            float* o = out + c * stride + j;
            putT(o, lerp4(load4(o), load4(in + c * stride + j), ww), m, all);
        }
        Rot cur = loadRot(out, stride, j);
        Rot next = nlerp4(cur, loadRot(in, stride, j), ww);
        storeRot(out, stride, j, all ? next : selectRot(m, next, cur));
    }
}

void copyInto(SoaPose& io, const SoaPose& b, const JointLanes* lanes) {
    if (io.stride() != b.stride()) return;
    float* out = io.component(0);
    const float* in = b.component(0);
    const std::size_t stride = io.stride();
    for (std::size_t j = 0; j < stride; j += SoaPose::kBlock) {
        I4 m;
        bool all;
        if (!blockLanes(lanes, j, m, all)) continue;
        for (std::size_t c = 0; c < SoaPose::kComponents; ++c) {
            float* o = out + c * stride + j;
            putT(o, load4(in + c * stride + j), m, all);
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
