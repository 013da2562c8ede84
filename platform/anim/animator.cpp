#include "platform/anim/animator.h"
#include "platform/core/log.h"
#include "platform/core/scene_builder.h"

#include <algorithm>
#include <cmath>

namespace eng {

const std::vector<std::pair<HumanBodyBones, const char*>>& EnumNames<HumanBodyBones>::list() {
    using B = HumanBodyBones;
    static const std::vector<std::pair<B, const char*>> names = {
        {B::Hips, "Hips"},
        {B::LeftUpperLeg, "LeftUpperLeg"},
        {B::RightUpperLeg, "RightUpperLeg"},
        {B::LeftLowerLeg, "LeftLowerLeg"},
        {B::RightLowerLeg, "RightLowerLeg"},
        {B::LeftFoot, "LeftFoot"},
        {B::RightFoot, "RightFoot"},
        {B::Spine, "Spine"},
        {B::Chest, "Chest"},
        {B::UpperChest, "UpperChest"},
        {B::Neck, "Neck"},
        {B::Head, "Head"},
        {B::LeftShoulder, "LeftShoulder"},
        {B::RightShoulder, "RightShoulder"},
        {B::LeftUpperArm, "LeftUpperArm"},
        {B::RightUpperArm, "RightUpperArm"},
        {B::LeftLowerArm, "LeftLowerArm"},
        {B::RightLowerArm, "RightLowerArm"},
        {B::LeftHand, "LeftHand"},
        {B::RightHand, "RightHand"},
    };
    return names;
}

const char* boneName(HumanBodyBones b) {
    for (const auto& [value, text] : EnumNames<HumanBodyBones>::list())
        if (value == b) return text;
    return "?";
}

const std::vector<std::pair<AnimatorUpdateMode, const char*>>&
EnumNames<AnimatorUpdateMode>::list() {
    static const std::vector<std::pair<AnimatorUpdateMode, const char*>> names = {
        {AnimatorUpdateMode::Normal, "Normal"},
        {AnimatorUpdateMode::AnimatePhysics, "AnimatePhysics"},
        {AnimatorUpdateMode::UnscaledTime, "UnscaledTime"},
    };
    return names;
}

// ---------------------------------------------------------------- behaviours

const BehaviourType::Reader* BehaviourType::field(std::string_view name) const {
    for (const auto& [n, r] : fields_)
        if (n == name) return &r;
    return nullptr;
}

std::vector<std::string> BehaviourType::fieldNames() const {
    std::vector<std::string> out;
    for (const auto& f : fields_)
        out.push_back(f.first);
    return out;
}

BehaviourRegistry& BehaviourRegistry::instance() {
    static BehaviourRegistry r;
    return r;
}

const BehaviourType* BehaviourRegistry::find(std::string_view name) const {
    for (const auto& t : types_)
        if (t->name() == name) return t.get();
    return nullptr;
}

void BehaviourRegistry::add(std::unique_ptr<BehaviourType> t) {
    if (find(t->name())) throw std::logic_error("state behaviour registered twice: " + t->name());
    types_.push_back(std::move(t));
}

// ---------------------------------------------------------------- state info

int Animator::StringToHash(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char ch : text) {
        h ^= ch;
        h *= 16777619u;
    }
    return static_cast<int>(h);
}

bool AnimatorStateInfo::IsName(std::string_view n) const {
    int h = Animator::StringToHash(n);
    return h == shortNameHash || h == fullPathHash;
}

bool AnimatorStateInfo::IsTag(std::string_view tag) const {
    return Animator::StringToHash(tag) == tagHash;
}

// ---------------------------------------------------------------- controllers

int AnimatorController::stateIndex(std::string_view stateName) const {
    for (std::size_t i = 0; i < states.size(); ++i)
        if (states[i].name == stateName) return static_cast<int>(i);
    return -1;
}

int AnimatorController::parameterIndex(std::string_view parameterName) const {
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == parameterName) return static_cast<int>(i);
    return -1;
}

