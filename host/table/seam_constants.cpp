// The host's own names for the seam's constants, held to the seam's values: the layers below
// the table never see the seam, so this is where the two are checked against each other.
#include <type_traits>

#include "c4d_host.h"
#include "core/thread.h"
#include "core/value.h"
#include "module/description.h"
#include "module/module.h"
#include "module/plugin.h"
#include "module/plugin_records.h"
#include "render/bitmap.h"
#include "render/renderer.h"
#include "render/volume_data.h"
#include "scene/loader.h"
#include "scene/scene.h"

namespace rh::table {
namespace {

// kSame holds when the two constants agree. Each static_assert below chains them with &&, so a
// value changed on either side stops the build.
template <int32_t Host, int32_t Seam>
constexpr bool kSame = Host == Seam;

// Values
static_assert(kSame<kValueNil, DA_NIL> && kSame<kValueLong, DA_LONG> && kSame<kValueReal, DA_REAL> &&
              kSame<kValueTime, DA_TIME> && kSame<kValueVector, DA_VECTOR> && kSame<kValueString, DA_STRING> &&
              kSame<kValueFilename, DA_FILENAME>);
// The descriptor data types are a separate set from the Value kinds, and each set is held to its
// own seam names.
static_assert(kSame<module::kDtypeNone, DTYPE_NONE> && kSame<module::kDtypeBool, DTYPE_BOOL> &&
              kSame<module::kDtypeLong, DTYPE_LONG> && kSame<module::kDtypeReal, DTYPE_REAL> &&
              kSame<module::kDtypeTime, DTYPE_TIME> && kSame<module::kDtypeVector, DTYPE_VECTOR> &&
              kSame<module::kDtypeString, DTYPE_STRING> && kSame<module::kDtypeFilename, DTYPE_FILENAME>);

// Threads
static_assert(kSame<core::kThreadSynchronous, THREADMODE_SYNCHRONOUS> && kSame<core::kThreadAsync, THREADMODE_ASYNC> &&
              kSame<core::kThreadPriorityNormal, THREADPRIORITY_NORMAL>);

// Modules and plug-ins
static_assert(std::is_same_v<module::ModuleMain, HModuleMain>);
// Together with ModuleMain and HModuleMain being one type, these equal values let the host pass
// its own action codes to a module's main function and read its answers unconverted.
static_assert(kSame<module::kActionInitSys, C4DPL_INIT_SYS> && kSame<module::kActionStart, C4DPL_START> &&
              kSame<module::kActionEnd, C4DPL_END> && kSame<module::kActionVersion, C4DPL_VERSION> &&
              kSame<module::kActionMessage, C4DPL_MESSAGE> && kSame<module::kAnswerError, C4DPL_ERROR> &&
              kSame<module::kMessageInitResources, C4DPL_INIT_RESOURCES>);
// This is what lets ReadRecord compare a module's type against module::kPluginShader directly.
static_assert(kSame<module::kPluginShader, PLUGINTYPE_SHADER> &&
              kSame<module::kPluginVideoPost, PLUGINTYPE_VIDEOPOST> &&
              kSame<module::kPluginLibrary, PLUGINTYPE_LIBRARY> && kSame<module::kPluginFlagHide, PLUGINFLAG_HIDE> &&
              kSame<module::kDescriptionLibrary, LIBRARY_DESCRIPTION>);
// kVideoPostOk is held to RENDERRESULT_OK, the same seam value that render::kResultOk is held to
// below.
static_assert(kSame<module::kInitRenderOk, INITRENDERRESULT_OK> &&
              kSame<module::kInitRenderOutOfMemory, INITRENDERRESULT_OUTOFMEMORY> &&
              kSame<module::kVideoPostOk, RENDERRESULT_OK>);

// Documents, objects and render settings
static_assert(kSame<scene::kLoadObjects, SCENEFILTER_OBJECTS> && kSame<scene::kLoadMaterials, SCENEFILTER_MATERIALS>);
// These parameter ids of documents and cameras are the ones a module passes in an HDescID level,
// so the host's ids must match them.
static_assert(kSame<scene::kDocumentTime, DOCUMENT_TIME> && kSame<scene::kCameraZoom, CAMERA_ZOOM> &&
              kSame<scene::kCameraFilmOffsetX, CAMERAOBJECT_FILM_OFFSET_X> &&
              kSame<scene::kCameraFilmOffsetY, CAMERAOBJECT_FILM_OFFSET_Y>);
// The render setting ids must match, so a settings container filled by a module under the seam's
// ids reads the same under the host's names.
static_assert(kSame<scene::kSettingWidth, RDATA_XRES> && kSame<scene::kSettingHeight, RDATA_YRES> &&
              kSame<scene::kSettingFrameSequence, RDATA_FRAMESEQUENCE> &&
              kSame<scene::kSettingFrameFrom, RDATA_FRAMEFROM> && kSame<scene::kSettingFrameTo, RDATA_FRAMETO> &&
              kSame<scene::kSettingSaveImage, RDATA_SAVEIMAGE> && kSame<scene::kSettingThreads, RDATA_THREADS> &&
              kSame<scene::kSettingSamples, RDATA_SAMPLES> &&
              kSame<scene::kSettingGlobalIllumination, RDATA_GLOBALILLUMINATION> &&
              kSame<scene::kSettingBackground, RDATA_BACKGROUND> && kSame<scene::kSettingAmbient, RDATA_AMBIENT> &&
              kSame<scene::kSettingSavePath, RDATA_SAVEPATH> &&
              kSame<scene::kFrameSequenceManual, RDATA_FRAMESEQUENCE_MANUAL>);

// Rendering
static_assert(kSame<render::kResultOk, RENDERRESULT_OK> &&
              kSame<render::kResultOutOfMemory, RENDERRESULT_OUTOFMEMORY> &&
              kSame<render::kResultAssetMissing, RENDERRESULT_ASSETMISSING> &&
              kSame<render::kResultUserBreak, RENDERRESULT_USERBREAK>);
// The phases of a video-post call: the host reports its own phase numbers, and modules compare
// them against these names.
static_assert(kSame<render::kPhaseFrameSequence, VIDEOPOSTCALL_FRAMESEQUENCE> &&
              kSame<render::kPhaseFrame, VIDEOPOSTCALL_FRAME> &&
              kSame<render::kPhaseSubFrame, VIDEOPOSTCALL_SUBFRAME> &&
              kSame<render::kPhaseRender, VIDEOPOSTCALL_RENDER> && kSame<render::kPhaseInner, VIDEOPOSTCALL_INNER>);
// The render flags a module passes to render_document reach the request unchanged, so their bits
// must mean the same on both sides.
static_assert(kSame<render::kRenderExternal, RENDERFLAGS_EXTERNAL> &&
              kSame<render::kRenderNoDocumentClone, RENDERFLAGS_NODOCUMENTCLONE>);
// Must be one type, because RenderDocument stores the module's hook in the request without
// conversion.
static_assert(std::is_same_v<render::ProgressHook, HProgressHook>);
static_assert(kSame<render::kRayBitGi, RAYBIT_GI>);
// Image results and bitmap init flags are held equal for the same reason as the render results.
static_assert(kSame<render::kImageOk, IMAGERESULT_OK> && kSame<render::kImageOutOfMemory, IMAGERESULT_OUTOFMEMORY> &&
              kSame<render::kInitBitmapNone, INITBITMAPFLAGS_NONE>);

}  // namespace
}  // namespace rh::table
