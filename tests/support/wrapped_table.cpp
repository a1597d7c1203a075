/*
 * Places test hooks between the loaded module and the host's function table. The constructor
 * claims the single active slot and has the host rebuild its table through Decorate. Decorate
 * copies the render, bitmap, resource, system, console and plug-in families and points chosen
 * slots at WrappedSlots' static functions. Each wrapped slot reads the active pointer at call
 * time, counts or records the call, and may refuse or alter it according to the test's settings.
 * Otherwise it forwards to the plain host table. Counters are atomics, while the maps and event
 * lists share one mutex.
 */
#include "support/wrapped_table.h"

#include <cstdio>
#include <cstdlib>

#include "core/objects.h"
#include "table/families.h"
#include "table/host.h"

namespace rh::test {

namespace {

// The single live WrappedTable. The slots are plain function pointers with no context argument, so
// each one finds its settings here on every call.
std::atomic<WrappedTable*> active{nullptr};

// The host's own slots, which every wrap passes on to.
const HostTable& Plain() {
    // Built once, on first use, from table::MakeHostTable. Forwarding goes here rather than to
    // host_.table(), which is the decorated table and would lead back into these wrappers.
    static const HostTable plain = table::MakeHostTable();
    return plain;
}

}  // namespace

// The wrapped slots: each looks for the live WrappedTable and otherwise passes straight on.
struct WrappedSlots {
    static int32_t RenderDocument(HNode* doc, const HContainer* rdata, HProgressHook progress, void* priv, HBitmap* bmp,
                                  int32_t flags, HThread* thread) {
        WrappedTable* w = active.load();
        // render_calls is counted before the host render and render_returns after it, so a render
        // still in progress shows as more calls than returns.
        if (w) w->render_calls.fetch_add(1);
        const int32_t result = Plain().render->render_document(doc, rdata, progress, priv, bmp, flags, thread);
        if (w) {
            w->last_render_result.store(result);
            w->render_returns.fetch_add(1);
        }
        return result;
    }

    static HVolumeData* GetInitialVolumeData(HRender* render, int32_t index) {
        HVolumeData* vd = Plain().render->get_initial_volume_data(render, index);
        WrappedTable* w = active.load();
        return w && w->initial_volume_data ? w->initial_volume_data(render, index, vd) : vd;
    }

    static HBitmap* BitmapAlloc() {
        WrappedTable* w = active.load();
        // With fail_bitmap_alloc set, this returns null without asking the host; bitmaps_made
        // counts only allocations that succeeded.
        if (w && w->fail_bitmap_alloc.load()) return nullptr;
        HBitmap* bmp = Plain().bitmap->alloc();
        if (w && bmp) w->bitmaps_made.fetch_add(1);
        return bmp;
    }

    static void BitmapFree(HBitmap* bmp) {
        if (WrappedTable* w = active.load()) w->bitmap_free_calls.fetch_add(1);
        Plain().bitmap->free(bmp);
    }

    static HResource* ResourceLoad(const HFilename* dir) {
        WrappedTable* w = active.load();
        if (!w) return Plain().resources->load(dir);
        // Read only a live file name: the module may hand anything.
        const HFilename* name = static_cast<const HFilename*>(w->host_.handles().Find(dir, Kind::Filename));
        {
            std::lock_guard lock(w->mutex_);
            // Counted per path, under a short lock; a handle that is not a live filename is
            // counted under the empty string.
            ++w->resource_loads_[name ? name->path : std::string()];
        }
        // The load has already been recorded, even when no_resources refuses it here. A non-empty
        // resource_dir replaces the directory the module passed with a filename built for that
        // directory.
        if (w->no_resources) return nullptr;
        if (w->resource_dir.empty()) return Plain().resources->load(dir);
        HFilename elsewhere(w->host_.handles(), w->resource_dir);
        return Plain().resources->load(&elsewhere);
    }

    static void ResourceRelease(HResource* res) {
        WrappedTable* w = active.load();
        if (w && w->on_resource_release) w->on_resource_release();
        Plain().resources->release(res);
    }

    static void Sleep(int32_t ms) {
        if (WrappedTable* w = active.load()) w->sleeps.fetch_add(1);
        Plain().system->sleep(ms);
    }

    static void Print(const HString* line) {
        if (WrappedTable* w = active.load()) {
            const HString* text = static_cast<const HString*>(w->host_.handles().Find(line, Kind::String));
            std::lock_guard lock(w->mutex_);
            // Prints and registrations share one events list, so their relative order is kept; an
            // unknown string handle shows as "?".
            w->events_.push_back("print " + (text ? text->text : std::string("?")));
        }
        Plain().console->print(line);
    }

    static HBool RegisterPlugin(int32_t api_version, int32_t type, int32_t id, const HString* name, const void* record,
                                int32_t record_size) {
        if (WrappedTable* w = active.load()) {
            {
                std::lock_guard lock(w->mutex_);
                w->registration_calls_.push_back(id);
                w->events_.push_back("register " + std::to_string(id));
            }
            // The attempt is recorded in both lists before the refusal returns 0, so tests also
            // see registrations that failed.
            if (w->refuse_plugins.count(id)) return 0;
        }
        return Plain().plugins->register_plugin(api_version, type, id, name, record, record_size);
    }

