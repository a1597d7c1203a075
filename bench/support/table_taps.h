// Taps on the seam, for measuring the module from the host's side without touching it. The
// benchmark host's table is decorated once, before the module is loaded (InstallTableTaps):
// a few slots, and the Vorn shader's InitRender and FreeRender entries (through the record
// its registration hands over), leave a time stamp (and the allocator's request count)
// before going on to the host's own. They record only while a TableTaps lives: one at a
// time, made while no render runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "c4d_host.h"

namespace rh {
class Host;
}

namespace rh::bench {

// Decorates `host`'s table with the taps; before any module is loaded.
void InstallTableTaps(Host& host);

// Stamps of the last render preparation (seconds, see Now()); 0 where the call did not come.
struct PreparationStamps {
    std::atomic<double> init_begin{0}, init_end{0};  // the shader's InitRender
    std::atomic<double> load_begin{0}, load_end{0};  // LoadDocument
    std::atomic<double> eval_begin{0}, eval_end{0};  // ExecutePasses
    std::atomic<double> thread_start{0};             // C4DThread Start called
    std::atomic<double> render_begin{0};             // the referenced RenderDocument entered
    std::atomic<double> first_context{0};            // the inner phase: first GetInitialVolumeData
    std::atomic<double> capture_end{0};              // the capture's last GetInitialVolumeData
    std::atomic<double> free_begin{0}, free_end{0};  // the shader's FreeRender
    // The host allocator's request count when InitRender returned and when FreeRender began.
    std::atomic<uint64_t> requests_after_init{0}, requests_before_free{0};

    void Clear();
};

class TableTaps {
public:
    TableTaps();   // the taps record from now on
    ~TableTaps();  // and no longer
    TableTaps(const TableTaps&) = delete;
    TableTaps& operator=(const TableTaps&) = delete;

    static PreparationStamps& stamps();
    // The contexts the last capture handed out, in index order.
    static std::vector<HVolumeData*> CapturedContexts();
};

}  // namespace rh::bench
