// Model files: a damaged model must be refused with a ModelError, and a
// loaded one must give sane matrices and pictures that decode or are refused.
#include "fuzz/fuzz_support.h"

#include "platform/render/image.h"
#include "platform/render/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quiet();
    static const std::filesystem::path scenes = [] {
        auto dir = fuzzing::scratch() / "scenes";
        std::filesystem::create_directories(dir / "models");
        return dir;
    }();
    std::shared_ptr<eng::Model> model;
    try {
        model = eng::parseModel(fuzzing::text(data, size), "models/fuzzed.glb", scenes);
    } catch (const eng::ModelError&) {
        return 0;
    }
    eng::ModelRenderer r;
    r.model = model;
    std::vector<eng::Mat4> joints;
    for (std::size_t s = 0; s < model->skins.size(); ++s)
        r.skinMatrices(static_cast<int>(s), joints);
    for (const eng::ModelPart& p : model->parts)
        (void)r.nodeWorld(p.node);
    std::vector<eng::Mat4> locals(model->nodes.size());
    (void)model->worldFromLocal(locals);
    for (const eng::ModelImage& img : model->images) {
        if (img.bytes.empty() || img.width * img.height > 256 * 256) continue;
        try {
            (void)eng::decodeImage(img.bytes.data(), img.bytes.size(), "picture");
        } catch (const std::runtime_error&) {
        }
    }
    return 0;
}