namespace {

const char* typeText(AnimatorControllerParameterType t) {
    switch (t) {
    case AnimatorControllerParameterType::Float:
        return "float";
    case AnimatorControllerParameterType::Int:
        return "int";
    case AnimatorControllerParameterType::Bool:
        return "bool";
    case AnimatorControllerParameterType::Trigger:
        return "trigger";
    }
    return "?";
}

void onlyKeys(const Json& j, std::initializer_list<const char*> keys, ReadContext& c,
              const char* what) {
    for (auto& [k, _] : j.items()) {
        bool known = false;
        std::string list;
        for (const char* key : keys) {
            known = known || k == key;
            list += (list.empty() ? "" : ", ") + std::string(key);
        }
        if (!known) c.fail("unknown key \"" + k + "\" of " + what + " (known: " + list + ")");
    }
}

std::string text(const Json& j, const char* key, ReadContext& c) {
    ReadContext::Scope s(c, key);
    if (!j.contains(key)) c.fail(std::string("missing \"") + key + "\"");
    std::string v;
    FieldCodec<std::string>::read(j[key], v, c);
    if (v.empty()) c.fail(std::string("\"") + key + "\" may not be empty");
    return v;
}

template <class T> void optional(const Json& j, const char* key, T& v, ReadContext& c) {
    if (!j.contains(key)) return;
    ReadContext::Scope s(c, key);
    FieldCodec<T>::read(j[key], v, c);
}

constexpr const char* kAnyState = "*";

void readParameters(const Json& list, AnimatorController& ctl, ReadContext& c) {
    if (!list.is_array()) c.fail(std::string("expected a list, got ") + jsonTypeName(list));
    for (std::size_t i = 0; i < list.size(); ++i) {
        ReadContext::Scope si(c, i);
        const Json& j = list[i];
        if (!j.is_object()) c.fail("expected {\"name\", \"type\"}");
        onlyKeys(j, {"name", "type", "default"}, c, "a parameter");
        AnimatorParameterDef p;
        p.name = text(j, "name", c);
        if (ctl.parameterIndex(p.name) >= 0) {
            ReadContext::Scope s(c, "name");
            c.fail("parameter \"" + p.name + "\" is declared twice");
        }
        std::string type = text(j, "type", c);
        if (type == "float")
            p.type = AnimatorControllerParameterType::Float;
        else if (type == "int")
            p.type = AnimatorControllerParameterType::Int;
        else if (type == "bool")
            p.type = AnimatorControllerParameterType::Bool;
        else if (type == "trigger")
            p.type = AnimatorControllerParameterType::Trigger;
        else {
            ReadContext::Scope s(c, "type");
            c.fail("unknown parameter type \"" + type + "\" (float, int, bool or trigger)");
        }
        if (j.contains("default")) {
            ReadContext::Scope s(c, "default");
            switch (p.type) {
            case AnimatorControllerParameterType::Float:
                FieldCodec<float>::read(j["default"], p.defaultFloat, c);
                break;
            case AnimatorControllerParameterType::Int:
                FieldCodec<int>::read(j["default"], p.defaultInt, c);
                break;
            case AnimatorControllerParameterType::Bool:
                FieldCodec<bool>::read(j["default"], p.defaultBool, c);
                break;
            case AnimatorControllerParameterType::Trigger:
                c.fail("a trigger has no default");
            }
        }
        ctl.parameters.push_back(std::move(p));
    }
}

void readBehaviours(const Json& list, AnimatorStateDef& st, ReadContext& c) {
    if (!list.is_array()) c.fail(std::string("expected a list, got ") + jsonTypeName(list));
    for (std::size_t i = 0; i < list.size(); ++i) {
        ReadContext::Scope si(c, i);
        const Json& j = list[i];
        if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
            c.fail("a state behaviour needs a \"type\" name");
        std::string typeName = j["type"].get<std::string>();
        const BehaviourType* type = BehaviourRegistry::instance().find(typeName);
        if (!type) {
            ReadContext::Scope st2(c, "type");
            c.fail("unknown state behaviour \"" + typeName + "\"");
        }
        auto b = type->create();
        for (auto& [key, value] : j.items()) {
            if (key == "type") continue;
            ReadContext::Scope sk(c, key);
            const BehaviourType::Reader* reader = type->field(key);
            if (!reader) {
                std::string known;
                for (const auto& n : type->fieldNames())
                    known += (known.empty() ? "" : ", ") + n;
                c.fail("unknown field \"" + key + "\" of " + typeName +
                       (known.empty() ? " (it has none)" : " (known: " + known + ")"));
            }
            (*reader)(*b, value, c);
        }
        st.behaviours.push_back(std::move(b));
        st.behaviourTypes.push_back(type);
    }
}

void readStates(const Json& list, AnimatorController& ctl, ReadContext& c) {
    if (!list.is_array()) c.fail(std::string("expected a list, got ") + jsonTypeName(list));
    if (list.empty()) c.fail("a controller needs at least one state");
    for (std::size_t i = 0; i < list.size(); ++i) {
        ReadContext::Scope si(c, i);
        const Json& j = list[i];
        if (!j.is_object()) c.fail("expected a state {\"name\", \"length\", …}");
        onlyKeys(j, {"name", "length", "loop", "speed", "tag", "behaviours"}, c, "a state");
        AnimatorStateDef st;
        st.name = text(j, "name", c);
        if (st.name == kAnyState || ctl.stateIndex(st.name) >= 0) {
            ReadContext::Scope s(c, "name");
            c.fail(st.name == kAnyState ? "\"*\" stands for any state; pick another name"
                                        : "state \"" + st.name + "\" is declared twice");
        }
        optional(j, "length", st.length, c);
        if (!(st.length > 0)) {
            ReadContext::Scope s(c, "length");
            c.fail("a state's length must be more than 0 seconds");
        }
        optional(j, "loop", st.loop, c);
        optional(j, "speed", st.speed, c);
        optional(j, "tag", st.tag, c);
        if (j.contains("behaviours")) {
            ReadContext::Scope s(c, "behaviours");
            readBehaviours(j["behaviours"], st, c);
        }
        st.shortNameHash = Animator::StringToHash(st.name);
        st.fullPathHash = Animator::StringToHash("Base Layer." + st.name);
        st.tagHash = Animator::StringToHash(st.tag);
        ctl.states.push_back(std::move(st));
    }
}

AnimatorCondition readCondition(const Json& j, const AnimatorController& ctl, ReadContext& c) {
    using Mode = AnimatorCondition::Mode;
    using T = AnimatorControllerParameterType;
    if (!j.is_object()) c.fail("expected a condition {\"parameter\", \"mode\", \"threshold\"}");
    onlyKeys(j, {"parameter", "mode", "threshold"}, c, "a condition");
    AnimatorCondition cond;
    std::string name = text(j, "parameter", c);
    cond.parameter = ctl.parameterIndex(name);
    if (cond.parameter < 0) {
        ReadContext::Scope s(c, "parameter");
        c.fail("unknown parameter \"" + name + "\"");
    }
    T type = ctl.parameters[static_cast<std::size_t>(cond.parameter)].type;
    std::string mode = j.contains("mode") ? text(j, "mode", c) : std::string("if");
    static const std::pair<const char*, Mode> modes[] = {
        {"if", Mode::If},     {"ifNot", Mode::IfNot},   {"greater", Mode::Greater},
        {"less", Mode::Less}, {"equals", Mode::Equals}, {"notEqual", Mode::NotEqual},
    };
    bool found = false;
    for (const auto& [n, m] : modes)
        if (mode == n) {
            cond.mode = m;
            found = true;
        }
    bool fits = false;
    switch (type) {
    case T::Trigger:
        fits = cond.mode == Mode::If;
        break;
    case T::Bool:
        fits = cond.mode == Mode::If || cond.mode == Mode::IfNot;
        break;
    case T::Int:
        fits = cond.mode == Mode::Greater || cond.mode == Mode::Less || cond.mode == Mode::Equals ||
               cond.mode == Mode::NotEqual;
        break;
    case T::Float:
        fits = cond.mode == Mode::Greater || cond.mode == Mode::Less;
        break;
    }
    if (!found || !fits) {
        ReadContext::Scope s(c, "mode");
        static const char* allowed[] = {"if", "if or ifNot", "greater, less, equals or notEqual",
                                        "greater or less"};
        const char* ok = type == T::Trigger ? allowed[0]
                         : type == T::Bool  ? allowed[1]
                         : type == T::Int   ? allowed[2]
                                            : allowed[3];
        c.fail("mode \"" + mode + "\" does not suit " + typeText(type) + " parameter \"" + name +
               "\" (use " + ok + ")");
    }
    bool needsThreshold = type == T::Int || type == T::Float;
    if (needsThreshold) {
        if (!j.contains("threshold")) c.fail("a " + mode + " condition needs a \"threshold\"");
        ReadContext::Scope s(c, "threshold");
        FieldCodec<float>::read(j["threshold"], cond.threshold, c);
    } else if (j.contains("threshold")) {
        ReadContext::Scope s(c, "threshold");
        c.fail(std::string("a ") + typeText(type) + " condition takes no threshold");
    }
    return cond;
}

int stateRef(const Json& j, const char* key, const AnimatorController& ctl, ReadContext& c,
             bool allowAny) {
    std::string name = text(j, key, c);
    if (allowAny && name == kAnyState) return -1;
    int idx = ctl.stateIndex(name);
    if (idx < 0) {
        ReadContext::Scope s(c, key);
        c.fail("unknown state \"" + name + "\"");
    }
    return idx;
}

void readTransitions(const Json& list, AnimatorController& ctl, ReadContext& c) {
    if (!list.is_array()) c.fail(std::string("expected a list, got ") + jsonTypeName(list));
    for (std::size_t i = 0; i < list.size(); ++i) {
        ReadContext::Scope si(c, i);
        const Json& j = list[i];
        if (!j.is_object()) c.fail("expected a transition {\"from\", \"to\", …}");
        onlyKeys(j, {"from", "to", "conditions", "exitTime", "canTransitionToSelf"}, c,
                 "a transition");
        AnimatorTransition t;
        t.from = stateRef(j, "from", ctl, c, true);
        t.to = stateRef(j, "to", ctl, c, false);
        if (j.contains("conditions")) {
            ReadContext::Scope s(c, "conditions");
            const Json& conds = j["conditions"];
            if (!conds.is_array())
                c.fail(std::string("expected a list, got ") + jsonTypeName(conds));
            for (std::size_t k = 0; k < conds.size(); ++k) {
                ReadContext::Scope sk(c, k);
                t.conditions.push_back(readCondition(conds[k], ctl, c));
            }
        }
        if (j.contains("exitTime")) {
            ReadContext::Scope s(c, "exitTime");
            FieldCodec<float>::read(j["exitTime"], t.exitTime, c);
            if (t.exitTime < 0) c.fail("an exit time may not be negative");
            t.hasExitTime = true;
        }
        optional(j, "canTransitionToSelf", t.canTransitionToSelf, c);
        if (t.conditions.empty() && !t.hasExitTime)
            c.fail("a transition needs conditions or an exit time, or it would fire at once");
        ctl.transitions.push_back(std::move(t));
    }
}

} // namespace

