#pragma once
#include <functional>
#include <vector>

#include "core/account/user_record.h"
#include "gui/shell/controller.h"
#include "gui/shell/page_kind.h"
#include "gui/shell/services.h"

namespace stavora {

class Page;

// Builds one page. startup_map is the shared start-up record (user_data.json).
using PageFactory = std::function<Page*(QWidget* parent, Controller& controller, Services& services,
                                        const UserRecord& startup_map)>;

struct PageEntry {
    PageKind kind;
    PageFactory make;
};

// The twenty pages, in the order of their kinds; the window builds each when it is first shown
// or asked for.
std::vector<PageEntry> default_page_factories();

}  // namespace stavora
