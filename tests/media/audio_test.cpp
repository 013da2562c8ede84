/*
 * Plays silent and generated clips and reads the headless output's list of voices to learn what
 * would be heard: which clips are running and at what volume, pan and distance gain. The tests
 * start sounds through an AudioSource or through Audio itself, step the engine with runFrame, then
 * look at the list again, since changes to volume or to the listener reach a playing voice on a
 * frame. A voice leaves the list when its sound ends or is stopped, so the size of the list is
 * itself a check. Scene tests write WAVE files to a temporary folder and load them the way a game
 * would.
 */
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using eng::Audio;
using eng::AudioClip;
using eng::AudioSource;

namespace {

struct AudioFixture : ::testing::Test {
    eng::Engine engine;
    // Has to stay below engine: members are initialised in the order they are declared, and this
    // one is taken from the engine.
    Audio& audio = Audio::of(engine);
    void SetUp() override { engine.setFixedDeltaTime(0); }
    AudioSource* source(eng::AudioClipPtr clip) {
        auto* s = engine.createObject("Speaker").addComponent<AudioSource>();
        s->clip = std::move(clip);
        return s;
    }
    // Frames of 1/60 s until the source stops; the game time it took.
    double playTime(AudioSource& s) {
        double start = engine.time().time;
        // The cap of 600 frames, 10 s at normal speed, keeps a sound that never stops from hanging
        // the test.
        for (int i = 0; i < 600 && s.isPlaying(); ++i)
            engine.runFrame(1 / 60.f);
        return engine.time().time - start;
    }
};

// Builds a 16-bit PCM file in memory, with numbers stored low byte first. samples holds the
// channels interleaved, so its size should be a multiple of channels. The cast to unsigned keeps
// the bits of negative values: -32768 is written as 00 80. The RIFF size counts what follows it, 8
// bytes less than the whole file, and the samples begin at byte 44.
std::string wav16(int channels, int rate, const std::vector<std::int16_t>& samples) {
    auto u32 = [](std::uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
        return s;
    };
    auto u16 = [](std::uint16_t v) {
        return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
    };
    std::string data;
    for (auto s : samples)
        data += u16(static_cast<std::uint16_t>(s));
    std::string fmt = u16(1) + u16(static_cast<std::uint16_t>(channels)) +
                      u32(static_cast<std::uint32_t>(rate)) +
                      u32(static_cast<std::uint32_t>(rate * channels * 2)) +
                      u16(static_cast<std::uint16_t>(channels * 2)) + u16(16);
    std::string body = "WAVE" + std::string("fmt ") + u32(16) + fmt + "data" +
                       u32(static_cast<std::uint32_t>(data.size())) + data;
    return "RIFF" + u32(static_cast<std::uint32_t>(body.size())) + body;
}

} // namespace

TEST_F(AudioFixture, ClipStopsAfterItsLengthInGameTime) {
    struct Case {
        float pitch;
        float timeScale;
        double expected; // game seconds of play
    };
    // Pitch 2 plays the 0.4 s clip in 0.2 s. Half time scale leaves 0.4 s of game time, spread
    // over about twice as many frames.
    for (const Case& c : {Case{1, 1, 0.4}, Case{2, 1, 0.2}, Case{1, 0.5f, 0.4}}) {
        SCOPED_TRACE(c.pitch);
        engine.setTimeScale(c.timeScale);
        auto* s = source(AudioClip::silent("step", 0.4f));
        s->pitch = c.pitch;
        s->play();
        EXPECT_TRUE(s->isPlaying());
        double took = playTime(*s);
        EXPECT_GE(took, c.expected - 1e-6);
        // The stop is noticed on a frame, so play may run over by less than one frame of game
        // time, which is timeScale / 60.
        EXPECT_LT(took, c.expected + c.timeScale / 60.0);
    }
}

TEST_F(AudioFixture, FrozenTimeHoldsPlaybackAndLoopsKeepPlaying) {
    auto* s = source(AudioClip::silent("hum", 0.25f));
    s->loop = true;
    s->play();
    for (int i = 0; i < 6; ++i)
        engine.runFrame(0.1f);
    EXPECT_TRUE(s->isPlaying());
    EXPECT_NEAR(s->time(), 0.1f, 1e-4); // 0.6 s into a 0.25 s loop
    engine.setTimeScale(0);
    for (int i = 0; i < 5; ++i)
        engine.runFrame(0.1f);
    EXPECT_NEAR(s->time(), 0.1f, 1e-4);
    s->stop();
    EXPECT_FALSE(s->isPlaying());
    EXPECT_TRUE(audio.headless()->voices().empty());
}

