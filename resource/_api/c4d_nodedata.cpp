/*
 * Connects the host's plain-function callbacks to the plug-in's C++ data classes. Each thunk casts
 * the opaque data pointer to NodeData or a subclass and the host node handle to its wrapper, then
 * calls the matching virtual method, so a plug-in's ShaderData or VideoPostData overrides answer
 * the host. Constant entry tables, built at compile time, group the thunks by plug-in kind. The
 * register functions give the host the address of one table together with the plug-in's allocator.
 * Descriptions go through the host's description library, which is looked up until found and then
 * cached.
 */
#include "c4d_nodedata.h"

#include "c4d_resource.h"

namespace {

NodeData* Data(void* data) { return static_cast<NodeData*>(data); }
GeListNode* Node(HNode* node) { return GeListNode::From(node); }

// The host disposes of an instance here; the virtual destructor reaches the subclass, and
// BaseData's operator delete gives the block back to the host allocator.
void NodeFree(void* data) { delete Data(data); }
HBool NodeInit(void* data, HNode* node) { return Data(data)->Init(Node(node)); }
HBool NodeMessage(void* data, HNode* node, int32_t type, void* msg) {
    return Data(data)->Message(Node(node), type, msg);
}
HBool NodeGetDEnabling(void* data, HNode* node, const HDescID* id, const HGeData* value, int32_t flags,
                       const HContainer* itemdesc) {
    // The wrapper is built even for a null value but is handed on only when value is non-null, so
    // GetDEnabling then sees null.
    const GeData borrowed = GeData::Borrow(value);
    return Data(data)->GetDEnabling(Node(node), DescID(*id), value ? &borrowed : nullptr, flags,
                                    reinterpret_cast<const BaseContainer*>(itemdesc));
}

HBool NodeCopyTo(void* data, HNode* node, void* dest_data, HNode* dest) {
    return Data(data)->CopyTo(Data(dest_data), Node(node), Node(dest));
}

// The entry tables are filled slot by slot, by name: two slots of one signature cannot swap.
constexpr HNodeEntries NodeEntries() {
    // Zero-initialised, so any slot left unassigned, such as copy_to in this node table, stays
    // null.
    HNodeEntries e = {};
    e.size = sizeof(HNodeEntries);
    e.free = NodeFree;
    e.init = NodeInit;
    e.message = NodeMessage;
    e.get_d_enabling = NodeGetDEnabling;
    return e;
}

ShaderData* Shader(void* data) { return static_cast<ShaderData*>(Data(data)); }
BaseShader* ShaderNode(HNode* node) { return static_cast<BaseShader*>(Node(node)); }

int32_t ShaderGetRenderInfo(void* data, HNode* sh) { return Shader(data)->GetRenderInfo(ShaderNode(sh)); }
int32_t ShaderInitRender(void* data, HNode* sh, const HInitRenderStruct* irs) {
    // The downcast holds because InitRenderStruct adds only a method to HInitRenderStruct.
    return Shader(data)->InitRender(ShaderNode(sh), *static_cast<const InitRenderStruct*>(irs));
}
void ShaderFreeRender(void* data, HNode* sh) { Shader(data)->FreeRender(ShaderNode(sh)); }
void ShaderOutput(void* data, HNode* sh, const HChannelData* cd, HVector* out) {
    // The cast relies on ChannelData matching HChannelData, which a static_assert in c4d_render.h
    // checks; the returned Vector is copied field by field into the host vector.
    Vector c = Shader(data)->Output(ShaderNode(sh), reinterpret_cast<ChannelData*>(const_cast<HChannelData*>(cd)));
    *out = HVector{c.x, c.y, c.z};
}

constexpr HShaderEntries ShaderEntries() {
    HShaderEntries e = {};
    e.size = sizeof(HShaderEntries);
    e.node = NodeEntries();
    e.get_render_info = ShaderGetRenderInfo;
    e.init_render = ShaderInitRender;
    e.free_render = ShaderFreeRender;
    e.output = ShaderOutput;
    e.copy_to = NodeCopyTo;
    return e;
}

// Static storage keeps the table alive while the module is loaded, since registration passes only
// its address.
constexpr HShaderEntries kShaderEntries = ShaderEntries();

VideoPostData* VideoPost(void* data) { return static_cast<VideoPostData*>(Data(data)); }
BaseVideoPost* VideoPostNode(HNode* node) { return static_cast<BaseVideoPost*>(Node(node)); }

int32_t VideoPostExecute(void* data, HNode* vp, HVideoPostStruct* vps) {
    return VideoPost(data)->Execute(VideoPostNode(vp), static_cast<VideoPostStruct*>(vps));
}
void VideoPostExecuteLine(void* data, HNode* vp, void* pp) { VideoPost(data)->ExecuteLine(VideoPostNode(vp), pp); }
void VideoPostExecutePixel(void* data, HNode* vp, void* pp, int32_t x, int32_t subx, int32_t suby) {
    VideoPost(data)->ExecutePixel(VideoPostNode(vp), pp, x, subx, suby);
}

constexpr HVideoPostEntries VideoPostEntries() {
    HVideoPostEntries e = {};
    e.size = sizeof(HVideoPostEntries);
    e.node = NodeEntries();
    e.execute = VideoPostExecute;
    e.execute_line = VideoPostExecuteLine;
    e.execute_pixel = VideoPostExecutePixel;
    e.copy_to = NodeCopyTo;
    return e;
}

constexpr HVideoPostEntries kVideoPostEntries = VideoPostEntries();

// The description library's table, kept after the first successful lookup.
const HDescriptionLibrary* lib_description = nullptr;

const HDescriptionLibrary* DescriptionLibrary() {
    if (lib_description) return lib_description;
    HPlugin* plugin = C4DOS()->plugins->find(LIBRARY_DESCRIPTION, PLUGINTYPE_LIBRARY);
    if (!plugin) return nullptr;
    auto table = static_cast<const HDescriptionLibrary*>(C4DOS()->plugins->library_table(plugin));
    // The table is accepted only if it is large enough to hold register_description and that slot
    // is set; otherwise null is returned uncached, so the next call looks up again.
    if (!HOST_TABLE_HAS(table, HDescriptionLibrary, register_description) || !table->register_description)
        return nullptr;
    lib_description = table;
    return lib_description;
}

// Routing through void* lets the typed allocator be cast to the host's function signature.
void* AsVoid(DataAllocator g) { return reinterpret_cast<void*>(g); }

}  // namespace

