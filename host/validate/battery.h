// The checks of `renderhost validate`: each case runs on its own in a fresh process and says
// pass, fail or skip with one line of detail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rh {
class Host;
}

namespace rh::validate {

struct CaseOutcome {
    enum class Result { Pass, Fail, Skip };
    Result result = Result::Fail;
    std::string detail;
    std::optional<uint64_t> allocations;  // the count case: the module's allocations in a lifecycle
};

const char* ResultName(CaseOutcome::Result result);

// The cases that do not depend on another case's answer, in the order they run.
std::vector<std::string> FixedCases();
// The first case: the module loads and its start-up returns. When it fails the others are not
// run, so that a module that hangs costs one time limit, not one per case.
constexpr const char* kStartUpCase = "start-up";
// "alloc-count" tells how many allocations a lifecycle makes; "alloc-fail-K" fails the K-th.
constexpr const char* kCountCase = "alloc-count";
std::string SweepCase(uint64_t k);

// Writes what the cases need into `work_dir` (the referenced scene); false with `error` set.
bool PrepareWorkDir(const std::string& work_dir, std::string& error);
std::string ReferenceScenePath(const std::string& work_dir);

// Runs one case in this process. Meant for a fresh process: it loads and unloads the module
// and resets what `host` observed.
CaseOutcome RunCase(Host& host, const std::string& name, const std::string& module, const std::string& work_dir);

// The one line a case process ends with, and its reading; false when `output` holds none.
std::string FormatOutcome(const CaseOutcome& outcome);
bool ParseOutcome(const std::string& output, CaseOutcome& outcome);

}  // namespace rh::validate
