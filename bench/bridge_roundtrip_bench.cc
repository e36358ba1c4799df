// Round trips of a trivial page command (is_desktop, answered by a test
// dispatcher) through the command bridge, against the engine's bare
// script-message round trip (a handler with reply) in the same web view.
//
// Needs a display; run it under the desktop-session wrapper:
//   scripts/with-desktop-session build/bench/bridge_roundtrip_bench
//
// Sequential: 1,000 calls one after another from the page; a call's round
// trip is the time between two consecutive arrivals on the native side
// (reply to the page, the page's next call, the call to native code), so the
// timer resolution of the page plays no part. In flight: 5,000 calls with
// 100 outstanding at any time. The message benchmarks also report their
// ratio to the bridge's figures of the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "../tests/e2e/bridge_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int sequential_calls = 1000;
constexpr int in_flight = 100;
constexpr int in_flight_calls = 5000;

struct Harness {
  bridge_e2e::BridgeHarness bridge{{}};
  std::vector<Clock::time_point> messages;

  Harness() {
    bridge.add_local_page("/index.html", "<!doctype html><title>bench</title>");
    bridge.open_view("main", "app://localhost/index.html");
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(bridge.view("main"));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bench",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) -> gboolean {
                       static_cast<Harness*>(data)->messages.push_back(Clock::now());
                       JSCValue* answer = jsc_value_new_boolean(jsc_value_get_context(value), TRUE);
                       webkit_script_message_reply_return_value(reply, answer);
                       g_object_unref(answer);
                       return TRUE;
                     }),
                     this);
    // The handler's page object appears in documents loaded from now on.
    bridge.load("main", "app://localhost/index.html");
  }
};

Harness& harness() {
  static Harness* h = new Harness;  // lives as long as the process
  return *h;
}

// One call from the page, as JS, for each way.
const char* bridge_call = "window.__WEBSHELL__.core.invoke('is_desktop')";
const char* message_call = "window.webkit.messageHandlers.bench.postMessage('is_desktop')";

struct Figures {
  double median_us = 0;
  double p99_us = 0;
  double calls_per_s = 0;
};
Figures bridge_figures;

std::vector<double> gaps_us(const std::vector<Clock::time_point>& at) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < at.size(); ++i) {
    gaps.push_back(std::chrono::duration<double, std::micro>(at[i] - at[i - 1]).count());
  }
  std::sort(gaps.begin(), gaps.end());
  return gaps;
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[at];
}

void run_sequential(benchmark::State& state, const char* call, bool bridge) {
  Harness& h = harness();
  const std::string body = "for (let i = 0; i < " + std::to_string(sequential_calls) +
                           "; i++) { if ((await " + call + ") !== true) throw new Error('bad reply'); } return true;";
  std::vector<double> all;
  for (auto _ : state) {
    h.bridge.dispatched.clear();
    h.messages.clear();
    const auto start = Clock::now();
    const auto result = h.bridge.eval("main", body, 120);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (result != true) state.SkipWithError(result.dump().c_str());
    std::vector<Clock::time_point> at;
    if (bridge) {
      for (const auto& d : h.bridge.dispatched) at.push_back(d.at);
    } else {
      at = h.messages;
    }
    if (at.size() != static_cast<std::size_t>(sequential_calls)) state.SkipWithError("calls went missing");
    const auto gaps = gaps_us(at);
    all.insert(all.end(), gaps.begin(), gaps.end());
  }
  std::sort(all.begin(), all.end());
  const double median = percentile(all, 0.5);
  const double p99 = percentile(all, 0.99);
  state.counters["median_us"] = median;
  state.counters["p99_us"] = p99;
  state.SetItemsProcessed(state.iterations() * sequential_calls);
  if (bridge) {
    bridge_figures.median_us = median;
    bridge_figures.p99_us = p99;
  } else if (bridge_figures.median_us > 0) {
    state.counters["bridge_over_message_median"] = bridge_figures.median_us / median;
    state.counters["bridge_over_message_p99"] = bridge_figures.p99_us / p99;
  }
}

void run_in_flight(benchmark::State& state, const char* call, bool bridge) {
  Harness& h = harness();
  const std::string body = "let left = " + std::to_string(in_flight_calls) +
                           "; const worker = async () => { while (left > 0) { left--; if ((await " + call +
                           ") !== true) throw new Error('bad reply'); } };"
                           "const workers = []; for (let i = 0; i < " +
                           std::to_string(in_flight) +
                           "; i++) workers.push(worker()); await Promise.all(workers); return true;";
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto result = h.bridge.eval("main", body, 300);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(s);
    seconds += s;
    if (result != true) state.SkipWithError(result.dump().c_str());
  }
  const double rate = static_cast<double>(state.iterations()) * in_flight_calls / seconds;
  state.counters["calls_per_s"] = rate;
  state.SetItemsProcessed(state.iterations() * in_flight_calls);
  if (bridge) {
    bridge_figures.calls_per_s = rate;
  } else if (bridge_figures.calls_per_s > 0) {
    state.counters["bridge_over_message_rate"] = bridge_figures.calls_per_s / rate;
  }
}

void BM_BridgeSequential(benchmark::State& state) { run_sequential(state, bridge_call, true); }
void BM_BridgeInFlight100(benchmark::State& state) { run_in_flight(state, bridge_call, true); }
void BM_MessageSequential(benchmark::State& state) { run_sequential(state, message_call, false); }
void BM_MessageInFlight100(benchmark::State& state) { run_in_flight(state, message_call, false); }

// Bridge first: the message runs report their ratio to its figures.
BENCHMARK(BM_BridgeSequential)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeInFlight100)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageSequential)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageInFlight100)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
