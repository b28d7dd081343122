#pragma once
#include <string>
#include <vector>

#include "core/platform/browser.h"

namespace stavora {

// Opens nothing: keeps every address in order.
class RecordingBrowser : public Browser {
  public:
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

}  // namespace stavora
