/*
 * Loads and checks JSON input. read_file loads a regular file capped at kMaxFileBytes. parse runs
 * a linear depth scan against kMaxNesting before parsing, and parses without exceptions.
 * whole_number turns a parsed number into int64 only when it is whole and within [min, max].
 * Failures come back as a Status carrying kFileIO or kFileFormat.
 */
#include "JsonInput.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace vsxsim::json_input {

std::optional<int64_t> whole_number(const nlohmann::json& v, int64_t min, int64_t max)
{
    if (v.is_number_unsigned()) {
        const uint64_t n = v.get<uint64_t>();
        // The max < 0 test comes first, so a negative max is never cast to a huge unsigned bound.
        if (max < 0 || n > static_cast<uint64_t>(max))
            return std::nullopt;
        return static_cast<int64_t>(n);
    }
    if (v.is_number_integer()) {
        const int64_t n = v.get<int64_t>();
        if (n < min || n > max)
            return std::nullopt;
        return n;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Compared as doubles: 2^63 is the first double past the int64 range.
        if (!(d >= static_cast<double>(min)) || std::trunc(d) != d || d >= 9223372036854775808.0)
            return std::nullopt;
        const auto n = static_cast<int64_t>(d);
        if (n > max)
            return std::nullopt;
        return n;
    }
    return std::nullopt;
}

bool nested_deeper_than(std::string_view text, size_t limit)
{
    size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        // Brackets inside strings do not count. The escaped flag keeps a \" from ending the string
        // early.
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            // For "[[1]]" with limit 1, the second '[' makes the depth 2 and returns true.
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            // Stray closers never take the depth below zero.
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

Status read_file(const std::string& path, std::string& out)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {kFileIO, "Cannot open '" + path + "': " + std::strerror(errno)};
    // Closes the descriptor on every return path below.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return {kFileIO, "Cannot read '" + path + "': " + std::strerror(errno)};
    if (S_ISDIR(info.st_mode))
        return {kFileIO, "Cannot read '" + path + "': it is a folder"};
    if (!S_ISREG(info.st_mode))
        return {kFileIO, "Cannot read '" + path + "': not a regular file"};
    const std::string too_large =
        "Cannot read '" + path + "': larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
    if (static_cast<uint64_t>(info.st_size) > kMaxFileBytes)
        return {kFileIO, too_large};
    // The file may grow while it is read: never take more than the limit.
    std::string text(static_cast<size_t>(info.st_size) + 1, '\0');
    size_t size = 0;
    for (;;) {
        if (size == text.size()) {
            if (size > kMaxFileBytes)
                break;
            // For a file of 100 bytes, the buffer starts at 101, so a full read shows the file
            // grew. It then grows to min(limit+1, 202). Once it holds limit+1 bytes and is full,
            // the loop breaks and the result is too_large.
            text.resize(std::min(kMaxFileBytes + 1, size * 2));
        }
        const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {kFileIO, "Cannot read '" + path + "': " + std::strerror(errno)};
        if (got == 0)
            break;
        size += static_cast<size_t>(got);
    }
    if (size > kMaxFileBytes)
        return {kFileIO, too_large};
    text.resize(size);
    out = std::move(text);
    return {};
}

Status parse(const std::string& text, nlohmann::json& out)
{
    if (nested_deeper_than(text, kMaxNesting))
        return {kFileFormat, "nested deeper than " + std::to_string(kMaxNesting) + " levels"};
    // Passing false for allow_exceptions makes invalid text come back as a discarded value instead
    // of throwing.
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return {kFileFormat, "not valid JSON"};
    out = std::move(parsed);
    return {};
}

} // namespace vsxsim::json_input