    static HPlugin* FindPlugin(int32_t id, int32_t type) {
        WrappedTable* w = active.load();
        // Hides only the description library lookup; every other id and type passes through.
        if (w && w->no_description_library && id == LIBRARY_DESCRIPTION && type == PLUGINTYPE_LIBRARY) return nullptr;
        return Plain().plugins->find(id, type);
    }

    // The host's description library comes back as a copy whose size and slot are the test's.
    static const void* LibraryTable(HPlugin* plugin) {
        const void* table = Plain().plugins->library_table(plugin);
        WrappedTable* w = active.load();
        if (!w || table != table::DescriptionLibraryTable()) return table;
        // A static copy, refreshed from the host's library on each lookup. Every caller gets the
        // same object carrying the test's register_description slot and, optionally, its size.
        static HDescriptionLibrary library;
        library = *table::DescriptionLibraryTable();
        library.register_description = RegisterDescription;
        if (w->description_library_size) library.size = *w->description_library_size;
        return &library;
    }

    static HBool RegisterDescription(int32_t id, const HString* name, HResource* res) {
        if (WrappedTable* w = active.load()) {
            {
                std::lock_guard lock(w->mutex_);
                ++w->description_calls_[id];
            }
            if (w->refuse_descriptions.count(id)) return 0;
        }
        // Forwards to the host library's own slot, not the static copy, so this wrapper is not
        // entered again.
        return table::DescriptionLibraryTable()->register_description(id, name, res);
    }

    static void Decorate(Host::TableEdit& edit) {
        HRenderTable& render = edit.Copy(edit.table.render);
        render.render_document = RenderDocument;
        render.get_initial_volume_data = GetInitialVolumeData;
        HBitmapTable& bitmap = edit.Copy(edit.table.bitmap);
        bitmap.alloc = BitmapAlloc;
        bitmap.free = BitmapFree;
        HResourceTable& resources = edit.Copy(edit.table.resources);
        resources.load = ResourceLoad;
        resources.release = ResourceRelease;
        edit.Copy(edit.table.system).sleep = Sleep;
        edit.Copy(edit.table.console).print = Print;
        HPluginTable& plugins = edit.Copy(edit.table.plugins);
        plugins.register_plugin = RegisterPlugin;
        plugins.find = FindPlugin;
        plugins.library_table = LibraryTable;
        // Decorate also runs inside the constructor, after active is set, so the test's
        // api_version applies from the first table on.
        if (WrappedTable* w = active.load()) edit.table.api_version = w->api_version;
    }
};

WrappedTable::WrappedTable(Host& host) : host_(host) {
    WrappedTable* expected = nullptr;
    // Sets active only when it is null; a second live instance aborts, because the static slots
    // can serve just one.
    if (!active.compare_exchange_strong(expected, this)) {
        std::fprintf(stderr, "two WrappedTables at once\n");
        std::abort();
    }
    host_.DecorateTables(WrappedSlots::Decorate);
}

WrappedTable::~WrappedTable() {
    host_.DecorateTables(nullptr);
    active.store(nullptr);
}

HostTable* WrappedTable::TableOfVersion(int32_t version) {
    // Decorates once with the requested version to obtain that table, then decorates again with
    // the kept version. The pointer returned is the one the host gave after the first decoration.
    const int32_t kept = api_version;
    api_version = version;
    host_.DecorateTables(WrappedSlots::Decorate);
    HostTable* table = host_.table();
    api_version = kept;
    host_.DecorateTables(WrappedSlots::Decorate);
    return table;
}

void WrappedTable::Clear() {
    // Resets hooks, counters and records. It leaves refuse_plugins, refuse_descriptions,
    // no_resources, resource_dir, no_description_library, description_library_size and api_version
    // as they are.
    initial_volume_data = nullptr;
    fail_bitmap_alloc = false;
    on_resource_release = nullptr;
    bitmaps_made = 0;
    bitmap_free_calls = 0;
    render_calls = 0;
    render_returns = 0;
    last_render_result = RENDERRESULT_OK;
    sleeps = 0;
    std::lock_guard lock(mutex_);
    resource_loads_.clear();
    description_calls_.clear();
    registration_calls_.clear();
    events_.clear();
}

int WrappedTable::ResourceLoads(const std::string& dir) const {
    std::lock_guard lock(mutex_);
    auto it = resource_loads_.find(dir);
    // Zero for a path that was never loaded.
    return it == resource_loads_.end() ? 0 : it->second;
}

int WrappedTable::DescriptionCalls(int32_t id) const {
    std::lock_guard lock(mutex_);
    auto it = description_calls_.find(id);
    return it == description_calls_.end() ? 0 : it->second;
}

std::vector<std::string> WrappedTable::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<int32_t> WrappedTable::RegistrationCalls() const {
    std::lock_guard lock(mutex_);
    return registration_calls_;
}

}  // namespace rh::test
