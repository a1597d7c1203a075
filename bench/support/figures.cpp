/*
 * Runs the registered benchmarks through a console reporter that also keeps, for each benchmark
 * name, the median aggregate of every counter (or the value of a lone run). It then hands those
 * medians to the caller's figure maker and prints the resulting table. RunBenchmarks adds default
 * repetition and aggregate flags before Initialize, and it takes the load average and a /proc/stat
 * steal mark around the run so both can be printed after the table. Median and Format turn a
 * missing run into NaN and NaN into "not run", so a filtered-out benchmark shows as such instead
 * of as a number.
 */
#include "support/figures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace rh::bench {

namespace {

// The console report, plus the median (or the only) value of every counter.
class MedianCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // run_name.str() leaves out the aggregate suffix, so a median and a plain run of the
            // same benchmark land under one key.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration;
            // Mean, stddev and other aggregates are dropped here; only medians and plain iteration
            // runs are kept.
            if (!median && !single) continue;
            auto& counters = medians_[run.run_name.str()];
            // A median replaces whatever single runs left; single runs never replace a median.
            if (single && counters.count("__median")) continue;
            // The "__median" marker is stored among the counters, so callers of Median could also
            // read it.
            if (median) counters["__median"] = 1;
            for (const auto& [name, counter] : run.counters) counters[name] = counter.value;
            // GetAdjustedRealTime is in the run's own unit and is scaled to milliseconds: 250 in
            // kMicrosecond gives 0.25, and a value in seconds (the last branch) is multiplied by
            // 1000.
            counters["real_time_ms"] = run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond   ? 1.0
                                                                    : run.time_unit == benchmark::kMicrosecond ? 1e-3
                                                                    : run.time_unit == benchmark::kNanosecond  ? 1e-6
                                                                                                               : 1e3);
        }
    }
    const Medians& medians() const { return medians_; }

private:
    Medians medians_;
};

// The 1-minute load average, or NaN where /proc/loadavg is missing.
double LoadAverage() {
    std::ifstream loadavg("/proc/loadavg");
    double load = 0;
    // The first field of /proc/loadavg is the 1-minute average; a failed open or read yields NaN.
    return loadavg >> load ? load : std::nan("");
}

// This is a prefix match from argv[1] on, so "--benchmark_repetitions=3" counts as the flag being
// given.
bool HasFlag(int argc, char** argv, const char* prefix) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

}  // namespace

// Gives NaN both when the benchmark is absent and when it lacks the counter.
double Median(const Medians& medians, const std::string& name, const std::string& counter) {
    auto run = medians.find(name);
    if (run == medians.end()) return std::nan("");
    auto value = run->second.find(counter);
    return value == run->second.end() ? std::nan("") : value->second;
}

std::string Format(double value, int decimals) {
    // RunBenchmarks searches the value for this exact text to print a target as not run.
    if (std::isnan(value)) return "not run";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

int RunBenchmarks(int argc, char** argv, const std::string& title, const FigureMaker& make_figures) {
    // The machine is noisy: repetitions and medians unless the caller chose otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    if (!HasFlag(argc, argv, "--benchmark_repetitions")) args.push_back(repetitions.data());
    if (!HasFlag(argc, argv, "--benchmark_report_aggregates_only") &&
        !HasFlag(argc, argv, "--benchmark_display_aggregates_only"))
        args.push_back(aggregates.data());
    int count = int(args.size());
    // Initialize removes the flags it recognises and lowers count, so only leftovers remain in
    // args.
    benchmark::Initialize(&count, args.data());
    // Any unrecognised argument ends the program with exit code 2 before anything runs.
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

    const double load_at_start = LoadAverage();
    StealMark steal = MarkSteal();
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    double stolen = StolenSince(steal);
    benchmark::Shutdown();

    // The figures are made only after Shutdown, once every repetition has been collected.
    std::vector<Figure> figures = make_figures(collector.medians());
    std::printf("\n== %s (medians)\n", title.c_str());
    size_t width = 0;
    // The longest figure name sets the column width used by every printed row.
    for (const Figure& f : figures) width = std::max(width, f.name.size());
    for (const Figure& f : figures) {
        std::printf("%-*s  %-14s", int(width), f.name.c_str(), f.value.c_str());
        if (!f.target.empty() && f.value.find("not run") != std::string::npos)
            std::printf("  target %-10s not run", f.target.c_str());
        else if (!f.target.empty())
            std::printf("  target %-10s %s", f.target.c_str(), f.met ? "met" : "MISSED");
        std::printf("\n");
    }
    // The stolen share is printed as a percentage: 0.034 prints "3.4 %".
    if (!std::isnan(stolen)) std::printf("%-*s  %.1f %%\n", int(width), "CPU time stolen during the run", stolen * 100);
    // Other processes competing for the two cores show here, not as steal.
    const double load = LoadAverage();
    if (!std::isnan(load))
        std::printf("%-*s  %.2f at the start, %.2f at the end\n", int(width), "load average (1 min)", load_at_start,
                    load);
    return 0;
}

// Reads the aggregate "cpu" line; on any other first token the mark stays all zero, which
// StolenSince turns into NaN.
StealMark MarkSteal() {
    StealMark mark;
    std::ifstream stat("/proc/stat");
    std::string cpu;
    if (!(stat >> cpu) || cpu != "cpu") return mark;
    // user nice system idle iowait irq softirq steal
    unsigned long long v[8] = {};
    for (auto& x : v) stat >> x;
    // total sums the first eight fields, in the order named above, and index 7 is steal.
    for (auto x : v) mark.total += x;
    mark.steal = v[7];
    return mark;
}

double StolenSince(const StealMark& mark) {
    StealMark now = MarkSteal();
    // Worked example: total going from 1000 to 1200 ticks and steal from 10 to 16 gives 6 / 200 =
    // 0.03.
    if (mark.total == 0 || now.total <= mark.total) return std::nan("");
    return double(now.steal - mark.steal) / double(now.total - mark.total);
}

}  // namespace rh::bench
