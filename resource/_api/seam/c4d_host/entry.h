/* The module's entry point, c4d_main, and the table of service tables the host hands to it. */
#ifndef C4D_HOST_ENTRY_H__
#define C4D_HOST_ENTRY_H__

#include "c4d_host/bitmaps.h"
#include "c4d_host/console.h"
#include "c4d_host/containers.h"
#include "c4d_host/documents.h"
#include "c4d_host/memory.h"
#include "c4d_host/nodes.h"
#include "c4d_host/plugins.h"
#include "c4d_host/render.h"
#include "c4d_host/resources.h"
#include "c4d_host/system.h"
#include "c4d_host/threads.h"
#include "c4d_host/values.h"

HOST_EXTERN_C_BEGIN

/* c4d_main actions */
#define C4DPL_INIT_SYS 1
#define C4DPL_START 2
#define C4DPL_END 3
#define C4DPL_VERSION 4
#define C4DPL_MESSAGE 6
#define C4DPL_INIT_VERSION 5 /* answer to C4DPL_VERSION */
#define C4DPL_ERROR_VERSION -3
#define C4DPL_ERROR -1

/* plug-in messages */
#define C4DMSG_PRIORITY 0      /* ours: a ping; answered true */
#define C4DPL_INIT_RESOURCES 1 /* load the module resources */

/* What the host hands to c4d_main with C4DPL_INIT_SYS: its revision, then one service table per
 * family. Families are appended only, with a new revision. */
typedef struct HostTable {
    int32_t api_version;
    int32_t pad;
    const HMemoryTable* memory;
    const HConsoleTable* console;
    const HSystemTable* system;
    const HPluginTable* plugins;
    const HResourceTable* resources;
    const HStringTable* string;
    const HFilenameTable* filename;
    const HGeDataTable* gedata;
    const HContainerTable* container;
    const HNodeTable* node;
    const HDocumentTable* document;
    const HVideoPostTable* videopost;
    const HRenderTable* render;
    const HBitmapTable* bitmap;
    const HThreadTable* thread;
} HostTable;

/* The module's only export, c4d_main: C4DPL_INIT_SYS (p1 the HostTable, p3 the module file's
 * HFilename), C4DPL_MESSAGE (p1 the message, p2 its data), C4DPL_START, C4DPL_END and
 * C4DPL_VERSION. [main-thread] */
typedef int32_t (*HModuleMain)(int32_t action, void* p1, void* p2, void* p3);

HOST_STATIC_ASSERT(offsetof(HostTable, memory) == 8, "HostTable: version, then the family pointers");

HOST_EXTERN_C_END

#endif /* C4D_HOST_ENTRY_H__ */
