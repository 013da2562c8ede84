/*
 * Runs layered animation state machines described by JSON controllers and turns their state into
 * joint poses for bone objects. AnimatorSystem parses and caches controllers by name; an Animator
 * then compiles its controller into flat transition, test and trigger tables, and binds states to
 * clips and joints to descendant objects. A step advances the layers, samples and blends their
 * clips into one local pose, and composes that into model space, either at once or deferred so
 * that up to four bodies sharing a rig go through one vector kernel. A deferred pose has to be
 * settled before its tables change or its result is read. State callbacks may swap the controller
 * mid-step, so the old asset is held until the step ends.
 */
#include "platform/anim/animator.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/core/scene_builder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace eng {

// These texts do more than label the enum: bindPose looks them up as joint names for bound bones,
// and getBoneTransform searches the hierarchy for an object of that name. Changing one changes
// which joint or object is found.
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

// Gives the joint name that belongs to a bone, the link between the enum and the skeleton's and
// hierarchy's own names.
const char* boneName(HumanBodyBones b) {
    return enumName(b);
}

// The mode decides which AnimatorSystem::run pass steps an animator: AnimatePhysics in fixedStep,
// the other two in animate.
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
    // The result points into fields_ itself, so it must not be kept across a change of that list.
    // Null means there is no such field, which readBehaviours turns into an error listing the
    // known ones.
    for (const auto& [n, r] : fields_)
        if (n == name) return &r;
    return nullptr;
}

std::vector<std::string> BehaviourType::fieldNames() const {
    // Copies the names in the order fields_ holds them; readBehaviours uses them for its error
    // text.
    std::vector<std::string> out;
    for (const auto& f : fields_)
        out.push_back(f.first);
    return out;
}

BehaviourRegistry& BehaviourRegistry::instance() {
    // A function-local static is built on the first call, so a registration that runs during
    // static initialisation finds the registry ready whatever the order of the source files.
    static BehaviourRegistry r;
    return r;
}

// The types are held by unique_ptr, so a pointer returned here stays good while more types are
// added. Controllers rely on that: behaviourTypes keeps these raw pointers for cloning later.
const BehaviourType* BehaviourRegistry::find(std::string_view name) const {
    for (const auto& t : types_)
        if (t->name() == name) return t.get();
    return nullptr;
}

void BehaviourRegistry::add(std::unique_ptr<BehaviourType> t) {
    // Checked before the push, so a refused duplicate leaves the registry as it was. Two types of
    // one name would make the second unreachable, since find returns the first match.
    if (find(t->name())) throw std::logic_error("state behaviour registered twice: " + t->name());
    types_.push_back(std::move(t));
}

// ---------------------------------------------------------------- state info

int Animator::stringToHash(std::string_view text) {
    // This is 32-bit FNV-1a: xor a byte in, then multiply. The unsigned type matters, because the
    // product is meant to wrap, and signed overflow would be undefined.
    std::uint32_t h = 2166136261u;
    // Bytes are taken as unsigned: a signed char of 0x80 or more would be sign-extended and flip
    // the upper 24 bits, giving non-ASCII names another hash on another platform.
    for (unsigned char ch : text) {
        h ^= ch;
        h *= 16777619u;
    }
    // Hashes from 2^31 up come out negative: "a" gives 3826002220, returned as -468965076. Callers
    // here compare hashes only for equality, so the sign does not matter.
    return static_cast<int>(h);
}

bool AnimatorStateInfo::isName(std::string_view n) const {
    // Accepts either form of the name: for a state "Wave" in layer "Arms" both "Wave" and
    // "Arms.Wave" match. Only hashes are compared, so the text is hashed once and no state name is
    // needed.
    int h = Animator::stringToHash(n);
    return h == shortNameHash || h == fullPathHash;
}

bool AnimatorStateInfo::isTag(std::string_view tag) const {
    return Animator::stringToHash(tag) == tagHash;
}

// ---------------------------------------------------------------- controllers

int AnimatorLayerDef::stateIndex(std::string_view stateName) const {
    // The position found here is what transitions, defaultState and the running layers store as
    // the state's identity, so states may not be reordered once it has been handed out. -1 means
    // unknown.
    for (std::size_t i = 0; i < states.size(); ++i)
        if (states[i].name == stateName) return static_cast<int>(i);
    return -1;
}

int AnimatorController::parameterIndex(std::string_view parameterName) const {
    // The index identifies the parameter everywhere after parsing, and for the first 64 it is also
    // the bit number in an animator's flag word. -1 means unknown.
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == parameterName) return static_cast<int>(i);
    return -1;
}

namespace {

// One table for both directions: readParameters turns the text into the type, typeText turns the
// type back into text for messages.
constexpr std::pair<AnimatorControllerParameterType, const char*> kTypeTexts[] = {
    {AnimatorControllerParameterType::Float, "float"},
    {AnimatorControllerParameterType::Int, "int"},
    {AnimatorControllerParameterType::Bool, "bool"},
    {AnimatorControllerParameterType::Trigger, "trigger"},
};

const char* typeText(AnimatorControllerParameterType t) {
    // The "?" covers a value outside the table, which a controller built in code could hold.
    return enumText(kTypeTexts, t, "?");
}

// Reads a required, non-empty string. The scope is opened before the first check, so a missing key
// is reported under its own path. The reading code in this file counts on fail not returning: what
// follows a failed check uses the value that was checked.
std::string text(const Json& j, const char* key, ReadContext& c) {
    ReadContext::Scope s(c, key);
    if (!j.contains(key)) c.fail(std::string("missing \"") + key + "\"");
    std::string v;
    FieldCodec<std::string>::read(j[key], v, c);
    if (v.empty()) c.fail(std::string("\"") + key + "\" may not be empty");
    return v;
}

template <class T> void optional(const Json& j, const char* key, T& v, ReadContext& c) {
    // A missing key leaves v untouched, so the defaults of a controller file are the initial
    // values of the structs being filled. A key that is present goes to the codec, even when its
    // value is null.
    if (!j.contains(key)) return;
    ReadContext::Scope s(c, key);
    FieldCodec<T>::read(j[key], v, c);
}

// Accepted as a transition's "from", where stateRef turns it into -1. readStates refuses it as a
// state name, so the two meanings cannot collide.
constexpr const char* kAnyState = "*";

// Fills ctl.parameters in file order. This has to happen before states and transitions are read,
// because blends and conditions resolve parameter names to indexes in this list.
void readParameters(const Json& list, AnimatorController& ctl, ReadContext& c) {
    if (!list.is_array()) c.fail(std::string("expected a list, got ") + jsonTypeName(list));
    for (std::size_t i = 0; i < list.size(); ++i) {
        ReadContext::Scope si(c, i);
        const Json& j = list[i];
        if (!j.is_object()) c.fail("expected {\"name\", \"type\"}");
        c.onlyKeys(j, {"name", "type", "default"}, "a parameter");
        AnimatorParameterDef p;
        p.name = text(j, "name", c);
        if (ctl.parameterIndex(p.name) >= 0) {
            // text has already closed its own scope for this key, so it is opened again to make
            // the error point at "name" and not at the whole parameter.
            ReadContext::Scope s(c, "name");
            c.fail("parameter \"" + p.name + "\" is declared twice");
        }
        std::string type = text(j, "type", c);
        if (auto t = enumValue(kTypeTexts, type)) {
            p.type = *t;
        } else {
            ReadContext::Scope s(c, "type");
            c.fail("unknown parameter type \"" + type + "\" (float, int, bool or trigger)");
        }
        if (j.contains("default")) {
            ReadContext::Scope s(c, "default");
            // The default is read with the codec of the declared type and stored in that type's
            // own member; {"type": "int", "default": 3} sets defaultInt to 3 and leaves the float
            // and bool members at their initial values.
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
                // A trigger is an event that a fired transition consumes, so a starting value is
                // refused here instead of being ignored.
                c.fail("a trigger has no default");
            }
        }
        ctl.parameters.push_back(std::move(p));
    }
}

// Builds one prototype object per entry, with its fields filled from the file. The prototypes
// belong to the shared controller; Animator::rebuild clones them, so what runs is a copy of its
// own for each animator.
void readBehaviours(const Json& list, AnimatorStateDef& st, ReadContext& c) {
    if (!list.is_array()) c.fail(std::string("expected a list, got ") + jsonTypeName(list));
    for (std::size_t i = 0; i < list.size(); ++i) {
        ReadContext::Scope si(c, i);
        const Json& j = list[i];
        // The type name is checked by hand because it selects which fields the rest of the entry
        // may have.
        if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
            c.fail("a state behaviour needs a \"type\" name");
        std::string typeName = j["type"].get<std::string>();
        const BehaviourType* type = BehaviourRegistry::instance().find(typeName);
        if (!type) {
            ReadContext::Scope st2(c, "type");
            c.fail("unknown state behaviour \"" + typeName + "\"");
        }
        // Starts from the type's own defaults; keys in the entry then overwrite single fields, and
        // fields not mentioned keep what create gave them.
        auto b = type->create();
        for (auto& [key, value] : j.items()) {
            if (key == "type") continue;
            ReadContext::Scope sk(c, key);
            const BehaviourType::Reader* reader = type->field(key);
            if (!reader) {
                // Builds the hint for the message, such as: unknown field "spede" of Footstep
                // (known: speed, sound).
                std::string known;
                for (const auto& n : type->fieldNames())
                    known += (known.empty() ? "" : ", ") + n;
                c.fail("unknown field \"" + key + "\" of " + typeName +
                       (known.empty() ? " (it has none)" : " (known: " + known + ")"));
            }
            (*reader)(*b, value, c);
        }
        // The two lists run in parallel: entry b of behaviourTypes knows how to clone entry b of
        // behaviours. rebuild refuses a controller whose lists differ in length.
        st.behaviours.push_back(std::move(b));
        st.behaviourTypes.push_back(type);
    }
}

// Reads a one-dimensional blend: a float parameter picks a place on a line of clips sorted by
// threshold, and the two neighbours of that place are mixed.
void readBlend(const Json& j, AnimatorStateDef& st, const AnimatorController& ctl, ReadContext& c) {
    if (!j.is_object()) c.fail("expected {\"parameter\", \"clips\"}");
    c.onlyKeys(j, {"parameter", "clips"}, "a blend");
    std::string pname = text(j, "parameter", c);
    st.blendParameter = ctl.parameterIndex(pname);
    // The negative index is tested first, since casting -1 to an unsigned index would read far
    // outside the list.
    if (st.blendParameter < 0 || ctl.parameters[static_cast<std::size_t>(st.blendParameter)].type !=
                                     AnimatorControllerParameterType::Float) {
        ReadContext::Scope s(c, "parameter");
        c.fail("a blend needs a float parameter; \"" + pname + "\" is none");
    }
    ReadContext::Scope s(c, "clips");
    // An empty list is refused because stateLength and samplePose read the first entry's
    // threshold, and an empty blend reads as a state without one.
    if (!j.contains("clips") || !j["clips"].is_array() || j["clips"].empty())
        c.fail("a blend needs a list of clips");
    const Json& list = j["clips"];
    for (std::size_t i = 0; i < list.size(); ++i) {
        ReadContext::Scope si(c, i);
        if (!list[i].is_object()) c.fail("expected {\"clip\", \"threshold\"}");
        c.onlyKeys(list[i], {"clip", "threshold", "speed"}, "a blend entry");
        AnimatorBlendEntry e;
        e.clip = text(list[i], "clip", c);
        optional(list[i], "threshold", e.threshold, c);
        optional(list[i], "speed", e.speed, c);
        // Strictly rising thresholds keep the divisor in the blend factor above zero: with 0, 0.5,
        // 0.5 the third entry is refused, where the mix would otherwise divide by 0.5 - 0.5. The
        // search for the neighbouring clips also counts on the order.
        if (!st.blend.empty() && e.threshold <= st.blend.back().threshold) {
            ReadContext::Scope st2(c, "threshold");
            c.fail("blend thresholds must rise from one clip to the next");
        }
        st.blend.push_back(std::move(e));
    }
}