Bool RegisterDescription(LONG id, const String& str, HResource* res) {
    const HDescriptionLibrary* lib = DescriptionLibrary();
    // False when the library is missing or the host returns zero.
    return lib && lib->register_description(id, str.ToHost(), res) != 0;
}

Bool RegisterShaderPlugin(LONG id, const String& str, LONG info, DataAllocator g, const String& description,
                          LONG disklevel) {
    // With no description content this step is skipped; a failed description registration stops
    // before the plug-in reaches the host.
    if (description.Content() && !RegisterDescription(id, description, resource.Get())) return false;
    HShaderPlugin np = {};
    np.info = info;
    np.disk_level = disklevel;
    // The host sees only a function returning void*; the thunks cast that pointer back to
    // NodeData.
    np.allocator = reinterpret_cast<void* (*)(void)>(AsVoid(g));
    np.entries = &kShaderEntries;
    return C4DOS()->plugins->register_plugin(API_VERSION, PLUGINTYPE_SHADER, id, str.ToHost(), &np, sizeof(np)) != 0;
}

Bool RegisterVideoPostPlugin(LONG id, const String& str, LONG info, DataAllocator g, const String& description,
                             LONG disklevel, LONG priority) {
    if (description.Content() && !RegisterDescription(id, description, resource.Get())) return false;
    HVideoPostPlugin np = {};
    np.info = info;
    np.disk_level = disklevel;
    np.allocator = reinterpret_cast<void* (*)(void)>(AsVoid(g));
    np.entries = &kVideoPostEntries;
    // priority is the only field this registration adds over the shader's.
    np.priority = priority;
    return C4DOS()->plugins->register_plugin(API_VERSION, PLUGINTYPE_VIDEOPOST, id, str.ToHost(), &np, sizeof(np)) != 0;
}
