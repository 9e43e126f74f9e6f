#pragma once
/* The calls of FileIdentityPlainC.c, for the C++ test that judges them. */

#include <vsxcore.h>

#ifdef __cplusplus
extern "C" {
#endif

bool plain_c_identity_of(const char* path, vsx_file_identity* identity);
bool plain_c_identity_equal(const vsx_file_identity* a, const vsx_file_identity* b);

#ifdef __cplusplus
}
#endif
