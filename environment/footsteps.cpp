/*
 * Turns a foot's contact with the ground into a named step, a sound and a mark. FootStepTrigger
 * works out the surface name and passes it to the FootStep component above it. An AudioSurface
 * asked to play creates a temporary sound object, picks a clip through FisherYatesRandom and may
 * spawn a particle object. That object is sent the "StepMark" message, on which
 * InstantiateStepMark casts a ray to the ground and places the mark. The sound object removes
 * itself when its source falls silent.
 */
#include "environment/footsteps.h"
#include "platform/core/fields.h"

#include "platform/core/log.h"
#include "platform/kit/terrain.h"
#include "platform/physics/physics.h"
#include "platform/render/renderer.h"

#include <algorithm>
#include <filesystem>

namespace game {

GAME_COMPONENT(FootStepTrigger) {}

GAME_COMPONENT(FootStepHandler) {
    t.field("materialIndex", FootStepHandler::materialIndexField())
        .field("stepHandleType", &FootStepHandler::stepHandleType);
}

GAME_COMPONENT(AudioSurfaceControl) {}

GAME_COMPONENT(AudioSurface) {
    t.field("audioMixerGroup", &AudioSurface::audioMixerGroup)
        .field("TextureOrMaterialNames", &AudioSurface::TextureOrMaterialNames)
        .field("audioClips", &AudioSurface::audioClips)
        .field("particleObject", &AudioSurface::particleObject);
}

GAME_COMPONENT(InstantiateStepMark) {
    t.field("stepMark", &InstantiateStepMark::stepMark)
        .field("stepLayer", &InstantiateStepMark::stepLayer)
        .field("timeToDestroy", &InstantiateStepMark::timeToDestroy)
        .method("StepMark", &InstantiateStepMark::StepMark);
}

// ---------------------------------------------------------------- clip choice

void FisherYatesRandom::shuffle(eng::Random& rng) {
    int len = static_cast<int>(randomIndices.size());
    // Each place takes a random entry from itself or those after it. j may equal i, which leaves
    // the entry where it is; range has to stay below len, or the swap would reach past the end.
    for (int i = 0; i + 1 < len; ++i) {
        int j = rng.range(i, len);
        if (j != i) std::swap(randomIndices[i], randomIndices[j]);
    }
}

int FisherYatesRandom::Next(int len, eng::Random& rng) {
    // With no choice to make, the answer is 0 and the state of the pass is untouched; an empty
    // list also gives 0, so callers must check for that themselves.
    if (len < 2) return 0;
    // A changed length starts again from the plain order 0, 1, 2 and so on, which is shuffled when
    // the next pass begins.
    if (static_cast<int>(randomIndices.size()) != len) {
        randomIndices.resize(static_cast<std::size_t>(len));
        for (int i = 0; i < len; ++i)
            randomIndices[i] = i;
        // A shorter list must not be read past its end.
        if (randomIndex >= len) randomIndex = 0;
    }
    // A new pass. If the last one ran 2, 0, 1, the shuffle is repeated while 1 comes first. The
    // limit of ten keeps the loop finite; with two entries and fair draws, a repeat slips through
    // about once in 1024 passes.
    if (randomIndex == 0) {
        for (int n = 1; n <= 10; ++n) {
            shuffle(rng);
            if (randomIndices[0] != prevValue) break;
        }
    }
    int value = randomIndices[static_cast<std::size_t>(randomIndex)];
    // Wraps to 0 after the last entry, which is what triggers the next shuffle.
    randomIndex = (randomIndex + 1) % len;
    prevValue = value;
    return value;
}

// ---------------------------------------------------------------- foot trigger

eng::Collider* FootStepTrigger::trigger() {
    // Looked up on first use and kept, so it doesn't depend on onStart having run.
    if (!_trigger) _trigger.reset(getComponent<eng::Collider>());
    return _trigger.get();
}

void FootStepTrigger::onStart() {
    _fT.reset(getComponentInParent<eng::FootStep>());
    if (!_fT) {
        eng::Log::info(gameObject().name +
                       ": the footstep component was not found above this foot");
        // Without a receiver for its steps the whole foot object is switched off, not just this
        // component.
        gameObject().setActive(false);
    }
}

namespace {
// The file name of a texture without its folder and extension.
std::string textureName(const eng::Texture& t) {
    // "ground/grass_01.png" becomes "grass_01"; only the last extension is dropped.
    return std::filesystem::path(t.name).stem().string();
}
} // namespace

void FootStepTrigger::onTriggerEnter(eng::Collider& other) {
    if (!_fT || ignores(other)) return;
    eng::GameObject& o = other.gameObject();
    // Terrain is tested first and reported with an empty name, as no single material is picked for
    // it here.
    if (o.getComponent<eng::Terrain>()) {
        _fT->stepOnTerrain(FootStepObject(&transform(), ""));
        return;
    }
    auto* handler = o.getComponent<FootStepHandler>();
    auto* renderer = o.getComponent<eng::Renderer>();
    if (!renderer || renderer->materials.empty()) return;
    // Objects without a handler use slot 0 and the material's name. A negative slot is raised to
    // 0, while one past the last material drops the step.
    int slot = handler ? std::max(0, handler->material_ID()) : 0;
    if (slot >= static_cast<int>(renderer->materials.size())) return;
    const eng::Material& m = renderer->materials[static_cast<std::size_t>(slot)];
    std::string name;
    if (!handler || handler->stepHandleType == StepHandleType::materialName) {
        name = m.name;
    } else if (handler->stepHandleType == StepHandleType::textureName) {
        eng::Texture tex = m.mainTexture();
        // A handler that asks for the texture's name gets no step at all if the material has no
        // main texture.
        if (!tex) return;
        name = textureName(tex);
    }
    _fT->stepOnMesh(FootStepObject(&transform(), name));
}

// ---------------------------------------------------------------- sound object

void AudioSurfaceControl::onLoad() {
    audioSource();
}

eng::AudioSource* AudioSurfaceControl::audioSource() {
    if (!source) {
        auto* s = getComponent<eng::AudioSource>();
        if (!s) {
            s = gameObject().addComponent<eng::AudioSource>();
            // A source added here must stay silent until PlayOneShot is called.
            s->playOnAwake = false;
        }
        source.reset(s);
    }
    return source.get();
}

void AudioSurfaceControl::PlayOneShot(const eng::AudioClipPtr& clip) {
    audioSource()->playOneShot(clip);
    isWorking = true;
}

void AudioSurfaceControl::setOutputAudioMixerGroup(const std::string& group) {
    audioSource()->outputAudioMixerGroup = group;
}

void AudioSurfaceControl::onUpdate() {
    // isWorking guards the time before the first clip, when the source is silent as well and the
    // object would otherwise remove itself at once.
    if (isWorking && !audioSource()->isPlaying()) engine().destroy(gameObject());
}

// ---------------------------------------------------------------- surface

void AudioSurface::PlayRandomClip(const FootStepObject& footStepObject) {
    // Without clips there are no particles and no mark either.
    if (audioClips.empty() || !footStepObject.sender) return;
    eng::Transform& foot = *footStepObject.sender;
    // The engine is reached through the foot, which stands in the scene, while this surface is a
    // shared template.
    eng::Engine& engine = foot.gameObject().engine();
    eng::GameObject& obj = engine.createObject("audioObject");
    obj.transform().setPosition(foot.position());
    auto* control = obj.addComponent<AudioSurfaceControl>();
    if (!audioMixerGroup.empty()) control->setOutputAudioMixerGroup(audioMixerGroup);
    // The sequence belongs to the surface, so everyone walking on it draws from the same pass.
    int index = randomSource.Next(static_cast<int>(audioClips.size()), engine.random());
    if (particleObject) {
        if (eng::GameObject* fx =
                engine.instantiate(particleObject, foot.position(), foot.rotation())) {
            eng::Transform* sender = &foot;
            // The name must match the one InstantiateStepMark registers, and the argument is a
            // Transform pointer as its method takes.
            fx->sendMessage("StepMark", sender);
        }
    }
    control->PlayOneShot(audioClips[static_cast<std::size_t>(index)]);
}

// ---------------------------------------------------------------- step mark

void InstantiateStepMark::StepMark(eng::Transform* foot) {
    if (!foot) return;
    // Lifted by 0.1 so that the ray doesn't begin right at the surface. It runs 1 unit along the
    // foot's own downward axis, which for an upright foot reaches 0.9 below this object.
    eng::Vec3 origin = transform().position() + eng::Vec3::up() * 0.1f;
    eng::Vec3 footUp = foot->up();
    eng::RaycastHit hit;
    // Trigger volumes are never ground.
    if (!eng::PhysicsWorld::of(engine()).raycast(origin, -footUp, hit, 1, stepLayer,
                                                 eng::QueryTriggerInteraction::Ignore))
        return;
    // The foot's rotation is applied first, then the tilt that brings its up axis onto the
    // ground's normal, so the mark keeps the foot's heading. On ground square to the foot the tilt
    // is nothing.
    eng::Quat rotation = eng::Quat::fromToRotation(footUp, hit.normal) * foot->rotation();
    if (stepMark) {
        if (eng::GameObject* mark = engine().instantiate(stepMark, hit.point, rotation))
            engine().destroy(*mark, timeToDestroy);
    } else {
        // With no mark template, this object itself is what gets timed out. If the ray finds no
        // ground, neither removal is asked for.
        engine().destroy(gameObject(), timeToDestroy);
    }
}

} // namespace game

const std::vector<std::pair<game::StepHandleType, const char*>>&
eng::EnumNames<game::StepHandleType>::list() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::vector<std::pair<game::StepHandleType, const char*>> l{
        {game::StepHandleType::materialName, "materialName"},
        {game::StepHandleType::textureName, "textureName"}};
    return l;
}
