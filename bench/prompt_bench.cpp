// The desktop's prompt on a private X server: the time from the request to its window being
// mapped (target: 150 ms) and from a cancel to its window being unmapped (target: 100 ms), beside
// a bare X window created and mapped by a plain X client in the same run. Times are read from the
// X server's own notifications, seen by a second client watching the root window.
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include <benchmark/benchmark.h>
#include <poll.h>
#include <xcb/xcb.h>

#include "apps/quorvalin_desktop/prompt/window_prompter.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "testing/x_server.hpp"

namespace {

using namespace quorvalin_desktop;
using Clock = std::chrono::steady_clock;

constexpr double kMapTargetNs = 150e6;
constexpr double kCancelTargetNs = 100e6;

// An X client that sees every top-level window being mapped and unmapped.
class RootWatcher {
 public:
  RootWatcher() : connection_(xcb_connect(nullptr, nullptr), &xcb_disconnect) {
    if (xcb_connection_has_error(connection_.get()) != 0) {
      throw std::runtime_error("cannot reach the X server");
    }
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_.get(), screen_->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_.get());
  }

  // Waits for the next map (or unmap) of a top-level window; false after 10 s.
  bool wait_for(std::uint8_t type) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
        const std::uint8_t got = event->response_type & 0x7f;
        std::free(event);
        if (got == type) {
          return true;
        }
      }
      pollfd readable{xcb_get_file_descriptor(connection_.get()), POLLIN, 0};
      poll(&readable, 1, 100);
    }
    return false;
  }

  // The baseline: a bare window of the prompt's size, created and mapped by this client.
  xcb_window_t map_bare_window() {
    const xcb_window_t window = xcb_generate_id(connection_.get());
    xcb_create_window(connection_.get(), XCB_COPY_FROM_PARENT, window, screen_->root, 100, 100, 380,
                      150, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
    xcb_map_window(connection_.get(), window);
    xcb_flush(connection_.get());
    return window;
  }
  void destroy(xcb_window_t window) {
    xcb_destroy_window(connection_.get(), window);
    xcb_flush(connection_.get());
  }

 private:
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
  xcb_screen_t* screen_ = nullptr;
};

struct World {
  test_support::XServer x;
  std::unique_ptr<WindowPrompter> prompter;
  std::optional<RootWatcher> watcher;
};
World* world = nullptr;

PromptRequest registration() {
  PromptRequest request;
  request.kind = PromptKind::CreatePasskey;
  request.context = "bench";
  request.rp_id = "login.example.com";
  request.user_name = "alice";
  request.top_left = {200, 150};
  return request;
}

// One prompt: asked, mapped, cancelled, unmapped. The two durations, in seconds.
std::pair<double, double> one_prompt() {
  const auto asked = Clock::now();
  auto answer = std::async(std::launch::async, [] { return world->prompter->ask(registration()); });
  if (!world->watcher->wait_for(XCB_MAP_NOTIFY)) {
    throw std::runtime_error("the prompt was not mapped");
  }
  const auto mapped = Clock::now();
  world->prompter->cancel("bench");
  if (!world->watcher->wait_for(XCB_UNMAP_NOTIFY)) {
    throw std::runtime_error("the prompt was not unmapped");
  }
  const auto unmapped = Clock::now();
  answer.get();
  return {std::chrono::duration<double>(mapped - asked).count(),
          std::chrono::duration<double>(unmapped - mapped).count()};
}

void BM_PromptMapped(benchmark::State& state) {
  for (auto _ : state) {
    state.SetIterationTime(one_prompt().first);
  }
}

void BM_PromptClosedAfterCancel(benchmark::State& state) {
  for (auto _ : state) {
    state.SetIterationTime(one_prompt().second);
  }
}

void BM_BareWindowMapped(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    const xcb_window_t window = world->watcher->map_bare_window();
    world->watcher->wait_for(XCB_MAP_NOTIFY);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    world->watcher->destroy(window);
    world->watcher->wait_for(XCB_UNMAP_NOTIFY);
  }
}

BENCHMARK(BM_PromptMapped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_PromptClosedAfterCancel)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK(BM_BareWindowMapped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  if (const auto missing = test_support::XServer::missing_tools()) {
    std::cout << "prompt_bench: skipped, " << *missing << "\n";
    return 0;
  }
  World here;
  ::setenv("DISPLAY", here.x.display().c_str(), 1);
  here.prompter = WindowPrompter::start();
  if (!here.prompter) {
    std::cerr << "prompt_bench: no prompter on " << here.x.display() << "\n";
    return 1;
  }
  here.watcher.emplace();
  world = &here;
  // The first prompt of a process also loads the fonts and styles: shown on its own.
  const auto [first_map, first_cancel] = one_prompt();
  std::cout << "first prompt of the process: mapped after " << first_map * 1e3 << " ms, unmapped "
            << first_cancel * 1e3 << " ms after its cancel\n";

  bench_support::RatioReporter reporter(bench_support::Clock::Real, "the prompt window");
  reporter.add_ratio(
      {"prompt mapped / bare X window mapped", "BM_PromptMapped", "BM_BareWindowMapped", {}});
  const int status = bench_support::run_benchmarks(argc, argv, reporter);
  if (const auto mapped = reporter.time_ns("BM_PromptMapped")) {
    bench_support::print_ratio(std::cout, "prompt mapped / 150 ms", *mapped, kMapTargetNs,
                               bench_support::Target::at_most(1));
  }
  bench_support::print_ratio(std::cout, "first prompt mapped / 150 ms", first_map * 1e9,
                             kMapTargetNs, bench_support::Target::at_most(1));
  if (const auto closed = reporter.time_ns("BM_PromptClosedAfterCancel")) {
    bench_support::print_ratio(std::cout, "prompt unmapped after cancel / 100 ms", *closed,
                               kCancelTargetNs, bench_support::Target::at_most(1));
  }
  here.prompter.reset();
  world = nullptr;
  return status;
}
