/* What every header of the host interface builds on: C linkage, the boolean that crosses the
 * seam, and layout checks that compile in C and C++ alike. */
#ifndef C4D_HOST_BASE_H__
#define C4D_HOST_BASE_H__

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define HOST_EXTERN_C_BEGIN extern "C" {
#define HOST_EXTERN_C_END }
#define HOST_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define HOST_EXTERN_C_BEGIN
#define HOST_EXTERN_C_END
#define HOST_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

HOST_EXTERN_C_BEGIN

/* Booleans cross as int32, never as C++ bool. */
typedef int32_t HBool;
HOST_STATIC_ASSERT(sizeof(HBool) == 4, "HBool is 32-bit");

HOST_EXTERN_C_END

#endif /* C4D_HOST_BASE_H__ */