// Reads the states of one layer; here ctl is the layer and owner the whole controller, whose
// parameters a blend refers to. All states are read before transitions, so a transition may name a
// state listed further down.
void readStates(const Json& list, AnimatorLayerDef& ctl, const AnimatorController& owner,
                ReadContext& c) {
    if (!list.is_array()) c.fail(std::string("expected a list, got ") + jsonTypeName(list));
    if (list.empty()) c.fail("a controller needs at least one state");
    for (std::size_t i = 0; i < list.size(); ++i) {
        ReadContext::Scope si(c, i);
        const Json& j = list[i];
        if (!j.is_object()) c.fail("expected a state {\"name\", \"length\", …}");
        c.onlyKeys(j, {"name", "length", "loop", "speed", "tag", "clip", "blend", "behaviours"},
                   "a state");
        AnimatorStateDef st;
        st.name = text(j, "name", c);
        if (st.name == kAnyState || ctl.stateIndex(st.name) >= 0) {
            ReadContext::Scope s(c, "name");
            c.fail(st.name == kAnyState ? "\"*\" stands for any state; pick another name"
                                        : "state \"" + st.name + "\" is declared twice");
        }
        optional(j, "length", st.length, c);
        // Written as a negation so that NaN is refused too. The length is the fallback divisor
        // when stepLayer turns seconds into normalized time, so it has to be above zero.
        if (!(st.length > 0)) {
            ReadContext::Scope s(c, "length");
            c.fail("a state's length must be more than 0 seconds");
        }
        optional(j, "loop", st.loop, c);
        optional(j, "speed", st.speed, c);
        optional(j, "tag", st.tag, c);
        optional(j, "clip", st.clip, c);
        if (j.contains("blend")) {
            ReadContext::Scope s(c, "blend");
            // samplePose looks at the clip first and returns, so a blend next to a clip would
            // never be heard of.
            if (!st.clip.empty()) c.fail("a state has a clip or a blend, not both");
            readBlend(j["blend"], st, owner, c);
        }
        if (j.contains("behaviours")) {
            ReadContext::Scope s(c, "behaviours");
            readBehaviours(j["behaviours"], st, c);
        }
        st.shortNameHash = Animator::stringToHash(st.name);
        // The layer's name is part of this hash, so it must be set before its states are read.
        // Hashes are computed once here; renaming a state or layer later would leave them pointing
        // at the old name.
        st.fullPathHash = Animator::stringToHash(ctl.name + "." + st.name);
        st.tagHash = Animator::stringToHash(st.tag);
        ctl.states.push_back(std::move(st));
    }
}

// Resolves the parameter to its index and admits only the modes that suit its type.
// compileTransition leans on that and sorts the remaining modes with simple either-or choices.
AnimatorCondition readCondition(const Json& j, const AnimatorController& ctl, ReadContext& c) {
    using Mode = AnimatorCondition::Mode;
    using T = AnimatorControllerParameterType;
    if (!j.is_object()) c.fail("expected a condition {\"parameter\", \"mode\", \"threshold\"}");
    c.onlyKeys(j, {"parameter", "mode", "threshold"}, "a condition");
    AnimatorCondition cond;
    std::string name = text(j, "parameter", c);
    cond.parameter = ctl.parameterIndex(name);
    if (cond.parameter < 0) {
        ReadContext::Scope s(c, "parameter");
        c.fail("unknown parameter \"" + name + "\"");
    }
    T type = ctl.parameters[static_cast<std::size_t>(cond.parameter)].type;
    // A missing mode means "if", which suits bools and triggers. For a float or int it fails the
    // check below, so those have to name their comparison.
    std::string mode = j.contains("mode") ? text(j, "mode", c) : std::string("if");
    static const std::pair<const char*, Mode> modes[] = {
        {"if", Mode::If},     {"ifNot", Mode::IfNot},   {"greater", Mode::Greater},
        {"less", Mode::Less}, {"equals", Mode::Equals}, {"notEqual", Mode::NotEqual},
    };
    // Kept apart from cond.mode: an unknown text leaves the mode at its initial value, which might
    // happen to suit the type and slip through.
    bool found = false;
    for (const auto& [n, m] : modes)
        if (mode == n) {
            cond.mode = m;
            found = true;
        }
    bool fits = false;
    // Floats get no equality tests, since accumulated floats rarely hit a value exactly. A trigger
    // can only be asked whether it is set.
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
        // Picks the hint that ends the message, such as: mode "equals" does not suit float
        // parameter "speed" (use greater or less).
        const char* ok = type == T::Trigger ? allowed[0]
                         : type == T::Bool  ? allowed[1]
                         : type == T::Int   ? allowed[2]
                                            : allowed[3];
        c.fail("mode \"" + mode + "\" does not suit " + typeText(type) + " parameter \"" + name +
               "\" (use " + ok + ")");
    }
    bool needsThreshold = type == T::Int || type == T::Float;
    // Numbers need a threshold and flags refuse one, so a threshold left behind after a change of
    // type is reported. It is read as a float for ints as well, because testsHold compares ints as
    // floats.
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

int stateRef(const Json& j, const char* key, const AnimatorLayerDef& ctl, ReadContext& c,
             bool allowAny) {
    std::string name = text(j, key, c);
    // -1 stands for any state and is given out only where the caller allows it. For "to" and
    // "defaultState" the star is looked up as an ordinary name and fails, as no state may be
    // called that.
    if (allowAny && name == kAnyState) return -1;
    int idx = ctl.stateIndex(name);
    if (idx < 0) {
        ReadContext::Scope s(c, key);
        c.fail("unknown state \"" + name + "\"");
    }
    return idx;
}

// Keeps the transitions in file order, and that order has meaning: of several that hold in the
// same step, the earlier one fires, with any-state transitions ahead of a state's own.
void readTransitions(const Json& list, AnimatorLayerDef& ctl, const AnimatorController& owner,
                     ReadContext& c) {
    if (!list.is_array()) c.fail(std::string("expected a list, got ") + jsonTypeName(list));
    for (std::size_t i = 0; i < list.size(); ++i) {
        ReadContext::Scope si(c, i);
        const Json& j = list[i];
        if (!j.is_object()) c.fail("expected a transition {\"from\", \"to\", …}");
        c.onlyKeys(j, {"from", "to", "conditions", "exitTime", "canTransitionToSelf", "duration"},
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
                t.conditions.push_back(readCondition(conds[k], owner, c));
            }
        }
        if (j.contains("exitTime")) {
            ReadContext::Scope s(c, "exitTime");
            // Counted in passes of the state: 1 is the end of the first pass, 2.5 the middle of
            // the third. A state that does not loop stops at 1, so a larger exit time is not
            // reached there.
            FieldCodec<float>::read(j["exitTime"], t.exitTime, c);
            if (t.exitTime < 0) c.fail("an exit time may not be negative");
            t.hasExitTime = true;
        }
        optional(j, "canTransitionToSelf", t.canTransitionToSelf, c);
        optional(j, "duration", t.duration, c);
        // The negated test also catches NaN, and infinity is refused because such a fade would
        // hold the new state at weight 0 for good.
        if (!(t.duration >= 0) || !std::isfinite(t.duration)) {
            ReadContext::Scope s(c, "duration");
            c.fail("a cross-fade lasts 0 seconds or more");
        }
        if (t.conditions.empty() && !t.hasExitTime)
            c.fail("a transition needs conditions or an exit time, or it would fire at once");
        ctl.transitions.push_back(std::move(t));
    }
}

} // namespace

// Builds a whole controller or fails with the place in the file. The order is parameters, then for
// each layer its states, then its default state and transitions, because each part refers by name
// to the ones before it.
std::shared_ptr<const AnimatorController> AnimatorController::parse(Engine& engine, const Json& doc,
                                                                    const std::string& shownFile,
                                                                    std::string name) {
    ReadContext c(engine, shownFile);
    if (!doc.is_object())
        c.fail(std::string("expected a controller object, got ") + jsonTypeName(doc));
    c.onlyKeys(
        doc,
        {"description", "parameters", "states", "defaultState", "transitions", "clips", "layers"},
        "a controller");
    auto ctl = std::make_shared<AnimatorController>();
    ctl->name = std::move(name);
    if (doc.contains("parameters")) {
        ReadContext::Scope s(c, "parameters");
        readParameters(doc["parameters"], *ctl, c);
    }
    optional(doc, "clips", ctl->clips, c);
    // Shared by the document itself, whose top-level keys describe the base layer, and by the
    // entries of "layers".
    auto readLayer = [&](const Json& j, AnimatorLayerDef& layer) {
        if (!j.contains("states")) c.fail("a controller needs \"states\"");
        {
            ReadContext::Scope s(c, "states");
            readStates(j["states"], layer, *ctl, c);
        }
        // Has to follow the states, as the name is resolved to an index among them. Without the
        // key the layer keeps its initial defaultState, which rebuild checks against the number of
        // states.
        if (j.contains("defaultState"))
            layer.defaultState = stateRef(j, "defaultState", layer, c, false);
        if (j.contains("transitions")) {
            ReadContext::Scope s(c, "transitions");
            readTransitions(j["transitions"], layer, *ctl, c);
        }
    };
    // The base layer is index 0. The top level accepts no weight or mask for it, and evaluatePose
    // consults neither there: it takes layer 0 as the whole pose.
    ctl->layers.emplace_back();
    readLayer(doc, ctl->layers.front());
    if (doc.contains("layers")) {
        ReadContext::Scope s(c, "layers");
        const Json& list = doc["layers"];
        if (!list.is_array()) c.fail(std::string("expected a list, got ") + jsonTypeName(list));
        for (std::size_t i = 0; i < list.size(); ++i) {
            ReadContext::Scope si(c, i);
            const Json& j = list[i];
            if (!j.is_object()) c.fail("expected a layer {\"name\", \"states\", …}");
            c.onlyKeys(j, {"name", "states", "defaultState", "transitions", "weight", "maskRoot"},
                       "a layer");
            AnimatorLayerDef layer;
            // Read before the states, because readStates hashes the layer's name into each state's
            // full path.
            layer.name = text(j, "name", c);
            optional(j, "weight", layer.weight, c);
            optional(j, "maskRoot", layer.maskRoot, c);
            readLayer(j, layer);
            ctl->layers.push_back(std::move(layer));
        }
    }
    return ctl;
}

std::shared_ptr<const AnimatorController> AnimatorController::load(Engine& engine,
                                                                   const std::string& name) {
    // Goes through the system's cache, so animators naming the same controller share one parsed
    // asset, apart from a reload in between.
    return engine.systemOrCreate<AnimatorSystem>().controller(name);
}

void FieldCodec<AnimatorControllerRef>::read(const Json& j, AnimatorControllerRef& v,
                                             ReadContext& c) {
    // Cleared first so that a null in the data means no controller even when v held one before.
    v = {};
    if (j.is_null()) return;
    if (!j.is_string())
        c.fail(std::string("expected a controller name or null, got ") + jsonTypeName(j));
    v.name = j.get<std::string>();
    v.asset = AnimatorController::load(c.engine(), v.name);
}

Json FieldCodec<AnimatorControllerRef>::write(const AnimatorControllerRef& v, WriteContext&) {
    // Only the name is written; the asset is found again through load. An empty reference becomes
    // null, the counterpart of what read accepts.
    return v ? Json(v.name) : Json();
}

// ---------------------------------------------------------------- the system

std::shared_ptr<const AnimatorController> AnimatorSystem::controller(const std::string& name) {
    // Returns the shared asset if the name was parsed before. A file that fails to parse throws
    // before it is stored, so the next request tries again.
    for (const auto& [n, c] : controllers_)
        if (n == name) return c;
    // The name becomes part of a file path below, so it is checked before anything is opened.
    if (std::string why = files::nameProblem(name); !why.empty())
        throw DataError("scenes/animators", "", "bad controller name \"" + name + "\": " + why);
    std::string shown = "scenes/animators/" + name + ".json";
    Json doc = SceneBuilder::readJsonFile(
        engine_.project().scenesDir / "animators" / (name + ".json"), shown);
    auto ctl = AnimatorController::parse(engine_, doc, shown, name);
    controllers_.emplace_back(name, ctl);
    return ctl;
}

void AnimatorSystem::fileReloadStarting() {
    // Empties the cache so that files are parsed afresh during a reload, while the old entries are
    // kept for the case that the reload is given up. Running animators are not affected here, as
    // they hold their asset by shared_ptr.
    setAside_ = std::move(controllers_);
    controllers_.clear();
}

