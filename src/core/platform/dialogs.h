#pragma once
#include <optional>
#include <string>

namespace stavora {

// Every message box and the file dialog. Each call blocks until the user closes the box.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual void info(const std::string& title, const std::string& text) = 0;
    virtual void error(const std::string& title, const std::string& text) = 0;
    virtual void warning(const std::string& title, const std::string& text) = 0;
    // Which button Enter presses.
    enum class Default { Ok, Cancel };
    // true for OK, false for Cancel (and for a box closed otherwise).
    virtual bool ask_ok_cancel(const std::string& title, const std::string& text,
                               Default default_button) = 0;
    bool ask_ok_cancel(const std::string& title, const std::string& text) {
        return ask_ok_cancel(title, text, Default::Ok);
    }
    // true for Yes, false for No.
    virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
    // The chosen file, or nothing when the dialog was cancelled. filter as in Qt ("Images
    // (*.png)").
    virtual std::optional<std::string> open_file(const std::string& title,
                                                 const std::string& filter) = 0;
    // The file to write, or nothing when cancelled; `suggested` is the name offered first.
    virtual std::optional<std::string> save_file(const std::string& title,
                                                 const std::string& suggested,
                                                 const std::string& filter) = 0;
};

}  // namespace stavora
