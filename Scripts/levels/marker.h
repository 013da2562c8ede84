#pragma once
#include "Scripts/levelrun.h"
#include "platform/core/fields.h"

// Declares and registers the marker component levelN.
#define GAME_LEVEL_MARKER(N)                                                                       \
    namespace game {                                                                               \
    class level##N : public LevelMarker {                                                          \
    public:                                                                                        \
        int number() const override { return N; }                                                  \
    };                                                                                             \
    GAME_COMPONENT(level##N) {}                                                                    \
    }
