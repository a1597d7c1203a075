/*
 * Holds the current-host pointer that the table slots read, and ties a Host's life to it.
 * Construction claims it with a compare-exchange and aborts if another host holds it; destruction
 * ends every module before letting it go. Host::table builds tables lazily under a mutex. It
 * rebuilds through the decorator only after DecorateTables has marked the last table stale, and
 * keeps every table it handed out so modules' pointers stay valid.
 */
#include "table/host.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "c4d_host.h"
#include "table/current_host.h"
#include "table/families.h"

namespace rh {

namespace table::detail {

std::atomic<Host*> current_host{nullptr};

// Aborts instead of returning, since CurrentHost must answer a reference.
void NoCurrentHost() {
    // Only a module holds a table, and only a live host hands tables out.
    std::fprintf(stderr, "renderhost: a function-table slot was called with no host\n");
    std::abort();
}

}  // namespace table::detail

Host::Host() : modules_(handles_, memory_, console_, table::DescriptionLibraryTable(), [this] { return table(); }) {
    Host* expected = nullptr;
    if (!table::detail::current_host.compare_exchange_strong(expected, this, std::memory_order_acq_rel)) {
        std::fprintf(stderr, "renderhost: a second host was made while one is current\n");
        std::abort();
    }
}

Host::~Host() {
    // Modules end while this host is still current, so slots they call while ending still find it.
    modules_.EndAll();
    table::detail::current_host.store(nullptr, std::memory_order_release);
}

HostTable* Host::table() {
    std::lock_guard lock(tables_mutex_);
    // A table is made on the first request or after DecorateTables; otherwise every caller gets
    // the last one.
    if (tables_.empty() || !table_current_) {
        auto t = std::make_unique<HostTable>(table::MakeHostTable());
        if (decorator_) {
            // The decorator edits the new table; the family copies it makes go into families_,
            // which outlive the edit.
            TableEdit edit(*t, families_);
            decorator_(edit);
        }
        tables_.push_back(std::move(t));
        table_current_ = true;
    }
    return tables_.back().get();
}

void Host::TableEdit::SetApiVersion(int32_t version) { table.api_version = version; }

void Host::DecorateTables(TableDecorator decorator) {
    std::lock_guard lock(tables_mutex_);
    decorator_ = std::move(decorator);
    table_current_ = false;  // the next module's table is made through it
}

std::unique_ptr<scene::Document> Host::LoadScene(const std::string& path, std::string* error, int32_t filter) {
    return scene::LoadScene(handles_, path, scene::LoadOptions::Registered(plugins(), filter), error);
}

void Host::Reset() {
    console_.Clear();
    memory_.Reset();
    stats_.Reset();
    threads_.Clear();
    violations_.Clear();
    plugins().ClearRefusals();
}

}  // namespace rh
