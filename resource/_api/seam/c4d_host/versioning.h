/* Revisions of the host interface, and what each side checks (docs/versioning.md says the
 * same at length, with the history of revisions).
 *
 *  - A revision never moves, removes or retypes a slot, a record member or a constant. It may
 *    append slots to the end of a table, append families to the end of HostTable, and add
 *    constants. HNodeEntries lies inside the shader and video-post entry tables, so it never
 *    grows: operations of every node are appended to those typed tables instead.
 *  - Every service, entry and library table begins with its size in bytes, so that whoever
 *    reads it sees how much of it the other side knows. HostTable begins with api_version
 *    instead; registration records carry no size of their own, it travels beside them.
 *  - The module: at C4DPL_INIT_SYS it refuses a HostTable whose api_version is below the
 *    revision it needs (answer C4DPL_ERROR_VERSION). From then on it uses the service tables
 *    without checking their sizes: a host of that revision or newer has every slot it knows.
 *    A table it finds at run time, a library's such as HDescriptionLibrary, it checks with
 *    HOST_TABLE_HAS before using a slot.
 *  - The host: register_plugin accepts a module that registers with any revision from
 *    HOST_API_MIN_VERSION up to HOST_API_VERSION, with the record of that revision. It copies
 *    the entry tables: the slots their sizes cover, down to those of HOST_API_MIN_VERSION, and
 *    the host's default for every slot past the end of a shorter table or left null. A thread's
 *    HThreadEntries must cover main; test_dbreak and get_name are used only where the size
 *    covers them.
 *
 * Revisions:
 *   13000  the first.
 *   13001  HShaderEntries and HVideoPostEntries end in copy_to.
 */
#ifndef C4D_HOST_VERSIONING_H__
#define C4D_HOST_VERSIONING_H__

#include "c4d_host/base.h"

#define HOST_API_VERSION 13001     /* the revision these headers describe */
#define HOST_API_MIN_VERSION 13000 /* the oldest revision a host of this one still accepts */

/* True when table `t` is long enough to hold `member`. */
#define HOST_TABLE_HAS(t, type, member) \
    ((t) != NULL && (t)->size >= 0 && (size_t)(t)->size >= offsetof(type, member) + sizeof(((type*)0)->member))

#endif /* C4D_HOST_VERSIONING_H__ */