void AnimatorSystem::fileReloadEnded(bool replaced) {
    // When nothing was replaced, the old entries return and whatever was parsed in the meantime is
    // dropped. In both cases the set-aside list ends up empty and releases its hold.
    if (!replaced) controllers_ = std::move(setAside_);
    setAside_.clear();
}

void AnimatorSystem::add(Animator& a) {
    // An animator listed twice would be stepped twice in one pass and run at double speed.
    if (std::find(animators_.begin(), animators_.end(), &a) == animators_.end())
        animators_.push_back(&a);
}

void AnimatorSystem::remove(Animator& a) {
    // Batches hold raw pointers, so an animator waiting in one is composed before it can
    // disappear. This composes the other waiting bodies too, which changes only when they are
    // done, not the result.
    if (a.pendingIn_) composePending();
    auto it = std::find(animators_.begin(), animators_.end(), &a);
    if (it == animators_.end()) return;
    // While run walks the list by index, erasing would shift the next animator into the place just
    // visited and skip it, so the entry is only blanked.
    if (running_)
        *it = nullptr; // compacted after the pass
    else
        animators_.erase(it);
}

// Queues a body whose local pose is ready but not yet composed. Bodies share a batch when
// skeleton, joint order and bone joints agree, because composeTogether takes those tables from the
// first body for all lanes.
void AnimatorSystem::defer(Animator& a) {
    const Skeleton* rig = a.clips_->skeleton.get();
    PoseBatch* into = nullptr;
    // Open batches are packed at the front of batches_, and one is opened only to receive a body,
    // so reading bodies[0] of an open batch is valid.
    for (std::size_t b = 0; b < openBatches_ && !into; ++b) {
        const Animator& first = *batches_[b].bodies[0];
        if (first.clips_->skeleton.get() == rig && first.neededList_ == a.neededList_ &&
            first.boneJoints_ == a.boneJoints_)
            into = &batches_[b];
    }
    if (!into) {
        // With every slot taken and no match, all waiting batches are composed, which brings
        // openBatches_ back to 0 and frees slot 0 for this body.
        if (openBatches_ == std::size(batches_)) composePending();
        into = &batches_[openBatches_++];
        into->count = 0;
    }
    a.pendingIn_ = this;
    into->bodies[into->count++] = &a;
    if (into->count == std::size(into->bodies)) {
        // A full batch is done at once, and the last open batch moves into its slot to keep the
        // open ones packed: with three open and slot 0 full, slot 2 is copied to slot 0 and two
        // remain. Their order does not matter.
        Animator::composeTogether(into->bodies, into->count);
        *into = batches_[--openBatches_];
    }
}

// Empties the queue, composing batches that are only partly filled as well. It ends each pass and
// also runs when a single waiting body is needed early, through settle or remove.
void AnimatorSystem::composePending() {
    // Taken off the list first: composing may not come back here for them.
    while (openBatches_ > 0) {
        // Copied by value, since the slot counts as free from here on and may be filled again.
        PoseBatch b = batches_[--openBatches_];
        Animator::composeTogether(b.bodies, b.count);
    }
}

// Steps the animators of one update mode. With the batcher passed along, eligible bodies come back
// with composing left open, and their bone objects are written by the end of the pass.
void AnimatorSystem::run(AnimatorUpdateMode mode, float dt) {
    // Tells remove to blank entries instead of erasing them while the loop below is under way.
    running_ = true;
    struct ComposeAtEnd { // also when a step throws
        AnimatorSystem& s;
        ~ComposeAtEnd() { s.composePending(); }
    } composeAtEnd{*this};
    // Walks by index and reads the size anew each time, because a callback may enable another
    // animator and make the vector grow. One added that way is stepped in this same pass if its
    // mode fits.
    for (std::size_t i = 0; i < animators_.size(); ++i) {
        Animator* a = animators_[i];
        if (a && a->updateMode == mode) a->stepWith(dt, fullPoses, this);
    }
    // Done here so that the bone objects are final before the list is compacted; on this path the
    // guard above then finds nothing left.
    composePending();
    running_ = false;
    animators_.erase(std::remove(animators_.begin(), animators_.end(), nullptr), animators_.end());
}

void AnimatorSystem::fixedStep(float dt) {
    run(AnimatorUpdateMode::AnimatePhysics, dt);
}

void AnimatorSystem::animate(float dt) {
    // Normal animators take the dt given, the unscaled ones ignore it and read the engine's
    // unscaled time. The loop at the end steps by 0: an animator that follows its bones skips its
    // state machine, so that pass only reads the limbs.
    run(AnimatorUpdateMode::Normal, dt);
    run(AnimatorUpdateMode::UnscaledTime, engine_.time().unscaledDeltaTime);
    // Poses read back from limbs see where this frame's physics left them.
    for (Animator* a : animators_)
        if (a && a->followsBones() && a->updateMode == AnimatorUpdateMode::AnimatePhysics)
            a->stepWith(0, fullPoses);
}

// ---------------------------------------------------------------- the animator

void Animator::onLoad() {
    // Until now rebuild has left the pose unbound; from here on it binds it itself. The bindPose
    // below covers a controller that was already built before loading.
    loaded_ = true;
    sync();
    bindPose();
}

void Animator::onEnable() {
    // Creates the system on first use, so a scene without animators has none.
    engine().systemOrCreate<AnimatorSystem>().add(*this);
}

void Animator::onDisable() {
    // Asks for the system without creating it; if it is already gone there is nothing to leave.
    if (auto* s = engine().system<AnimatorSystem>()) s->remove(*this);
}

void Animator::onDestroy() {
    // Repeats the removal for an animator destroyed without being disabled first. remove ignores
    // one that is no longer listed.
    if (auto* s = engine().system<AnimatorSystem>()) s->remove(*this);
}

void Animator::setController(std::shared_ptr<const AnimatorController> c) {
    controller.asset = std::move(c);
    // The name follows the asset so that the reference is written back under the right name. Null
    // clears both.
    controller.name = controller.asset ? controller.asset->name : std::string();
    sync();
}

int Animator::layerCount() const {
    // Reports 1 without a controller, so layer 0 is a valid question at that point. Callers that
    // go on to index layers_ must therefore check runtimeFor_ as well.
    return layers_.empty() ? 1 : static_cast<int>(layers_.size());
}

namespace {
// Each condition typed by its parameter: a float's greater/less, an int's
// four comparisons (against the threshold as a float), a flag's if/ifNot.
template <class Test, class Compiled>
Compiled compileTransition(const AnimatorTransition& tr, const AnimatorController& c,
                           std::vector<Test>& tests, std::vector<int>& triggers) {
    using Mode = AnimatorCondition::Mode;
    using T = AnimatorControllerParameterType;
    using Op = typename Test::Op;
    // The two zeros after the exit time are the flag masks, filled below. The pairs after them are
    // half-open ranges into the shared tests and triggers arrays; their ends are known only after
    // the loop.
    Compiled out{&tr,
                 tr.hasExitTime,
                 tr.exitTime,
                 0,
                 0,
                 static_cast<std::uint32_t>(tests.size()),
                 0,
                 static_cast<std::uint32_t>(triggers.size()),
                 0};
    for (const auto& cond : tr.conditions) {
        T type = c.parameters[static_cast<std::size_t>(cond.parameter)].type;
        Op op = Op::True;
        switch (type) {
        case T::Float:
            // Whatever is not Greater on a float counts as Less here; readCondition lets just
            // those two through.
            op = cond.mode == Mode::Greater ? Op::Greater : Op::Less;
            break;
        case T::Int:
            op = cond.mode == Mode::Greater  ? Op::IntGreater
                 : cond.mode == Mode::Less   ? Op::IntLess
                 : cond.mode == Mode::Equals ? Op::Equals
                                             : Op::NotEqual;
            break;
        case T::Bool:
        case T::Trigger:
            op = cond.mode == Mode::IfNot ? Op::False : Op::True;
            break;
        }
        // Remembered separately from the test itself: these are the flags stepLayer clears when
        // this transition fires.
        if (type == T::Trigger) triggers.push_back(cond.parameter);
        // Flags among the first 64 parameters become bits of a mask, so one AND checks them
        // together: needing parameters 0 and 3 set gives mustSet = 1 + 8 = 9. From parameter 64
        // on, a flag is tested singly like a number.
        if ((op == Op::True || op == Op::False) && cond.parameter < 64) {
            const std::uint64_t bit = std::uint64_t{1} << cond.parameter;
            (op == Op::True ? out.mustSet : out.mustClear) |= bit;
            continue;
        }
        tests.push_back({cond.parameter, op, cond.threshold});
    }
    out.endTest = static_cast<std::uint32_t>(tests.size());
    out.endTrigger = static_cast<std::uint32_t>(triggers.size());
    return out;
}
} // namespace

// Throws away everything derived from the previous controller and derives it again: parameter
// values, compiled transitions, behaviour copies, layer state and, once loaded, the pose. Without
// a controller the tables stay empty, which the other methods read as having none.
void Animator::rebuild() {
    // A waiting batch would still compose with the old joint lists, so it is finished before they
    // go.
    settle();
    runtimeFor_ = controller.asset.get();
    params_.clear();
    behaviours_.clear();
    layers_.clear();
    stateClips_.clear();
    if (!runtimeFor_) return;
    // Controllers built in code skip the file checks; refuse what would break a step.
    const AnimatorController& c = *runtimeFor_;
    bool sound = !c.layers.empty();
    // The sign is tested before the cast, as a negative index would become a huge unsigned one.
    auto valid = [&](int i, std::size_t n) { return i >= 0 && static_cast<std::size_t>(i) < n; };
    for (const auto& layer : c.layers) {
        sound = sound && !layer.states.empty() && valid(layer.defaultState, layer.states.size());
        for (const auto& st : layer.states) {
            // The clone loop below indexes both lists with one counter, so their lengths must
            // agree.
            sound = sound && st.length > 0 && st.behaviours.size() == st.behaviourTypes.size();
            sound = sound && (st.blend.empty() || valid(st.blendParameter, c.parameters.size()));
        }
        for (const auto& t : layer.transitions) {
            // -1 is the any-state mark and valid as a source, while a target has to be a real
            // state.
            sound = sound && (t.from == -1 || valid(t.from, layer.states.size())) &&
                    valid(t.to, layer.states.size()) && t.duration >= 0;
            for (const auto& cond : t.conditions)
                sound = sound && valid(cond.parameter, c.parameters.size());
        }
    }
    if (!sound) {
        warnOnce("bad controller", "controller \"" + c.name +
                                       "\" is not usable (no states, a "
                                       "state of no length or a dangling index); it is ignored");
        runtimeFor_ = nullptr;
        // Released after the warning, which still reads the controller's name. With the asset and
        // runtimeFor_ both null the two agree again, so the same controller is not examined anew
        // on each step.
        controller.asset.reset();
        return;
    }
    flags_ = 0;
    for (const auto& p : runtimeFor_->parameters) {
        // The entry has to exist before setFlag runs, since setFlag writes the bool into it as
        // well as into the flag word.
        params_.push_back({p.defaultFloat, p.defaultInt, false});
        setFlag(params_.size() - 1, p.defaultBool);
    }
    // Per state, the transitions it tests in order: any-state ones first, then its own.
    transitionsFrom_.assign(c.layers.size(), {});
    transitions_.clear();
    tests_.clear();
    triggers_.clear();
    // The slots cache parameter indexes of the old controller, which mean nothing in the new one.
    for (auto& slot : nameSlots_)
        slot = {};
    for (std::size_t l = 0; l < c.layers.size(); ++l) {
        const auto& layer = c.layers[l];
        auto& lists = transitionsFrom_[l];
        lists.resize(layer.states.size());
        for (std::size_t st = 0; st < layer.states.size(); ++st) {
            // A state's transitions lie side by side in transitions_. With one any-state
            // transition, a state 0 with two of its own gets the range 0 to 3 and a state 1 with
            // one of its own gets 3 to 5: the any-state one is compiled again for each state.
            auto begin = static_cast<std::uint32_t>(transitions_.size());
            for (int pass = 0; pass < 2; ++pass)
                for (const auto& tr : layer.transitions) {
                    if (pass == 0 ? tr.from != -1 : tr.from != static_cast<int>(st)) continue;
                    // An any-state transition back into its own target is left out here unless
                    // allowed, so the step need not check for it. One that names its source state
                    // explicitly is kept even if it leads to itself.
                    if (tr.from == -1 && tr.to == static_cast<int>(st) && !tr.canTransitionToSelf)
                        continue;
                    transitions_.push_back(
                        compileTransition<Test, CompiledTransition>(tr, c, tests_, triggers_));
                }
            TransitionList& list = lists[st];
            list.begin = begin;
            list.end = static_cast<std::uint32_t>(transitions_.size());
            // Stays true while every transition in the list needs at least one flag. Then
            // stepLayer can dismiss the whole list with two mask tests, as a transition cannot
            // fire without each flag it needs. One flag from each is enough for that.
            list.keyed = true;
            for (std::uint32_t i = list.begin; i < list.end; ++i) {
                // x & (~x + 1) keeps the lowest set bit: for mustSet 12, binary 1100, it gives 4.
                // A transition with only number tests or an exit time has no flag to watch and
                // makes the list unkeyed.
                const CompiledTransition& t = transitions_[i];
                // One bit each: the lowest flag it needs set, else one it needs clear.
                if (t.mustSet)
                    list.set |= t.mustSet & (~t.mustSet + 1);
                else if (t.mustClear)
                    list.clear |= t.mustClear & (~t.mustClear + 1);
                else
                    list.keyed = false;
            }
        }
    }
    behaviours_.resize(c.layers.size());
    layers_.resize(c.layers.size());
    for (std::size_t l = 0; l < c.layers.size(); ++l) {
        const auto& states = c.layers[l].states;
        // Copies, not the controller's own objects: the asset is shared, and a behaviour that
        // stores something in its members must not show it to other animators.
        behaviours_[l].resize(states.size());
        for (std::size_t s = 0; s < states.size(); ++s) {
            const auto& st = states[s];
            for (std::size_t b = 0; b < st.behaviours.size(); ++b)
                behaviours_[l][s].push_back(st.behaviourTypes[b]->clone(*st.behaviours[b]));
        }
    }
    // Bone objects are looked up among the descendants, so this waits until onLoad.
    if (loaded_) bindPose();
}

