/*
 * Watches the camera choice and sends it on only when it differs from the last one sent. The sent
 * values start out equal to the member defaults, so an untouched component sends nothing.
 */
#include "platform/kit/camera_state_input.h"

#include "platform/render/camera.h"

namespace eng {

GAME_COMPONENT(CameraStateInput) {
    using C = CameraStateInput;
    t.field("customCameraState", &C::customCameraState)
        .field("customlookAtPoint", &C::customlookAtPoint)
        .field("changeCameraState", &C::changeCameraState)
        .field("smoothCameraState", &C::smoothCameraState)
        .field("keepDirection", &C::keepDirection);
}

CameraStateInput* CameraStateInput::find(Engine& engine) {
    return engine.findObjectOfType<CameraStateInput>();
}

CameraStateRequest CameraStateInput::request() const {
    if (!changeCameraState) return {"Default", "", smoothCameraState};
    return {customCameraState, customlookAtPoint, smoothCameraState};
}

void CameraStateInput::onLateUpdate() {
    // With changeCameraState off, the state and point names are left out of the comparison,
    // because request() then asks for "Default" whatever they hold.
    bool same = changeCameraState == sentChange_ && smoothCameraState == sentSmooth_ &&
                (!changeCameraState ||
                 (customCameraState == sentState_ && customlookAtPoint == sentPoint_));
    if (same) return;
    Camera* cam = Camera::main(engine());
    if (!cam) return; // asked again once a camera is there
    // Recorded only once a camera is found; doing it earlier would mark an undelivered choice as
    // sent.
    sentChange_ = changeCameraState;
    sentSmooth_ = smoothCameraState;
    sentState_ = customCameraState;
    sentPoint_ = customlookAtPoint;
    CameraStateRequest r = request();
    cam->gameObject().sendMessage("ChangeCameraState", r);
}

} // namespace eng
