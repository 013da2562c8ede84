#pragma once
// Animation states without poses: an Animator runs the state machine of a
// controller asset (scenes/animators/<name>.json) and tells state behaviours
// when a state is entered, updated and left.
//
// One animator step, for a step of dt game seconds:
//   1. A pending play() switches state: exit of the old, enter of the new.
//   2. The very first step enters the default state (normalised time 0) and
//      does not advance it; every later step advances the current state's
//      normalised time by dt * speed * state speed / length and calls
//      OnStateUpdate with the new time. Looping states grow past 1;
//      non-looping states stop at 1.
//   3. Transitions are tested (any-state ones first, then the state's own,
//      in file order); the first that holds calls OnStateExit of the old state
//      (with its final time), then OnStateEnter of the new one (time 0), whose
//      first update comes with the next step. At most one transition per step.
// So a state of length 0.5 left at exit time 1, stepped by 0.1 s, sees enter,
// updates at 0.2 … 1.0, then exit at 1.0 and the next state's enter, all in
// the step where the time reached 1.
//
// Normal animators step at the engine's animation phase (after scheduled
// work), AnimatePhysics ones in every fixed step, UnscaledTime ones at the
// animation phase on real time.
#include "platform/anim/clip.h"
#include "platform/core/engine.h"
#include "platform/core/fields.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace eng {

enum class HumanBodyBones {
    Hips,
    LeftUpperLeg,
    RightUpperLeg,
    LeftLowerLeg,
    RightLowerLeg,
    LeftFoot,
    RightFoot,
    Spine,
    Chest,
    UpperChest,
    Neck,
    Head,
    LeftShoulder,
    RightShoulder,
    LeftUpperArm,
    RightUpperArm,
    LeftLowerArm,
    RightLowerArm,
    LeftHand,
    RightHand,
};
template <> struct EnumNames<HumanBodyBones> {
    static const std::vector<std::pair<HumanBodyBones, const char*>>& list();
};
const char* boneName(HumanBodyBones b);

enum class AnimatorUpdateMode { Normal, AnimatePhysics, UnscaledTime };
template <> struct EnumNames<AnimatorUpdateMode> {
    static const std::vector<std::pair<AnimatorUpdateMode, const char*>>& list();
};

enum class AnimatorControllerParameterType { Float, Int, Bool, Trigger };

class Animator;
class AnimatorSystem;

// Where the current state of an animator stands.
struct AnimatorStateInfo {
    std::string name;
    int fullPathHash = 0;  // hash of "Base Layer.<name>"
    int shortNameHash = 0; // hash of "<name>"
    int tagHash = 0;
    float normalizedTime = 0; // 0 at entry, 1 at the end of the first pass
    float length = 0;         // seconds of one pass
    float speed = 1;          // the state's own speed
    bool loop = false;
    bool isName(std::string_view n) const;
    bool isTag(std::string_view tag) const;
};

// Attached to controller states from data; not a component. Each animator
// gets its own copy of the behaviours of its controller.
class StateMachineBehaviour {
public:
    virtual ~StateMachineBehaviour() = default;
    virtual void OnStateEnter(Animator&, const AnimatorStateInfo&, int /*layerIndex*/) {}
    virtual void OnStateUpdate(Animator&, const AnimatorStateInfo&, int /*layerIndex*/) {}
    virtual void OnStateExit(Animator&, const AnimatorStateInfo&, int /*layerIndex*/) {}
};

// Registered behaviour classes, by name, with their data-settable fields.
class BehaviourType {
public:
    using Reader = std::function<void(StateMachineBehaviour&, const Json&, ReadContext&)>;
    using Factory = std::function<std::unique_ptr<StateMachineBehaviour>()>;
    using Cloner =
        std::function<std::unique_ptr<StateMachineBehaviour>(const StateMachineBehaviour&)>;
    BehaviourType(std::string name, Factory factory, Cloner clone)
        : name_(std::move(name)), factory_(std::move(factory)), clone_(std::move(clone)) {}
    const std::string& name() const { return name_; }
    std::unique_ptr<StateMachineBehaviour> create() const { return factory_(); }
    std::unique_ptr<StateMachineBehaviour> clone(const StateMachineBehaviour& b) const {
        return clone_(b);
    }
    const Reader* field(std::string_view name) const;
    std::vector<std::string> fieldNames() const;

private:
    template <class T> friend class BehaviourBuilder;
    std::string name_;
    Factory factory_;
    Cloner clone_;
    std::vector<std::pair<std::string, Reader>> fields_;
};

