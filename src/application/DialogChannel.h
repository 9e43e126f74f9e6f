#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace application {

// The messages between the program and a dialog's process: one JSON object a
// line, both ways, on one socket (a process gone early raises no SIGPIPE).
// The descriptor is non-blocking; a message is sent whole or not at all.
class DialogChannel {
public:
    // Takes the descriptor (closed with the channel).
    explicit DialogChannel(int fd = -1);
    ~DialogChannel();
    DialogChannel(const DialogChannel&) = delete;
    DialogChannel& operator=(const DialogChannel&) = delete;

    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0; }

    // False when the other side has gone, or it has not read what it was sent
    // (the socket's buffer is full): the message is dropped.
    bool send(const nlohmann::json& message);
    // Appends the whole messages that have come; a line that is no JSON
    // object is dropped. False once the other side has closed its end (the
    // messages before that are still given).
    bool receive(std::vector<nlohmann::json>& messages);
    // Waits (blocking) for one message, at most `milliseconds` (-1: no
    // limit); false when none came or the other side closed.
    bool wait(nlohmann::json& message, int milliseconds);
    void close();

private:
    bool splitLines(std::vector<nlohmann::json>& messages);

    int fd_ = -1;
    std::string inbox_;
};

// A socket pair for a channel: [0] for this process, [1] for the other, both
// closed on exec and above the standard descriptors and those a dialog's
// process gets its channel and image on.
bool make_channel_pair(int fds[2]);

// The descriptor itself when it is `lowest` or above, else a copy there
// (closed on exec) and the descriptor closed.
int moved_above(int fd, int lowest);

} // namespace application
