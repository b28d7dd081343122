/*
 * Takes the place of real message boxes in tests. A call stores a Box with its kind and texts,
 * runs the on_box hook, and only then takes its result from a queue the test has filled. Yes/no
 * answers and file choices wait in separate queues, each used first in, first out. One mutex
 * guards the boxes and both queues, so the code under test may show boxes from another thread;
 * on_box is read without it, so set it before such calls begin.
 */
#pragma once
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "core/platform/dialogs.h"

namespace stavora {

// Test double: keeps every box and answers questions from a script.
class RecordingDialogs : public Dialogs {
  public:
    struct Box {
        std::string kind;  // "info", "error", "warning", "ok_cancel", "yes_no", "open_file",
                           // "save_file" (text: the suggested name)
        std::string title;
        std::string text;
        bool cancel_default = false;  // an OK/Cancel question that Enter answers with Cancel
    };

    void info(const std::string& t, const std::string& x) override { add("info", t, x); }
    void error(const std::string& t, const std::string& x) override { add("error", t, x); }
    void warning(const std::string& t, const std::string& x) override { add("warning", t, x); }
    using Dialogs::ask_ok_cancel;
    // The answer is taken after add() returns, so one that on_box queues while the box is "open"
    // can still serve this very question.
    bool ask_ok_cancel(const std::string& t, const std::string& x, Default d) override {
        add("ok_cancel", t, x, d == Default::Cancel);
        return next_answer();
    }
    bool ask_yes_no(const std::string& t, const std::string& x) override {
        add("yes_no", t, x);
        return next_answer();
    }
    std::optional<std::string> open_file(const std::string& t, const std::string& f) override {
        add("open_file", t, f);
        return next_file();
    }

    // Answered from the same script of files as open_file.
    std::optional<std::string> save_file(const std::string& t, const std::string& suggested,
                                         const std::string&) override {
        add("save_file", t, suggested);
        return next_file();
    }

    void answer_next(bool yes) {
        std::lock_guard lock(mu_);
        answers_.push_back(yes);
    }
    // A queued nullopt takes its own turn, so a test can script "no file" for one call and a path
    // for the next.
    void choose_file_next(std::optional<std::string> f) {
        std::lock_guard lock(mu_);
        files_.push_back(std::move(f));
    }
    // Runs while a box is "open", after it was recorded (to act while it blocks).
    std::function<void(const Box&)> on_box;

    std::vector<Box> boxes() const {
        std::lock_guard lock(mu_);
        return boxes_;
    }
    std::size_t count() const {
        std::lock_guard lock(mu_);
        return boxes_.size();
    }
    std::size_t count(const std::string& title) const {
        std::lock_guard lock(mu_);
        std::size_t n = 0;
        for (auto& b : boxes_) n += (b.title == title);
        return n;
    }
    // Without any box this returns an empty Box, so its kind reads as "".
    Box last() const {
        std::lock_guard lock(mu_);
        return boxes_.empty() ? Box{} : boxes_.back();
    }
    // Forgets the boxes only; queued answers and files stay for later calls.
    void clear() {
        std::lock_guard lock(mu_);
        boxes_.clear();
    }

  private:
    void add(const char* kind, const std::string& t, const std::string& x,
             bool cancel_default = false) {
        Box b{kind, t, x, cancel_default};
        {
            // The lock ends before on_box runs, because the hook may call count(), last() or
            // answer_next(), which take the same non-recursive mutex.
            std::lock_guard lock(mu_);
            boxes_.push_back(b);
        }
        if (on_box) on_box(b);
    }
    std::optional<std::string> next_file() {
        std::lock_guard lock(mu_);
        if (files_.empty()) return std::nullopt;
        auto v = files_.front();
        files_.pop_front();
        return v;
    }
    bool next_answer() {
        std::lock_guard lock(mu_);
        // A question without a scripted answer gets yes, even when cancel_default is set.
        if (answers_.empty()) return true;
        bool v = answers_.front();
        answers_.pop_front();
        return v;
    }
    mutable std::mutex mu_;
    std::vector<Box> boxes_;
    std::deque<bool> answers_;
    std::deque<std::optional<std::string>> files_;
};

}  // namespace stavora
