/*
 * Turns messages read from the browser into answers, some written at once and others after a
 * system request has run. Input reaches on_input through the port's callback; on_message answers,
 * cancels or passes the message to start_request, which puts a RequestRun in requests_. The
 * predicate in run() collects finished runs and sends their answers, so a started request is
 * answered only while run() is looping. input_ended_ stops that loop, and broken_ decides the exit
 * status.
 */
#include "apps/quorvalin_browser_host/host.hpp"

#include <chrono>
#include <cstdio>
#include <exception>

#include "apps/quorvalin_browser_host/answer_message.hpp"
#include "apps/quorvalin_browser_host/host_log.hpp"
#include "apps/quorvalin_browser_host/host_window.hpp"
#include "apps/quorvalin_browser_host/identity_offer.hpp"
#include "platform/foundation/run_loop.hpp"

namespace browser_host {

namespace {

// runUntil needs a limit; the host runs for as long as the port stays open.
constexpr std::chrono::hours kRunSlice{24};

// A signal message's ceremony (signal_report.hpp).
std::variant<Ceremony, BrowserError> prepared_signal(const HostRequest& request) {
  // Widens the signal result to the variant the other two preparations return, so that
  // start_request can choose among the three in one conditional expression.
  auto prepared = prepare_signal(request);
  if (auto* error = std::get_if<BrowserError>(&prepared)) {
    return std::move(*error);
  }
  return std::get<SignalCeremony>(std::move(prepared));
}

}  // namespace

Host::Host(int input_fd, int output_fd)
    : port_(input_fd, output_fd, [this](ReadOutcome outcome) { on_input(std::move(outcome)); }) {}

// port_ is declared last and so destroyed first; dropping the runs here lets them go while every
// member still exists.
Host::~Host() {
  requests_.drop_all();
}

int Host::run() {
  auto& loop = platform::RunLoop::main();
  // Each context wakes the loop when it ends a request, which makes it look here again.
  const auto done = [this] {
    // Answers go out before the flag is read, so a request that finished by the time the input
    // ended is still answered on the last pass.
    requests_.answer_finished([this](const std::string& answer) { send(answer); });
    return input_ended_;
  };
  while (!loop.runUntil(done, kRunSlice)) {
  }
  if (!requests_.empty()) {
    log_default("the port closed with " + std::to_string(requests_.size()) +
                " requests in flight; they go unanswered");
  }
  // Empties the table before returning, on the broken path too; the destructor repeats this for a
  // Host that was never run.
  requests_.drop_all();
  if (broken_) {
    std::fprintf(stderr, "quorvalin-browser-host: %s\n", broken_->c_str());
    log_error(*broken_);
    return 1;
  }
  log_default("the port closed");
  return 0;
}

void Host::on_input(ReadOutcome outcome) {
  if (auto* message = std::get_if<Message>(&outcome)) {
    on_message(message->text);
  } else if (auto* oversized = std::get_if<Oversized>(&outcome)) {
    on_oversized(*oversized);
  } else if (auto* broken = std::get_if<BrokenStream>(&outcome)) {
    broken_ = std::move(broken->reason);
    input_ended_ = true;
  } else {
    input_ended_ = true;
  }
}

void Host::on_message(const std::string& text) {
  auto read = read_request(text);
  if (auto* bad = std::get_if<BadRequest>(&read)) {
    log_error("refused a message: " + bad->message);
    send(error_answer(bad->id, host_error(HostErrorCode::BadMessage, bad->message)));
    return;
  }
  const HostRequest& request = std::get<HostRequest>(read);
  log_default(std::string("request ") + request.id + ": " + std::string(wire_name(request.type)));
  // Cancel and identities are handled before the duplicate and capacity checks: a cancel names an
  // id that is already in flight and must work when the table is full, and an identities question
  // is answered here without taking a place in it.
  if (request.type == RequestType::Cancel) {
    if (!requests_.cancel(request.id, [this](const std::string& answer) { send(answer); })) {
      log_default("request " + request.id + " is not in flight; nothing to cancel");
    }
    return;
  }
  if (request.type == RequestType::Identities) {
    send(identities_answer(request, system_identity_store()));
    return;
  }
  // Tested before full(), so a repeated id is reported as DuplicateId even when no place is left.
  if (requests_.contains(request.id)) {
    send(error_answer(
        request.id, host_error(HostErrorCode::DuplicateId, "a request with this id is in flight")));
    return;
  }
  if (requests_.full()) {
    const std::string refusal = "too many requests in flight: the host serves at most " +
                                std::to_string(kMaxRequestsInFlight) + " at once";
    log_error("request " + request.id + " refused: " + refusal);
    send(error_answer(request.id, host_error(HostErrorCode::TooManyRequests, refusal)));
    return;
  }
  start_request(request);
}

void Host::on_oversized(const Oversized& oversized) {
  const std::string text =
      "the message of " + std::to_string(oversized.length) + " bytes is over the 1 MiB limit";
  log_error("refused " + text);
  send(error_answer(leading_id(oversized.head), host_error(HostErrorCode::MessageTooLarge, text)));
}

void Host::start_request(const HostRequest& request) {
  // A signal is recognised by its type first; any other request that names a credential_id signs
  // in with that identity, and the rest take the general path. Cancel never gets here, which
  // prepare_ceremony requires.
  auto prepared = request.type == RequestType::Signal ? prepared_signal(request)
                  : request.credential_id
                      ? prepare_identity_sign_in(request, system_identity_store())
                      : prepare_ceremony(request);
  if (auto* error = std::get_if<BrowserError>(&prepared)) {
    log_error("request " + request.id + " refused: " + error->message);
    send(error_answer(request.id, *error));
    return;
  }
  std::unique_ptr<RequestRun> run;
  try {
    run = std::make_unique<RequestRun>(request.id, std::get<Ceremony>(std::move(prepared)),
                                       host_window(request.window, request.screen));
  } catch (const std::exception& error) {
    // A resource the controller needs ran out ("Too many open files" reading its interface
    // file): this request fails, the others and the host go on.
    const std::string text = std::string("the host could not start the request: ") + error.what();
    log_error("request " + request.id + " failed: " + text);
    send(error_answer(request.id, host_error(HostErrorCode::HostResources, text)));
    return;
  }
  // Added only once construction has succeeded, so a request that failed above leaves no entry and
  // its id can be used again.
  requests_.add(std::move(run));
}

void Host::send(const std::string& answer) {
  // A failed write is logged and nothing more; the loop goes on until the reader reports the end
  // of the input.
  if (!port_.send(answer)) {
    log_error("the browser no longer reads the answers");
  }
}

}  // namespace browser_host
