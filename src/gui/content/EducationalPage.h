#pragma once
#include "gui/dashboard/navbar.h"
#include "gui/shell/page.h"

namespace stavora {

// Three posture tips and six links to outside material (three articles, three exercise
// videos), each opened in the system's browser. The page shows nothing of the user.
class EducationalPage : public Page {
    Q_OBJECT

  public:
    EducationalPage(QWidget* parent, Controller& controller, Services& services);

    // The six links. Each prints the same line and asks the browser to open the address
    // kept in its setting; the page itself does not change.
    void sendtoarticle1();
    void sendtoarticle2();
    void sendtoarticl3();
    void sendtovideo1();
    void sendtovideo2();
    void sendtovideo3();

    static constexpr const char* kRedirectLine = "redirecting to article .. ";

  protected:
    // The corporate twin draws its own bar; the content is the same.
    EducationalPage(QWidget* parent, Controller& controller, Services& services, NavFamily family);

  private:
    void open_link(const char* setting_name);
};

// The educational page of corporate accounts: the same content under the corporate bar.
class CorporateEducationalPage : public EducationalPage {
    Q_OBJECT

  public:
    CorporateEducationalPage(QWidget* parent, Controller& controller, Services& services);
};

}  // namespace stavora
