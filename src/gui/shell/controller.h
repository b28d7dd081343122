#pragma once
#include <QWidget>

#include "core/account/user_record.h"
#include "gui/shell/page_kind.h"

namespace stavora {

class BreakSwitch;
class Page;

// The main window as each page sees it.
class Controller {
  public:
    virtual ~Controller() = default;
    // Raises that page above all others; nothing else happens.
    virtual void show_frame(PageKind kind) = 0;
    // The one instance of a kind from the page registry, built when it is first asked for.
    virtual Page* page(PageKind kind) const = 0;
    template <class T>
    T* page_as(PageKind kind) const {
        return dynamic_cast<T*>(page(kind));
    }
    // That instance only if it is built already: what walks over every page (a sign-out, the
    // end of a run at a close) leaves the others unbuilt.
    virtual Page* built_page(PageKind kind) const { return page(kind); }
    // Hands a signed-in record to the page of `kind`: at once when it is built, else as it is
    // built (so a sign-in builds only what it shows); a sign-out before that forgets it. By
    // default the page is built for it at once.
    virtual void hand_record(PageKind kind, const UserRecord& record);
    // Told once every built page has signed out: a page built later signs out as it is
    // built, so that it holds what it would had it been there.
    virtual void pages_signed_out() {}
    // Milliseconds since the window started; a page built later counts the timers it starts
    // from there (see Page::after_start).
    virtual long long ms_since_start() const { return 0; }
    // The page on top.
    virtual PageKind current_page() const = 0;
    // The top-level window (parent of message boxes, raised by the posture alert).
    virtual QWidget* root() = 0;
    // Restores the window if minimised and raises it above other windows.
    virtual void bring_to_front() = 0;
    // The hourly break reminder the monitor pages switch; none outside the main window.
    virtual BreakSwitch* breaks() { return nullptr; }
};

}  // namespace stavora
