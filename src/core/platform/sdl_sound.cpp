/*
 * Plays sound through four C functions that are looked up at run time in a shared library. init()
 * loads that library, once per process, and opens an output for this player. load() and play()
 * work on that output and do nothing without it, so init() has to come first. A mutex in each
 * player serialises its calls.
 */
#include "core/platform/sdl_sound.h"

#include <dlfcn.h>

#include "core/platform/console.h"
#include "core/platform/paths.h"

namespace stavora {

// The module beside the program (libstavora_sound.so, see sdl_sound_module.cpp).
struct SdlSoundPlayer::Module {
    void* (*open)() = nullptr;
    int (*load)(void*, const char*) = nullptr;
    void (*play)(void*) = nullptr;
    void (*close)(void*) = nullptr;
};

namespace {

constexpr const char* kSoundModule = "libstavora_sound.so";

template <class F>
bool find(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

}  // namespace

SdlSoundPlayer::SdlSoundPlayer() = default;

SdlSoundPlayer::~SdlSoundPlayer() {
    std::lock_guard lock(mutex_);
    if (output_) module_->close(output_);
}

bool SdlSoundPlayer::init() {
    std::lock_guard lock(mutex_);
    if (tried_) return output_ != nullptr;
    tried_ = true;
    // Loaded once for the process and never unloaded: SDL keeps threads of its own.
    static const Module* loaded = []() -> const Module* {
        const std::string beside = (Paths::executable_dir() / kSoundModule).string();
        // RTLD_NOW resolves the library's undefined functions here, so a missing dependency gives
        // a null handle instead of a failure in a later call.
        void* lib = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
        // The bare name makes the dynamic loader search its usual library folders.
        if (!lib) lib = dlopen(kSoundModule, RTLD_NOW | RTLD_LOCAL);
        auto* m = new Module;
        if (!lib || !find(lib, "stavora_sound_open", m->open) ||
            !find(lib, "stavora_sound_load", m->load) ||
            !find(lib, "stavora_sound_play", m->play) ||
            !find(lib, "stavora_sound_close", m->close)) {
            console::error("Sound support could not be loaded: ", dlerror());
            delete m;
            return nullptr;
        }
        // Reached only with all four pointers set, so no call has to test them.
        return m;
    }();
    if (!loaded) return false;
    module_ = loaded;
    // output_ is set only after module_, so a non-null output_ also proves that module_ can be
    // used.
    output_ = module_->open();
    return output_ != nullptr;
}

bool SdlSoundPlayer::load(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (!output_) return false;
    return module_->load(output_, path.c_str()) != 0;
}

void SdlSoundPlayer::play() {
    std::lock_guard lock(mutex_);
    if (output_) module_->play(output_);
}

}  // namespace stavora
