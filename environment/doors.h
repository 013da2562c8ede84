#pragma once
// Level pieces: doors that swing away from who approaches and close after
// they leave, action zones read by the character kit, and zones that switch
// the hero's camera state.
#include "platform/audio/audio_clip.h"
#include "platform/core/engine.h"
#include "platform/kit/action_trigger.h"

#include <string>
#include <vector>

namespace eng {
class Collider;
class NavMeshObstacle;
} // namespace eng

namespace game {

class SimpleDoor : public eng::Component {
public:
    eng::Ref<eng::GameObject> pivot; // the hinge; its local rotation is driven
    bool autoOpen = true;
    bool autoClose = true;
    float angleOfOpen = 90;
    float angleToInvert = 30;
    float speedClose = 2; // × 100 degrees per second
    float speedOpen = 2;
    float timeToClose = 1;
    std::vector<std::string> tagsToOpen{"Player"};
    bool isOpen = false;
    bool isInTransition = false;
    bool stop = false;
    // Found at start among the door's objects and set carving; on the leaf it
    // carves wherever the leaf stands, closed or open.
    eng::Ref<eng::NavMeshObstacle> navMeshObstacle;
    eng::AudioClipPtr openClip;  // as the leaf starts to open
    eng::AudioClipPtr closeClip; // as it starts to close

    void onStart() override;
    void onTriggerStay(eng::Collider& other) override;
    void onTriggerExit(eng::Collider& other) override;

    // The leaf's angle in degrees: 0 closed, ±angleOfOpen open.
    float leafAngle() const { return currentAngle.y; }
    bool opensToNegativeSide() const { return invertAngle; }

private:
    eng::Task _Open();
    eng::Task _Close();
    bool opens(const eng::GameObject& o) const;
    bool atTarget() const;
    void setAngle(float y);

    eng::Vec3 currentAngle;
    bool invertAngle = false;
};

// Data of an action zone; the kit's action system reads it.
class TriggerAction : public eng::ActionTrigger {};

class TriggerChangeCameraState : public eng::Component {
public:
    bool smoothTransition = true;
    bool keepDirection = true;
    std::string cameraState;
    std::string customCameraPoint;
    eng::Color gizmoColor{0, 1, 0, 1};

    void onTriggerEnter(eng::Collider& other) override;
};

} // namespace game