class BehaviourRegistry {
public:
    static BehaviourRegistry& instance();
    const BehaviourType* find(std::string_view name) const;
    void add(std::unique_ptr<BehaviourType> t);

private:
    std::vector<std::unique_ptr<BehaviourType>> types_;
};

template <class T> class BehaviourBuilder {
public:
    explicit BehaviourBuilder(BehaviourType& t) : t_(t) {}
    template <class F> BehaviourBuilder& field(std::string name, F T::*member) {
        t_.fields_.emplace_back(std::move(name),
                                [member](StateMachineBehaviour& b, const Json& j, ReadContext& c) {
                                    FieldCodec<F>::read(j, static_cast<T&>(b).*member, c);
                                });
        return *this;
    }

private:
    BehaviourType& t_;
};

namespace detail {
template <class T> struct BehaviourRegistrar {
    BehaviourRegistrar(const char* name, void (*build)(BehaviourBuilder<T>&)) {
        static_assert(std::is_base_of_v<StateMachineBehaviour, T>);
        auto t = std::make_unique<BehaviourType>(
            name, [] { return std::unique_ptr<StateMachineBehaviour>(new T()); },
            [](const StateMachineBehaviour& b) {
                return std::unique_ptr<StateMachineBehaviour>(new T(static_cast<const T&>(b)));
            });
        BehaviourBuilder<T> builder(*t);
        build(builder);
        BehaviourRegistry::instance().add(std::move(t));
    }
};
} // namespace detail

struct AnimatorCondition {
    enum class Mode { If, IfNot, Greater, Less, Equals, NotEqual };
    int parameter = 0;
    Mode mode = Mode::If;
    float threshold = 0;
};

struct AnimatorTransition {
    int from = -1; // -1: from any state
    int to = 0;
    std::vector<AnimatorCondition> conditions;
    bool hasExitTime = false;
    float exitTime = 1;
    bool canTransitionToSelf = false; // any-state transitions only
    float duration = 0;               // seconds of cross-fade from the old state's pose
};

// A 1D blend of clips by a float parameter: between two thresholds the two
// neighbouring clips mix linearly; all play in step (one normalised time).
struct AnimatorBlendEntry {
    std::string clip;
    float threshold = 0;
    float speed = 1; // playback rate of this clip inside the blend
};

struct AnimatorStateDef {
    std::string name;
    std::string tag;
    float length = 1; // seconds of one pass without a clip (a clip brings its own)
    bool loop = false;
    float speed = 1;
    std::string clip; // the pose this state shows; empty: none (a layer passes through)
    int blendParameter = -1;
    std::vector<AnimatorBlendEntry> blend; // thresholds ascending
    int fullPathHash = 0, shortNameHash = 0, tagHash = 0;
    std::vector<std::shared_ptr<const StateMachineBehaviour>> behaviours;
    std::vector<const BehaviourType*> behaviourTypes; // parallel to behaviours
    bool hasPose() const { return !clip.empty() || !blend.empty(); }
};

struct AnimatorParameterDef {
    std::string name;
    AnimatorControllerParameterType type = AnimatorControllerParameterType::Float;
    float defaultFloat = 0;
    int defaultInt = 0;
    bool defaultBool = false;
};

// A state machine of its own over the shared parameters. Layer 0 gives the
// whole pose; a later layer overrides the joints below `maskRoot` (all when
// empty) with `weight` while its state has a pose, and passes through while
// it has none.
struct AnimatorLayerDef {
    std::string name = "Base Layer";
    std::vector<AnimatorStateDef> states;
    std::vector<AnimatorTransition> transitions;
    int defaultState = 0;
    float weight = 1;
    std::string maskRoot;

    int stateIndex(std::string_view stateName) const;
};

// A state machine description, shared by every animator that uses it.
class AnimatorController {
public:
    std::string name;
    std::vector<AnimatorParameterDef> parameters;
    std::vector<AnimatorLayerDef> layers; // at least the base layer
    // The clip file the states' clips come from ("models/humanoid_clips.glb").
    std::string clips;

    const AnimatorLayerDef& base() const { return layers.front(); }
    int stateIndex(std::string_view stateName) const { return base().stateIndex(stateName); }
    int parameterIndex(std::string_view parameterName) const;

    // Reads a controller document; throws DataError naming `shownFile` and the
    // place in it.
    static std::shared_ptr<const AnimatorController>
    parse(Engine& engine, const Json& doc, const std::string& shownFile, std::string name);
    // scenes/animators/<name>.json, read once per engine.
    static std::shared_ptr<const AnimatorController> load(Engine& engine, const std::string& name);
};