std::shared_ptr<const AnimatorController> AnimatorController::parse(Engine& engine, const Json& doc,
                                                                    const std::string& shownFile,
                                                                    std::string name) {
    ReadContext c(engine, shownFile);
    if (!doc.is_object())
        c.fail(std::string("expected a controller object, got ") + jsonTypeName(doc));
    onlyKeys(doc, {"description", "parameters", "states", "defaultState", "transitions"}, c,
             "a controller");
    auto ctl = std::make_shared<AnimatorController>();
    ctl->name = std::move(name);
    if (doc.contains("parameters")) {
        ReadContext::Scope s(c, "parameters");
        readParameters(doc["parameters"], *ctl, c);
    }
    if (!doc.contains("states")) c.fail("a controller needs \"states\"");
    {
        ReadContext::Scope s(c, "states");
        readStates(doc["states"], *ctl, c);
    }
    if (doc.contains("defaultState"))
        ctl->defaultState = stateRef(doc, "defaultState", *ctl, c, false);
    if (doc.contains("transitions")) {
        ReadContext::Scope s(c, "transitions");
        readTransitions(doc["transitions"], *ctl, c);
    }
    return ctl;
}

std::shared_ptr<const AnimatorController> AnimatorController::load(Engine& engine,
                                                                   const std::string& name) {
    return engine.systemOrCreate<AnimatorSystem>().controller(name);
}

