#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/account/account_calls.h"
#include "gui/shell/controller.h"
#include "gui/shell/services.h"
#include "gui/ui/canvas.h"

namespace stavora {

// A page's account call: it runs where the services' calls run (away from the window's
// thread), and while it waits the page shows it (the busy pointer, the control that started
// it disabled, a drawn one greyed, waiting() true so the page ignores a second start). The answer
// lands on the window's thread as the page would have had it at once, unless the page was left
// (hidden), which also covers a sign-out, before it came: then it is dropped without a word.
class PageCall : public QObject {
  public:
    PageCall(QWidget& page, Services& services);
    ~PageCall() override;

    // `dropped` undoes what a dropped answer's call left behind (it must not touch the page).
    template <class T>
    void start(std::function<T()> call, std::function<void(T&)> land, QWidget* control = nullptr,
               std::function<void(T&)> dropped = nullptr) {
        auto ticket = begin(control);
        auto answer = std::make_shared<std::optional<T>>();
        std::function<void()> run = [call = std::move(call), answer] { answer->emplace(call()); };
        std::function<void()> landed = [this, ticket, answer, land = std::move(land),
                                        dropped = std::move(dropped)] {
            if (ticket->dropped) {
                if (dropped) dropped(**answer);
                return;
            }
            finish(*ticket);
            // A call the answer starts (a step after a question) waits on the same control.
            ui::ActingAs as(ticket->acting);
            land(**answer);
        };
        if (services_.calls) {
            services_.calls->start(std::move(run), std::move(landed));
        } else {
            run();
            landed();
        }
    }
    bool waiting() const { return ticket_ != nullptr; }
    // The answer still to come is dropped and the page shown idle again.
    void drop();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Ticket {
        bool dropped = false;
        std::shared_ptr<void> busy;
        QPointer<QWidget> control;
        ui::ActingControl acting;  // the drawn control whose press started it
        std::shared_ptr<void> greyed;
    };
    std::shared_ptr<Ticket> begin(QWidget* control);
    void finish(Ticket& ticket);

    QWidget& page_;
    Services& services_;
    std::shared_ptr<Ticket> ticket_;
};

// Runs fn on the window's thread, from a call or from that thread itself (a box a call shows
// while it runs).
void on_window(Services& services, const std::function<void()>& fn);

// What every account call shows, whichever page makes it: the wait cursor, the "too many
// attempts" box, and the box of an ended session that leads to the login page. The
// credential store renews an ended token. Once, by the window, before any page calls.
void install_account_feedback(Controller& controller, Services& services);

}  // namespace stavora
