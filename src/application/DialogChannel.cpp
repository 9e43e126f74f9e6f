#include "application/DialogChannel.h"

#include "application/DialogChild.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace application {

DialogChannel::DialogChannel(int fd) : fd_(fd)
{
    if (fd_ >= 0)
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

DialogChannel::~DialogChannel()
{
    close();
}

void DialogChannel::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool DialogChannel::send(const nlohmann::json& message)
{
    if (fd_ < 0)
        return false;
    const std::string line = message.dump() + '\n';
    size_t sent = 0;
    int full = 0;
    while (sent < line.size()) {
        const ssize_t put = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            sent += static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        // A part went: the rest follows once there is room (a line is a
        // few hundred bytes, the buffer far larger), or the line is broken.
        if (put < 0 && errno == EAGAIN && sent > 0 && ++full < 100) {
            pollfd out{fd_, POLLOUT, 0};
            ::poll(&out, 1, 10);
            continue;
        }
        return false;
    }
    return true;
}

bool DialogChannel::splitLines(std::vector<nlohmann::json>& messages)
{
    bool any = false;
    for (size_t end; (end = inbox_.find('\n')) != std::string::npos;) {
        const std::string line = inbox_.substr(0, end);
        inbox_.erase(0, end + 1);
        try {
            nlohmann::json message = nlohmann::json::parse(line);
            if (message.is_object()) {
                messages.push_back(std::move(message));
                any = true;
            }
        } catch (const std::exception&) {
        }
    }
    return any;
}

bool DialogChannel::receive(std::vector<nlohmann::json>& messages)
{
    if (fd_ < 0)
        return false;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            inbox_.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        const bool open = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        splitLines(messages);
        return open;
    }
}

bool DialogChannel::wait(nlohmann::json& message, int milliseconds)
{
    std::vector<nlohmann::json> messages;
    for (;;) {
        if (splitLines(messages)) {
            message = std::move(messages.front());
            // What came after it stays for the next read.
            std::string rest;
            for (size_t i = 1; i < messages.size(); ++i)
                rest += messages[i].dump() + '\n';
            inbox_.insert(0, rest);
            return true;
        }
        if (fd_ < 0)
            return false;
        pollfd in{fd_, POLLIN, 0};
        const int ready = ::poll(&in, 1, milliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return false;
        if (got > 0)
            inbox_.append(buffer, static_cast<size_t>(got));
    }
}

int moved_above(int fd, int lowest)
{
    if (fd >= lowest)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, lowest);
    if (moved < 0)
        return fd; // left where it is: it still works but as said
    ::close(fd);
    return moved;
}

bool make_channel_pair(int fds[2])
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    // A program started with a standard descriptor closed gets the pair
    // there: its own output would go into the channel, and the dialog's
    // process, whose descriptors are put in place one after the other,
    // would lose one to the other.
    fds[0] = moved_above(fds[0], kDialogImageDescriptor + 1);
    fds[1] = moved_above(fds[1], kDialogImageDescriptor + 1);
    return true;
}

} // namespace application
