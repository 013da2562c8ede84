/*
 * Answers which ground texture lies at a world point, from a grid of weights per cell and layer. A
 * caller can find the terrain with under and then ask it for textureNameAt, which relies on
 * dominantLayerAt. A weight map of the wrong size is reported on load and tested again at each
 * lookup, which then falls back to layer 0.
 */
#include "platform/kit/terrain.h"
#include "platform/core/fields.h"

#include "platform/core/log.h"

#include <algorithm>
#include <cmath>

namespace eng {

GAME_COMPONENT(Terrain) {
    t.field("size", &Terrain::size)
        .field("textures", &Terrain::textures)
        .field("alphamapWidth", &Terrain::alphamapWidth)
        .field("alphamapHeight", &Terrain::alphamapHeight)
        .field("alphamap", &Terrain::alphamap);
}

// The lower bounds are tested first because a negative size would turn into a huge number in the
// cast to size_t.
bool Terrain::mapFits() const {
    return alphamapWidth >= 1 && alphamapHeight >= 1 &&
           alphamap.size() == static_cast<std::size_t>(alphamapWidth) *
                                  static_cast<std::size_t>(alphamapHeight) * textures.size();
}

void Terrain::onLoad() {
    if (textures.empty() || mapFits()) return;
    if (alphamapWidth < 1 || alphamapHeight < 1) {
        Log::error("Terrain " + gameObject().path() + ": alphamap size " +
                   std::to_string(alphamapWidth) + " x " + std::to_string(alphamapHeight) +
                   " must be at least 1 x 1; using its first texture everywhere");
        return;
    }
    std::size_t want = static_cast<std::size_t>(alphamapWidth) *
                       static_cast<std::size_t>(alphamapHeight) * textures.size();
    if (alphamap.size() != want) {
        Log::error("Terrain " + gameObject().path() + ": alphamap holds " +
                   std::to_string(alphamap.size()) + " weights, expected " + std::to_string(want) +
                   " (" + std::to_string(alphamapWidth) + " x " + std::to_string(alphamapHeight) +
                   " cells x " + std::to_string(textures.size()) +
                   " textures); using its first texture everywhere");
    }
}

int Terrain::dominantLayerAt(Vec3 world) const {
    if (textures.empty()) return -1;
    if (!mapFits()) return 0;
    Vec3 local = world - transform().position();
    // With an extent of 100 and 4 cells, offset 30 gives floor(0.3 * 4) = cell 1, and offset 100
    // gives 4, clamped to 3. A zero extent gives cell 0.
    auto cell = [](float offset, float extent, int cells) {
        float f = extent > 0 ? offset / extent : 0;
        int i = static_cast<int>(std::floor(f * static_cast<float>(cells)));
        return std::clamp(i, 0, cells - 1);
    };
    int cx = cell(local.x, size.x, alphamapWidth);
    int cz = cell(local.z, size.z, alphamapHeight);
    std::size_t layers = textures.size();
    // With 4 cells per row and 2 layers, cell x 1, z 2 starts at (2 * 4 + 1) * 2 = 18.
    std::size_t base = (static_cast<std::size_t>(cz) * static_cast<std::size_t>(alphamapWidth) +
                        static_cast<std::size_t>(cx)) *
                       layers;
    int best = 0;
    // The strict comparison leaves a tie with the lower layer.
    for (std::size_t l = 1; l < layers; ++l)
        if (alphamap[base + l] > alphamap[base + static_cast<std::size_t>(best)])
            best = static_cast<int>(l);
    return best;
}

std::string Terrain::textureNameAt(Vec3 world) const {
    int l = dominantLayerAt(world);
    return l < 0 ? std::string() : textures[static_cast<std::size_t>(l)];
}

Terrain* Terrain::under(Engine& engine, Vec3 world) {
    // Height is ignored and the edges are inclusive, so where areas overlap or touch, the first
    // terrain found wins.
    for (const auto& r : engine.roots()) {
        if (!r->activeInHierarchy()) continue;
        for (Terrain* t : r->getComponentsInChildren<Terrain>()) {
            if (!t->enabled()) continue;
            Vec3 local = world - t->transform().position();
            if (local.x >= 0 && local.x <= t->size.x && local.z >= 0 && local.z <= t->size.z)
                return t;
        }
    }
    return nullptr;
}

} // namespace eng
