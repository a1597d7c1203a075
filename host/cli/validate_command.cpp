// renderhost validate MODULE: the battery of host checks on a module binary. Every case runs
// in a child process (this program again, with the hidden --case) under a time limit, so that
// a crash or a hang is reported in the table instead of ending the run, and a folder's next
// module is validated all the same. Exit code 0 only when every case passed or was skipped.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/messages.h"
#include "core/child_process.h"
#include "module/module.h"
#include "table/host.h"
#include "validate/battery.h"

namespace rh::cli {

namespace {

struct Row {
    std::string name;
    std::string result;
    double seconds = 0.0;
    std::string detail;
    std::string output;  // of a failed case, shown below the table
    bool failed = false;
    bool not_run = false;  // the module did not load and start
};

// The last `n` lines of a child's output.
std::string Tail(const std::string& text, size_t n) {
    size_t at = text.size();
    while (n > 0 && at > 0) {
        at = text.rfind('\n', at - 1);
        if (at == std::string::npos) return text;
        --n;
    }
    // A child that died before it wrote anything leaves nothing to cut.
    return text.substr(std::min(at + 1, text.size()));
}

Row RunOne(const std::string& self, const ValidateOptions& options, const std::string& module, const std::string& name,
           validate::CaseOutcome& outcome) {
    Row row;
    row.name = name;
    core::ChildResult child =
        core::RunProgram({self, "validate", module, "--case", name, "--work", options.work_dir}, options.timeout);
    row.seconds = child.seconds;
    const bool answered = validate::ParseOutcome(child.output, outcome);
    if (child.end == core::ChildResult::End::TimedOut) {
        row.result = "timeout";
        row.detail = child.Describe();
    } else if (child.end == core::ChildResult::End::Signalled) {
        row.result = "crash";
        row.detail = child.Describe();
    } else if (!answered) {
        row.result = "fail";
        row.detail = "no answer (" + child.Describe() + ")";
    } else {
        row.result = validate::ResultName(outcome.result);
        row.detail = outcome.detail;
        // A case that answered and then failed on its way out (a sanitizer, a crash at exit).
        const bool clean_exit = child.ExitedWith(outcome.result == validate::CaseOutcome::Result::Fail ? 1 : 0);
        if (!clean_exit && outcome.result != validate::CaseOutcome::Result::Fail) {
            row.result = "fail";
            row.detail =
                "answered " + std::string(validate::ResultName(outcome.result)) + " but ended with " + child.Describe();
        }
    }
    row.failed = row.result != "pass" && row.result != "skip";
    if (row.failed) row.output = Tail(child.output, 20);
    return row;
}

void PrintTable(const std::string& module, const std::vector<Row>& rows) {
    size_t name_width = 4;
    for (const Row& r : rows) name_width = std::max(name_width, r.name.size());
    std::printf("\n%s\n", module.c_str());
    std::printf("%-*s  %-7s  %8s  %s\n", int(name_width), "case", "result", "time", "detail");
    for (const Row& r : rows)
        std::printf("%-*s  %-7s  %6.2f s  %s\n", int(name_width), r.name.c_str(), r.result.c_str(), r.seconds,
                    r.detail.c_str());
    for (const Row& r : rows)
        if (r.failed && !r.output.empty())
            std::printf("\n--- %s: last output ---\n%s\n", r.name.c_str(), r.output.c_str());
    std::fflush(stdout);
}

// The whole battery on one module file; true when nothing failed.
bool ValidateModule(const std::string& self, const ValidateOptions& options, const std::string& module) {
    std::vector<Row> rows;
    std::optional<uint64_t> allocations;
    bool started = true;
    for (const std::string& name : validate::FixedCases()) {
        if (!started) {
            Row row;
            row.name = name;
            row.result = "not run";
            row.detail = "the module did not load and start";
            row.not_run = true;
            rows.push_back(row);
            continue;
        }
        validate::CaseOutcome outcome;
        rows.push_back(RunOne(self, options, module, name, outcome));
        if (name == validate::kStartUpCase && rows.back().failed) started = false;
        if (name == validate::kCountCase && !rows.back().failed) allocations = outcome.allocations;
    }
    if (allocations) {
        for (uint64_t k = 1; k <= *allocations; ++k) {
            validate::CaseOutcome outcome;
            rows.push_back(RunOne(self, options, module, validate::SweepCase(k), outcome));
        }
    }
    PrintTable(module, rows);
    size_t failed = 0, skipped = 0, not_run = 0;
    for (const Row& r : rows) {
        failed += r.failed;
        skipped += r.result == "skip";
        not_run += r.not_run;
    }
    const std::string unrun = not_run ? ", " + std::to_string(not_run) + " not run" : "";
    std::printf("\n%zu cases: %zu passed, %zu skipped, %zu failed%s; allocation-failure sweep: %s\n", rows.size(),
                rows.size() - failed - skipped - not_run, skipped, failed, unrun.c_str(),
                allocations ? (std::to_string(*allocations) + " cases").c_str() : "not run");
    std::fflush(stdout);
    return failed == 0 && not_run == 0;
}

}  // namespace

void RunValidate(Host& host, ValidateOptions options) {
    if (!options.case_name.empty()) {
        // In the child: one case, one answer line.
        validate::CaseOutcome outcome = validate::RunCase(host, options.case_name, options.module, options.work_dir);
        std::printf("%s", validate::FormatOutcome(outcome).c_str());
        std::fflush(stdout);
        if (outcome.result == validate::CaseOutcome::Result::Fail) throw Exit{1};
        return;
    }

    std::string error;
    std::vector<std::string> modules = module::FindModules(options.module, error);
    if (modules.empty()) {
        std::fprintf(stderr, "renderhost validate: %s\n", error.c_str());
        throw Exit{2};
    }
    const std::string self = core::SelfExecutable();
    if (self.empty()) {
        std::fprintf(stderr, "renderhost validate: cannot find this program to run the cases\n");
        throw Exit{2};
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "renderhost-validate-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "renderhost validate: cannot make a temporary folder\n");
        throw Exit{2};
    }
    options.work_dir = pattern;
    bool all_passed = validate::PrepareWorkDir(options.work_dir, error);
    if (!all_passed)
        std::fprintf(stderr, "renderhost validate: %s\n", error.c_str());
    else
        for (const std::string& m : modules) all_passed = ValidateModule(self, options, m) && all_passed;
    std::error_code ignored;
    std::filesystem::remove_all(options.work_dir, ignored);
    if (!all_passed) throw Exit{1};
}

}  // namespace rh::cli
