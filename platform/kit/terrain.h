#pragma once
// A terrain: a ground area with a map of texture weights, so footsteps can
// tell which texture lies under a foot. The area starts at the object's
// position and spans `size` along the world's x and z axes.
#include "platform/core/engine.h"

#include <string>
#include <vector>

namespace eng {

class Terrain : public Component {
public:
    Vec3 size{100, 0, 100};
    std::vector<std::string> textures; // one name per layer
    int alphamapWidth = 1;             // cells along x
    int alphamapHeight = 1;            // cells along z
    // Weights per cell and layer: for each row (z), each cell (x), each layer.
    std::vector<float> alphamap;

    void onLoad() override;

    // The layer with the largest weight at a world point (the nearest cell;
    // points outside the area take the edge cell); -1 without layers.
    int dominantLayerAt(Vec3 world) const;
    // Its texture name, or empty text.
    std::string textureNameAt(Vec3 world) const;

    // The active terrain whose area holds the point (x and z), or null.
    static Terrain* under(Engine& engine, Vec3 world);

private:
    bool mapFits() const;
};

} // namespace eng
