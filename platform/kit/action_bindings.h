/*
 * Keeps the default bindings and costs of the character's actions in one record of records. Each
 * nested record lists its members by name in describe(), and the availability flag they share
 * comes from the Actions base through detail::inherited. The EnumNames specialization gives each
 * InputName its text, which inputButtonName returns to code that needs the virtual button's name.
 * A new action therefore needs a record, a member and a line in ActionsController::describe().
 */
#pragma once
// The action settings a character controller polls every frame: whether each
// action is available, the virtual button that triggers it, and its stamina
// and movement values. Plain records, read by the kit's controller.
#include "platform/core/fields.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace eng {

// The numbers are written out so that inserting a button does not shift the others. A new
// enumerator also needs a row in EnumNames<InputName>::list(), where its text comes from.
enum class InputName : std::int32_t {
    A = 0,
    B = 1,
    X = 2,
    Y = 3,
    RB = 4,
    LB = 5,
    RT = 6,
    LT = 7,
    LeftStickClick = 8,
    RightStickClick = 9,
    Start = 10,
    Back = 11,
};

struct Actions {
    bool use = true;
};

namespace detail {
// In C++, &JumpInput::use has the type bool Actions::*, because the member belongs to the base.
// The cast makes it bool JumpInput::*, matching the record that describe() fills in. Only R is
// spelled out by callers; F and B are deduced from the argument.
template <class R, class F, class B> F R::*inherited(F B::*m) {
    return static_cast<F R::*>(m);
}
} // namespace detail

// Records with only `use` and `input`.
#define KIT_SIMPLE_ACTION(Name, Default)                                                           \
    struct Name : Actions {                                                                        \
        InputName input = InputName::Default;                                                      \
        static void describe(eng::RecordFields<Name>& r) {                                         \
            r.field("use", detail::inherited<Name>(&Actions::use)).field("input", &Name::input);   \
        }                                                                                          \
    };

// The macro expands inside this struct, so its records are nested types such as
// ActionsController::AttackInput. The default buttons of the eight actions are all different; RT,
// LT, Start and Back are left free.
struct ActionsController {
    KIT_SIMPLE_ACTION(InteractInput, A)
    KIT_SIMPLE_ACTION(AttackInput, RB)
    KIT_SIMPLE_ACTION(DefenseInput, LB)
    KIT_SIMPLE_ACTION(LockOnInput, RightStickClick)

    struct JumpInput : Actions {
        InputName input = InputName::X;
        bool jumpAirControl = true;
        float jumpForward = 4;
        // At 0 only the physical jump goes away; `use` is the switch for the whole action.
        float jumpForce = 4; // 0: the jump is the animation only
        float staminaCost = 30;
        float recoveryDelay = 1;
        static void describe(eng::RecordFields<JumpInput>& r) {
            r.field("use", detail::inherited<JumpInput>(&Actions::use))
                .field("input", &JumpInput::input)
                .field("jumpAirControl", &JumpInput::jumpAirControl)
                .field("jumpForward", &JumpInput::jumpForward)
                .field("jumpForce", &JumpInput::jumpForce)
                .field("staminaCost", &JumpInput::staminaCost)
                .field("recoveryDelay", &JumpInput::recoveryDelay);
        }
    };
    struct RollInput : Actions {
        InputName input = InputName::B;
        float staminaCost = 25;
        float recoveryDelay = 2;
        static void describe(eng::RecordFields<RollInput>& r) {
            r.field("use", detail::inherited<RollInput>(&Actions::use))
                .field("input", &RollInput::input)
                .field("staminaCost", &RollInput::staminaCost)
                .field("recoveryDelay", &RollInput::recoveryDelay);
        }
    };
    struct CrouchInput : Actions {
        InputName input = InputName::Y;
        bool pressToCrouch = true; // false: crouches only while held
        static void describe(eng::RecordFields<CrouchInput>& r) {
            r.field("use", detail::inherited<CrouchInput>(&Actions::use))
                .field("input", &CrouchInput::input)
                .field("pressToCrouch", &CrouchInput::pressToCrouch);
        }
    };
    struct SprintInput : Actions {
        InputName input = InputName::LeftStickClick;
        // At this default sixty polls cost 30, as much as one jump.
        float staminaCost = 0.5f; // per input poll while sprinting
        float recoveryDelay = 0.25f;
        static void describe(eng::RecordFields<SprintInput>& r) {
            r.field("use", detail::inherited<SprintInput>(&Actions::use))
                .field("input", &SprintInput::input)
                .field("staminaCost", &SprintInput::staminaCost)
                .field("recoveryDelay", &SprintInput::recoveryDelay);
        }
    };

    InteractInput Interact;
    AttackInput Attack;
    DefenseInput Defense;
    LockOnInput LockOn;
    JumpInput Jump;
    RollInput Roll;
    CrouchInput Crouch;
    SprintInput Sprint;

    // The text keys match the member names, so renaming a member without its key, or the reverse,
    // makes the two drift apart.
    static void describe(eng::RecordFields<ActionsController>& r) {
        r.field("Interact", &ActionsController::Interact)
            .field("Attack", &ActionsController::Attack)
            .field("Defense", &ActionsController::Defense)
            .field("LockOn", &ActionsController::LockOn)
            .field("Jump", &ActionsController::Jump)
            .field("Roll", &ActionsController::Roll)
            .field("Crouch", &ActionsController::Crouch)
            .field("Sprint", &ActionsController::Sprint);
    }
};

#undef KIT_SIMPLE_ACTION

} // namespace eng

// The specialization has to be declared before inputButtonName, whose use of EnumNames<InputName>
// would otherwise instantiate the primary template. That is why namespace eng is closed here and
// opened again below.
template <> struct eng::EnumNames<eng::InputName> {
    static const std::vector<std::pair<eng::InputName, const char*>>& list() {
        using N = eng::InputName;
        // Built on the first call and kept for the rest of the program, so the returned reference
        // stays valid after the function ends.
        static const std::vector<std::pair<N, const char*>> l{
            {N::A, "A"},
            {N::B, "B"},
            {N::X, "X"},
            {N::Y, "Y"},
            {N::RB, "RB"},
            {N::LB, "LB"},
            {N::RT, "RT"},
            {N::LT, "LT"},
            {N::LeftStickClick, "LeftStickClick"},
            {N::RightStickClick, "RightStickClick"},
            {N::Start, "Start"},
            {N::Back, "Back"},
        };
        return l;
    }
};

namespace eng {

// The member's name, which is also the virtual button's name ("RB").
inline const char* inputButtonName(InputName n) {
    return enumText(EnumNames<InputName>::list(), n, "");
}

} // namespace eng
