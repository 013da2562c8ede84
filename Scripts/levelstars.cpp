/*
 * Reads each level's stored rating once at start and paints it on that level's button, hiding the
 * star row when the rating is 0.
 */
#include "Scripts/levelstars.h"
#include "platform/core/fields.h"

#include "Scripts/catalogue.h"
#include "platform/prefs/prefs_store.h"
#include "platform/ui/widgets.h"

#include <algorithm>

namespace game {

GAME_COMPONENT(levelstars) {
    t.field("mode", &levelstars::mode)
        .field("buttons", &levelstars::buttons)
        .field("starOn", &levelstars::starOn)
        .field("starOff", &levelstars::starOff);
}

void levelstars::onStart() {
    eng::PrefsStore& prefs = engine().prefs();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        eng::GameObject* b = buttons[i].get();
        eng::GameObject* row = b ? b->find("Stars") : nullptr;
        // A skipped entry still uses up its index, so the buttons after it keep their level
        // numbers.
        if (!row) continue;
        // A damaged store must not light more than three.
        int n = std::clamp(prefs.getInt(catalogue::starsKey(mode, static_cast<int>(i) + 1)), 0, 3);
        row->setActive(n > 0);
        // With n = 2, Star1 and Star2 get starOn and Star3 gets starOff.
        for (int k = 1; k <= 3; ++k)
            if (eng::GameObject* s = row->find("Star" + std::to_string(k)))
                if (auto* img = s->getComponent<eng::Image>())
                    img->color = k <= n ? starOn : starOff;
    }
}

} // namespace game
