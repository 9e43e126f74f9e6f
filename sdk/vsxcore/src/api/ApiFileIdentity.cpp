// The identity of a file as its name holds it: the one filler and comparison
// that the video writer's agreed replace and the program both use, so that a
// program run against another build of the library fills identities exactly
// as the library compares them.
#include "ApiCommon.h"
#include "media/HeldFile.h"

#include <cerrno>
#include <cstring>

using namespace vsxsim;
using namespace vsxsim::api;

extern "C" {

VSX_API bool vsx_file_identity_of(const char* path, vsx_file_identity* identity)
{
    return guarded(false, [&] {
        if (!identity)
            return invalid_argument("identity");
        *identity = {};
        if (!path || !*path)
            return invalid_argument("path");
        if (media::identify_file(path, *identity))
            return succeed();
        const int error = errno;
        const bool missing = error == ENOENT || error == ENOTDIR;
        return fail(missing ? kNotFound : kFileIO,
                    std::string("Cannot look at '") + path + "': " + std::strerror(error));
    });
}

VSX_API bool vsx_file_identity_equal(const vsx_file_identity* a, const vsx_file_identity* b)
{
    return a && b && media::same_identity(*a, *b);
}

} // extern "C"
