/*
 * Steps the engine's drawing quality, saves it by name and refreshes the button's label from the
 * live setting, so the component keeps no copy of its own.
 */
#include "Scripts/quality_option.h"

#include "Scripts/catalogue.h"
#include "platform/core/fields.h"
#include "platform/core/registry.h"
#include "platform/prefs/prefs_store.h"
#include "platform/render/quality.h"
#include "platform/ui/widgets.h"

#include <cctype>

namespace game {

void QualityOption::cycle() {
    eng::Quality& q = eng::RenderSettings::of(engine()).quality;
    // Any value other than Low or Medium leads to Low, which closes the circle after High.
    q = q == eng::Quality::Low      ? eng::Quality::Medium
        : q == eng::Quality::Medium ? eng::Quality::High
                                    : eng::Quality::Low;
    engine().prefs().setString(std::string(catalogue::kQuality), eng::qualityName(q));
    show();
}

void QualityOption::onEnable() {
    show();
}

void QualityOption::show() {
    auto* label = gameObject().getComponentInChildren<eng::Text>();
    // Without a label the choice has still been applied and stored by cycle.
    if (!label) return;
    std::string name = eng::qualityName(eng::RenderSettings::of(engine()).quality);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    label->text = "GRAPHICS: " + name;
}

GAME_COMPONENT(QualityOption) {
    t.method("cycle", &QualityOption::cycle);
}

} // namespace game
