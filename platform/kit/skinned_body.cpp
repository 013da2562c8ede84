/*
 * Lets an Animator play clips on a drawn, skinned model and writes each pose back as the model's
 * node matrices. The hook set during static initialization is resolve, which finds the model,
 * chooses the clip file and gets a Binding from a cache shared by the animators. Building a
 * Binding runs skeletonOf for the joints and clipsFor for the tracks, once per pair of body and
 * clip file. resolve then leaves a pose sink on the animator; the sink shares ownership of the
 * Binding but reaches the renderer through a Ref, which it checks on each call.
 */
#include "platform/kit/skinned_body.h"

#include "platform/anim/animator.h"
#include "platform/core/log.h"
#include "platform/render/model.h"

#include <cmath>
#include <map>
#include <mutex>

namespace eng {

namespace {

// Each branch divides by s, four times one quaternion component, so the branch is chosen to keep
// that component well away from zero. A half turn about x has the diagonal 1, -1, -1: t is -1, the
// second branch gives s = sqrt(4) * 2 = 4 and x = 0.25 * 4 = 1, where the first formula would
// divide by sqrt(0).
Quat rotationOf(const Mat4& m) {
    // The matrix of a joint is rigid (no scale in the rigs), so its 3×3 part is a rotation.
    float t = m.at(0, 0) + m.at(1, 1) + m.at(2, 2);
    Quat q;
    if (t > 0) {
        float s = std::sqrt(t + 1) * 2;
        q = {(m.at(2, 1) - m.at(1, 2)) / s, (m.at(0, 2) - m.at(2, 0)) / s,
             (m.at(1, 0) - m.at(0, 1)) / s, 0.25f * s};
    } else if (m.at(0, 0) > m.at(1, 1) && m.at(0, 0) > m.at(2, 2)) {
        float s = std::sqrt(1 + m.at(0, 0) - m.at(1, 1) - m.at(2, 2)) * 2;
        q = {0.25f * s, (m.at(0, 1) + m.at(1, 0)) / s, (m.at(0, 2) + m.at(2, 0)) / s,
             (m.at(2, 1) - m.at(1, 2)) / s};
    } else if (m.at(1, 1) > m.at(2, 2)) {
        float s = std::sqrt(1 + m.at(1, 1) - m.at(0, 0) - m.at(2, 2)) * 2;
        q = {(m.at(0, 1) + m.at(1, 0)) / s, 0.25f * s, (m.at(1, 2) + m.at(2, 1)) / s,
             (m.at(0, 2) - m.at(2, 0)) / s};
    } else {
        float s = std::sqrt(1 + m.at(2, 2) - m.at(0, 0) - m.at(1, 1)) * 2;
        q = {(m.at(0, 2) + m.at(2, 0)) / s, (m.at(1, 2) + m.at(2, 1)) / s, 0.25f * s,
             (m.at(1, 0) - m.at(0, 1)) / s};
    }
    return q.normalized();
}

// The walk starts at the node's parent, so a node does not count as its own ancestor.
bool isAncestor(const Model& m, int maybeAncestor, int node) {
    for (int p = m.nodes[static_cast<std::size_t>(node)].parent; p >= 0;
         p = m.nodes[static_cast<std::size_t>(p)].parent)
        if (p == maybeAncestor) return true;
    return false;
}

// What a resolved body keeps: the model's joint nodes per skeleton joint.
struct Binding {
    std::shared_ptr<const ClipSet> clips;
    std::vector<int> jointNode; // per skeleton joint
    std::vector<int> nodeJoint; // per model node, -1 when not a joint
    std::vector<int> nodeOrder; // model nodes, parents first
    JointXform rootParent;      // the skeleton root's parent in model space
};

// bind holds this lock for the whole build, so two threads cannot build the same pair twice.
std::mutex g_cacheLock;
std::map<std::pair<const Model*, const Model*>, std::shared_ptr<const Binding>> g_cache;

std::shared_ptr<const Binding> bind(const Model& body, const Model& clipFile) {
    std::lock_guard<std::mutex> lock(g_cacheLock);
    auto key = std::make_pair(&body, &clipFile);
    if (auto it = g_cache.find(key); it != g_cache.end()) return it->second;
    std::shared_ptr<Skeleton> sk = skeletonOf(body);
    // The null is cached as well: a body without a usable skeleton is examined once, and later
    // calls return at the lookup.
    if (!sk) return g_cache[key] = nullptr;
    auto b = std::make_shared<Binding>();
    const ModelSkin& skin = body.skins.front();
    for (const std::string& name : sk->joints)
        b->jointNode.push_back(body.findNode(name));
    b->nodeJoint.assign(body.nodes.size(), -1);
    for (std::size_t j = 0; j < b->jointNode.size(); ++j)
        b->nodeJoint[static_cast<std::size_t>(b->jointNode[j])] = static_cast<int>(j);
    // Depth first with an explicit stack: a node is listed before its children are pushed, which
    // gives the parents-first order the pose sink needs. Pushing in reverse makes siblings come
    // off in the model's own order.
    std::vector<int> stack(body.roots.rbegin(), body.roots.rend());
    while (!stack.empty()) {
        int n = stack.back();
        stack.pop_back();
        b->nodeOrder.push_back(n);
        const auto& kids = body.nodes[static_cast<std::size_t>(n)].children;
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    // Joints are ordered parents first, so joint 0 has no joint above it. The bind-pose place of
    // its parent node becomes the fixed base under the whole pose; without a parent, rootParent
    // keeps its default.
    int rootParent = body.nodes[static_cast<std::size_t>(b->jointNode[0])].parent;
    if (rootParent >= 0) {
        const Mat4& w = body.bindWorld[static_cast<std::size_t>(rootParent)];
        b->rootParent = {{w.at(0, 3), w.at(1, 3), w.at(2, 3)}, rotationOf(w)};
    }
    (void)skin;
    b->clips = bakeClips(sk, clipsFor(clipFile, *sk));
    return g_cache[key] = b;
}

// The animator's own object comes first and needs only a model; among the children, a model must
// also have a skin.
ModelRenderer* modelOn(Animator& a) {
    if (auto* r = a.getComponent<ModelRenderer>(); r && r->model) return r;
    for (ModelRenderer* r : a.gameObject().getComponentsInChildren<ModelRenderer>(true))
        if (r->model && !r->model->skins.empty()) return r;
    return nullptr;
}

std::shared_ptr<const ClipSet> resolve(Animator& a) {
    ModelRenderer* r = modelOn(a);
    const AnimatorController* ctl = a.runtimeController();
    if (!r || !r->model || r->model->skins.empty() || !ctl) return nullptr;
    std::shared_ptr<const Model> clipFile = r->model;
    // An empty clip name means the body's own model supplies the clips. A failed load is logged
    // and ends in null, so the exception does not reach the animator.
    if (!ctl->clips.empty()) {
        try {
            clipFile = loadModel(a.engine().project().scenesDir, ctl->clips);
        } catch (const std::exception& e) {
            Log::error("Animator on \"" + a.gameObject().name + "\": no clips: " + e.what());
            return nullptr;
        }
    }
    std::shared_ptr<const Binding> b = bind(*r->model, *clipFile);
    if (!b) return nullptr;
    // Drawn bodies get the pose as the model's node matrices.
    Ref<ModelRenderer> target(r);
    a.setPoseSink([b, target](Animator& an) {
        ModelRenderer* m = target.get();
        if (!m || !m->model) return;
        const Model& model = *m->model;
        const auto& pose = an.modelPose();
        auto& out = m->animatedNodes;
        out.resize(model.nodes.size());
        // The order matters: a node that is not a joint multiplies its parent's finished matrix by
        // its own local one, so the parent must already be written in this pass. That is also how
        // a plain node below a joint follows the joint.
        for (int n : b->nodeOrder) {
            const ModelNode& node = model.nodes[static_cast<std::size_t>(n)];
            int j = b->nodeJoint[static_cast<std::size_t>(n)];
            if (j >= 0 && static_cast<std::size_t>(j) < pose.size()) {
                JointXform x = b->rootParent * JointPose{pose[static_cast<std::size_t>(j)].p,
                                                         pose[static_cast<std::size_t>(j)].q};
                out[static_cast<std::size_t>(n)] = x.matrix();
            } else {
                out[static_cast<std::size_t>(n)] =
                    node.parent < 0 ? node.local()
                                    : out[static_cast<std::size_t>(node.parent)] * node.local();
            }
        }
    });
    return b->clips;
}

const bool g_installed = (Animator::setClipResolver(&resolve), true);

} // namespace

std::shared_ptr<Skeleton> skeletonOf(const Model& model) {
    if (model.skins.empty() || model.skins.front().joints.empty()) return nullptr;
    const ModelSkin& skin = model.skins.front();
    // Parents first: a joint comes after every joint above it.
    std::vector<int> order;
    // Each pass takes the joints that have no ancestor left in pending. For hips > arm > hand
    // listed as {hand, arm, hips}, the first pass takes hips, the second arm and the third hand.
    // After an erase the next joint slides into index i, so i moves on only when nothing was
    // taken.
    std::vector<int> pending = skin.joints;
    while (!pending.empty()) {
        std::size_t before = pending.size();
        for (std::size_t i = 0; i < pending.size();) {
            int n = pending[i];
            bool ready = true;
            for (int other : pending)
                if (other != n && isAncestor(model, other, n)) ready = false;
            if (ready) {
                order.push_back(n);
                pending.erase(pending.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        if (pending.size() == before) return nullptr; // a cycle: not a tree
    }
    auto sk = std::make_shared<Skeleton>();
    sk->name = model.name;
    for (int n : order) {
        const ModelNode& node = model.nodes[static_cast<std::size_t>(n)];
        int parent = -1;
        // Climbs to the nearest ancestor that is itself a joint, passing over plain nodes in
        // between; -1 marks a root. Searching only the joints added so far is enough, because
        // parents come first.
        for (int p = node.parent; p >= 0 && parent < 0;
             p = model.nodes[static_cast<std::size_t>(p)].parent)
            for (std::size_t k = 0; k < sk->joints.size(); ++k)
                if (order[k] == p) parent = static_cast<int>(k);
        sk->joints.push_back(node.name);
        sk->parents.push_back(parent);
        sk->rest.push_back({node.translation, node.rotation});
    }
    return sk;
}

std::vector<AnimationClip> clipsFor(const Model& clips, const Skeleton& skeleton) {
    std::vector<AnimationClip> out;
    // Hips height of the clip file's rig and of this skeleton, for translations.
    float ratio = 1;
    // The first skeleton joint stands for the hips. If either height is not clearly above zero, as
    // with a root joint on the ground, the ratio stays 1, which also avoids dividing by zero.
    if (!skeleton.joints.empty()) {
        int n = clips.findNode(skeleton.joints.front());
        if (n >= 0) {
            float from = clips.nodes[static_cast<std::size_t>(n)].translation.y;
            float to = skeleton.rest.front().t.y;
            if (from > 1e-3f && to > 1e-3f) ratio = to / from;
        }
    }
    for (const ModelClip& mc : clips.clips) {
        AnimationClip c;
        c.name = mc.name;
        c.duration = mc.duration;
        for (const ClipChannel& ch : mc.channels) {
            if (ch.node < 0 || ch.path == ClipPath::Scale) continue;
            const ModelNode& node = clips.nodes[static_cast<std::size_t>(ch.node)];
            int j = skeleton.find(node.name);
            if (j < 0) continue;
            // Translation and rotation arrive as separate channels, so both are gathered in one
            // track per joint. The pointer is looked up anew for each channel because push_back
            // may move the tracks.
            JointTrack* t = nullptr;
            for (JointTrack& e : c.tracks)
                if (e.joint == node.name) t = &e;
            if (!t) {
                c.tracks.push_back({});
                t = &c.tracks.back();
                t->joint = node.name;
            }
            if (ch.path == ClipPath::Translation) {
                Vec3 rest = skeleton.rest[static_cast<std::size_t>(j)].t;
                t->translationTimes = ch.times;
                t->translations.clear();
                // Only the offset from the clip rig's rest is scaled, then added to this
                // skeleton's rest. With hips at 1.0 in the clip file and 0.8 here, the ratio is
                // 0.8, and a key at 1.1 becomes 0.8 + 0.1 * 0.8 = 0.88.
                for (const Vec4& v : ch.values) {
                    Vec3 p{v.x, v.y, v.z};
                    t->translations.push_back(rest + (p - node.translation) * ratio);
                }
            } else {
                t->rotationTimes = ch.times;
                t->rotations.clear();
                for (const Vec4& v : ch.values)
                    t->rotations.push_back(Quat{v.x, v.y, v.z, v.w}.normalized());
            }
        }
        // An empty check result means the clip is valid. A bad clip is dropped alone and the
        // others are still returned.
        if (c.check().empty())
            out.push_back(std::move(c));
        else
            Log::error("clips of \"" + clips.name + "\": " + c.check() + "; the clip is left out");
    }
    return out;
}

} // namespace eng
