/*
 * Records each draw with the colour and depth in force at that moment, and sorts a copy for
 * painting, leaving the recorded order untouched.
 */
#include "platform/ui/overlay.h"

#include <algorithm>

namespace eng {

void Overlay::drawTexture(Rect rect, const Texture& texture) {
    commands_.push_back({rect, texture, color_, depth_});
}

std::vector<OverlayCommand> Overlay::drawOrder() const {
    std::vector<OverlayCommand> out = commands_;
    std::stable_sort(out.begin(), out.end(), [](const OverlayCommand& a, const OverlayCommand& b) {
        return a.depth > b.depth;
    });
    return out;
}

} // namespace eng
