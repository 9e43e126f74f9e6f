#pragma once

namespace vsx {

// While it lives, the camera library's log lines go into the program's log
// (spdlog's default logger, whose file is the settings folder's log.txt), each
// at its level and marked "Camera library:", in place of standard error: the
// errors at the level the program runs the library at, and every file the
// library removes from a user's folder. A user who starts the program from a
// desktop reads standard error nowhere.
//
// The lines come on the thread that logs, the library's own threads among
// them: make it once the log is set up and let it go before the log is shut
// down; its end waits for a line being handed over.
class LibraryLogRoute {
public:
    LibraryLogRoute();
    ~LibraryLogRoute();
    LibraryLogRoute(const LibraryLogRoute&) = delete;
    LibraryLogRoute& operator=(const LibraryLogRoute&) = delete;
};

} // namespace vsx
