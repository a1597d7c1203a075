/*
 * Takes a module's register_plugin call apart. RegisterPlugin first checks the revision and then
 * lets the registry vet the type, id and name. Next, ReadRecord validates the shader or video-post
 * record and copies its entry table into an HPlugin, which the registry takes over. Any fault
 * string becomes a refusal through the registry. The entry classes wrap the copied table: each
 * operation calls the module's slot when the copy holds one and falls back to the PluginEntries
 * default otherwise, while Free, Init and FreeRender simply do nothing for an empty slot.
 */
#include "table/plugin_entries.h"

#include <algorithm>
#include <cstring>

#include "table/seam_types.h"

namespace rh::table {

namespace {

// The entry table of a registration, copied into `out`: the slots the module's table holds,
// which must reach at least those of HOST_API_MIN_VERSION (`oldest` bytes), and null (the
// host's default) for every slot of a later revision that it is too short to hold.
template <class Record, class Entries>
std::string CopyTyped(const void* record, int32_t record_size, size_t oldest, const char* record_name,
                      const char* entries_name, Entries& out) {
    // The record must be exactly this revision's size. A negative size is caught before the cast
    // to size_t could turn it into a huge value that might pass.
    if (record_size < 0 || size_t(record_size) != sizeof(Record))
        return "record size " + std::to_string(record_size) + " is not the " + std::to_string(sizeof(Record)) +
               " bytes of " + record_name;
    const auto* r = static_cast<const Record*>(record);
    if (!r->allocator) return "no allocator";
    if (!r->entries) return "no entry table";
    const int32_t size = r->entries->size;
    // oldest is the table size of revision HOST_API_MIN_VERSION. A shorter table lacks slots that
    // every accepted revision has and is refused; a longer one is accepted.
    if (size < 0 || size_t(size) < oldest)
        return "entry table of " + std::to_string(size) + " bytes is shorter than the " + std::to_string(oldest) +
               " of " + entries_name + " in revision " + std::to_string(HOST_API_MIN_VERSION);
    // The nested node table has no revision tail. It must hold all of HNodeEntries, because its
    // slots are read from the copy without any size check.
    if (r->entries->node.size < 0 || size_t(r->entries->node.size) < sizeof(HNodeEntries))
        return "node entry table of " + std::to_string(r->entries->node.size) + " bytes is shorter than the " +
               std::to_string(sizeof(HNodeEntries)) + " of HNodeEntries";
    // Zeroing first leaves null every slot the module's table is too short to hold, so the entry
    // classes pick the host default for those slots.
    out = Entries{};
    // Copies the smaller of the two sizes. For example, a 40-byte table copied into a 56-byte
    // Entries fills only the first 40 bytes. A table larger than Entries is cut to the layout this
    // host knows.
    std::memcpy(&out, r->entries, std::min(size_t(size), sizeof(Entries)));
    // The copy now claims this revision's full size, whatever the module's table held.
    out.size = int32_t(sizeof(Entries));
    return {};
}

}  // namespace

std::string CheckRevision(int32_t api_version) {
    // Both bounds are inclusive.
    if (api_version >= HOST_API_MIN_VERSION && api_version <= HOST_API_VERSION) return {};
    return "API version " + std::to_string(api_version) + " is outside the revisions " +
           std::to_string(HOST_API_MIN_VERSION) + " to " + std::to_string(HOST_API_VERSION) + " this host accepts";
}

std::string ReadRecord(int32_t type, const void* record, int32_t record_size, HPlugin& plugin) {
    if (!record) return "no record";
    if (type == module::kPluginShader) {
        HShaderEntries slots;
        // Record fields are copied only after CopyTyped succeeds, so a refused record leaves
        // plugin untouched.
        std::string fault = CopyTyped<HShaderPlugin>(record, record_size, HSHADERENTRIES_SIZE_13000, "HShaderPlugin",
                                                     "HShaderEntries", slots);
        if (!fault.empty()) return fault;
        const auto& r = *static_cast<const HShaderPlugin*>(record);
        plugin.info = r.info;
        plugin.disk_level = r.disk_level;
        plugin.allocator = r.allocator;
        // The entries keep their own copy of the slots, so the module's entry table is not read
        // again after this call.
        plugin.entries = std::make_unique<ShaderEntries>(slots);
        return {};
    }
    HVideoPostEntries slots;
    std::string fault = CopyTyped<HVideoPostPlugin>(record, record_size, HVIDEOPOSTENTRIES_SIZE_13000,
                                                    "HVideoPostPlugin", "HVideoPostEntries", slots);
    if (!fault.empty()) return fault;
    const auto& r = *static_cast<const HVideoPostPlugin*>(record);
    plugin.info = r.info;
    plugin.disk_level = r.disk_level;
    // Only video posts carry a priority; a shader's plugin leaves it as constructed.
    plugin.priority = r.priority;
    plugin.allocator = r.allocator;
    plugin.entries = std::make_unique<VideoPostEntries>(slots);
    return {};
}

bool RegisterPlugin(module::PluginRegistry& plugins, int32_t api_version, int32_t type, int32_t id,
                    const std::string& name, const void* record, int32_t record_size, const module::Module* owner) {
    // The registry's checks run only once the revision passes, so the refusal carries the first
    // fault found.
    std::string fault = CheckRevision(api_version);
    if (fault.empty()) fault = plugins.Check(type, id, name);
    if (!fault.empty()) return plugins.Refuse(id, fault);
    auto plugin = std::make_unique<HPlugin>(plugins.handles());
    fault = ReadRecord(type, record, record_size, *plugin);
    if (!fault.empty()) return plugins.Refuse(id, fault);
    // The identity fields are set only after the record reads cleanly. The plugin is moved into
    // the registry last.
    plugin->type = type;
    plugin->id = id;
    plugin->api_version = api_version;
    plugin->name = name;
    plugin->owner = owner;
    return plugins.Register(std::move(plugin));
}

// ---- the entries: a slot when the module's table has it, else the host's default ----------

template <class Slots>
void ModuleNodeEntries<Slots>::Free(void* data) const {
    if (slots_.node.free) slots_.node.free(data);
}

template <class Slots>
void ModuleNodeEntries<Slots>::Init(void* data, HNode* node) const {
    if (slots_.node.init) slots_.node.init(data, node);
}

template <class Slots>
bool ModuleNodeEntries<Slots>::Message(void* data, HNode* node, int32_t type, void* msg) const {
    // The module's HBool answer becomes bool by comparing it with zero.
    return slots_.node.message ? slots_.node.message(data, node, type, msg) != 0
                               : PluginEntries::Message(data, node, type, msg);
}

template <class Slots>
bool ModuleNodeEntries<Slots>::GetDEnabling(void* data, HNode* node, const DescId& id, const HGeData* value,
                                            int32_t flags) const {
    // The host DescId crosses as the seam type by pointer, without a copy. The trailing argument
    // is always null here.
    return slots_.node.get_d_enabling ? slots_.node.get_d_enabling(data, node, ToSeam(&id), value, flags, nullptr) != 0
                                      : PluginEntries::GetDEnabling(data, node, id, value, flags);
}

template <class Slots>
bool ModuleNodeEntries<Slots>::CopyTo(void* data, HNode* node, void* dest_data, HNode* dest) const {
    // copy_to sits at the top level of the entry table, beside node rather than inside it.
    return slots_.copy_to ? slots_.copy_to(data, node, dest_data, dest) != 0
                          : PluginEntries::CopyTo(data, node, dest_data, dest);
}

// These are the explicit instantiations for the two entry tables; the header's extern declarations
// stop other files from instantiating them again.
template class ModuleNodeEntries<HShaderEntries>;
template class ModuleNodeEntries<HVideoPostEntries>;

int32_t ShaderEntries::GetRenderInfo(void* data, HNode* shader) const {
    return slots_.get_render_info ? slots_.get_render_info(data, shader) : PluginEntries::GetRenderInfo(data, shader);
}

int32_t ShaderEntries::InitRender(void* data, HNode* shader, const module::InitRenderStruct& irs) const {
    // The init-render record crosses by pointer as the same bytes.
    return slots_.init_render ? slots_.init_render(data, shader, ToSeam(&irs))
                              : PluginEntries::InitRender(data, shader, irs);
}

void ShaderEntries::FreeRender(void* data, HNode* shader) const {
    if (slots_.free_render) slots_.free_render(data, shader);
}

Vec3 ShaderEntries::Output(void* data, HNode* shader, const module::ChannelData& cd) const {
    if (!slots_.output) return PluginEntries::Output(data, shader, cd);
    // out starts at zero, so a slot that writes nothing yields the zero vector.
    HVector out{0, 0, 0};
    slots_.output(data, shader, ToSeam(&cd), &out);
    return ToHost(out);
}

int32_t VideoPostEntries::Execute(void* data, HNode* vp, module::VideoPostStruct& vps) const {
    return slots_.execute ? slots_.execute(data, vp, ToSeam(&vps)) : PluginEntries::Execute(data, vp, vps);
}

}  // namespace rh::table
