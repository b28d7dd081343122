/*
 * Interface for opening a URL, with an implementation that only appends each URL to a list in call
 * order.
 */
#pragma once
#include <string>
#include <vector>

namespace stavora {

class Browser {
public:
    virtual ~Browser() = default;
    virtual void open(const std::string& url) = 0;
};

class RecordingBrowser : public Browser {
public:
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

}  // namespace stavora
