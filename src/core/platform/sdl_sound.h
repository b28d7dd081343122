#pragma once
#include <mutex>
#include <string>

#include "core/platform/sound.h"

namespace stavora {

// SDL2_mixer behind SoundPlayer: one channel for the whole application, so loading a
// sound stops the one playing. Safe to call from any thread. SDL lives in a module loaded
// at the first init().
class SdlSoundPlayer : public SoundPlayer {
  public:
    SdlSoundPlayer();
    ~SdlSoundPlayer() override;
    SdlSoundPlayer(const SdlSoundPlayer&) = delete;
    SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;

    // Opens the audio output once; false (and again false on later calls, without
    // retrying) when there is none.
    bool init() override;
    bool load(const std::string& path) override;
    void play() override;

  private:
    struct Module;
    std::mutex mutex_;
    bool tried_ = false;
    const Module* module_ = nullptr;
    void* output_ = nullptr;  // the module's audio output, when open
};

}  // namespace stavora
