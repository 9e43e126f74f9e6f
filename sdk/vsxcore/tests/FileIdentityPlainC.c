/* A C program that includes vsxcore.h with nothing defined before it (no
 * _GNU_SOURCE, strict C11) and fills file identities through the library. */
#ifdef _GNU_SOURCE
#error "this file stands for a C program that does not define _GNU_SOURCE"
#endif

#include <vsxcore.h>

#include "FileIdentityPlainC.h"

bool plain_c_identity_of(const char* path, vsx_file_identity* identity)
{
    return vsx_file_identity_of(path, identity);
}

bool plain_c_identity_equal(const vsx_file_identity* a, const vsx_file_identity* b)
{
    return vsx_file_identity_equal(a, b);
}
