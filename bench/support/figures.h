// The figures a benchmark program stands for: each benchmark reports its measurements as
// counters; the program runs them with repetitions, keeps the median of every counter and
// closes with a table of figures, each against its target, computed from those medians.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rh::bench {

// Median counters by benchmark name (without the aggregate suffix), then counter name.
using Medians = std::map<std::string, std::map<std::string, double>>;

struct Figure {
    std::string name;    // what is measured
    std::string value;   // as printed
    std::string target;  // empty: context only
    bool met = true;
};

// Turns the medians into figures; runs after every benchmark has finished.
using FigureMaker = std::function<std::vector<Figure>(const Medians&)>;

// Runs the registered benchmarks (default: 5 repetitions, aggregates only) and prints the
// figures. Returns the exit code: 0, also when a target is missed (the table says so).
int RunBenchmarks(int argc, char** argv, const std::string& title, const FigureMaker& make_figures);

// The median of `counter` of benchmark `name`, or NaN when it was not run (filtered out).
double Median(const Medians& medians, const std::string& name, const std::string& counter);

std::string Format(double value, int decimals);

// Share of the time the machine's CPUs were stolen by the hypervisor (0 to 1) between two
// calls: Mark() starts a span, StolenSince() reads it. NaN where /proc/stat is missing.
struct StealMark {
    unsigned long long total = 0, steal = 0;
};
StealMark MarkSteal();
double StolenSince(const StealMark& mark);

}  // namespace rh::bench
