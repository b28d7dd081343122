/*
 * Tracks a page's running account call through a shared ticket. begin() marks the page as waiting,
 * the landing or drop() ends in finish(), which gives the controls back, and the event filter
 * turns leaving the page into a drop. The landing closure holds the same ticket, so its dropped
 * flag still reaches an answer that comes later. The rest installs the boxes and pointer that
 * account calls share, with the boxes routed to the window's thread by on_window().
 */
#include "gui/shell/page_call.h"

#include <QEvent>

#include "core/account/account_client.h"
#include "gui/platform/busy_cursor.h"

namespace stavora {

PageCall::PageCall(QWidget& page, Services& services)
    : QObject(&page), page_(page), services_(services) {
    page_.installEventFilter(this);
}

PageCall::~PageCall() { drop(); }

std::shared_ptr<PageCall::Ticket> PageCall::begin(QWidget* control) {
    auto ticket = std::make_shared<Ticket>();
    ticket->control = control;
    if (control) control->setEnabled(false);
    ticket->acting = ui::acting_control();
    ticket->greyed = ui::hold_waiting(ticket->acting);
    ticket_ = ticket;
    ticket->busy = show_busy_cursor();
    return ticket;
}

void PageCall::finish(Ticket& ticket) {
    ticket.busy.reset();
    ticket.greyed.reset();
    if (ticket.control) ticket.control->setEnabled(true);
    // start() does not refuse a second call, so ticket_ may already belong to a newer one; that
    // one must stay waiting.
    if (ticket_.get() == &ticket) ticket_.reset();
}

void PageCall::drop() {
    if (!ticket_) return;
    // Set before finish(), which empties ticket_.
    ticket_->dropped = true;
    finish(*ticket_);
}

bool PageCall::eventFilter(QObject* watched, QEvent* event) {
    // Left for another page, or signed out: a minimised window is not left.
    if (watched == &page_ && event->type() == QEvent::Hide && !event->spontaneous()) drop();
    return false;
}

void on_window(Services& services, const std::function<void()>& fn) {
    if (services.calls)
        services.calls->on_window(fn);
    else
        fn();
}

void install_account_feedback(Controller& controller, Services& services) {
    AccountClient* account = services.account;
    account->set_credentials(services.credentials);
    AccountFeedback& f = account->feedback();
    f.busy = [] { return show_busy_cursor(); };
    // Told from the call's own thread: shown on the window's, the call waiting for the box.
    f.too_many_attempts = [&services](const std::string& text) {
        on_window(services, [&] { services.dialogs->error("Error", text); });
    };
    f.session_ended = [&controller, &services](const std::string& text) {
        on_window(services, [&] {
            services.dialogs->error("Error", text);
            controller.show_frame(PageKind::LoginPage);
        });
    };
}

}  // namespace stavora
