#pragma once
// Animation states without poses: an Animator runs the state machine of a
// controller asset (scenes/animators/<name>.json) and tells state behaviours
// when a state is entered, updated and left.
//
// One animator step, for a step of dt game seconds:
//   1. A pending Play() switches state: exit of the old, enter of the new.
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
    bool IsName(std::string_view n) const;
    bool IsTag(std::string_view tag) const;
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
};

struct AnimatorStateDef {
    std::string name;
    std::string tag;
    float length = 1;
    bool loop = false;
    float speed = 1;
    int fullPathHash = 0, shortNameHash = 0, tagHash = 0;
    std::vector<std::shared_ptr<const StateMachineBehaviour>> behaviours;
    std::vector<const BehaviourType*> behaviourTypes; // parallel to behaviours
};

struct AnimatorParameterDef {
    std::string name;
    AnimatorControllerParameterType type = AnimatorControllerParameterType::Float;
    float defaultFloat = 0;
    int defaultInt = 0;
    bool defaultBool = false;
};

// A state machine description, shared by every animator that uses it.
class AnimatorController {
public:
    std::string name;
    std::vector<AnimatorParameterDef> parameters;
    std::vector<AnimatorStateDef> states;
    std::vector<AnimatorTransition> transitions;
    int defaultState = 0;

    int stateIndex(std::string_view stateName) const;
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
    void SetFloat(std::string_view name, float value);
    void SetInteger(std::string_view name, int value);
    void SetBool(std::string_view name, bool value);
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    float GetFloat(std::string_view name) const;
    int GetInteger(std::string_view name) const;
    bool GetBool(std::string_view name) const;
    bool HasParameter(std::string_view name) const;

    // Switches to a state at the next step, from `normalizedTime`.
    void Play(std::string_view stateName, int layer = -1, float normalizedTime = 0);
    AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
    bool hasEnteredState() const { return current_ >= 0; }
    int layerCount() const { return 1; }

    Transform* GetBoneTransform(HumanBodyBones bone) const;

    static int StringToHash(std::string_view text);

    // One step of `dt` seconds (the animation system calls this).
    void step(float dt);

private:
    struct ParamValue {
        float f = 0;
        int i = 0;
        bool b = false;
    };
    const AnimatorParameterDef* param(std::string_view name, AnimatorControllerParameterType t,
                                      const char* op) const;
    void sync(); // rebuilds the runtime state when the controller changed
    void warnOnce(const std::string& key, const std::string& line) const;
    bool conditionsHold(const AnimatorTransition& t) const;
    bool exitTimeReached(const AnimatorTransition& t) const;
    void switchTo(int state, float normalizedTime);
    void enter(int state, float normalizedTime);
    void exitCurrent();
    AnimatorStateInfo info(int state, float normalizedTime) const;
    enum class Phase { Enter, Update, Exit };
    void notify(Phase phase, int state, float normalizedTime);

    const AnimatorController* runtimeFor_ = nullptr;
    std::vector<ParamValue> params_;
    // Per state, this animator's own copies of the state's behaviours.
    std::vector<std::vector<std::unique_ptr<StateMachineBehaviour>>> behaviours_;
    int current_ = -1;
    float time_ = 0;
    int pendingPlay_ = -1;
    float pendingPlayTime_ = 0;
    mutable std::vector<std::string> warned_;
    bool stepping_ = false;
};

// Steps every enabled animator at its moment of the frame.
class AnimatorSystem : public EngineSystem {
public:
    explicit AnimatorSystem(Engine& engine) : engine_(engine) {}
    void fixedStep(float dt) override;
    void animate(float dt) override;

    void add(Animator& a);
    void remove(Animator& a);
    std::shared_ptr<const AnimatorController> controller(const std::string& name);

private:
    void run(AnimatorUpdateMode mode, float dt);
    Engine& engine_;
    std::vector<Animator*> animators_;
    bool running_ = false;
    std::vector<std::pair<std::string, std::shared_ptr<const AnimatorController>>> controllers_;
};

} // namespace eng

// Registers a state behaviour class under its own name; the block that
// follows declares its data-settable fields on `b`.
#define GAME_STATE_BEHAVIOUR(Type)                                                                 \
    static void gameBehaviour_##Type(::eng::BehaviourBuilder<Type>& b);                            \
    static const ::eng::detail::BehaviourRegistrar<Type> gameBehaviourRegistrar_##Type(            \
        #Type, &gameBehaviour_##Type);                                                             \
    static void gameBehaviour_##Type([[maybe_unused]] ::eng::BehaviourBuilder<Type>& b)
