#pragma once
#include <memory>

namespace stavora {

// The wait cursor over the whole application for as long as the returned guard lives.
// Nothing happens off the window's thread or without an application object.
std::shared_ptr<void> show_busy_cursor();

}  // namespace stavora
