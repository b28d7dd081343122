/*
 * Lets one start per data folder own the window, and brings process signals onto the event loop.
 * The constructor tries for a lock without waiting; the start that gets it calls listen(), and one
 * that does not calls ask_first_to_come_forward(). Both find each other by a socket name derived
 * from the folder. The lock, not the socket, decides who is first, and it is held as long as
 * lock_fd_ stays open. end_on_signals works independently of the class, through signal_pipe.
 */
#include "gui/window/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstring>

#include "core/platform/console.h"

namespace stavora {
namespace {

constexpr const char* kLockFile = ".stavora.lock";
constexpr const char* kSocketFile = ".stavora.socket";
constexpr const char* kComeForward = "come-forward\n";
constexpr int kAnswerMs = 3000;
// A socket's path must fit in sockaddr_un.
constexpr std::size_t kMaxSocketPath = 100;

// File-wide because a signal handler is passed no context: on_signal writes to [1] and the
// notifier reads from [0].
int signal_pipe[2] = {-1, -1};

void on_signal(int) {
    const char byte = 1;
    // Nothing else is safe in a handler; a full pipe already holds a signal.
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &byte, 1);
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& folder) : folder_(folder) {
    const std::filesystem::path lock = folder / kLockFile;
    // O_CLOEXEC keeps a program launched from here from inheriting the descriptor, and the lock
    // with it. O_NOFOLLOW makes the open fail if the name is a symbolic link.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // No lock to take (a read-only folder): the window starts, told by the store's box.
        error_ = std::strerror(errno);
        // Any open descriptor makes first() true and gives the destructor something to close; the
        // text in error_ sets this case apart from a real lock.
        lock_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        // lock_fd_ stays -1 and error_ stays empty, which callers read as held by another start.
        return;
    }
    ::fchmod(fd, 0600);
    lock_fd_ = fd;
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::string SingleInstance::socket_name() const {
    std::error_code ec;
    // Both starts must arrive at the same name, even if one was given the folder as a relative
    // path or through a link.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder_, ec);
    const std::filesystem::path in_folder = (ec ? folder_ : canonical) / kSocketFile;
    // The file name and its slash add 16 bytes, so a folder path of 84 bytes gives exactly 100 and
    // is used as it is; one of 85 goes on to the hashed name.
    if (in_folder.string().size() <= kMaxSocketPath) return in_folder.string();
    // A long folder name: a name of its own in the user's runtime folder.
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(in_folder.string()),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(24);
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    return (runtime + "/stavora-" + QString::fromLatin1(hash)).toStdString();
}

bool SingleInstance::ask_first_to_come_forward() {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socket_name()));
    if (!socket.waitForConnected(kAnswerMs)) return false;
    socket.write(kComeForward);
    const bool sent = socket.waitForBytesWritten(kAnswerMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kAnswerMs);
    // True means the request was written to the socket, not that the window has come forward. Each
    // wait above blocks for up to three seconds.
    return sent;
}

void SingleInstance::listen(std::function<void()> come_forward) {
    come_forward_ = std::move(come_forward);
    const QString name = QString::fromStdString(socket_name());
    // Only the lock's holder gets here: a socket file left by a killed start is stale.
    QLocalServer::removeServer(name);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        console::error("Stavora cannot listen for later starts on ", name.toStdString(), ": ",
                       server_->errorString().toStdString());
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().contains("come-forward") && come_forward_) come_forward_();
            });
        }
    });
}

void end_on_signals(QObject* owner, std::function<void()> handler) {
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner,
                     [notifier, handler = std::move(handler)] {
                         char buf[16];
                         // The pipe does not block, so the read ends the loop once the pipe is
                         // empty instead of hanging.
                         while (::read(signal_pipe[0], buf, sizeof buf) > 0) {
                         }
                         // Makes the handler run once: a later signal still writes its byte, but
                         // nothing reads it.
                         notifier->setEnabled(false);
                         handler();
                     });
    // Installed last, when the pipe and its reader exist, so on_signal has a valid descriptor to
    // write to.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

}  // namespace stavora
