#pragma once
#include <mutex>
#include <string>

#include "platform/sound.h"

struct Mix_Chunk;

namespace stavora {

// SDL2_mixer behind SoundPlayer: one channel for the whole application, so loading a
// sound stops the one playing. Safe to call from any thread.
class SdlSoundPlayer : public SoundPlayer {
public:
    SdlSoundPlayer() = default;
    ~SdlSoundPlayer() override;
    SdlSoundPlayer(const SdlSoundPlayer&) = delete;
    SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;

    // Opens the audio output once; false (and again false on later calls, without
    // retrying) when there is none.
    bool init() override;
    bool load(const std::string& path) override;
    void play() override;

private:
    std::mutex mutex_;
    bool tried_ = false;
    bool open_ = false;
    Mix_Chunk* chunk_ = nullptr;
};

}  // namespace stavora
