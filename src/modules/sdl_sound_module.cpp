// The SDL2_mixer side of SdlSoundPlayer, a module of its own: SDL and its forty-odd
// libraries are loaded when a session first opens the audio output, not at start-up.
#include <SDL.h>
#include <SDL_mixer.h>

namespace {

// One channel for the whole application, so loading a sound stops the one playing.
struct Output {
    Mix_Chunk* chunk = nullptr;
};

}  // namespace

extern "C" {

// The audio output, or null when there is none.
__attribute__((visibility("default"))) void* stavora_sound_open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    // The output stays open while monitoring and its thread wakes once a buffer, mostly to mix
    // silence: 4096 frames (93 ms, ten wake-ups a second) instead of 1024 (43 a second). A
    // sound starts at most that much later, unnoticed for an alert.
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 4096) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    Mix_AllocateChannels(1);
    return new Output;
}

__attribute__((visibility("default"))) int stavora_sound_load(void* output, const char* path) {
    auto* o = static_cast<Output*>(output);
    // The chunk in use may still be playing: stop it before freeing it.
    Mix_HaltChannel(-1);
    if (o->chunk) Mix_FreeChunk(o->chunk);
    o->chunk = Mix_LoadWAV(path);
    return o->chunk != nullptr;
}

__attribute__((visibility("default"))) void stavora_sound_play(void* output) {
    auto* o = static_cast<Output*>(output);
    if (o->chunk) Mix_PlayChannel(0, o->chunk, 0);
}

__attribute__((visibility("default"))) void stavora_sound_close(void* output) {
    auto* o = static_cast<Output*>(output);
    Mix_HaltChannel(-1);
    if (o->chunk) Mix_FreeChunk(o->chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    delete o;
}
}
