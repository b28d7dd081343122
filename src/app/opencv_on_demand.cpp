// OpenCV bound at the first call of any of its functions (the stubs of opencv_symbols.txt)
// instead of at start-up: loading it costs some 3 MB resident and its relocations at every
// start, while the start page needs none of it.
#include "app/lazy_binding.h"

extern "C" {
extern const stavora::lazy::Table stavora_opencv_table;

void stavora_opencv_bind(const stavora::lazy::Table* table) {
    static std::once_flag once;
    // imgproc brings core with it; a camera module that links core uses the same instance.
    stavora::lazy::bind(*table, once, STAVORA_OPENCV_LIBRARY, [](void* lib) {
        // The classifier's conversions are too small to share: OpenCV's pool only spins.
        // Set before any other call, so it holds from the load.
        reinterpret_cast<void (*)(int)>(
            stavora::lazy::symbol(lib, "_ZN2cv13setNumThreadsEi", STAVORA_OPENCV_LIBRARY))(1);
    });
}

// The camera modules link OpenCV themselves: the camera loads the program's binding first, so
// the choices above hold for them too.
void stavora_opencv_load() { stavora_opencv_bind(&stavora_opencv_table); }
}
