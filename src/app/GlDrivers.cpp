/*
 * Walks every object loaded into the process and pins each DRI driver library so that later
 * unloads leave it mapped.
 */
#include "app/GlDrivers.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace app {

void keep_gl_drivers_loaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // RTLD_NOLOAD only reopens a library that is already mapped; RTLD_NODELETE keeps it
            // mapped through any later dlclose.
            if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // A zero return continues the walk to the next loaded object.
            return 0;
        },
        nullptr);
}

} // namespace app