TEST_F(AudioFixture, OneShotsKeepTheSourcePlaying) {
    // The source has no clip of its own, so whatever isPlaying reports below comes from the
    // one-shots.
    auto* s = source(nullptr);
    s->playOneShot(AudioClip::silent("a", 0.1f));
    s->playOneShot(AudioClip::silent("b", 0.3f), 0.5f);
    EXPECT_EQ(audio.headless()->voices().size(), 2u);
    // After 0.2 s the 0.1 s clip is gone and the 0.3 s one has 0.1 s left. The survivor moves to
    // the front of the list, which is why voices()[0] now shows the volume of 0.5.
    for (int i = 0; i < 2; ++i)
        engine.runFrame(0.1f);
    EXPECT_TRUE(s->isPlaying());
    EXPECT_EQ(audio.headless()->voices().size(), 1u);
    EXPECT_FLOAT_EQ(audio.headless()->voices()[0].params.volume, 0.5f);
    EXPECT_NEAR(playTime(*s), 0.1, 1 / 60.0 + 1e-6);
}

TEST_F(AudioFixture, MasterAndGroupVolumesScaleWhatIsHeard) {
    std::vector<std::string> trace;
    // The sink refers to a local vector and the trace is shared by the whole program, so both are
    // switched off again before the test ends. That happens right after play, which limits the
    // trace to that one call.
    eng::Trace::setSink([&](const std::string& line) { trace.push_back(line); });
    eng::Trace::enable(true);

    auto* sfx = source(AudioClip::silent("step", 5));
    sfx->volume = 0.5f;
    sfx->outputAudioMixerGroup = "SFX";
    audio.setGroupVolume("SFX", 0.5f);
    // Source, group and master multiply: 0.5 x 0.5 x 0.8 = 0.2, the figure expected in the trace
    // line and on the voice.
    audio.setMasterVolume(0.8f);
    sfx->play();
    eng::Trace::enable(false);
    eng::Trace::setSink({});
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_NE(trace[0].find("audio play step 0.2"), std::string::npos) << trace[0];

    const auto& voices = audio.headless()->voices();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_FLOAT_EQ(voices[0].params.volume, 0.2f);
    audio.setMasterVolume(0); // sound off while it plays
    engine.runFrame(1 / 60.f);
    EXPECT_FLOAT_EQ(voices[0].params.volume, 0.f);
    // Master volume is capped at 1, so 3 reads back as 1 and the voice returns to its own 0.5 x 1
    // x 1. A group that was never set, like "Music" here, counts as 1.
    audio.setMasterVolume(3);
    audio.setGroupVolume("SFX", 1);
    engine.runFrame(1 / 60.f);
    EXPECT_FLOAT_EQ(audio.masterVolume(), 1.f);
    EXPECT_FLOAT_EQ(voices[0].params.volume, 0.5f);
    EXPECT_FLOAT_EQ(audio.groupVolume("Music"), 1.f);
}

