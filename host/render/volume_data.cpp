/*
 * An HVolumeData joins its render's statistics for its lifetime and, on destruction, leaves its
 * counts and rays to the totals. ContextUse claims the context's `owner` with a per-thread token.
 */
#include "render/volume_data.h"

#include "render/renderer.h"

HVolumeData::HVolumeData(rh::HandleRegistry& handles, HRender* r, int32_t c, int32_t bits)
    : rh::Tracked(handles, rh::Kind::VolumeData), render(r), cpu(c), raybits(bits) {
    if (render) render->stats().Attach(log);
}

HVolumeData::~HVolumeData() {
    if (render) render->stats().Detach(log);
}

namespace rh::render {

namespace {

// A token per thread, never 0.
uint64_t ThreadToken() {
    static std::atomic<uint64_t> next{1};
    thread_local uint64_t token = next.fetch_add(1);
    return token;
}

}  // namespace

ContextUse::ContextUse(HVolumeData& vd) : vd_(vd) {
    uint64_t me = ThreadToken();
    uint64_t expected = 0;
    // On failure `expected` holds the current owner. The same thread's nested use is neither
    // acquired nor an overlap, and only the acquiring guard frees the context.
    if (vd_.owner.compare_exchange_strong(expected, me, std::memory_order_acquire)) {
        acquired_ = true;
    } else if (expected != me) {
        overlapped_ = true;
        if (vd_.render) vd_.render->stats().CountOverlap();
    }
}

ContextUse::~ContextUse() {
    if (acquired_) vd_.owner.store(0, std::memory_order_release);
}

}  // namespace rh::render
