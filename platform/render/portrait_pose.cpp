/*
 * Swaps the object's local position and scale when the screen turns between upright and sideways,
 * acting only on the change.
 */
#include "platform/render/portrait_pose.h"
#include "platform/core/fields.h"
#include "platform/core/screen.h"

namespace eng {

void PortraitPose::onUpdate() {
    Vec2 s = Screen::of(engine()).size();
    bool portrait = s.y > s.x;
    // A square screen counts as landscape.
    if (portrait == applied_) return;
    Transform& t = transform();
    if (portrait) {
        // Saved afresh on each turn to portrait, so moves made in landscape survive the round
        // trip.
        landscapePosition_ = t.localPosition();
        landscapeScale_ = t.localScale();
        t.setLocalPosition(portraitPosition);
        t.setLocalScale(portraitScale);
    } else {
        t.setLocalPosition(landscapePosition_);
        t.setLocalScale(landscapeScale_);
    }
    applied_ = portrait;
}

GAME_COMPONENT(PortraitPose) {
    t.field("portraitPosition", &PortraitPose::portraitPosition)
        .field("portraitScale", &PortraitPose::portraitScale);
}

} // namespace eng