// A scene field naming a controller asset: "Hero" is scenes/animators/Hero.json.
struct AnimatorControllerRef {
    std::string name;
    std::shared_ptr<const AnimatorController> asset;
    explicit operator bool() const { return asset != nullptr; }
};
template <> struct FieldCodec<AnimatorControllerRef> : PlainCopy<AnimatorControllerRef> {
    static std::string name() { return "animator controller"; }
    static void read(const Json& j, AnimatorControllerRef& v, ReadContext& c);
    static Json write(const AnimatorControllerRef& v, WriteContext& c);
};

// A bone bound to an object of the animator's hierarchy (a path from the
// scene or template root, as object references are written).
struct BoneBinding {
    HumanBodyBones bone = HumanBodyBones::Hips;
    Ref<GameObject> object;
    static void describe(RecordFields<BoneBinding>& r) {
        r.field("bone", &BoneBinding::bone).field("object", &BoneBinding::object);
    }
};

class Animator : public Component {
    friend class AnimatorSystem;

public:
    AnimatorControllerRef controller;
    float speed = 1;
    AnimatorUpdateMode updateMode = AnimatorUpdateMode::Normal;
    // Bones not listed here are found as descendants named after the bone
    // ("Hips", "LeftHand", …), so a rig named that way needs no list.
    std::vector<BoneBinding> bones;

    void onLoad() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

    void setController(std::shared_ptr<const AnimatorController> c);
    const AnimatorController* runtimeController() const { return controller.asset.get(); }

    // Parameters; an unknown name or a name of another type is logged once
    // and the call does nothing (getters return 0 / false).
    void setFloat(std::string_view name, float value);
    void setInteger(std::string_view name, int value);
    void setBool(std::string_view name, bool value);
    void setTrigger(std::string_view name);
    void resetTrigger(std::string_view name);
    float getFloat(std::string_view name) const;
    int getInteger(std::string_view name) const;
    bool getBool(std::string_view name) const;
    bool hasParameter(std::string_view name) const;

    // Switches to a state at the next step, from `normalizedTime` (layer -1:
    // the base layer).
    void play(std::string_view stateName, int layer = -1, float normalizedTime = 0);
    // The same, fading from the old state's pose over `seconds`.
    void crossFade(std::string_view stateName, float seconds, int layer = -1);
    AnimatorStateInfo getCurrentAnimatorStateInfo(int layer) const;
    bool hasEnteredState() const { return !layers_.empty() && layers_[0].current >= 0; }
    int layerCount() const;
    // 0 … 1: how far a layer's cross-fade into its current state has come (1 when none runs).
    float crossFadeWeight(int layer = 0) const;

    Transform* getBoneTransform(HumanBodyBones bone) const;

    static int stringToHash(std::string_view text);

    // One step of `dt` seconds (the animation system calls this).
    void step(float dt);

