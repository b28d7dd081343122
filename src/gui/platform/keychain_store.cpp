#include "gui/platform/keychain_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>
#include <functional>

#include "core/platform/console.h"

namespace stavora {
namespace {

enum class Outcome { Done, NotFound, Failed, TimedOut };

struct JobResult {
    Outcome outcome = Outcome::Failed;
    QString reason;
};

// Starts the job and waits for it, at most timeout_ms. The job deletes itself when it
// finishes, also after we stopped waiting for it.
// on_done runs while the caller still waits, so it may write to the caller's locals.
JobResult run_bounded(QKeychain::Job* job, int timeout_ms,
                      const std::function<void(QKeychain::Job*)>& on_done = {}) {
    job->setAutoDelete(true);
    JobResult result;
    result.outcome = Outcome::TimedOut;
    QEventLoop loop;
    bool finished = false;
    // `loop` as context: the connection dies with it when we give up waiting.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
        finished = true;
        if (on_done) on_done(j);
        if (j->error() == QKeychain::NoError)
            result.outcome = Outcome::Done;
        else if (j->error() == QKeychain::EntryNotFound)
            result.outcome = Outcome::NotFound;
        else
            result.outcome = Outcome::Failed;
        result.reason = j->errorString();
        loop.quit();
    });
    QTimer::singleShot(timeout_ms, &loop, [&] { loop.quit(); });
    job->start();
    // The job may finish before the loop runs (no session bus fails at once).
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) result.reason = QStringLiteral("no answer within %1 ms").arg(timeout_ms);
    return result;
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, int timeout_ms)
    : service_(std::move(service)), timeout_ms_(timeout_ms) {}

void KeychainCredentialStore::mark_unusable(const QString& what, const QString& reason) {
    usable_ = false;
    // The reason comes from the store and never holds the secret.
    console::error("Credential store: ", what.toStdString(), " failed: ", reason.toStdString());
}

std::optional<std::string> KeychainCredentialStore::get(const std::string& address) {
    if (!usable_) return std::nullopt;
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(QString::fromStdString(address));
    // Copied out before the job deletes itself.
    QString secret;
    const JobResult r = run_bounded(job, timeout_ms_, [&secret](QKeychain::Job* j) {
        secret = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
    });
    if (r.outcome == Outcome::Done) return secret.toStdString();
    if (r.outcome != Outcome::NotFound) mark_unusable("reading", r.reason);
    return std::nullopt;
}

bool KeychainCredentialStore::set(const std::string& address, const std::string& secret) {
    if (!usable_) return false;
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(QString::fromStdString(address));
    job->setTextData(QString::fromStdString(secret));
    const JobResult r = run_bounded(job, timeout_ms_);
    if (r.outcome == Outcome::Done) return true;
    mark_unusable("writing", r.reason);
    return false;
}

bool KeychainCredentialStore::remove(const std::string& address) {
    if (!usable_) return false;
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(QString::fromStdString(address));
    const JobResult r = run_bounded(job, timeout_ms_);
    if (r.outcome == Outcome::Done || r.outcome == Outcome::NotFound) return true;
    mark_unusable("removing", r.reason);
    return false;
}

}  // namespace stavora
