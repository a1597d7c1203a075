// Everything a plug-in includes.
#ifndef C4D_H__
#define C4D_H__

#include "c4d_baselist.h"
#include "c4d_gedata.h"
#include "c4d_general.h"
#include "c4d_memory.h"
#include "c4d_nodedata.h"
#include "c4d_pmain.h"
#include "c4d_render.h"
#include "c4d_resource.h"
#include "c4d_string.h"
#include "c4d_thread.h"

#endif
