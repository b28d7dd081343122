#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/platform/browser.h"
#include "core/platform/camera.h"
#include "core/platform/clock.h"
#include "core/platform/credential_store.h"
#include "core/platform/dialogs.h"
#include "core/platform/http_client.h"
#include "core/platform/mail_sender.h"
#include "core/platform/paths.h"
#include "core/platform/scheduler.h"
#include "core/platform/settings.h"
#include "core/platform/sound.h"
#include "gui/platform/notifications.h"

class QPixmap;
class QString;

namespace stavora {

class AccountCalls;
class AccountClient;
class ReferenceSet;
namespace store {
class PostureStore;
}

// Asset pictures already decoded, by full path (shared by the pages that show them).
using PictureCache = std::map<QString, QPixmap>;

// Everything outside the process, as the main window and its pages reach it.
// main() fills it with the real adapters; tests with fakes or real local peers.
struct Services {
    Scheduler* scheduler = nullptr;
    Clock* clock = nullptr;
    Dialogs* dialogs = nullptr;
    CameraFactory* cameras = nullptr;
    SoundPlayer* sound = nullptr;
    HttpClient* http = nullptr;
    AccountClient* account = nullptr;  // never null once filled: unconfigured answers unreachable
    // Where the account calls run (none: on the calling thread, as a plain test has it).
    AccountCalls* calls = nullptr;
    CredentialStore* credentials = nullptr;
    Browser* browser = nullptr;
    MailSender* mail = nullptr;
    Notifier* notifier = nullptr;  // none: no desktop notifications
    Settings* settings = nullptr;
    Paths paths;
    store::PostureStore* store = nullptr;  // app.db and its files in paths.working_dir
    PictureCache* pictures = nullptr;      // none: every page decodes its own
    // Why app.db cannot be written, once that was found (told once in a box); empty while it
    // can be.
    std::string store_failure;
    // Ends the process (on_closing); tests replace it. Unset: the process ends at once.
    std::function<void(int status)> exit_process;
    // The good and bad references both monitor pages classify against: made and loaded by
    // the first of them that is built.
    std::shared_ptr<ReferenceSet> references;
    // The report pages' one position in their pictures.
    int report_picture_position = 0;
};

}  // namespace stavora
