// The allocation-failure sweep: a whole module lifecycle with a portal render, once to count
// the module's allocations, then once for every k with the k-th allocation failing. Each run
// is a child process with a time limit, so a crash or a hang fails the case it belongs to.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "core/child_process.h"
#include "reliability/reliability_support.h"
#include "support/host_session.h"
#include "validate/portal_lifecycle.h"

namespace rh::test {
namespace {

constexpr double kCaseSeconds = 300;  // generous: sanitizer builds are slow

// Runs the lifecycle in a child; its report comes back as one line.
struct SweepRun {
    core::ChildResult child;
    bool answered = false;
    validate::LifecycleReport report;
};

SweepRun RunInChild(const std::string& reference, uint64_t fail_nth) {
    validate::LifecycleOptions options;
    options.module = VornModulePath();
    options.reference = reference;
    options.fail_nth = fail_nth;
    SweepRun run;
    run.child = core::RunForked(
        [&options] {
            Host host;
            validate::LifecycleReport r = validate::RunPortalLifecycle(host, options);
            std::printf("\n@report %d %llu %d %d %s\n", r.ok ? 1 : 0, static_cast<unsigned long long>(r.allocations),
                        int(r.expected), int(r.seen), r.detail.c_str());
            return r.ok ? 0 : 1;
        },
        kCaseSeconds);
    std::istringstream lines(run.child.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("@report ", 0) != 0) continue;
        std::istringstream fields(line.substr(8));
        int ok = 0, expected = 0, seen = 0;
        unsigned long long allocations = 0;
        fields >> ok >> allocations >> expected >> seen;
        std::getline(fields, run.report.detail);
        run.report.ok = ok == 1;
        run.report.allocations = allocations;
        run.report.expected = validate::Portal(expected);
        run.report.seen = validate::Portal(seen);
        run.answered = true;
    }
    return run;
}

TEST(AllocationSweep, EveryFailedAllocationEndsCleanWithThePictureItsStateCallsFor) {
    TempDir dir("reliability_sweep");
    const std::string reference = dir.WriteReferenceScene();
    SweepRun count = RunInChild(reference, 0);
    ASSERT_TRUE(count.child.ExitedWith(0) && count.answered) << count.child.Describe() << "\n" << count.child.output;
    ASSERT_EQ(count.report.seen, validate::Portal::Traced) << count.report.detail;
    const uint64_t cases = count.report.allocations;
    ASSERT_GT(cases, 0u);

    std::map<validate::Portal, int> outcomes;
    for (uint64_t k = 1; k <= cases; ++k) {
        SweepRun run = RunInChild(reference, k);
        EXPECT_TRUE(run.child.ExitedWith(0) && run.answered && run.report.ok)
            << "allocation " << k << " of " << cases << " failing: " << run.child.Describe() << "\n"
            << run.child.output;
        if (run.answered) ++outcomes[run.report.seen];
    }
    // The failures reach into the render preparation: some leave a loaded scene without a capture.
    EXPECT_GT(outcomes[validate::Portal::Black], 0);
    std::printf("[ SWEEP    ] %llu allocation-failure cases: %d traced, %d white, %d black, %d without a picture\n",
                static_cast<unsigned long long>(cases), outcomes[validate::Portal::Traced],
                outcomes[validate::Portal::White], outcomes[validate::Portal::Black], outcomes[validate::Portal::None]);
    RecordProperty("allocation_failure_cases", std::to_string(cases));
}

// A fault past the last allocation changes nothing: the sweep's count covers the lifecycle.
TEST(AllocationSweep, AFaultPastTheLastAllocationIsNeverHit) {
    TempDir dir("reliability_sweep_past");
    const std::string reference = dir.WriteReferenceScene();
    SweepRun count = RunInChild(reference, 0);
    ASSERT_TRUE(count.answered) << count.child.output;
    SweepRun past = RunInChild(reference, count.report.allocations + 1);
    ASSERT_TRUE(past.child.ExitedWith(0) && past.answered) << past.child.Describe() << "\n" << past.child.output;
    EXPECT_EQ(past.report.seen, validate::Portal::Traced) << past.report.detail;
    EXPECT_EQ(past.report.allocations, count.report.allocations);
}

}  // namespace
}  // namespace rh::test
