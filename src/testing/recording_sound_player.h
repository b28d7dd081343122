#pragma once
#include <string>
#include <vector>

#include "core/platform/sound.h"

namespace stavora {

// Plays nothing: keeps what was loaded and played; `available` false is a machine without audio.
class RecordingSoundPlayer : public SoundPlayer {
  public:
    bool init() override {
        ++inits;
        return available;
    }
    bool load(const std::string& path) override {
        loaded = path;
        return available;
    }
    void play() override {
        if (available) played.push_back(loaded);
    }
    bool available = true;
    int inits = 0;
    std::string loaded;
    std::vector<std::string> played;
};

}  // namespace stavora