    // ---- poses (only with clips bound)
    // The clips and skeleton this animator poses; set from code or found
    // through the clip resolver when it loads.
    void setClipSet(std::shared_ptr<const ClipSet> clips);
    const ClipSet* clipSet() const { return clips_.get(); }
    const Skeleton* skeleton() const { return clips_ ? clips_->skeleton.get() : nullptr; }
    // Joints in the animator's local space after the last step. Without a
    // drawn body only the joints the driven bone objects hang from are kept
    // current.
    const std::vector<JointXform>& modelPose() const;
    // Local joint poses of the last evaluation.
    const Pose& localPose() const;
    // Skin matrices of the last pose (computed on first use after a step).
    const std::vector<Mat4>& skinMatrices();
    // Every joint of the pose is wanted (a window draws the body).
    void setFullPose(bool on);
    // While on, the state machine stands still and the pose is read back
    // from the bone objects (a ragdoll moves them).
    void setFollowBones(bool on);
    bool followsBones() const { return followBones_; }
    // From the bone objects' present pose, blend into the animation over `seconds`.
    void fadeFromBones(float seconds);
    // Bone objects the pose drives (objects named after joints).
    std::size_t drivenBoneCount() const { return driven_.size(); }
    // Finds the clips for an animator that has none set: installed by the
    // model loader (the skinned model on the object and the controller's clip file).
    using ClipResolver = std::shared_ptr<const ClipSet> (*)(Animator&);
    static void setClipResolver(ClipResolver r);
    // Called after each step that evaluated the whole pose (a drawn body),
    // to hand the pose to what draws it.
    void setPoseSink(std::function<void(Animator&)> sink) { poseSink_ = std::move(sink); }

private:
    struct ParamValue {
        float f = 0;
        int i = 0;
        bool b = false;
    };
    struct LayerRun {
        int current = -1;
        float time = 0;
        int pendingPlay = -1;
        float pendingPlayTime = 0;
        float pendingFade = 0;
        int previous = -1; // state fading out
        float previousTime = 0;
        float fadeElapsed = 0, fadeDuration = 0;
    };
    struct DrivenBone {
        int joint = -1;
        Ref<GameObject> object;
        int parentJoint = -1; // joint of the nearest driven ancestor; -1: the animator
        bool direct = true;   // its parent is the animator's object or that bone's object
    };
    // A transition as the step tests it: its conditions flattened, typed by
    // the parameter they read, so no parameter definition is looked at.
    struct Test {
        enum class Op : unsigned char {
            True,
            False,
            Greater,
            Less,
            IntGreater,
            IntLess,
            Equals,
            NotEqual
        };
        int parameter;
        Op op;
        float threshold;
    };
    struct CompiledTransition {
        const AnimatorTransition* def;
        bool hasExitTime;
        float exitTime;
        // Flags (bool and trigger parameters among the first 64) that must be
        // set and clear: most transitions fail on these at one comparison.
        std::uint64_t mustSet, mustClear;
        std::uint32_t firstTest, endTest;       // into tests_: the other conditions
        std::uint32_t firstTrigger, endTrigger; // into triggers_: parameters it consumes
    };
    // The last few names looked up, by where the caller keeps them: a caller
    // that passes the same text each frame finds its parameter at once.
    struct NameSlot {
        const char* data = nullptr;
        std::size_t size = 0;
        int index = -1;
    };
    int parameterSlot(std::string_view name) const;
    void setFlag(std::size_t parameter, bool on);
    const AnimatorParameterDef* param(std::string_view name, AnimatorControllerParameterType t,
                                      const char* op) const;
    // Rebuilds the runtime state when the controller changed.
    void sync() {
        if (!stepping_ && runtimeFor_ != controller.asset.get()) rebuild();
    }
    void rebuild();
    // With a batcher, a headless pose's composition may be left to it (see
    // AnimatorSystem): it composes several bodies of one rig side by side.
    void stepWith(float dt, bool systemFullPoses, AnimatorSystem* batcher = nullptr);
    void holdController(); // keeps the controller alive through the step
    void bindPose();
    void warnOnce(const std::string& key, const std::string& line) const;
    bool testsHold(const CompiledTransition& t) const;
    void stepLayer(int layer, float dt);
    void switchTo(int layer, int state, float normalizedTime, float fade);
    void enter(int layer, int state, float normalizedTime);
    void exitCurrent(int layer);
    float stateLength(int layer, int state) const;
    AnimatorStateInfo info(int layer, int state, float normalizedTime) const;
    enum class Phase { Enter, Update, Exit };
    void notify(Phase phase, int layer, int state, float normalizedTime);
    // Poses
    void samplePose(int layer, int state, float normalizedTime, float w, SoaPose& io,
                    const JointLanes* lanes);
    void unpackLocal(bool full);                           // pose_ into localT_, localR_
    void composeList(const int* order, std::size_t count); // those to modelP_, modelQ_
    // True when the composition and the bone hand-over are left to `batcher`.
    bool evaluatePose(bool full, AnimatorSystem* batcher);
    // Composes what a batch still holds of this pose (before anything reads it or rebinds it).
    void settle() const;
    // Composes the needed joints of up to four headless bodies of one rig and
    // joint list at once, one body per lane, and hands over their bones.
    static void composeTogether(Animator* const* bodies, std::size_t count);
    void readBones(std::vector<JointXform>& out, std::vector<unsigned char>& have) const;
    void writeBones();

    const AnimatorController* runtimeFor_ = nullptr;
    std::vector<ParamValue> params_;
    // Per layer and state, this animator's own copies of the state's behaviours.
    std::vector<std::vector<std::vector<std::unique_ptr<StateMachineBehaviour>>>> behaviours_;
    std::vector<LayerRun> layers_;
    // The transitions a state tests in order ([begin, end) in transitions_).
    // When each of them needs some flag set (a bit of `set`) or some flag
    // clear (a bit of `clear`), flags that show none of those rule them all
    // out at once (`keyed`); most steps of most states end there.
    struct TransitionList {
        std::uint32_t begin = 0, end = 0;
        std::uint64_t set = 0, clear = 0;
        bool keyed = false;
    };
    std::vector<std::vector<TransitionList>> transitionsFrom_; // per layer and state
    std::vector<CompiledTransition> transitions_;
    std::uint64_t flags_ = 0; // params_[i].b of the first 64 parameters, bit i
    std::vector<Test> tests_;
    std::vector<int> triggers_;
    mutable NameSlot nameSlots_[4];
    std::shared_ptr<const AnimatorController> stepHold_; // set once a step runs a callback
    mutable unsigned nextNameSlot_ = 0;
    mutable std::vector<std::string> warned_;
    bool stepping_ = false;