void Animator::warnOnce(const std::string& key, const std::string& line) const {
    // The key names the problem, so a call repeated every frame logs one line per animator and not
    // a flood. Different keys for the same parameter, such as two operations of the wrong type,
    // are reported separately.
    if (std::find(warned_.begin(), warned_.end(), key) != warned_.end()) return;
    warned_.push_back(key);
    Log::error("Animator on \"" + name() + "\": " + line);
}

// Finds a parameter's index, first among recently used names by address and length, which spares
// the search for string literals passed each frame.
int Animator::parameterSlot(std::string_view pname) const {
    // The text is compared even when address and length agree, because a reused buffer can hold
    // another name of equal length at the same place.
    for (const NameSlot& slot : nameSlots_)
        if (slot.data == pname.data() && slot.size == pname.size() && slot.index >= 0 &&
            runtimeFor_->parameters[static_cast<std::size_t>(slot.index)].name == pname)
            return slot.index;
    int idx = runtimeFor_->parameterIndex(pname);
    // Names that were not found are not stored and are searched again next time. A view without
    // data is left out too, as an unused slot would look the same.
    if (idx >= 0 && pname.data()) {
        nameSlots_[nextNameSlot_] = {pname.data(), pname.size(), idx};
        // The slots are filled in a ring, so a new name replaces the one stored longest ago.
        nextNameSlot_ = (nextNameSlot_ + 1) % std::size(nameSlots_);
    }
    return idx;
}

// The common gate of the setters and getters. Null means the call does not apply, after one log
// line saying why: no controller, no such parameter or the wrong type. Setters then do nothing and
// getters return zero or false.
const AnimatorParameterDef*
Animator::param(std::string_view pname, AnimatorControllerParameterType t, const char* op) const {
    // A getter may be the first call after a controller was swapped, so even the const path brings
    // the tables up to date first.
    const_cast<Animator*>(this)->sync();
    if (!runtimeFor_) {
        warnOnce("no controller", "has no controller; " + std::string(op) + " ignored");
        return nullptr;
    }
    int idx = parameterSlot(pname);
    if (idx < 0) {
        warnOnce("param:" + std::string(pname),
                 "parameter \"" + std::string(pname) + "\" does not exist");
        return nullptr;
    }
    const auto& p = runtimeFor_->parameters[static_cast<std::size_t>(idx)];
    bool triggerOp = t == AnimatorControllerParameterType::Trigger;
    // Trigger operations are also allowed on a bool, but not the reverse. A bool set that way
    // stays set when a transition fires, since only parameters declared as triggers are consumed.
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
    // p must point into this controller's parameter list, as param's result does; the distance
    // from its start is the index into params_.
    return static_cast<std::size_t>(p - c.parameters.data());
}
} // namespace

// Stores the value and nothing more. Transitions see it when their layer is stepped next.
void Animator::setFloat(std::string_view n, float value) {
    if (auto* p = param(n, AnimatorControllerParameterType::Float, "setFloat"))
        params_[at(*runtimeFor_, p)].f = value;
}
void Animator::setInteger(std::string_view n, int value) {
    if (auto* p = param(n, AnimatorControllerParameterType::Int, "setInteger"))
        params_[at(*runtimeFor_, p)].i = value;
}
void Animator::setBool(std::string_view n, bool value) {
    // Goes through setFlag because the bool also lives as a bit in flags_, and compiled
    // transitions look at the bit.
    if (auto* p = param(n, AnimatorControllerParameterType::Bool, "setBool"))
        setFlag(at(*runtimeFor_, p), value);
}
void Animator::setTrigger(std::string_view n) {
    // Stays set until a transition that tests it fires or resetTrigger is called, however many
    // steps that takes.
    if (auto* p = param(n, AnimatorControllerParameterType::Trigger, "setTrigger"))
        setFlag(at(*runtimeFor_, p), true);
}
void Animator::resetTrigger(std::string_view n) {
    if (auto* p = param(n, AnimatorControllerParameterType::Trigger, "resetTrigger"))
        setFlag(at(*runtimeFor_, p), false);
}
float Animator::getFloat(std::string_view n) const {
    // The lookup warns when the name or type is wrong, so the zero returned then does not go
    // unnoticed.
    auto* p = param(n, AnimatorControllerParameterType::Float, "getFloat");
    return p ? params_[at(*runtimeFor_, p)].f : 0.f;
}
int Animator::getInteger(std::string_view n) const {
    auto* p = param(n, AnimatorControllerParameterType::Int, "getInteger");
    return p ? params_[at(*runtimeFor_, p)].i : 0;
}
bool Animator::getBool(std::string_view n) const {
    auto* p = param(n, AnimatorControllerParameterType::Bool, "getBool");
    return p ? params_[at(*runtimeFor_, p)].b : false;
}
bool Animator::hasParameter(std::string_view n) const {
    // Asks the asset directly, without param, so a name that is missing can be probed without a
    // log line.
    return controller.asset && controller.asset->parameterIndex(n) >= 0;
}

// Only notes the request: the switch happens in the layer's next step, so behaviours are not
// called from in here. A later call before that step replaces this one. A negative layer means
// layer 0.
void Animator::play(std::string_view stateName, int layer, float normalizedTime) {
    sync();
    if (layer < 0) layer = 0;
    if (layer >= layerCount()) {
        warnOnce("layer:" + std::to_string(layer),
                 "layer " + std::to_string(layer) + " does not exist; play ignored");
        return;
    }
    // With no controller layer 0 still passes the range check above, so the lookup falls back to
    // -1 and the call ends in the warning.
    int idx = runtimeFor_
                  ? runtimeFor_->layers[static_cast<std::size_t>(layer)].stateIndex(stateName)
                  : -1;
    if (idx < 0) {
        warnOnce("state:" + std::string(stateName),
                 "state \"" + std::string(stateName) + "\" does not exist; play ignored");
        return;
    }
    LayerRun& run = layers_[static_cast<std::size_t>(layer)];
    run.pendingPlay = idx;
    run.pendingPlayTime = normalizedTime;
    // Resets the fade left by an earlier crossFade that has not run yet, so play cuts hard.
    run.pendingFade = 0;
}

void Animator::crossFade(std::string_view stateName, float seconds, int layer) {
    // play looks the state up and sets the fade to 0, so the fade has to be stored after it.
    // Negative seconds become 0, a hard cut.
    play(stateName, layer, 0);
    if (layer < 0) layer = 0;
    if (layer < static_cast<int>(layers_.size()))
        layers_[static_cast<std::size_t>(layer)].pendingFade = std::max(0.0f, seconds);
}

// Seconds one pass of the state takes, the divisor that turns time steps into normalized time. A
// clip's own duration wins over the length in the controller, which serves states without a pose
// and clips that are missing or empty.
float Animator::stateLength(int layer, int state) const {
    const auto& st = runtimeFor_->layers[static_cast<std::size_t>(layer)]
                         .states[static_cast<std::size_t>(state)];
    // No bound pose means no clip durations to ask.
    if (stateClips_.empty()) return st.length;
    const auto& clips =
        stateClips_[static_cast<std::size_t>(layer)][static_cast<std::size_t>(state)];
    if (!st.clip.empty())
        return clips[0] && clips[0]->duration() > 0 ? clips[0]->duration() : st.length;
    if (st.blend.empty()) return st.length;
    // A blend's pass lasts as long as its mix of clips.
    float v = params_[static_cast<std::size_t>(st.blendParameter)].f;
    // Stops at the last entry whose successor's threshold is not below v, the same choice
    // samplePose makes, so that length and pose belong to the same pair of clips.
    std::size_t i = 0;
    while (i + 1 < st.blend.size() && v > st.blend[i + 1].threshold)
        ++i;
    auto len = [&](std::size_t k) {
        // A clip's speed shortens its share: 1.2 seconds at speed 2 count as 0.6. A speed of zero
        // or less is left out of the division.
        const BakedClip* c = clips[k];
        float d = c && c->duration() > 0 ? c->duration() : st.length;
        return st.blend[k].speed > 0 ? d / st.blend[k].speed : d;
    };
    // At or below the first threshold the first clip's length holds, beyond the last threshold the
    // last one's; nothing is extrapolated.
    if (i + 1 >= st.blend.size() || v <= st.blend[0].threshold)
        return len(v <= st.blend[0].threshold ? 0 : st.blend.size() - 1);
    // With thresholds 0, 2, 6 and v = 3, i is 1 and k is (3 - 2) / (6 - 2) = 0.25. Lengths of 1.0
    // and 0.6 seconds for that pair give 1.0 - 0.4 * 0.25 = 0.9.
    float k = (v - st.blend[i].threshold) / (st.blend[i + 1].threshold - st.blend[i].threshold);
    return len(i) + (len(i + 1) - len(i)) * k;
}

AnimatorStateInfo Animator::info(int layer, int state, float normalizedTime) const {
    // A snapshot by value, so behaviours and callers can keep it while the layer moves on. Without
    // a controller or state it is the default-constructed one.
    AnimatorStateInfo i;
    if (!runtimeFor_ || state < 0) return i;
    const auto& st = runtimeFor_->layers[static_cast<std::size_t>(layer)]
                         .states[static_cast<std::size_t>(state)];
    i.name = st.name;
    i.fullPathHash = st.fullPathHash;
    i.shortNameHash = st.shortNameHash;
    i.tagHash = st.tagHash;
    i.normalizedTime = normalizedTime;
    i.length = stateLength(layer, state);
    i.speed = st.speed;
    i.loop = st.loop;
    return i;
}

AnimatorStateInfo Animator::getCurrentAnimatorStateInfo(int layer) const {
    const_cast<Animator*>(this)->sync();
    if (layer < 0 || layer >= layerCount()) {
        warnOnce("layer:" + std::to_string(layer),
                 "layer " + std::to_string(layer) + " does not exist");
        return {};
    }
    if (!runtimeFor_) return {};
    const LayerRun& run = layers_[static_cast<std::size_t>(layer)];
    // A layer that has not been stepped yet reports its default state at time 0, which is where
    // its first step will put it.
    if (run.current < 0)
        return info(layer, runtimeFor_->layers[static_cast<std::size_t>(layer)].defaultState, 0);
    return info(layer, run.current, run.time);
}

