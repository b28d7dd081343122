/*
 * Abstract interface for opening a URL, with the means left to implementations.
 */
#pragma once
#include <string>

namespace stavora {

class Browser {
  public:
    virtual ~Browser() = default;
    virtual void open(const std::string& url) = 0;
};

}  // namespace stavora
