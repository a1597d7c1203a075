/* The host interface: everything that crosses between a host and a plug-in module.
 *
 * Plain C so that any compiler on either side agrees on it. The host hands the module one
 * HostTable at load; the module fetches a family's service table from it and calls a slot with
 * the host object as first argument. The host calls the module only through c4d_main and the
 * entry-point tables of the registration records.
 *
 * One header per concern, all included here:
 *   c4d_host/base.h         HBool, C linkage, layout checks
 *   c4d_host/versioning.h   revisions and what each side checks on the other
 *   c4d_host/thread_tags.h  the vocabulary of the thread tags every slot ends its comment with
 *   c4d_host/memory.h       the allocator
 *   c4d_host/console.h      console lines
 *   c4d_host/system.h       sleeping
 *   c4d_host/values.h       vectors, matrices, times, parameter ids; strings, file names, GeData
 *   c4d_host/containers.h   parameter containers
 *   c4d_host/nodes.h        nodes and the entry points every plug-in node has
 *   c4d_host/documents.h    documents, objects and views
 *   c4d_host/render.h       rendering, contexts and tracing, video-post nodes
 *   c4d_host/bitmaps.h      bitmaps
 *   c4d_host/threads.h      module threads
 *   c4d_host/resources.h    module resources
 *   c4d_host/plugins.h      registration, shader and video-post entry points, libraries
 *   c4d_host/entry.h        c4d_main and the HostTable
 *
 * Handles (HString*, HNode*, ...) are opaque host objects. The host checks every handle it
 * receives and reports a bad one by the slot's name instead of failing.
 */
#ifndef C4D_HOST_H__
#define C4D_HOST_H__

#include "c4d_host/base.h"
#include "c4d_host/thread_tags.h"
#include "c4d_host/versioning.h"

#include "c4d_host/bitmaps.h"
#include "c4d_host/console.h"
#include "c4d_host/containers.h"
#include "c4d_host/documents.h"
#include "c4d_host/entry.h"
#include "c4d_host/memory.h"
#include "c4d_host/nodes.h"
#include "c4d_host/plugins.h"
#include "c4d_host/render.h"
#include "c4d_host/resources.h"
#include "c4d_host/system.h"
#include "c4d_host/threads.h"
#include "c4d_host/values.h"

#endif /* C4D_HOST_H__ */