// The share of the current state in the layer's cross-fade, clamped to 0 to 1: 0.1 of 0.4 seconds
// gives 0.25. With no fade going on the current state counts fully.
float Animator::crossFadeWeight(int layer) const {
    if (layer < 0 || layer >= static_cast<int>(layers_.size())) return 1;
    const LayerRun& run = layers_[static_cast<std::size_t>(layer)];
    if (run.previous < 0 || run.fadeDuration <= 0) return 1;
    return std::clamp(run.fadeElapsed / run.fadeDuration, 0.0f, 1.0f);
}

void Animator::notify(Phase phase, int layer, int state, float normalizedTime) {
    auto& list = behaviours_[static_cast<std::size_t>(layer)][static_cast<std::size_t>(state)];
    if (list.empty()) return;
    // Runs before the first callback, because a callback may replace the controller while
    // runtimeFor_ and the compiled transitions still point into the old one. States without
    // behaviours return above and skip it.
    holdController();
    // Taken once, so every behaviour of the state is told the same state and time, whatever the
    // ones before it changed.
    const AnimatorStateInfo i = info(layer, state, normalizedTime);
    for (std::size_t k = 0; k < list.size(); ++k) {
        StateMachineBehaviour& b = *list[k];
        switch (phase) {
        case Phase::Enter:
            engine().guarded(*this, "state enter", [&] { b.OnStateEnter(*this, i, layer); });
            break;
        case Phase::Update:
            engine().guarded(*this, "state update", [&] { b.OnStateUpdate(*this, i, layer); });
            break;
        case Phase::Exit:
            engine().guarded(*this, "state exit", [&] { b.OnStateExit(*this, i, layer); });
            break;
        }
    }
}

void Animator::enter(int layer, int state, float normalizedTime) {
    LayerRun& run = layers_[static_cast<std::size_t>(layer)];
    // Set before the callbacks, so a behaviour asking the animator for its current state in
    // OnStateEnter gets the new one.
    run.current = state;
    run.time = normalizedTime;
    notify(Phase::Enter, layer, state, normalizedTime);
}

void Animator::exitCurrent(int layer) {
    LayerRun& run = layers_[static_cast<std::size_t>(layer)];
    if (run.current < 0) return;
    int s = run.current;
    // Cleared before the callbacks run: should one lead back here, the check above ends it and the
    // state is not left twice. The time is kept for the report.
    run.current = -1;
    notify(Phase::Exit, layer, s, run.time);
}

// Leaves the current state and enters the next, with exit callbacks ahead of enter callbacks. Only
// two states take part in a fade: one that is still fading out when this is called is dropped at
// once.
void Animator::switchTo(int layer, int state, float normalizedTime, float fade) {
    LayerRun& run = layers_[static_cast<std::size_t>(layer)];
    if (fade > 0 && run.current >= 0) {
        // Saved before exitCurrent, which resets run.current. Time and state go on as the
        // fading-out side in stepLayer.
        run.previous = run.current;
        run.previousTime = run.time;
        run.fadeElapsed = 0;
        run.fadeDuration = fade;
    } else {
        run.previous = -1;
    }
    exitCurrent(layer);
    enter(layer, state, normalizedTime);
}

// The one place that keeps the stored bool and its bit in flags_ in step; writing params_ directly
// would leave compiled transitions testing an old value.
void Animator::setFlag(std::size_t parameter, bool on) {
    params_[parameter].b = on;
    // Shifting a 64-bit value by 64 or more is undefined, and such parameters have no bit; their
    // tests read the stored bool instead.
    if (parameter >= 64) return;
    const std::uint64_t bit = std::uint64_t{1} << parameter;
    flags_ = on ? flags_ | bit : flags_ & ~bit;
}

bool Animator::testsHold(const CompiledTransition& t) const {
    using Op = Test::Op;
    // Checks all mask conditions together. With flags 1010, mustSet 0010 and mustClear 0100 both
    // halves pass; setting bit 2 would make the second fail.
    if ((flags_ & t.mustSet) != t.mustSet || (flags_ & t.mustClear) != 0) return false;
    // The conditions that did not fit the masks, joined by AND. An empty range passes, so a
    // transition made up of flags or of an exit time alone gets true here.
    for (std::uint32_t k = t.firstTest; k < t.endTest; ++k) {
        const Test& c = tests_[k];
        const ParamValue& v = params_[static_cast<std::size_t>(c.parameter)];
        bool ok = false;
        switch (c.op) {
        // Reached for flags from parameter 64 on; lower ones were settled by the masks.
        case Op::True:
            ok = v.b;
            break;
        case Op::False:
            ok = !v.b;
            break;
        case Op::Greater:
            ok = v.f > c.threshold;
            break;
        case Op::Less:
            ok = v.f < c.threshold;
            break;
        case Op::IntGreater:
            // Ints are compared as floats, exact for magnitudes up to 2^24 = 16777216.
            ok = static_cast<float>(v.i) > c.threshold;
            break;
        case Op::IntLess:
            ok = static_cast<float>(v.i) < c.threshold;
            break;
        case Op::Equals:
            ok = static_cast<float>(v.i) == c.threshold;
            break;
        case Op::NotEqual:
            ok = static_cast<float>(v.i) != c.threshold;
            break;
        }
        if (!ok) return false;
    }
    return true;
}

// Advances one layer by one step: carry out a requested play, or enter the default state, or move
// time on; then let at most one transition fire. In the first two cases the state starts at its
// given time, without dt added and without an update callback.
void Animator::stepLayer(int layer, float dt) {
    const AnimatorController& ctl = *runtimeFor_;
    const AnimatorLayerDef& def = ctl.layers[static_cast<std::size_t>(layer)];
    LayerRun& run = layers_[static_cast<std::size_t>(layer)];
    if (run.pendingPlay >= 0) {
        int s = run.pendingPlay;
        // Cleared before switching, because an enter or exit callback may call play again, and
        // that request must survive until the next step.
        run.pendingPlay = -1;
        switchTo(layer, s, run.pendingPlayTime, run.pendingFade);
    } else if (run.current < 0) {
        enter(layer, def.defaultState, 0);
    } else {
        if (run.previous >= 0) {
            const auto& ps = def.states[static_cast<std::size_t>(run.previous)];
            // The state being left keeps playing while it fades, so the mix does not freeze on its
            // last frame.
            run.previousTime += dt * speed * ps.speed / stateLength(layer, run.previous);
            if (!ps.loop) run.previousTime = std::clamp(run.previousTime, 0.f, 1.f);
            // The fade runs on the animator's speed but not on the state's, so both sides agree on
            // how far it is.
            run.fadeElapsed += dt * speed;
            if (run.fadeElapsed >= run.fadeDuration) run.previous = -1;
        }
        const AnimatorStateDef& st = def.states[static_cast<std::size_t>(run.current)];
        // Time is counted in passes: dt 0.1 at animator speed 1, state speed 2 and length 0.5 adds
        // 0.1 * 1 * 2 / 0.5 = 0.4. A looping state counts on past 1, so 2.25 is a quarter into the
        // third pass; the others stop at 0 or 1.
        run.time += dt * speed * st.speed / stateLength(layer, run.current);
        if (!st.loop) run.time = std::clamp(run.time, 0.f, 1.f);
        notify(Phase::Update, layer, run.current, run.time);
    }

    // A behaviour may have called play; that waits for the next step.
    if (run.current >= 0 && run.pendingPlay < 0) {
        const CompiledTransition* fire = nullptr;
        const TransitionList& list = transitionsFrom_[static_cast<std::size_t>(layer)]
                                                     [static_cast<std::size_t>(run.current)];
        // True when no watched flag is in the state that some transition needs, so none can fire:
        // with list.set 4, list.clear 0 and flags 3, both tests give 0. The loop below then starts
        // at its end.
        const bool none = list.keyed && (flags_ & list.set) == 0 && (~flags_ & list.clear) == 0;
        for (std::uint32_t i = none ? list.end : list.begin; i < list.end; ++i) {
            const CompiledTransition& t = transitions_[i];
            // Float steps such as 5 × 0.2 land just short of 1.
            if (t.hasExitTime && !(run.time + 1e-5f >= t.exitTime)) continue;
            if ((flags_ & t.mustSet) != t.mustSet || (flags_ & t.mustClear) != 0) continue;
            if (!testsHold(t)) continue;
            fire = &t;
            break;
        }
        if (fire) {
            // Consumed before the switch, so a trigger that an enter or exit callback sets again
            // survives. Layers are stepped in order, so later layers in this step already see the
            // flag cleared.
            for (std::uint32_t k = fire->firstTrigger; k < fire->endTrigger; ++k)
                setFlag(static_cast<std::size_t>(triggers_[k]), false);
            switchTo(layer, fire->def->to, 0, fire->def->duration);
        }
    }
}

// The first call in a step takes the hold and later ones leave it alone, so it is the controller
// the step began with that stays alive, even after several swaps.
void Animator::holdController() {
    // A callback may swap the controller: the old one lives until the step ends.
    if (stepping_ && !stepHold_) stepHold_ = controller.asset;
}

void Animator::step(float dt) {
    const AnimatorSystem* sys = engine().system<AnimatorSystem>();
    // Steps this animator alone. No batcher is passed, so the bone objects are written before the
    // call returns.
    stepWith(dt, sys && sys->fullPoses);
}

// One full step: state machine, pose, then the pose sink and the getting-up fade. With a batcher,
// composing may be put off to the end of the pass.
void Animator::stepWith(float dt, bool systemFullPoses, AnimatorSystem* batcher) {
    // The previous pose has to be finished before sync can rebuild the tables it is composed with.
    settle();
    sync();
    if (!runtimeFor_) return;
    stepping_ = true;
    // While the bones lead, the state machine stands still and no state callbacks are made; the
    // layers go on from where they stopped once this is switched off.
    if (!followBones_)
        for (int l = 0; l < static_cast<int>(layers_.size()); ++l)
            stepLayer(l, dt);
    if (clips_ && !stateClips_.empty()) {
        const bool full = fullPose_ || systemFullPoses;
        // evaluatePose returns true only if it was given a batcher, so the pointer is set here.
        if (evaluatePose(full, batcher)) batcher->defer(*this);
        // A full pose is composed on the spot and not deferred, so the sink finds finished joints.
        // The sink is a callback too, hence the hold.
        if (poseSink_ && full) {
            holdController();
            poseSink_(*this);
        }
        if (fadeDuration_ > 0) {
            // Advanced after the pose, so the first step after fadeFromBones shows the captured
            // bones unmixed. The animator's speed is not applied to this fade.
            fadeElapsed_ += dt;
            if (fadeElapsed_ >= fadeDuration_) fadeDuration_ = 0;
        }
    }
    // Has to be off before the sync below, and the hold is released after it, so that runtimeFor_
    // moves to the new controller while the old one still exists.
    stepping_ = false;
    sync(); // a controller swapped by a callback takes effect now
    stepHold_.reset();
}

// ---------------------------------------------------------------- poses