    std::shared_ptr<const ClipSet> clips_;
    bool clipsSet_ = false;
    const AnimatorController* resolvedFor_ = nullptr;
    bool loaded_ = false;
    // Per layer and state: the baked clips of its pose (one, or the blend's).
    std::vector<std::vector<std::vector<const BakedClip*>>> stateClips_;
    std::vector<std::vector<unsigned char>> layerMasks_; // per layer, per joint (empty: all)
    std::vector<unsigned char> needed_;                  // joints kept current without a body
    // The same as lanes: per layer its mask (none: every joint) and its mask
    // within the needed joints; the needed joints.
    std::vector<JointLanes> layerLanes_, layerNeedLanes_;
    JointLanes neededLanes_;
    // The needed joints and all joints in the order they are composed (by depth).
    std::vector<int> neededList_, fullList_;
    std::vector<DrivenBone> driven_;
    std::vector<int> boneJoints_;       // the model-space joints the bone objects are placed from
    SoaPose pose_, scratch_, scratch2_; // local joint poses by component
    mutable Pose local_;                // pose_ by joint, made when asked for
    mutable bool localStale_ = false;
    // The model-space joints as whole vectors (position with a spare lane,
    // rotation): what a step composes; model_ is read out of them when asked for.
    using Lanes4 = float __attribute__((vector_size(16)));
    std::vector<Lanes4> modelP_, modelQ_;
    mutable std::vector<JointXform> model_;
    mutable bool modelStale_ = false;
    // The local poses of the joints a step composes, by joint (transposed from pose_).
    std::vector<Lanes4> localT_, localR_;
    std::vector<std::size_t> neededBlocks_; // pose_'s blocks that hold needed joints
    std::vector<Mat4> skin_;
    bool skinStale_ = true;
    bool fullPose_ = false;
    bool followBones_ = false;
    std::vector<JointXform> fadeFrom_;
    std::vector<unsigned char> fadeHave_;
    float fadeElapsed_ = 0, fadeDuration_ = 0;
    std::function<void(Animator&)> poseSink_;
    AnimatorSystem* pendingIn_ = nullptr; // holds this pose's composition until it batches
    mutable bool composeLeft_ = false;    // a batch composed only the joints the bones read
};

// Steps every enabled animator at its moment of the frame.
class AnimatorSystem : public EngineSystem {
public:
    explicit AnimatorSystem(Engine& engine) : engine_(engine) {}
    void fixedStep(float dt) override;
    void animate(float dt) override;
    // Controller files are read again by a reload; animators keep the ones they hold.
    void fileReloadStarting() override;
    void fileReloadEnded(bool replaced) override;

    void add(Animator& a);
    void remove(Animator& a);
    std::shared_ptr<const AnimatorController> controller(const std::string& name);
    // Set by a front end that draws skinned bodies: every joint of every pose is wanted.
    bool fullPoses = false;

private:
    friend class Animator;
    void run(AnimatorUpdateMode mode, float dt);
    // Headless poses wait here for three more of their rig and joint list, so
    // that the compositions run side by side; all are done before a pass ends,
    // before a waiting animator leaves or is read, and when the slots run out.
    struct PoseBatch {
        Animator* bodies[4];
        std::size_t count = 0;
    };
    void defer(Animator& a);
    void composePending();
    PoseBatch batches_[4];
    std::size_t openBatches_ = 0;
    Engine& engine_;
    std::vector<Animator*> animators_;
    bool running_ = false;
    std::vector<std::pair<std::string, std::shared_ptr<const AnimatorController>>> controllers_;
    std::vector<std::pair<std::string, std::shared_ptr<const AnimatorController>>> setAside_;
};

} // namespace eng

// Registers a state behaviour class under its own name; the block that
// follows declares its data-settable fields on `b`.
#define GAME_STATE_BEHAVIOUR(Type)                                                                 \
    static void gameBehaviour_##Type(::eng::BehaviourBuilder<Type>& b);                            \
    static const ::eng::detail::BehaviourRegistrar<Type> gameBehaviourRegistrar_##Type(            \
        #Type, &gameBehaviour_##Type);                                                             \
    static void gameBehaviour_##Type([[maybe_unused]] ::eng::BehaviourBuilder<Type>& b)
