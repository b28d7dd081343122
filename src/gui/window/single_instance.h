#pragma once
#include <QObject>
#include <filesystem>
#include <functional>
#include <string>

class QLocalServer;

namespace stavora {

// One window per data folder: the first start holds a lock file in the folder and listens on
// a local socket beside it; a later start asks it to come forward and ends. The data commands
// never take the lock.
class SingleInstance : public QObject {
  public:
    // Takes `.stavora.lock` in the folder (0600); first() tells whether it was free.
    explicit SingleInstance(const std::filesystem::path& folder);
    ~SingleInstance() override;

    bool first() const { return lock_fd_ >= 0; }
    // Why the lock could not be taken when it was not held by another start (empty: held).
    const std::string& error() const { return error_; }
    // A later start: asks the first to bring its window forward; true once it was told.
    bool ask_first_to_come_forward();
    // The first start: `come_forward` runs on the event loop for each later start.
    void listen(std::function<void()> come_forward);

  private:
    std::string socket_name() const;

    std::filesystem::path folder_;
    int lock_fd_ = -1;
    std::string error_;
    QLocalServer* server_ = nullptr;
    std::function<void()> come_forward_;
};

// SIGTERM and SIGINT reach the event loop through a pipe: `on_signal` runs there, once.
void end_on_signals(QObject* owner, std::function<void()> on_signal);

}  // namespace stavora
