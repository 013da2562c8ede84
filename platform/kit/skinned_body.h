#pragma once
// Skinned bodies for the animator: the skeleton of the skinned model drawn on
// the animator's object (a ModelRenderer), the clips of the controller's clip
// file matched to its joints by name, and the pose handed back to the model
// for drawing. Installed as the animator's clip resolver when the kit loads.
#include "platform/anim/clip.h"

#include <memory>
#include <string>

namespace eng {

struct Model;

// The skeleton of a model's first skin (joints ordered parents first); null
// when the model has no skin.
std::shared_ptr<Skeleton> skeletonOf(const Model& model);
// The clips of `clips`, for `skeleton`: tracks go to the joints of the same
// name, and translations are scaled from the clip file's hips height to the
// skeleton's (one set of clips serves tall and short bodies).
std::vector<AnimationClip> clipsFor(const Model& clips, const Skeleton& skeleton);

} // namespace eng
