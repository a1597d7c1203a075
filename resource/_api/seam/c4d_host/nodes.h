/* Nodes: documents, objects, shaders, render settings, video posts and views are all nodes
 * with a parameter container; plug-in nodes are backed by an instance of the module's. */
#ifndef C4D_HOST_NODES_H__
#define C4D_HOST_NODES_H__

#include "c4d_host/containers.h"

HOST_EXTERN_C_BEGIN

typedef struct HNode HNode;

typedef struct HNodeTable {
    int32_t size;
    /* The node's own parameter container (not a copy). [any-thread] */
    HContainer* (*get_data_instance)(HNode* node);
    /* The plug-in instance behind a plug-in node (index 0), or null. [any-thread] */
    void* (*get_node_data)(HNode* node, int32_t index);
    /* Reads a parameter into `out`; false when the node has no such parameter. [any-thread] */
    HBool (*get_parameter)(HNode* node, const HDescID* id, HGeData* out, int32_t flags);
    /* Writes a parameter, bounded by the node's description; false when refused. [setup-thread] */
    HBool (*set_parameter)(HNode* node, const HDescID* id, const HGeData* value, int32_t flags);
    /* Frees a node that has no owner, or a document with everything in it. [setup-thread] */
    void (*free)(HNode* node);
    /* The plug-in or object type id of the node. [any-thread] */
    int32_t (*get_type)(HNode* node);
} HNodeTable;

/* Entry points of every plug-in node. `data` is what the registered allocator returned. This
 * table lies inside the typed entry tables (plugins.h), so it never grows. */
typedef struct HNodeEntries {
    int32_t size;
    /* Destroys the instance and returns its memory; the node goes with it. [setup-thread] */
    void (*free)(void* data);
    /* A new node: write its default parameters. [setup-thread] */
    HBool (*init)(void* data, HNode* node);
    /* A message to the node; the answer is the plug-in's. [any-thread] */
    HBool (*message)(void* data, HNode* node, int32_t type, void* msg);
    /* Whether the parameter is shown enabled. [main-thread] */
    HBool (*get_d_enabling)(void* data, HNode* node, const HDescID* id, const HGeData* value, int32_t flags,
                            const HContainer* itemdesc);
} HNodeEntries;

HOST_EXTERN_C_END

#endif /* C4D_HOST_NODES_H__ */
