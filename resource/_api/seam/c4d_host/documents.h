/* Documents: scene files loaded, evaluated at a time, and the objects and views in them. */
#ifndef C4D_HOST_DOCUMENTS_H__
#define C4D_HOST_DOCUMENTS_H__

#include "c4d_host/nodes.h"
#include "c4d_host/threads.h"

HOST_EXTERN_C_BEGIN

/* LoadDocument filters */
#define SCENEFILTER_OBJECTS 1
#define SCENEFILTER_MATERIALS 2

/* ExecutePasses build flags */
#define BUILDFLAGS_EXTERNALRENDERER 4

/* document parameters */
#define DOCUMENT_TIME 1000

/* camera parameters */
#define CAMERA_ZOOM 1008
#define CAMERAOBJECT_FILM_OFFSET_X 1118
#define CAMERAOBJECT_FILM_OFFSET_Y 1119

typedef struct HDocumentTable {
    int32_t size;
    /* Loads a scene file into a new document owned by the caller, or null. [setup-thread] */
    HNode* (*load)(const HFilename* file, int32_t scenefilter, HThread* thread);
    /* The document's current time. [any-thread] */
    void (*get_time)(HNode* doc, HTime* out);
    /* Sets the current time; evaluation happens in execute_passes. [setup-thread] */
    void (*set_time)(HNode* doc, const HTime* t);
    /* Evaluates animation (and the rest) at the current time; false on failure. [setup-thread] */
    HBool (*execute_passes)(HNode* doc, HThread* thread, HBool animation, HBool expressions, HBool caches,
                            int32_t buildflags);
    /* The active render settings node (owned by the document), or null. [any-thread] */
    HNode* (*get_active_render_data)(HNode* doc);
    /* The render view (owned by the document), or null. [setup-thread] */
    HNode* (*get_render_base_draw)(HNode* doc);
    /* The view's scene camera, or null when it shows the editor camera. [setup-thread] */
    HNode* (*get_scene_camera)(HNode* basedraw, HNode* doc);
    /* The view's editor camera, or null. [setup-thread] */
    HNode* (*get_editor_camera)(HNode* basedraw);
    /* The object's global matrix as evaluated. [any-thread] */
    void (*get_mg)(HNode* object, HMatrix* out);
} HDocumentTable;

HOST_EXTERN_C_END

#endif /* C4D_HOST_DOCUMENTS_H__ */