TEST(AudioScene, MasterVolumeOutlastsSceneLoadsAndClipsLoadFromFiles) {
    testing_support::TempDir dir;
    std::filesystem::create_directories(dir.path() / "audio");
    // Six samples in two channels make three frames. Loading divides by 32768, so -32768 becomes
    // exactly -1, while 32767 stays just under 1.
    testing_support::writeFile(dir.path() / "audio" / "beep.wav",
                               wav16(2, 8000, {0, 16384, -32768, 32767, 100, -100}));
    testing_support::writeFile(dir / "a.json", R"({"objects": [{"name": "Speaker",
        "components": [{"type": "AudioSource", "clip": "audio/beep.wav", "volume": 0.5}]}]})");
    eng::Project p;
    p.scenesDir = dir.path();
    eng::Engine engine(p);
    Audio::of(engine).setMasterVolume(0.25f);
    engine.loadSceneFile(dir / "a.json", "a");

    auto* s = engine.find("Speaker")->getComponent<AudioSource>();
    ASSERT_TRUE(s->clip);
    EXPECT_EQ(s->clip->name, "beep");
    EXPECT_EQ(s->clip->channels, 2);
    EXPECT_EQ(s->clip->frames, 3u);
    EXPECT_FLOAT_EQ(s->clip->length(), 3.f / 8000);
    EXPECT_EQ(s->clip->samples,
              (std::vector<float>{0, 0.5f, -1, 32767 / 32768.f, 100 / 32768.f, -100 / 32768.f}));
    // No frame has run since the load, and none may: the clip lasts 3 / 8000 s and would be over
    // after the first one.
    EXPECT_TRUE(s->isPlaying()); // playOnAwake
    // The source's 0.5 times the master volume of 0.25, which was set before the scene was loaded.
    EXPECT_FLOAT_EQ(Audio::of(engine).headless()->voices().at(0).params.volume, 0.125f);

    engine.loadSceneFile(dir / "a.json", "again");
    EXPECT_FLOAT_EQ(Audio::of(engine).masterVolume(), 0.25f);
    EXPECT_EQ(Audio::of(engine).headless()->voices().size(), 1u); // the old scene's voice stopped
}

TEST(AudioScene, BadClipFilesAreRefusedWithTheFileAndTheFault) {
    testing_support::TempDir dir;
    std::filesystem::create_directories(dir.path() / "audio");
    std::string good = wav16(1, 8000, {1, 2, 3, 4});
    std::string floatFmt = good;
    // Byte 20 is where wav16 puts the format tag, after the 12 bytes of RIFF header and the 8 of
    // the "fmt " chunk's own header.
    floatFmt[20] = 3; // float format with 16-bit samples
    testing_support::writeFile(dir.path() / "audio" / "text.wav", "hello, not audio");
    // The data chunk still claims 8 bytes while 5 are left, so a reader that believed the size
    // would go past the end of the file.
    testing_support::writeFile(dir.path() / "audio" / "cut.wav", good.substr(0, good.size() - 3));
    testing_support::writeFile(dir.path() / "audio" / "float16.wav", floatFmt);
    struct Case {
        const char* path;
        const char* fault;
    };
    const Case cases[] = {
        {"audio/text.wav", "not a WAVE file"},
        {"audio/cut.wav", "runs past the end"},
        {"audio/float16.wav", "unsupported sample size of 16 bits"},
        {"audio/none.wav", "cannot open the file"},
        {"../secret.wav", "stay inside"},
        {"audio/music.mp3", "only .wav"},
    };
    eng::Project p;
    p.scenesDir = dir.path();
    eng::Engine engine(p);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The same scene file is written anew for each case with just the clip path changed, so
        // the place in the error is the same throughout: the clip field, not the sound file.
        testing_support::writeFile(dir / "s.json",
                                   std::string(R"({"objects": [{"name": "S", "components": [
            {"type": "AudioSource", "clip": ")") +
                                       c.path + "\"}]}]}");
        try {
            engine.loadSceneFile(dir / "s.json", "s");
            ADD_FAILURE() << "accepted";
        } catch (const eng::DataError& e) {
            EXPECT_EQ(e.file(), "scenes/s.json");
            EXPECT_EQ(e.place(), "/objects/0/components/0/clip");
            EXPECT_NE(e.fault().find(c.path), std::string::npos) << e.fault();
            EXPECT_NE(e.fault().find(c.fault), std::string::npos) << e.fault();
        }
    }
}

TEST_F(AudioFixture, PlayClipAtPointRemovesItsObjectAfterTheClip) {
    AudioSource* s = audio.playClipAtPoint(AudioClip::silent("boom", 0.1f), {1, 2, 3}, 0.7f);
    ASSERT_NE(s, nullptr);
    // The object is destroyed while the loop runs, which would leave s dangling. The Ref turns
    // false at that point, so it serves as the loop's condition, with 100 frames as a limit if the
    // object stays.
    eng::Ref<eng::GameObject> obj(&s->gameObject());
    EXPECT_EQ(obj->transform().position(), (eng::Vec3{1, 2, 3}));
    EXPECT_FLOAT_EQ(audio.headless()->voices().at(0).params.volume, 0.7f);
    int frames = 0;
    while (obj && frames < 100) {
        engine.runFrame(1 / 60.f);
        ++frames;
    }
    EXPECT_EQ(frames, 6); // gone at the end of the frame in which 0.1 s passed
    EXPECT_TRUE(audio.headless()->voices().empty());
    // Without a clip there is nothing to time the removal by, so no source is handed back.
    EXPECT_EQ(audio.playClipAtPoint(nullptr, {}, 1), nullptr);
}

