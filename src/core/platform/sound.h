#pragma once
#include <string>

namespace stavora {

// One sound at a time for the whole application: loading a sound replaces the one playing.
class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;
    // Opens the audio output; true when there is one. Calling it again is harmless.
    virtual bool init() = 0;
    virtual bool load(const std::string& path) = 0;
    virtual void play() = 0;
};

}  // namespace stavora
