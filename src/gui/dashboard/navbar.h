#pragma once
#include <QString>

#include "gui/shell/page_kind.h"
#include "gui/ui/canvas.h"

namespace stavora {

class Controller;
class Page;
struct Services;

// The two families of signed-in pages, each with its own bar.
enum class NavFamily { Individual, Corporate };

// The items of the bars. Employees exists on the corporate bar only.
enum class NavItem { Home, PostureMonitoring, Profile, Report, Educational, Employees, Help };

// The canvas items the bar drew, for pages that add to it (a clickable logo) and for tests.
struct NavbarItems {
    ui::ItemId background = 0;
    ui::ItemId highlight = 0;
    ui::ItemId logo = 0;
    ui::ItemId logout = 0;
};

// Draws the bar of one family onto the page's canvas and binds its items. The page is
// named by its family and its own item; the bar's pictures come from that page's folder
// in the per-page table (not necessarily the page's own folder: CorporateDashboard draws its
// bar from profilassets/frame0). Throws ui::MissingAsset when a picture is missing and
// std::invalid_argument for a pair that names no page (individual Employees).
NavbarItems draw_navbar(Page& page, NavFamily family, NavItem own_item);

// What a click on `target` does on the page (family, own_item): prints the item's line
// (if any) and shows the target. False when the item has no action on that page.
bool nav_redirect(Controller& controller, NavFamily family, NavItem own_item, NavItem target);

// The page kind an item of a family shows.
PageKind nav_target(NavFamily family, NavItem item);

}  // namespace stavora