namespace {
// One function for the whole process. While it is null, animators show the clips given to them
// from code and look none up.
Animator::ClipResolver g_clipResolver = nullptr;

void gatherDescendants(GameObject& o, std::vector<GameObject*>& out) {
    // Depth first with parents ahead of their children and the start object left out. bindPose
    // keeps this order, so parent bones are placed before child bones.
    for (const auto& ch : o.children()) {
        out.push_back(ch.get());
        gatherDescendants(*ch, out);
    }
}

// A joint's model pose from its parent's and its own local one, the
// components of a vector or quaternion side by side: the same products and
// sums, in the same order, as `up.p + up.q * t` and `up.q * r` (a - b is
// a + -b, and -(a * b) is a * -b, to the bit). Parents are read back from
// whole-vector copies, which a later load can take straight from the store.
using V4 = float __attribute__((vector_size(16)));
using M4 = std::int32_t __attribute__((vector_size(16)));

inline V4 flipSigns(V4 v, M4 signs) {
    // Toggles the sign bit in the lanes whose mask is INT32_MIN and leaves lanes with 0 alone. The
    // cast reinterprets the 16 bytes and converts nothing.
    return reinterpret_cast<V4>(reinterpret_cast<M4>(v) ^ signs);
}
inline V4 cross4(V4 a, V4 b) {
    // The shuffles line up y, z, x against z, x, y, so lane 0 becomes a.y * b.z - a.z * b.y. The
    // fourth lane is the same product minus itself, 0 for finite input.
    V4 a1 = __builtin_shufflevector(a, a, 1, 2, 0, 3),
       b1 = __builtin_shufflevector(b, b, 2, 0, 1, 3);
    V4 a2 = __builtin_shufflevector(a, a, 2, 0, 1, 3),
       b2 = __builtin_shufflevector(b, b, 1, 2, 0, 3);
    return a1 * b1 - a2 * b2;
}
// up.q * t, as Quat * Vec3 works it out: v + t * w + cross(u, t), t = cross(u, v) * 2.
__attribute__((always_inline)) inline V4 rotate4(V4 q, V4 t) {
    const V4 qw = __builtin_shufflevector(q, q, 3, 3, 3, 3);
    // Expects a unit quaternion. For a quarter turn about z, q = (0, 0, 0.7071, 0.7071), and t =
    // (1, 0, 0), c is (0, 1.4142, 0); the sum is (1, 0, 0) + (0, 1, 0) + (-1, 0, 0) = (0, 1, 0).
    V4 c = cross4(q, t) * V4{2, 2, 2, 2};
    return (t + c * qw) + cross4(q, c);
}
// The product q * r, as Quat * Quat works it out.
__attribute__((always_inline)) inline V4 product4(V4 q, V4 r) {
    constexpr std::int32_t m = INT32_MIN;
    // Adds the parts of w, x, y and z in this order. composeLanes adds them the same way; with
    // another order the rounding, and so the last bits, would differ between a body done alone and
    // one done in a batch.
    V4 prod = __builtin_shufflevector(q, q, 3, 3, 3, 3) * r;
    prod = prod + __builtin_shufflevector(q, q, 0, 0, 0, 0) *
                      flipSigns(__builtin_shufflevector(r, r, 3, 2, 1, 0), M4{0, m, 0, m});
    prod = prod + __builtin_shufflevector(q, q, 1, 1, 1, 1) *
                      flipSigns(__builtin_shufflevector(r, r, 2, 3, 0, 1), M4{0, 0, m, m});
    prod = prod + __builtin_shufflevector(q, q, 2, 2, 2, 2) *
                      flipSigns(__builtin_shufflevector(r, r, 1, 0, 3, 2), M4{m, 0, 0, m});
    return prod;
}
__attribute__((always_inline)) inline void composeJoint(V4 p, V4 q, V4 t, V4 r, V4& outP,
                                                        V4& outQ) {
    // The local offset is turned by the parent's rotation and then moved to the parent's place.
    // The rotation product has the parent on the left; swapped, the child would turn about the
    // wrong axes.
    outP = p + rotate4(q, t);
    outQ = product4(q, r);
}

// Joint i in model space from its local pose and its parent's model pose (a
// root keeps its local pose).
__attribute__((always_inline)) inline void composeInto(std::size_t i, const int* parent, V4* mp,
                                                       V4* mq, const V4* lt, const V4* lr) {
    // The parent's model pose is read from mp and mq, so it must be composed already; the joint
    // lists are sorted parents first for this reason.
    V4 p = lt[i], q = lr[i];
    if (parent[i] >= 0) {
        const auto up = static_cast<std::size_t>(parent[i]);
        composeJoint(mp[up], mq[up], lt[i], lr[i], p, q);
    }
    mp[i] = p;
    mq[i] = q;
}

// Rows a, b, c, d of four lanes each become four vectors of one lane of each.
inline void transpose4(V4 a, V4 b, V4 c, V4 d, V4* out) {
    // In two rounds: pairs are interleaved, then halves joined, so out[0] holds a0, b0, c0, d0.
    const V4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const V4 t1 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const V4 t2 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const V4 t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    out[0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    out[1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    out[2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    out[3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

inline JointXform xformOf(V4 p, V4 q) {
    return {{p[0], p[1], p[2]}, {q[0], q[1], q[2], q[3]}};
}

// Joint j's seven components (tx ty tz rx ry rz rw) across four bodies, one per lane.
struct Joint7 {
    V4 c[SoaPose::kComponents];
};

// Where wider vector instructions may be there, the kernel below is built a
// second time for them and the one the machine has is taken at load; both
// run the same operations (no fused multiply-adds), so give the same bits.
// Not under ThreadSanitizer: the clone is picked by a resolver that runs while
// the program is relocated, before the sanitizer's runtime is up, and crashes.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) &&         \
    !defined(__SANITIZE_THREAD__)
#define GAME_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define GAME_VECTOR_CLONES
#endif

// Four bodies' local poses (body b's component k at pose[b] + k * stride,
// the blocks listed) composed along `order` into mt: the products and sums of
// composeJoint lane by lane, in the same order, so each body gets the bits
// it would get alone.
GAME_VECTOR_CLONES void composeLanes(const float* const pose[4], std::size_t stride,
                                     const std::size_t* blocks, std::size_t blockCount,
                                     const int* order, std::size_t joints, const int* parent,
                                     Joint7* lt, Joint7* mt) {
    for (std::size_t n = 0; n < blockCount; ++n) {
        const std::size_t j = blocks[n];
        // One component at a time, four joints of each body are loaded as a row. After the
        // transpose, column m belongs to joint j + m with one body per lane, the layout the loop
        // below works in.
        for (std::size_t k = 0; k < SoaPose::kComponents; ++k) {
            V4 rows[4], cols[4];
            for (std::size_t b = 0; b < 4; ++b)
                std::memcpy(&rows[b], pose[b] + k * stride + j, sizeof(V4));
            transpose4(rows[0], rows[1], rows[2], rows[3], cols);
            for (std::size_t m = 0; m < SoaPose::kBlock; ++m)
                lt[j + m].c[k] = cols[m];
        }
    }
    const V4 two{2, 2, 2, 2};
    // order lists parents before children, so mt already holds the parent when a child reads it.
    // Results are stored by joint number, not by place in the order.
    for (std::size_t o = 0; o < joints; ++o) {
        const auto i = static_cast<std::size_t>(order[o]);
        const Joint7& l = lt[i];
        Joint7& out = mt[i];
        // A root has no parent to compose with, so its local pose is its model pose in all four
        // lanes.
        if (parent[i] < 0) {
            out = l;
            continue;
        }
        const Joint7& u = mt[static_cast<std::size_t>(parent[i])];
        const V4 tx = l.c[0], ty = l.c[1], tz = l.c[2];
        const V4 qx = u.c[3], qy = u.c[4], qz = u.c[5], qw = u.c[6];
        // p + q * t: c = cross(u, t) * 2, then (t + c * w) + cross(u, c).
        const V4 cx = (qy * tz - qz * ty) * two, cy = (qz * tx - qx * tz) * two,
                 cz = (qx * ty - qy * tx) * two;
        const V4 ox = u.c[0] + ((tx + cx * qw) + (qy * cz - qz * cy));
        const V4 oy = u.c[1] + ((ty + cy * qw) + (qz * cx - qx * cz));
        const V4 oz = u.c[2] + ((tz + cz * qw) + (qx * cy - qy * cx));
        // q * r, the terms in product4's order (a term's sign on r's component).
        const V4 rx = l.c[3], ry = l.c[4], rz = l.c[5], rw = l.c[6];
        const V4 wx = ((qw * rx + qx * rw) + qy * rz) + qz * -ry;
        const V4 wy = ((qw * ry + qx * -rz) + qy * rw) + qz * rx;
        const V4 wz = ((qw * rz + qx * ry) + qy * -rx) + qz * rw;
        const V4 ww = ((qw * rw + qx * -rx) + qy * -ry) + qz * -rz;
        out = {{ox, oy, oz, wx, wy, wz, ww}};
    }
}

} // namespace

void Animator::setClipResolver(ClipResolver r) {
    // Has no effect on animators whose clips were already looked up for their current controller;
    // bindPose asks again when the controller changes.
    g_clipResolver = r;
}

void Animator::setClipSet(std::shared_ptr<const ClipSet> clips) {
    clips_ = std::move(clips);
    // Marks the clips as given from code, so that bindPose does not replace them with looked-up
    // ones. This holds for a null set as well.
    clipsSet_ = true;
    bindPose();
}

void Animator::setFullPose(bool on) {
    // Takes effect with the next step. A full pose covers every joint, and that body is then no
    // longer deferred.
    fullPose_ = on;
}

void Animator::setFollowBones(bool on) {
    // The waiting pose still has to reach the bone objects before they become the source instead
    // of the target.
    settle();
    followBones_ = on;
}

// Ties the controller's states to clips and the skeleton's joints to descendant objects, and sizes
// the buffers a step works in. It starts again from the rest pose. Without clips, skeleton or
// controller the state lists stay empty, and steps then leave the pose out.
void Animator::bindPose() {
    settle();
    // Stays empty if this returns early, the sign by which stateLength and stepWith know that no
    // pose is bound.
    stateClips_.clear();
    driven_.clear();
    // Clips set from code stay; found ones are looked up again for a new controller.
    if (!clipsSet_ && runtimeFor_ && resolvedFor_ != runtimeFor_ && g_clipResolver) {
        // Noted before the result is known, so a resolver that finds nothing is asked once per
        // controller and not on each bind.
        resolvedFor_ = runtimeFor_;
        clips_ = g_clipResolver(*this);
    }
    if (!clips_ || !clips_->skeleton || !runtimeFor_) return;
    const Skeleton& sk = *clips_->skeleton;
    const std::size_t n = sk.size();
    const AnimatorController& c = *runtimeFor_;
    stateClips_.resize(c.layers.size());
    layerMasks_.assign(c.layers.size(), {});
    for (std::size_t l = 0; l < c.layers.size(); ++l) {
        const auto& layer = c.layers[l];
        for (const auto& st : layer.states) {
            // One entry for a clip, or one per blend entry in the same order. A clip that was not
            // found stays in as null, so that position i still matches blend entry i.
            std::vector<const BakedClip*> list;
            auto find = [&](const std::string& name) {
                const BakedClip* b = clips_->find(name);
                if (!b)
                    warnOnce("clip:" + name, "clip \"" + name + "\" of state \"" + st.name +
                                                 "\" is not in the clips; the state shows no pose");
                list.push_back(b);
            };
            if (!st.clip.empty()) find(st.clip);
            for (const auto& e : st.blend)
                find(e.clip);
            stateClips_[l].push_back(std::move(list));
        }
        if (!layer.maskRoot.empty()) {
            int root = sk.find(layer.maskRoot);
            auto& mask = layerMasks_[l];
            // A mask of zeros leaves the layer without effect, which is what an unknown mask joint
            // gets. That differs from an empty mask, which means the whole body.
            mask.assign(n, 0);
            if (root < 0)
                warnOnce("mask:" + layer.maskRoot, "layer \"" + layer.name + "\" masks joint \"" +
                                                       layer.maskRoot +
                                                       "\", which the skeleton lacks");
            for (std::size_t j = 0; j < n; ++j) {
                // Climbs from the joint until it meets the mask root or runs out of parents. In a
                // chain Hips, Spine, Arm, Hand with mask root Arm, Hand climbs to Arm and gets 1,
                // while Spine ends at -1 and gets 0.
                int k = static_cast<int>(j);
                while (k >= 0 && k != root)
                    k = sk.parents[static_cast<std::size_t>(k)];
                // The extra test of root matters when it is -1: the climb then ends at -1 too, and
                // the comparison alone would select every joint.
                mask[j] = root >= 0 && k == root;
            }
        }
    }
    // Bone objects: descendants named after joints, or bound by the bone list.
    std::vector<GameObject*> objects;
    gatherDescendants(gameObject(), objects);
    std::vector<std::pair<GameObject*, int>> found;
    for (GameObject* o : objects) {
        // The object's own name comes first, and an entry in the bone list overrides it, even with
        // -1 if the skeleton has no joint of that bone's name; the object is then not driven.
        int j = sk.find(o->name);
        for (const auto& b : bones)
            if (b.object.get() == o) j = sk.find(boneName(b.bone));
        if (j >= 0) found.emplace_back(o, j);
    }
    for (auto [o, j] : found) {
        DrivenBone d;
        d.joint = j;
        d.object.reset(o);
        GameObject* parent =
            o->transform().parent() ? &o->transform().parent()->gameObject() : nullptr;
        // Looks for the nearest driven ancestor below the animator. Only if that is the immediate
        // parent can the bone be set by a local pose relative to it; with an undriven object in
        // between, writeBones places it in the world.
        for (GameObject* up = parent; up && up != &gameObject();
             up = up->transform().parent() ? &up->transform().parent()->gameObject() : nullptr) {
            auto it = std::find_if(found.begin(), found.end(),
                                   [&](const auto& f) { return f.first == up; });
            if (it != found.end()) {
                d.parentJoint = it->second;
                d.direct = up == parent;
                break;
            }
        }
        // With no driven ancestor a direct child of the animator also qualifies, since model space
        // is the animator's own space.
        if (d.parentJoint < 0) d.direct = parent == &gameObject();
        driven_.push_back(std::move(d));
    }
    // The model-space joints the bone objects are placed from.
    boneJoints_.clear();
    // composeTogether copies back just these joints, so any joint writeBones reads must be listed:
    // the bone's own and, for a direct one, its parent's.
    for (const DrivenBone& d : driven_)
        for (int j : {d.joint, d.direct ? d.parentJoint : -1})
            if (j >= 0 && std::find(boneJoints_.begin(), boneJoints_.end(), j) == boneJoints_.end())
                boneJoints_.push_back(j);
    needed_.assign(n, 0);
    // Marks the driven joints and their ancestors, which are needed to compose them. The climb
    // stops at a joint already marked, as everything above it was marked then.
    for (const DrivenBone& d : driven_)
        for (int k = d.joint; k >= 0 && !needed_[static_cast<std::size_t>(k)];
             k = sk.parents[static_cast<std::size_t>(k)])
            needed_[static_cast<std::size_t>(k)] = 1;
    // Joints are composed by depth in the tree, parents before children as
    // before, so that the chains (arms, legs) interleave and their steps overlap.
    std::vector<int> depth(n, 0);
    // Counts on the skeleton listing a parent before its children, so the parent's depth is final
    // when it is read.
    for (std::size_t j = 0; j < n; ++j)
        if (sk.parents[j] >= 0) depth[j] = depth[static_cast<std::size_t>(sk.parents[j])] + 1;
    fullList_.resize(n);
    for (std::size_t j = 0; j < n; ++j)
        fullList_[j] = static_cast<int>(j);
    // For parents -1, 0, 1, 0, 3 the depths are 0, 1, 2, 1, 2 and the order becomes 0, 1, 3, 2, 4.
    // Being stable, the sort keeps joints of equal depth in skeleton order.
    std::stable_sort(fullList_.begin(), fullList_.end(), [&](int a, int b) {
        return depth[static_cast<std::size_t>(a)] < depth[static_cast<std::size_t>(b)];
    });
    // Filtered from the sorted list, so parents still come before children.
    neededList_.clear();
    for (int j : fullList_)
        if (needed_[static_cast<std::size_t>(j)]) neededList_.push_back(j);
    local_ = sk.rest;
    localStale_ = false;
    pose_.reset(sk.rest);
    // The scratch poses are copied from pose_ to get its size; their contents are overwritten
    // before use.
    scratch_ = pose_;
    scratch2_ = pose_;
    const std::size_t stride = pose_.stride();
    neededLanes_ = jointLanes(needed_, stride);
    layerLanes_.assign(c.layers.size(), {});
    // The joints a partial pose has to sample in each layer: those needed and, for a masked layer,
    // also inside its mask. An entry of layerLanes_ left empty means no mask.
    layerNeedLanes_.assign(c.layers.size(), neededLanes_);
    for (std::size_t l = 0; l < c.layers.size(); ++l) {
        if (layerMasks_[l].empty()) continue;
        layerLanes_[l] = jointLanes(layerMasks_[l], stride);
        for (std::size_t j = 0; j < stride; ++j)
            layerNeedLanes_[l][j] &= layerLanes_[l][j];
    }
    // Composes the rest pose right away, so modelPose has an answer before the first step.
    model_.assign(n, {});
    modelSpace(sk, local_.data(), model_.data());
    modelStale_ = false;
    composeLeft_ = false;
    modelP_.resize(n);
    modelQ_.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        const JointXform& x = model_[j];
        modelP_[j] = V4{x.p.x, x.p.y, x.p.z, 0};
        modelQ_[j] = V4{x.q.x, x.q.y, x.q.z, x.q.w};
    }
    // Sized to the padded stride and not to the joint count, because unpackLocal writes whole
    // blocks of four and would run past the end otherwise.
    localT_.assign(stride, V4{0, 0, 0, 0});
    localR_.assign(stride, V4{0, 0, 0, 1});
    neededBlocks_.clear();
    // The blocks that hold at least one needed joint: with joints 0, 5 and 6 needed these are the
    // blocks starting at 0 and 4.
    for (std::size_t j = 0; j < stride; j += SoaPose::kBlock)
        if (std::any_of(neededLanes_.begin() + static_cast<long>(j),
                        neededLanes_.begin() + static_cast<long>(j + SoaPose::kBlock),
                        [](std::int32_t m) { return m != 0; }))
            neededBlocks_.push_back(j);
    skinStale_ = true;
}

const Pose& Animator::localPose() const {
    // The working pose is stored by component; it is converted to one entry per joint only when
    // someone asks, and then kept until the next evaluation.
    if (localStale_) {
        pose_.toPose(local_);
        localStale_ = false;
    }
    return local_;
}

// Lays a state's pose over io with weight w, limited to the given lanes; null means every joint. A
// state without clip or blend leaves io as it is.
void Animator::samplePose(int layer, int state, float normalizedTime, float w, SoaPose& io,
                          const JointLanes* lanes) {
    const auto& st = runtimeFor_->layers[static_cast<std::size_t>(layer)]
                         .states[static_cast<std::size_t>(state)];
    const auto& clips =
        stateClips_[static_cast<std::size_t>(layer)][static_cast<std::size_t>(state)];
    if (!st.clip.empty()) {
        // A clip that was not found contributes nothing, so io keeps what lies beneath.
        if (const BakedClip* c = clips[0])
            c->sampleBlend(normalizedTime * c->duration(), st.loop, w, io, lanes);
        return;
    }
    if (st.blend.empty()) return;
    float v = params_[static_cast<std::size_t>(st.blendParameter)].f;
    // Must choose the same pair of clips as stateLength, or the normalized time would advance at
    // the pace of other clips than those shown.
    std::size_t i = 0;
    while (i + 1 < st.blend.size() && v > st.blend[i + 1].threshold)
        ++i;
    float k = 0;
    // Outside the thresholds k stays 0 and a single clip plays: with 0, 2, 6 a value of -1 gives
    // the first clip and 9 the third.
    if (v <= st.blend[0].threshold) {
        i = 0;
    } else if (i + 1 < st.blend.size()) {
        k = (v - st.blend[i].threshold) / (st.blend[i + 1].threshold - st.blend[i].threshold);
    }
    const BakedClip* a = clips[i];
    // k is above 0 only between two entries, so i + 1 is within the list whenever it is read.
    const BakedClip* b = k > 0 ? clips[i + 1] : nullptr;
    // Both clips are taken at the same fraction of their own length, which keeps their strides
    // matched: at 0.5 a clip of 1.2 seconds is read at 0.6 and one of 0.8 at 0.4.
    auto timeOf = [&](const BakedClip* c) { return normalizedTime * c->duration(); };
    if (a && b) {
        // The two clips mixed, then blended in, in one pass.
        BakedClip::sampleMix(*a, timeOf(a), *b, timeOf(b), st.loop, k, w, io, lanes);
        return;
    }
    // From here on at most one of the two clips exists. At full weight it can go straight into io,
    // without the scratch pose.
    if (w >= 1) {
        if (a) a->sampleBlend(timeOf(a), st.loop, 1, io, lanes);
        if (b) b->sampleBlend(timeOf(b), st.loop, k, io, lanes);
        return;
    }
    // Mix the two clips first, then blend the mix in.
    copyInto(scratch2_, io, lanes);
    if (a) a->sampleBlend(timeOf(a), st.loop, 1, scratch2_, lanes);
    if (b) b->sampleBlend(timeOf(b), st.loop, k, scratch2_, lanes);
    blendInto(io, scratch2_, w, lanes);
}

void Animator::readBones(std::vector<JointXform>& out, std::vector<unsigned char>& have) const {
    const std::size_t n = clips_->skeleton->size();
    out.assign(n, {});
    have.assign(n, 0);
    // The conjugate of a unit rotation is its inverse; with it, world positions and rotations are
    // taken back into the animator's space.
    Quat rootInv = transform().rotation().conjugate();
    Vec3 rootPos = transform().position();
    for (const DrivenBone& d : driven_) {
        GameObject* o = d.object.get();
        // A bone object may have been destroyed since binding. Its joint then keeps have at 0, and
        // the caller composes it from the local pose.
        if (!o) continue;
        Transform& t = o->transform();
        out[static_cast<std::size_t>(d.joint)] = {rootInv * (t.position() - rootPos),
                                                  rootInv * t.rotation()};
        have[static_cast<std::size_t>(d.joint)] = 1;
    }
}

// Writes the composed joints to the bone objects. driven_ has parents before children, so an
// object placed in the world is not moved again by a parent written after it.
void Animator::writeBones() {
    const V4* mp = modelP_.data();
    const V4* mq = modelQ_.data();
    for (const DrivenBone& d : driven_) {
        GameObject* o = d.object.get();
        if (!o) continue;
        const auto j = static_cast<std::size_t>(d.joint);
        Transform& t = o->transform();
        if (d.direct) {
            // Relative to the parent joint: conjugate(up.q) * (p - up.p) and
            // conjugate(up.q) * q, as Quat and Vec3 work them out.
            V4 p = mp[j], q = mq[j];
            if (d.parentJoint >= 0) {
                const auto up = static_cast<std::size_t>(d.parentJoint);
                constexpr std::int32_t m = INT32_MIN;
                // Flipping the signs of x, y and z gives the conjugate, the inverse of the
                // parent's unit rotation.
                const V4 inv = flipSigns(mq[up], M4{m, m, m, 0});
                p = rotate4(inv, p - mp[up]);
                q = product4(inv, q);
            }
            // Handed over whole from memory: no partial stores read back as one.
            Vec3 lp;
            Quat lq;
            std::memcpy(static_cast<void*>(&lp), &p, sizeof lp);
            std::memcpy(static_cast<void*>(&lq), &q, sizeof lq);
            t.setLocalPose(lp, lq);
        } else {
            // An undriven object sits between this bone and the next driven one, so a local pose
            // relative to the joint would be wrong. The joint goes through the animator's
            // transform into the world instead.
            const JointXform x = xformOf(mp[j], mq[j]);
            Transform& root = transform();
            t.setPosition(root.transformPoint(x.p));
            t.setRotation(root.rotation() * x.q);
        }
    }
}

void Animator::unpackLocal(bool full) {
    // The local poses of the joints to compose, as whole vectors, from pose_'s blocks.
    const std::size_t stride = pose_.stride();
    const float* lp = pose_.component(0);
    // A full pose unpacks every block, otherwise just those holding needed joints. What lies in
    // the skipped blocks is from an earlier step and is not read by the needed list.
    const std::size_t blocks = full ? stride / SoaPose::kBlock : neededBlocks_.size();
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t j = full ? b * SoaPose::kBlock : neededBlocks_[b];
        V4 c[SoaPose::kComponents];
        for (std::size_t k = 0; k < SoaPose::kComponents; ++k)
            std::memcpy(&c[k], lp + k * stride + j, sizeof(V4));
        // Three components and a row of zeros turn into four joints' (x, y, z, 0); the zero keeps
        // the fourth lane clear through rotate4.
        transpose4(c[0], c[1], c[2], V4{0, 0, 0, 0}, &localT_[j]);
        transpose4(c[3], c[4], c[5], c[6], &localR_[j]);
    }
}

// Composes the listed joints into modelP_ and modelQ_. The list must have parents first, and
// unpackLocal must have run for the same joints.
void Animator::composeList(const int* order, std::size_t count) {
    const int* parent = clips_->skeleton->parents.data();
    V4* mp = modelP_.data();
    V4* mq = modelQ_.data();
    const V4* lt = localT_.data();
    const V4* lr = localR_.data();
    for (std::size_t c = 0; c < count; ++c)
        composeInto(static_cast<std::size_t>(order[c]), parent, mp, mq, lt, lr);
}

// Samples and blends the layers into pose_, then composes the joints and writes the bones. It
// returns true if composing was left for the caller to defer; in that case modelP_ and modelQ_
// still hold the previous step.
bool Animator::evaluatePose(bool full, AnimatorSystem* batcher) {
    const Skeleton& sk = *clips_->skeleton;
    const std::size_t n = sk.size();
    if (!full && driven_.empty()) return false; // nothing looks at this pose
    const int* parent = sk.parents.data();
    // The derived forms are only marked old here and worked out again on request by localPose,
    // modelPose and skinMatrices.
    skinStale_ = true;
    localStale_ = true;
    modelStale_ = true;
    composeLeft_ = false;
    // Model space, for every joint of a drawn body, else for the needed ones.
    const std::size_t count = full ? n : neededList_.size();
    const int* order = full ? fullList_.data() : neededList_.data();
    V4* mp = modelP_.data();
    V4* mq = modelQ_.data();
    const V4* lt = localT_.data();
    const V4* lr = localR_.data();
    auto unpack = [&] { unpackLocal(full); };
    auto composed = [&](std::size_t i) __attribute__((always_inline)) {
        composeInto(i, parent, mp, mq, lt, lr);
    };
    // A joint placed otherwise (by a bone object) is what its children hang from.
    auto place = [&](std::size_t i, const JointXform& x) {
        mp[i] = V4{x.p.x, x.p.y, x.p.z, 0};
        mq[i] = V4{x.q.x, x.q.y, x.q.z, x.q.w};
    };

    if (followBones_) {
        // The bone objects lead (a ragdoll); joints between them keep their last local pose.
        readBones(fadeFrom_, fadeHave_);
        unpack();
        for (std::size_t c = 0; c < count; ++c) {
            std::size_t i = static_cast<std::size_t>(order[c]);
            if (fadeHave_[i])
                place(i, fadeFrom_[i]);
            else
                composed(i);
        }
        return false;
    }

    const AnimatorController& c = *runtimeFor_;
    const JointLanes* need = full ? nullptr : &neededLanes_;
    // Base layer: the whole pose, cross-faded from the state before.
    {
        const LayerRun& run = layers_[0];
        if (run.current >= 0) {
            // The state before is laid down at full weight and the current one over it with w, so
            // w = 0.25 shows three quarters of the old pose.
            float w = 1;
            if (run.previous >= 0 && run.fadeDuration > 0) {
                w = std::clamp(run.fadeElapsed / run.fadeDuration, 0.0f, 1.0f);
                // With a previous state that has no pose there is nothing to fade from; w goes to
                // 1, since a part weight would mix in whatever the last step left in pose_.
                if (c.layers[0].states[static_cast<std::size_t>(run.previous)].hasPose())
                    samplePose(0, run.previous, run.previousTime, 1, pose_, need);
                else
                    w = 1;
            }
            samplePose(0, run.current, run.time, w, pose_, need);
        }
    }
    // Later layers override their joints while their states have poses.
    for (std::size_t l = 1; l < layers_.size(); ++l) {
        const LayerRun& run = layers_[l];
        const AnimatorLayerDef& def = c.layers[l];
        // A layer without a running state or without weight leaves the pose of the layers below as
        // it is.
        if (run.current < 0 || def.weight <= 0) continue;
        bool curPose = def.states[static_cast<std::size_t>(run.current)].hasPose();
        bool fading = run.previous >= 0 && run.fadeDuration > 0;
        bool prevPose = fading && def.states[static_cast<std::size_t>(run.previous)].hasPose();
        if (!curPose && !prevPose) continue;
        // The lanes this layer may touch: its mask for a full pose, with null for the whole body,
        // or the needed part of the mask otherwise.
        const JointLanes* lanes =
            full ? (layerLanes_[l].empty() ? nullptr : &layerLanes_[l]) : &layerNeedLanes_[l];
        float f = fading ? std::clamp(run.fadeElapsed / run.fadeDuration, 0.0f, 1.0f) : 1.0f;
        // Starts from the pose so far, so joints that the layer's clips leave alone keep what the
        // lower layers gave them.
        copyInto(scratch_, pose_, lanes);
        if (prevPose)
            samplePose(static_cast<int>(l), run.previous, run.previousTime, 1, scratch_, lanes);
        if (curPose)
            samplePose(static_cast<int>(l), run.current, run.time, prevPose ? f : 1, scratch_,
                       lanes);
        // With both poses the cross-fade has already happened in the scratch pose and the layer's
        // weight holds. With one, the fade scales the weight: 0.8 at f = 0.25 gives 0.6 while
        // fading out and 0.2 while fading in.
        float w = def.weight;
        if (!curPose)
            w *= 1 - f; // fading out to pass-through
        else if (!prevPose && fading)
            w *= f; // fading in over pass-through
        if (w >= 1)
            copyInto(pose_, scratch_, lanes);
        else
            blendInto(pose_, scratch_, w, lanes);
    }

    // Joints to model space; while getting up, the bone objects' pose fades out.
    float k = fadeDuration_ > 0 ? std::clamp(fadeElapsed_ / fadeDuration_, 0.0f, 1.0f) : 1.0f;
    // Only a partial pose with no bone fade can be deferred: the batch kernel composes needed
    // joints and has no step for mixing in captured bones.
    if (k >= 1 && !full && batcher) return true;
    unpack();
    if (k >= 1) {
        composeList(order, count);
    } else {
        // Each joint is composed and then pulled towards the captured bone before its children are
        // reached, so they hang from the mixed place. The size test covers an animator whose bones
        // were never read.
        for (std::size_t c = 0; c < count; ++c) {
            std::size_t i = static_cast<std::size_t>(order[c]);
            composed(i);
            if (i < fadeHave_.size() && fadeHave_[i]) {
                const JointXform x = xformOf(mp[i], mq[i]);
                const JointXform& from = fadeFrom_[i];
                Quat q = from.q;
                // q and -q are the same rotation, but mixing across opposite signs would take the
                // long way round, so the captured one is flipped when the dot product is negative.
                if (dot(q, x.q) < 0) q = {-q.x, -q.y, -q.z, -q.w};
                JointPose b = blend({from.p, q}, {x.p, x.q}, k);
                place(i, {b.t, b.r});
            }
        }
    }
    writeBones();
    return false;
}

void Animator::settle() const {
    // Composes all waiting batches, not just the one holding this body, and does nothing if the
    // body is not waiting. Code that reads or replaces pose results calls it first.
    if (pendingIn_) pendingIn_->composePending();
}

// Composes up to four bodies in one go. defer has made sure that they agree on skeleton, joint
// lists and bone joints, so the first body's tables serve for all.
void Animator::composeTogether(Animator* const* bodies, std::size_t count) {
    // Lane b holds body b (bodies past the count repeat the first).
    const Animator& first = *bodies[0];
    const std::size_t stride = first.pose_.stride();
    const int* parent = first.clips_->skeleton->parents.data();
    const float* pose[4];
    // The kernel works on four lanes regardless, so spare ones need valid input: with three bodies
    // lane 3 repeats body 0. Its results are not copied back.
    for (std::size_t b = 0; b < 4; ++b)
        pose[b] = bodies[b < count ? b : 0]->pose_.component(0);
    // Kept between calls to avoid allocating each time, and one pair per thread. Old contents do
    // no harm: the joints read are written first in the same call.
    thread_local std::vector<Joint7> local, model;
    local.resize(stride);
    model.resize(first.modelP_.size());
    Joint7* mt = model.data();
    composeLanes(pose, stride, first.neededBlocks_.data(), first.neededBlocks_.size(),
                 first.neededList_.data(), first.neededList_.size(), parent, local.data(), mt);
    // Back to each body's whole-vector joints, only those its bone objects
    // read (the rest are composed again if the model pose is asked for).
    const V4 zero{0, 0, 0, 0};
    for (int joint : first.boneJoints_) {
        const auto i = static_cast<std::size_t>(joint);
        const Joint7& m = mt[i];
        V4 p[4], q[4];
        transpose4(m.c[0], m.c[1], m.c[2], zero, p);
        transpose4(m.c[3], m.c[4], m.c[5], m.c[6], q);
        for (std::size_t b = 0; b < count; ++b) {
            bodies[b]->modelP_[i] = p[b];
            bodies[b]->modelQ_[i] = q[b];
        }
    }
    for (std::size_t b = 0; b < count; ++b) {
        Animator& body = *bodies[b];
        // Cleared before the bones are written, so that a settle on this body from there on finds
        // nothing to do.
        body.pendingIn_ = nullptr;
        // Only the bone joints were copied back; modelPose composes the rest from pose_ if it is
        // asked.
        body.composeLeft_ = true;
        body.writeBones();
    }
}

// Captures where the bone objects are now and lets the following steps fade from there to the
// animated pose, for instance after a ragdoll: 0.1 of 0.5 seconds gives k = 0.2, four fifths still
// the captured bones.
void Animator::fadeFromBones(float seconds) {
    // The capture reads the bone objects, so a pose still waiting has to reach them first.
    settle();
    if (!clips_ || !clips_->skeleton || seconds <= 0) return;
    readBones(fadeFrom_, fadeHave_);
    fadeElapsed_ = 0;
    fadeDuration_ = seconds;
}

// Brings the model pose up to date in two lazy stages, composing what a batch left out and then
// converting to the plain form. After a partial pose only the needed joints are current; the
// others keep earlier values. The reference shows later poses once they are asked for.
const std::vector<JointXform>& Animator::modelPose() const {
    settle();
    if (composeLeft_) {
        auto* self = const_cast<Animator*>(this);
        // The batch worked in buffers of its own, so the local vectors of this body have not been
        // unpacked for this pose yet.
        self->unpackLocal(false);
        self->composeList(neededList_.data(), neededList_.size());
        composeLeft_ = false;
    }
    if (modelStale_) {
        for (std::size_t i = 0; i < model_.size(); ++i)
            model_[i] = xformOf(modelP_[i], modelQ_[i]);
        modelStale_ = false;
    }
    return model_;
}

const std::vector<Mat4>& Animator::skinMatrices() {
    // Recomputed once per pose at most. Without clips or skeleton the matrices last computed are
    // returned, which may be none.
    if (skinStale_ && clips_ && clips_->skeleton) {
        const std::vector<JointXform>& model = modelPose();
        skin_.resize(model.size());
        // The qualifier picks the free function; unqualified, the name would mean this method.
        eng::skinMatrices(*clips_->skeleton, model.data(), skin_.data());
        skinStale_ = false;
    }
    return skin_;
}

// ---------------------------------------------------------------- bones

namespace {
// Depth first: a child's whole subtree is searched before its next sibling, and the first match
// wins. The start object itself is not considered.
GameObject* findNamed(const GameObject& o, std::string_view name) {
    for (const auto& ch : o.children()) {
        if (ch->name == name) return ch.get();
        if (GameObject* g = findNamed(*ch, name)) return g;
    }
    return nullptr;
}
} // namespace

Transform* Animator::getBoneTransform(HumanBodyBones bone) const {
    // Explicit bindings come first. An entry whose object is gone or lies outside the animator's
    // hierarchy does not end the search: the next entry and then the lookup by name still get
    // their turn.
    for (const auto& b : bones) {
        if (b.bone != bone || !b.object) continue;
        GameObject* o = b.object.get();
        // The animator's own object is accepted as a bone here, while the search by name below
        // covers descendants only.
        if (o == &gameObject() || o->isDescendantOf(gameObject())) return &o->transform();
        warnOnce(std::string("bone:") + boneName(bone),
                 std::string("bone ") + boneName(bone) + " is bound to \"" + o->name +
                     "\", which is not part of the animator's hierarchy");
    }
    if (GameObject* o = findNamed(gameObject(), boneName(bone))) return &o->transform();
    return nullptr;
}

GAME_COMPONENT(Animator) {
    // Only settings are declared as fields. Parameter values, running states and poses are left
    // out, because rebuild and bindPose derive them from the controller and the clips.
    t.field("controller", &Animator::controller)
        .field("speed", &Animator::speed)
        .field("updateMode", &Animator::updateMode)
        .field("bones", &Animator::bones);
}

} // namespace eng
