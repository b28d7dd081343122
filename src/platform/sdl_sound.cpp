/*
 * Plays one sound at a time through SDL_mixer. The calls build on each other: init() opens the
 * output, load() fills chunk_ and play() starts it, and the later two do nothing without open_.
 * One mutex guards all of this state.
 */
#include "platform/sdl_sound.h"

#include <SDL.h>
#include <SDL_mixer.h>

namespace stavora {

SdlSoundPlayer::~SdlSoundPlayer() {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    // Teardown runs in reverse: playback stops before its chunk is freed, and the mixer closes
    // before the audio subsystem.
    Mix_HaltChannel(-1);
    if (chunk_) Mix_FreeChunk(chunk_);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlSoundPlayer::init() {
    std::lock_guard lock(mutex_);
    if (tried_) return open_;
    tried_ = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Mix_AllocateChannels(1);
    open_ = true;
    return true;
}

bool SdlSoundPlayer::load(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    // The chunk in use may still be playing: stop it before freeing it.
    Mix_HaltChannel(-1);
    if (chunk_) Mix_FreeChunk(chunk_);
    // A failed load leaves chunk_ null, so play() stays silent and the former sound is gone.
    chunk_ = Mix_LoadWAV(path.c_str());
    return chunk_ != nullptr;
}

void SdlSoundPlayer::play() {
    std::lock_guard lock(mutex_);
    if (!open_ || !chunk_) return;
    Mix_PlayChannel(0, chunk_, 0);
}

}  // namespace stavora
