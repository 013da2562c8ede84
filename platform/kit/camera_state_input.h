#pragma once
// The hero's camera-state choice, as camera zones set it: which camera state
// and look point to use, whether to blend, and whether the hero keeps his
// movement direction through the change. After the per-frame work it passes
// a changed choice on to the main camera's object as the message
// "ChangeCameraState" with a CameraStateRequest; a cleared choice asks for
// the normal state, "Default".
#include "platform/core/engine.h"

#include <string>

namespace eng {

struct CameraStateRequest {
    std::string state;
    std::string point; // empty: look at the hero himself
    bool smooth = true;
};

class CameraStateInput : public Component {
public:
    std::string customCameraState;
    std::string customlookAtPoint;
    bool changeCameraState = false;
    bool smoothCameraState = true;
    bool keepDirection = true;

    // The one hero's receiver in this engine's scene, or null.
    static CameraStateInput* find(Engine& engine);

    // What the camera is asked for with the current values.
    CameraStateRequest request() const;

    void onLateUpdate() override;

private:
    bool sentChange_ = false;
    std::string sentState_, sentPoint_;
    bool sentSmooth_ = true;
};

} // namespace eng
