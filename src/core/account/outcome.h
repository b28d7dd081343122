#pragma once
#include <string>
#include <utility>
#include <variant>

namespace stavora {

// The service answered, and said no: the text that the page shows.
struct Refusal {
    std::string message;
};

// No answer that the call could use: no connection, a time-out, an answer of the wrong form,
// no service configured, or a call that the client ended itself after telling the user why
// (the session ended, too many attempts).
struct Unreachable {
    std::string text;
    bool told = false;  // the user has seen why already: no second box
};

// The value of a call whose only news is that it succeeded.
struct Done {};

// What every account call answers: its value, a refusal with its message, or unreachable.
// The status and body of the service's answer, when one came, stay readable for the
// diagnostic lines that print them; callers decide by the three states only.
template <class T = Done>
class Outcome {
  public:
    Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Outcome(Refusal refusal) : state_(std::in_place_index<1>, std::move(refusal)) {}
    Outcome(Unreachable failure) : state_(std::in_place_index<2>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    bool refused() const { return state_.index() == 1; }
    bool unreachable() const { return state_.index() == 2; }
    explicit operator bool() const { return ok(); }

    // The value; std::bad_variant_access when there is none.
    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

    const Refusal& refusal() const { return std::get<1>(state_); }
    const Unreachable& failure() const { return std::get<2>(state_); }

    // The refusal's message or the reason the service could not be used; empty for a value.
    const std::string& message() const {
        static const std::string none;
        if (refused()) return refusal().message;
        if (unreachable()) return failure().text;
        return none;
    }
    // Unreachable, and the user has been told why already.
    bool already_told() const { return unreachable() && failure().told; }

    // The answer as it came (0 and "" when none came).
    int status() const { return status_; }
    const std::string& answer_text() const { return answer_text_; }
    void keep_answer(int status, std::string text) {
        status_ = status;
        answer_text_ = std::move(text);
    }

  private:
    std::variant<T, Refusal, Unreachable> state_;
    int status_ = 0;
    std::string answer_text_;
};

}  // namespace stavora