TEST_F(AudioFixture, PlacedSoundsFallWithDistanceAndPanFromTheListener) {
    auto& ear = engine.createObject("Camera");
    ear.addComponent<eng::AudioListener>();
    // The listener faces +z, so +x is its right.
    struct Case {
        eng::Vec3 at;
        float blend;
        float gain; // expected distance gain
        float pan;  // sign of the expected pan: -1, 0 or +1
    };
    // The gain expected 20 m to either side, worked out from the engine's own constants so that
    // tuning them doesn't break the test.
    const float far = eng::kNearDistance / (eng::kNearDistance + eng::kRolloff * 17);
    // In order: close by there is no loss, 20 m to the right and left give equal loss and opposite
    // pan, blend 0 ignores position altogether, and at 100 m nothing is left.
    for (const Case& c :
         {Case{{0, 0, 2}, 1, 1, 0}, Case{{20, 0, 0}, 1, far, 1}, Case{{-20, 0, 0}, 1, far, -1},
          Case{{-20, 0, 0}, 0, 1, 0}, Case{{0, 0, 100}, 1, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.z << " blend " << c.blend);
        auto* s = source(AudioClip::silent("shot", 1));
        s->spatialBlend = c.blend;
        s->transform().setPosition(c.at);
        s->play();
        const auto& v = audio.headless()->voices().back().params;
        EXPECT_NEAR(v.distanceGain, c.gain, 1e-4);
        // Multiplying by the expected sign lets one check cover both sides: a pan of -0.95
        // expected at -1 gives 0.95. A pan to the wrong side comes out negative and fails.
        if (c.pan == 0)
            EXPECT_NEAR(v.pan, 0, 1e-4);
        else
            EXPECT_GT(v.pan * c.pan, 0.9f);
        EXPECT_FLOAT_EQ(v.volume, 1) << "distance stays out of the mix gain the trace shows";
        // stop takes the voice off the list, and v refers into that list, so v must not be read
        // after this. It also leaves the next case's voice as the last one.
        s->stop();
    }

    // The listener turns round: what was on the right is now on the left, and
    // the playing voice is told.
    auto* s = source(AudioClip::silent("hum", 5));
    s->spatialBlend = 1;
    s->transform().setPosition({10, 0, 0});
    s->play();
    ear.transform().setRotation(eng::Quat::euler(0, 180, 0));
    engine.runFrame(1 / 60.f);
    EXPECT_LT(audio.headless()->voices().back().params.pan, -0.9f);
}

TEST_F(AudioFixture, VolumeSettingsMultiplyAndMusicHasItsOwnSlider) {
    // No group is set on this source, yet the effects volume applies to it: 0.5 overall x 0.5
    // effects = 0.25. The music source names its group and gets 0.5 x 0.8 = 0.4.
    auto* fx = source(AudioClip::silent("swing", 5));
    auto* tune = source(AudioClip::silent("tune", 5));
    tune->outputAudioMixerGroup = std::string(eng::kMusicGroup);
    audio.setOverallVolume(0.5f);
    audio.setGroupVolume(eng::kEffectsGroup, 0.5f);
    audio.setGroupVolume(eng::kMusicGroup, 0.8f);
    fx->play();
    tune->play();
    const auto& voices = audio.headless()->voices();
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_FLOAT_EQ(voices[0].params.volume, 0.25f) << "effects: overall x effects";
    EXPECT_FLOAT_EQ(voices[1].params.volume, 0.4f) << "music: overall x music, not effects";
    audio.setMasterVolume(0); // the sound switch silences both whatever the sliders say
    engine.runFrame(1 / 60.f);
    EXPECT_FLOAT_EQ(voices[0].params.volume, 0);
    EXPECT_FLOAT_EQ(voices[1].params.volume, 0);
}

TEST_F(AudioFixture, MusicCrossFadesOnRealTimeAndTheSamePieceGoesOn) {
    std::vector<std::string> trace;
    eng::Trace::setSink([&](const std::string& line) { trace.push_back(line); });
    eng::Trace::enable(true);
    auto menu = AudioClip::silent("music_menu", 20);
    auto level = AudioClip::silent("music_level", 15);
    const auto& voices = audio.headless()->voices();

    // The second argument is the fade in seconds and the third the volume to reach, so 30 frames
    // of 1/60 s bring the menu piece to about 0.5.
    audio.playMusic(menu, 1.0f, 1);
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_TRUE(voices[0].params.loop);
    EXPECT_FLOAT_EQ(voices[0].params.volume, 0) << "fades in from silence";
    for (int i = 0; i < 30; ++i)
        engine.runFrame(1 / 60.f);
    EXPECT_NEAR(voices[0].params.volume, 0.5f, 0.02f);
    audio.playMusic(menu, 1.0f, 1); // the next screen asks for the same piece
    EXPECT_EQ(audio.musicVoices(), 1);

    // The pause menu stops game time, not the music's fade.
    engine.setTimeScale(0);
    // Half of the fade was left, and 40 frames are about 0.67 s of real time, enough to finish it.
    // The time scale stays at 0 for the rest of the test, so the cross-fade runs on real time as
    // well.
    for (int i = 0; i < 40; ++i)
        engine.runFrame(1 / 60.f);
    EXPECT_FLOAT_EQ(voices[0].params.volume, 1);

    audio.playMusic(level, 0.5f, 1);
    EXPECT_EQ(audio.music(), level);
    EXPECT_EQ(audio.musicVoices(), 2);
    // 15 frames are 0.25 s of the 0.5 s fade. One piece falls as the other rises, so their volumes
    // add up to about 1 at this point.
    for (int i = 0; i < 15; ++i)
        engine.runFrame(1 / 60.f);
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_NEAR(voices[0].params.volume + voices[1].params.volume, 1, 0.05f)
        << "halfway through the cross-fade";
    for (int i = 0; i < 30; ++i)
        engine.runFrame(1 / 60.f);
    ASSERT_EQ(voices.size(), 1u) << "the old piece stops once faded out";
    EXPECT_EQ(voices[0].clip, level);
    EXPECT_FLOAT_EQ(voices[0].params.volume, 1);
    eng::Trace::enable(false);
    eng::Trace::setSink({});
    // playMusic was called three times, but asking for the piece already playing must not start it
    // again, which leaves two lines.
    int plays = 0;
    for (const auto& l : trace)
        plays += l.find("audio play music_") != std::string::npos;
    EXPECT_EQ(plays, 2) << "each piece shows once in the trace";
}

TEST_F(AudioFixture, TheBackgroundHoldsGameTimeAndPausesTheSound) {
    auto* s = source(AudioClip::silent("hum", 0.5f));
    s->play();
    audio.playMusic(AudioClip::silent("music_menu", 10), 1.0f);
    engine.runFrame(1 / 60.f);
    const double before = engine.time().time;
    engine.setApplicationPaused(true);
    EXPECT_TRUE(audio.headless()->paused());
    // The music began last, so it is the last voice, and it is still early in its 1 s fade. Music
    // fades go on when the time scale is 0 but have to hold here, so a volume that moved would
    // show up.
    const float musicBefore = audio.headless()->voices().back().params.volume;
    for (int i = 0; i < 120; ++i)
        engine.runFrame(1 / 60.f);
    EXPECT_EQ(engine.time().time, before) << "no game time passes in the background";
    EXPECT_TRUE(s->isPlaying()) << "a 0.5 s clip is still where it was after 2 s away";
    EXPECT_FLOAT_EQ(audio.headless()->voices().back().params.volume, musicBefore);
    engine.setApplicationPaused(false);
    EXPECT_FALSE(audio.headless()->paused());
    engine.runFrame(1 / 60.f);
    // Time has to start again after the pause is lifted, or the checks above would also pass on an
    // engine that was stuck.
    EXPECT_GT(engine.time().time, before);
    EXPECT_FALSE(engine.gameTimeHeld()) << "the ads' hold is a separate switch";
}