void FieldCodec<AnimatorControllerRef>::read(const Json& j, AnimatorControllerRef& v,
                                             ReadContext& c) {
    v = {};
    if (j.is_null()) return;
    if (!j.is_string())
        c.fail(std::string("expected a controller name or null, got ") + jsonTypeName(j));
    v.name = j.get<std::string>();
    v.asset = AnimatorController::load(c.engine(), v.name);
}

// ---------------------------------------------------------------- the system

std::shared_ptr<const AnimatorController> AnimatorSystem::controller(const std::string& name) {
    for (const auto& [n, c] : controllers_)
        if (n == name) return c;
    if (name.empty() || name.find("..") != std::string::npos ||
        name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        throw DataError("scenes/animators", "", "bad controller name \"" + name + "\"");
    std::string shown = "scenes/animators/" + name + ".json";
    Json doc = SceneBuilder::readJsonFile(
        engine_.project().scenesDir / "animators" / (name + ".json"), shown);
    auto ctl = AnimatorController::parse(engine_, doc, shown, name);
    controllers_.emplace_back(name, ctl);
    return ctl;
}

void AnimatorSystem::add(Animator& a) {
    if (std::find(animators_.begin(), animators_.end(), &a) == animators_.end())
        animators_.push_back(&a);
}

void AnimatorSystem::remove(Animator& a) {
    auto it = std::find(animators_.begin(), animators_.end(), &a);
    if (it == animators_.end()) return;
    if (running_)
        *it = nullptr; // compacted after the pass
    else
        animators_.erase(it);
}

void AnimatorSystem::run(AnimatorUpdateMode mode, float dt) {
    running_ = true;
    for (std::size_t i = 0; i < animators_.size(); ++i) {
        Animator* a = animators_[i];
        if (a && a->updateMode == mode) a->step(dt);
    }
    running_ = false;
    animators_.erase(std::remove(animators_.begin(), animators_.end(), nullptr), animators_.end());
}

void AnimatorSystem::fixedStep(float dt) {
    run(AnimatorUpdateMode::AnimatePhysics, dt);
}

void AnimatorSystem::animate(float dt) {
    run(AnimatorUpdateMode::Normal, dt);
    run(AnimatorUpdateMode::UnscaledTime, engine_.time().unscaledDeltaTime);
}

// ---------------------------------------------------------------- the animator

void Animator::onLoad() {
    sync();
}

void Animator::onEnable() {
    engine().systemOrCreate<AnimatorSystem>().add(*this);
}

void Animator::onDisable() {
    if (auto* s = engine().system<AnimatorSystem>()) s->remove(*this);
}

void Animator::onDestroy() {
    if (auto* s = engine().system<AnimatorSystem>()) s->remove(*this);
}

void Animator::setController(std::shared_ptr<const AnimatorController> c) {
    controller.asset = std::move(c);
    controller.name = controller.asset ? controller.asset->name : std::string();
    sync();
}

void Animator::sync() {
    if (stepping_ || runtimeFor_ == controller.asset.get()) return;
    runtimeFor_ = controller.asset.get();
    params_.clear();
    behaviours_.clear();
    current_ = -1;
    time_ = 0;
    pendingPlay_ = -1;
    if (!runtimeFor_) return;
    // Controllers built in code skip the file checks; refuse what would break a step.
    const AnimatorController& c = *runtimeFor_;
    bool sound = !c.states.empty() && c.defaultState >= 0 &&
                 c.defaultState < static_cast<int>(c.states.size());
    for (const auto& st : c.states)
        sound = sound && st.length > 0 && st.behaviours.size() == st.behaviourTypes.size();
    auto valid = [&](int i, std::size_t n) { return i >= 0 && static_cast<std::size_t>(i) < n; };
    for (const auto& t : c.transitions) {
        sound = sound && (t.from == -1 || valid(t.from, c.states.size())) &&
                valid(t.to, c.states.size());
        for (const auto& cond : t.conditions)
            sound = sound && valid(cond.parameter, c.parameters.size());
    }
    if (!sound) {
        warnOnce("bad controller", "controller \"" + c.name +
                                       "\" is not usable (no states, a "
                                       "state of no length or a dangling index); it is ignored");
        runtimeFor_ = nullptr;
        controller.asset.reset();
        return;
    }
    for (const auto& p : runtimeFor_->parameters)
        params_.push_back({p.defaultFloat, p.defaultInt, p.defaultBool});
    behaviours_.resize(runtimeFor_->states.size());
    for (std::size_t s = 0; s < runtimeFor_->states.size(); ++s) {
        const auto& st = runtimeFor_->states[s];
        for (std::size_t b = 0; b < st.behaviours.size(); ++b)
            behaviours_[s].push_back(st.behaviourTypes[b]->clone(*st.behaviours[b]));
    }
}

void Animator::warnOnce(const std::string& key, const std::string& line) const {
    if (std::find(warned_.begin(), warned_.end(), key) != warned_.end()) return;
    warned_.push_back(key);
    Log::error("Animator on \"" + name() + "\": " + line);
}

const AnimatorParameterDef*
Animator::param(std::string_view pname, AnimatorControllerParameterType t, const char* op) const {
    const_cast<Animator*>(this)->sync();
    if (!runtimeFor_) {
        warnOnce("no controller", "has no controller; " + std::string(op) + " ignored");
        return nullptr;
    }
    int idx = runtimeFor_->parameterIndex(pname);
    if (idx < 0) {
        warnOnce("param:" + std::string(pname),
                 "parameter \"" + std::string(pname) + "\" does not exist");
        return nullptr;
    }
    const auto& p = runtimeFor_->parameters[static_cast<std::size_t>(idx)];
    bool triggerOp = t == AnimatorControllerParameterType::Trigger;
    if (p.type != t && !(triggerOp && p.type == AnimatorControllerParameterType::Bool)) {
        warnOnce("type:" + std::string(pname) + ":" + op, "parameter \"" + p.name + "\" is a " +
                                                              typeText(p.type) + ", so " + op +
                                                              " does not apply");
        return nullptr;
    }
    return &p;
}

namespace {
std::size_t at(const AnimatorController& c, const AnimatorParameterDef* p) {
    return static_cast<std::size_t>(p - c.parameters.data());
}
} // namespace

void Animator::SetFloat(std::string_view n, float value) {
    if (auto* p = param(n, AnimatorControllerParameterType::Float, "SetFloat"))
        params_[at(*runtimeFor_, p)].f = value;
}
void Animator::SetInteger(std::string_view n, int value) {
    if (auto* p = param(n, AnimatorControllerParameterType::Int, "SetInteger"))
        params_[at(*runtimeFor_, p)].i = value;
}
void Animator::SetBool(std::string_view n, bool value) {
    if (auto* p = param(n, AnimatorControllerParameterType::Bool, "SetBool"))
        params_[at(*runtimeFor_, p)].b = value;
}
void Animator::SetTrigger(std::string_view n) {
    if (auto* p = param(n, AnimatorControllerParameterType::Trigger, "SetTrigger"))
        params_[at(*runtimeFor_, p)].b = true;
}
void Animator::ResetTrigger(std::string_view n) {
    if (auto* p = param(n, AnimatorControllerParameterType::Trigger, "ResetTrigger"))
        params_[at(*runtimeFor_, p)].b = false;
}
float Animator::GetFloat(std::string_view n) const {
    auto* p = param(n, AnimatorControllerParameterType::Float, "GetFloat");
    return p ? params_[at(*runtimeFor_, p)].f : 0.f;
}
int Animator::GetInteger(std::string_view n) const {
    auto* p = param(n, AnimatorControllerParameterType::Int, "GetInteger");
    return p ? params_[at(*runtimeFor_, p)].i : 0;
}
bool Animator::GetBool(std::string_view n) const {
    auto* p = param(n, AnimatorControllerParameterType::Bool, "GetBool");
    return p ? params_[at(*runtimeFor_, p)].b : false;
}
bool Animator::HasParameter(std::string_view n) const {
    return controller.asset && controller.asset->parameterIndex(n) >= 0;
}

void Animator::Play(std::string_view stateName, int layer, float normalizedTime) {
    sync();
    if (layer > 0) {
        warnOnce("layer:" + std::to_string(layer),
                 "layer " + std::to_string(layer) + " does not exist; Play ignored");
        return;
    }
    int idx = runtimeFor_ ? runtimeFor_->stateIndex(stateName) : -1;
    if (idx < 0) {
        warnOnce("state:" + std::string(stateName),
                 "state \"" + std::string(stateName) + "\" does not exist; Play ignored");
        return;
    }
    pendingPlay_ = idx;
    pendingPlayTime_ = normalizedTime;
}

AnimatorStateInfo Animator::info(int state, float normalizedTime) const {
    AnimatorStateInfo i;
    if (!runtimeFor_ || state < 0) return i;
    const auto& st = runtimeFor_->states[static_cast<std::size_t>(state)];
    i.name = st.name;
    i.fullPathHash = st.fullPathHash;
    i.shortNameHash = st.shortNameHash;
    i.tagHash = st.tagHash;
    i.normalizedTime = normalizedTime;
    i.length = st.length;
    i.speed = st.speed;
    i.loop = st.loop;
    return i;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
    const_cast<Animator*>(this)->sync();
    if (layer != 0) {
        warnOnce("layer:" + std::to_string(layer),
                 "layer " + std::to_string(layer) + " does not exist");
        return {};
    }
    if (current_ < 0) return info(runtimeFor_ ? runtimeFor_->defaultState : -1, 0);
    return info(current_, time_);
}

void Animator::notify(Phase phase, int state, float normalizedTime) {
    const AnimatorStateInfo i = info(state, normalizedTime);
    auto& list = behaviours_[static_cast<std::size_t>(state)];
    for (std::size_t k = 0; k < list.size(); ++k) {
        StateMachineBehaviour& b = *list[k];
        switch (phase) {
        case Phase::Enter:
            engine().guarded(*this, "state enter", [&] { b.OnStateEnter(*this, i, 0); });
            break;
        case Phase::Update:
            engine().guarded(*this, "state update", [&] { b.OnStateUpdate(*this, i, 0); });
            break;
        case Phase::Exit:
            engine().guarded(*this, "state exit", [&] { b.OnStateExit(*this, i, 0); });
            break;
        }
    }
}

void Animator::enter(int state, float normalizedTime) {
    current_ = state;
    time_ = normalizedTime;
    notify(Phase::Enter, state, normalizedTime);
}

void Animator::exitCurrent() {
    if (current_ < 0) return;
    int s = current_;
    current_ = -1;
    notify(Phase::Exit, s, time_);
}

bool Animator::conditionsHold(const AnimatorTransition& t) const {
    using Mode = AnimatorCondition::Mode;
    for (const auto& c : t.conditions) {
        const ParamValue& v = params_[static_cast<std::size_t>(c.parameter)];
        bool ok = false;
        switch (runtimeFor_->parameters[static_cast<std::size_t>(c.parameter)].type) {
        case AnimatorControllerParameterType::Float:
            ok = c.mode == Mode::Greater ? v.f > c.threshold : v.f < c.threshold;
            break;
        case AnimatorControllerParameterType::Int: {
            float x = static_cast<float>(v.i);
            ok = c.mode == Mode::Greater  ? x > c.threshold
                 : c.mode == Mode::Less   ? x < c.threshold
                 : c.mode == Mode::Equals ? x == c.threshold
                                          : x != c.threshold;
            break;
        }
        case AnimatorControllerParameterType::Bool:
        case AnimatorControllerParameterType::Trigger:
            ok = c.mode == Mode::IfNot ? !v.b : v.b;
            break;
        }
        if (!ok) return false;
    }
    return true;
}

bool Animator::exitTimeReached(const AnimatorTransition& t) const {
    // Float steps such as 5 × 0.2 land just short of 1.
    return time_ + 1e-5f >= t.exitTime;
}

void Animator::step(float dt) {
    sync();
    if (!runtimeFor_) return;
    // Keeps the controller alive through the step if a callback swaps it.
    const std::shared_ptr<const AnimatorController> hold = controller.asset;
    const AnimatorController& ctl = *runtimeFor_;
    stepping_ = true;
    if (pendingPlay_ >= 0) {
        int s = pendingPlay_;
        pendingPlay_ = -1;
        exitCurrent();
        enter(s, pendingPlayTime_);
    } else if (current_ < 0) {
        enter(ctl.defaultState, 0);
    } else {
        const AnimatorStateDef& st = ctl.states[static_cast<std::size_t>(current_)];
        time_ += dt * speed * st.speed / st.length;
        if (!st.loop) time_ = std::clamp(time_, 0.f, 1.f);
        notify(Phase::Update, current_, time_);
    }

    // A behaviour may have called Play; that waits for the next step.
    if (current_ >= 0 && pendingPlay_ < 0) {
        const AnimatorTransition* fire = nullptr;
        for (int pass = 0; pass < 2 && !fire; ++pass)
            for (const auto& t : ctl.transitions) {
                if (pass == 0 ? t.from != -1 : t.from != current_) continue;
                if (t.from == -1 && t.to == current_ && !t.canTransitionToSelf) continue;
                if (t.hasExitTime && !exitTimeReached(t)) continue;
                if (!conditionsHold(t)) continue;
                fire = &t;
                break;
            }
        if (fire) {
            for (const auto& c : fire->conditions)
                if (ctl.parameters[static_cast<std::size_t>(c.parameter)].type ==
                    AnimatorControllerParameterType::Trigger)
                    params_[static_cast<std::size_t>(c.parameter)].b = false;
            int to = fire->to;
            exitCurrent();
            enter(to, 0);
        }
    }
    stepping_ = false;
    sync(); // a controller swapped by a callback takes effect now
}

// ---------------------------------------------------------------- bones

namespace {
GameObject* findNamed(const GameObject& o, std::string_view name) {
    for (const auto& ch : o.children()) {
        if (ch->name == name) return ch.get();
        if (GameObject* g = findNamed(*ch, name)) return g;
    }
    return nullptr;
}
} // namespace

Transform* Animator::GetBoneTransform(HumanBodyBones bone) const {
    for (const auto& b : bones) {
        if (b.bone != bone || !b.object) continue;
        GameObject* o = b.object.get();
        if (o == &gameObject() || o->isDescendantOf(gameObject())) return &o->transform();
        warnOnce(std::string("bone:") + boneName(bone),
                 std::string("bone ") + boneName(bone) + " is bound to \"" + o->name +
                     "\", which is not part of the animator's hierarchy");
    }
    if (GameObject* o = findNamed(gameObject(), boneName(bone))) return &o->transform();
    return nullptr;
}

GAME_COMPONENT(Animator) {
    t.field("controller", &Animator::controller)
        .field("speed", &Animator::speed)
        .field("updateMode", &Animator::updateMode)
        .field("bones", &Animator::bones);
}

} // namespace eng
