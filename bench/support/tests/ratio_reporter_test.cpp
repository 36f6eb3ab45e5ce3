/*
 * Feeds hand-made runs to a RatioReporter, without running a benchmark, and checks the times it
 * keeps and the text it prints. The helpers build runs and aggregates, and ratios_printed drives
 * the reporter in the order Google Benchmark does: ReportRuns first, then Finalize.
 */
#include "bench/support/ratio_reporter.hpp"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bench_support {
namespace {

using BenchmarkRun = benchmark::BenchmarkReporter::Run;

// One reported run of ten iterations taking `real_ns` and `cpu_ns` each, shown in `unit`.
BenchmarkRun run_of(const std::string& function, const std::string& args, double real_ns,
                    double cpu_ns, benchmark::TimeUnit unit = benchmark::kNanosecond) {
  BenchmarkRun run;
  run.run_name.function_name = function;
  run.run_name.args = args;
  run.iterations = 10;
  // A run stores total seconds over its iterations, so 200 ns each becomes 200 * 10 / 1e9 = 2e-6
  // s. The reporter's adjusted time divides by the ten iterations again.
  run.real_accumulated_time = real_ns * 10 / 1e9;
  run.cpu_accumulated_time = cpu_ns * 10 / 1e9;
  run.time_unit = unit;
  return run;
}

// The run is taken by value, so the caller's copy stays an ordinary iteration run.
BenchmarkRun aggregate_of(BenchmarkRun run, const std::string& name) {
  run.run_type = BenchmarkRun::RT_Aggregate;
  run.aggregate_name = name;
  return run;
}

// The text the reporter prints after the console's own table.
std::string ratios_printed(RatioReporter& reporter, const std::vector<BenchmarkRun>& runs) {
  std::ostringstream table;
  std::ostringstream ratios;
  reporter.SetOutputStream(&table);
  reporter.SetErrorStream(&table);
  reporter.ReportRuns(runs);
  // The stream is switched between the two calls, so that the console's table stays out of the
  // returned text and the tests can compare the ratios exactly.
  reporter.SetOutputStream(&ratios);
  reporter.Finalize();
  return ratios.str();
}

// The real clock gives encode / copy as 200 / 100 = 2.00, where CPU times would give 190 / 20 =
// 9.50. The large run is reported in microseconds but still compares as 1500 ns. The failed and
// the filtered benchmark leave no line at all.
TEST(RatioReporter, PrintsEachDeclaredRatioWhoseBenchmarksRan) {
  RatioReporter reporter(Clock::Real, "Ratios:");
  reporter.add_ratio({"encode / copy", "BM_Encode/300", "BM_Copy/300", Target::at_most(1.5)});
  reporter.add_ratio({"copy / encode", "BM_Copy/300", "BM_Encode/300", Target::no_less_than(0.4)});
  reporter.add_ratio({"large / encode", "BM_Large", "BM_Encode/300", std::nullopt});
  reporter.add_ratio({"site / copy", "BM_Site", "BM_Copy/300", std::nullopt});
  reporter.add_ratio({"failed / copy", "BM_Failed", "BM_Copy/300", std::nullopt});
  reporter.add_ratio({"filtered / copy", "BM_NotRun", "BM_Copy/300", std::nullopt});
  BenchmarkRun failed = run_of("BM_Failed", "", 50, 50);
  failed.error_occurred = true;

  const std::string printed = ratios_printed(
      reporter, {run_of("BM_Encode", "300", 200, 190), run_of("BM_Copy", "300", 100, 20),
                 run_of("BM_Large", "", 1500, 1500, benchmark::kMicrosecond),
                 run_of("BM_Site", "", 0.5, 0.5), failed});

  EXPECT_EQ(printed,
            "\nRatios:\n"
            "  encode / copy: 2.00x (200 ns vs 100 ns), target <= 1.50x: missed\n"
            "  copy / encode: 0.50x (100 ns vs 200 ns), target >= 0.40x: met\n"
            "  large / encode: 7.50x (1500 ns vs 200 ns)\n"
            "  site / copy: 0.0050x (0.5 ns vs 100 ns)\n");
}

// With only the numerator measured there is no ratio, and the heading must stay out too.
TEST(RatioReporter, PrintsNothingWhenNoDeclaredRatioRan) {
  RatioReporter reporter(Clock::Real, "Ratios:");
  reporter.add_ratio({"a / b", "BM_A", "BM_B", std::nullopt});
  EXPECT_EQ(ratios_printed(reporter, {run_of("BM_A", "", 1, 1)}), "");
}

// The aggregate's 300 differs from the three runs and from the mean of 250, so the expected value
// can only come from the median entry. The deviation of 5 arrives last and must not replace it.
TEST(RatioReporter, KeepsTheMedianOfRepetitionsOnItsClock) {
  // Repetitions arrive together, followed by their aggregates; only the median is a run's time.
  const std::vector<BenchmarkRun> runs = {
      run_of("BM_A", "1", 100, 10),
      run_of("BM_A", "1", 400, 40),
      run_of("BM_A", "1", 250, 25),
      aggregate_of(run_of("BM_A", "1", 250, 25), "mean"),
      aggregate_of(run_of("BM_A", "1", 300, 30), "median"),
      aggregate_of(run_of("BM_A", "1", 5, 5), "stddev"),
  };
  for (const Clock clock : {Clock::Real, Clock::Cpu}) {
    SCOPED_TRACE(clock == Clock::Real ? "real" : "cpu");
    RatioReporter reporter(clock);
    // Called only to feed the runs in; the returned text is not needed.
    ratios_printed(reporter, runs);
    EXPECT_EQ(reporter.time_ns("BM_A/1"), clock == Clock::Real ? 300 : 30);
    EXPECT_EQ(reporter.time_ns("BM_A"), std::nullopt);
  }
}

TEST(RatioReporter, KeepsTheLastRunWithoutAggregates) {
  RatioReporter reporter(Clock::Cpu);
  ratios_printed(reporter, {run_of("BM_A", "", 100, 10), run_of("BM_A", "", 400, 40)});
  EXPECT_EQ(reporter.time_ns("BM_A"), 40);
}

}  // namespace
}  // namespace bench_support
