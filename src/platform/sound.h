#pragma once
#include <string>
#include <vector>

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

class RecordingSoundPlayer : public SoundPlayer {
public:
    bool init() override { ++inits; return available; }
    bool load(const std::string& path) override { loaded = path; return available; }
    void play() override { if (available) played.push_back(loaded); }
    bool available = true;
    int inits = 0;
    std::string loaded;
    std::vector<std::string> played;
};

}  // namespace stavora
