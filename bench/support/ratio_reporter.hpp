// A console reporter that also prints, after the run, the ratios a benchmark program declares:
// each is one measured benchmark's time per iteration over its baseline's, measured in the same
// run, so that a figure reads the same on a quiet machine and a busy one.
//
// Names are a benchmark's function name and arguments as the console shows them, without the
// "/real_time" or "/threads:" decorations: "BM_Encode/300", "BM_ClientToConsumer/1", "BM_Crossing".
// With --benchmark_repetitions the median counts, otherwise the one run (the last one seen).
// Failed or skipped runs are not kept; a ratio whose benchmarks did not run (filtered out) is left
// out of the printout.
//
// Not thread-safe: Google Benchmark calls a reporter from the thread that runs the benchmarks.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench_support {

// Which clock a program's ratios use. CPU time leaves out the time other work held the CPU, but
// misses the time a benchmark waits for another thread; those use real time.
enum class Clock { Real, Cpu };

// A bound a ratio should stay within; printed beside the ratio with whether it was met.
struct Target {
  double value = 0;
  bool at_least = false;  // false: the ratio should be at most `value`

  static Target at_most(double bound) { return {bound, false}; }
  static Target no_less_than(double bound) { return {bound, true}; }
  bool met_by(double ratio) const { return at_least ? ratio >= value : ratio <= value; }
};

struct Ratio {
  std::string label;
  std::string numerator;    // a benchmark name, as above
  std::string denominator;  // a benchmark name, as above
  std::optional<Target> target;
};

// Time per iteration in nanoseconds, whatever unit the benchmark reports in.
struct Times {
  double real_ns = 0;
  double cpu_ns = 0;
};

// Writes one ratio line: "  <label>: <ratio>x (<n> ns vs <d> ns)", then the target if any.
// Requires denominator_ns > 0.
void print_ratio(std::ostream& out, std::string_view label, double numerator_ns,
                 double denominator_ns, const std::optional<Target>& target);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // `heading` is printed above the ratios (nothing when empty).
  explicit RatioReporter(Clock clock, std::string heading = {});

  void add_ratio(Ratio ratio) { ratios_.push_back(std::move(ratio)); }

  // The kept time of one benchmark on this reporter's clock, if it ran.
  std::optional<double> time_ns(const std::string& name) const;
  std::optional<Times> times(const std::string& name) const;

  void ReportRuns(const std::vector<Run>& runs) override;
  // Prints the console's summary, then the declared ratios.
  void Finalize() override;

 private:
  struct Kept {
    Times times;
    bool from_median = false;
  };
  void keep(const Run& run);

  Clock clock_;
  std::string heading_;
  std::vector<Ratio> ratios_;
  std::map<std::string, Kept> kept_;
};

// Declares `label`'s ratio for both variants of a benchmark that takes 0 (unpinned) or 1 (pinned to
// one CPU) as its argument: "<numerator>/0" over "<denominator>/0", then the same for /1. The
// target, if any, applies to the pinned variant: unpinned figures mostly measure the scheduler.
void add_unpinned_and_pinned(RatioReporter& reporter, const std::string& label,
                             const std::string& numerator, const std::string& denominator,
                             std::optional<Target> pinned_target = std::nullopt);

// Runs the benchmarks a program registered, reporting through `reporter`: the body of a main().
// Returns the process's exit status (1 for arguments Google Benchmark does not know).
int run_benchmarks(int argc, char** argv, RatioReporter& reporter);

}  // namespace bench_support
