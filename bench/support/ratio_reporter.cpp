/*
 * Turns the runs a benchmark program reports into nanoseconds per iteration, keyed by benchmark
 * name, and prints quotients of those times once the run is over. ReportRuns passes runs through
 * keep into the kept_ map. Finalize then looks up both names of a declared ratio there and hands
 * the pair to print_ratio. Ratios therefore have to be declared before Finalize, which Google
 * Benchmark calls at the end of RunSpecifiedBenchmarks.
 */
#include "bench/support/ratio_reporter.hpp"

#include <cstdio>
#include <ostream>

namespace bench_support {
namespace {

// This is the key of kept_, so names given to add_ratio must have exactly this form: "BM_Copy"
// with arguments "300" gives "BM_Copy/300", and without arguments there is no trailing slash.
std::string name_of(const benchmark::BenchmarkReporter::Run& run) {
  const auto& name = run.run_name;
  return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
}

// The multiplier is the number of units in a second, so 1.5 in microseconds becomes 1.5 * 1e9 /
// 1e6 = 1500 ns.
double to_ns(double value, benchmark::TimeUnit unit) {
  return value * 1e9 / benchmark::GetTimeUnitMultiplier(unit);
}

// Small ratios (a disabled log site against a formatted line) need more digits than large ones.
std::string format_ratio(double ratio) {
  char text[32];
  std::snprintf(text, sizeof text, ratio < 0.1 ? "%.4f" : "%.2f", ratio);
  return text;
}

std::string format_ns(double ns) {
  char text[32];
  std::snprintf(text, sizeof text, ns < 100 ? "%.1f ns" : "%.0f ns", ns);
  return text;
}

}  // namespace

void print_ratio(std::ostream& out, std::string_view label, double numerator_ns,
                 double denominator_ns, const std::optional<Target>& target) {
  // The target is tested against this unrounded ratio, so 1.504 misses a bound of 1.5 although it
  // prints as 1.50x.
  const double ratio = numerator_ns / denominator_ns;
  out << "  " << label << ": " << format_ratio(ratio) << "x (" << format_ns(numerator_ns) << " vs "
      << format_ns(denominator_ns) << ")";
  if (target) {
    out << ", target " << (target->at_least ? ">= " : "<= ") << format_ratio(target->value)
        << "x: " << (target->met_by(ratio) ? "met" : "missed");
  }
  out << "\n";
}

RatioReporter::RatioReporter(Clock clock, std::string heading)
    : clock_(clock), heading_(std::move(heading)) {}

std::optional<Times> RatioReporter::times(const std::string& name) const {
  const auto it = kept_.find(name);
  if (it == kept_.end()) {
    return std::nullopt;
  }
  return it->second.times;
}

std::optional<double> RatioReporter::time_ns(const std::string& name) const {
  const auto kept = times(name);
  if (!kept) {
    return std::nullopt;
  }
  return clock_ == Clock::Real ? kept->real_ns : kept->cpu_ns;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    keep(run);
  }
  ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::keep(const Run& run) {
  if (run.error_occurred || run.iterations <= 0) {
    return;
  }
  const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
  if (run.run_type == Run::RT_Aggregate && !median) {
    return;  // means and deviations are not times of one run
  }
  // The entry is created only after the early returns: a failed run that left an empty entry would
  // be looked up as a time of zero instead of as absent.
  Kept& kept = kept_[name_of(run)];
  // Once a median is stored, a single run no longer replaces it, while a later median does. Among
  // single runs the last one wins.
  if (kept.from_median && !median) {
    return;
  }
  // Aggregates come already divided by the iterations, so the adjusted times serve both kinds.
  kept.times = {to_ns(run.GetAdjustedRealTime(), run.time_unit),
                to_ns(run.GetAdjustedCPUTime(), run.time_unit)};
  kept.from_median = median;
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::ostream& out = GetOutputStream();
  // The heading waits for the first ratio that can be printed, so a run that filtered them all out
  // prints no lone heading. An empty heading counts as already printed.
  bool headed = heading_.empty();
  for (const Ratio& ratio : ratios_) {
    const auto numerator = time_ns(ratio.numerator);
    const auto denominator = time_ns(ratio.denominator);
    if (!numerator || !denominator || *denominator <= 0) {
      continue;
    }
    if (!headed) {
      out << "\n" << heading_ << "\n";
      headed = true;
    }
    print_ratio(out, ratio.label, *numerator, *denominator, ratio.target);
  }
  out.flush();
}

void add_unpinned_and_pinned(RatioReporter& reporter, const std::string& label,
                             const std::string& numerator, const std::string& denominator,
                             std::optional<Target> pinned_target) {
  reporter.add_ratio({label + ", unpinned", numerator + "/0", denominator + "/0", std::nullopt});
  reporter.add_ratio({label + ", pinned", numerator + "/1", denominator + "/1", pinned_target});
}

int run_benchmarks(int argc, char** argv, RatioReporter& reporter) {
  // Initialize removes the flags it recognises from argc and argv, so it must come before the
  // check, which rejects what is left.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_support
