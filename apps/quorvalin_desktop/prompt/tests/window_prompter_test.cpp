// The real prompt window on a private X server, driven with xdotool as a user would and read
// back from the X server.
#include "apps/quorvalin_desktop/prompt/window_prompter.hpp"

#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "testing/environment.hpp"
#include "testing/wait.hpp"
#include "testing/x_server.hpp"

namespace quorvalin_desktop {
namespace {

using namespace std::chrono_literals;
using test_support::XServer;

// The position starts at -1 so that output which could not be parsed is not taken for a window at
// the origin.
struct Geometry {
  int x = -1, y = -1, width = 0, height = 0;
};

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

class WindowPrompterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = XServer::missing_tools()) {
      // The test body is skipped but TearDown still runs; it finds no thread to join and so does
      // not touch the null prompter_.
      GTEST_SKIP() << *missing;
    }
    x_ = std::make_unique<XServer>();
    // Has to be set before start(), which reads DISPLAY to find the server.
    display_.emplace("DISPLAY", x_->display());
  }

  void TearDown() override {
    // A test that stops at a failed assertion may leave ask() waiting. Cancelling lets it return,
    // and the join is needed because destroying a joinable std::thread ends the process.
    if (asker_.joinable()) {
      prompter_->cancel(kContext);
      asker_.join();
    }
  }

  void start(std::chrono::milliseconds guard = InputGuard::kDefaultDelay) {
    prompter_ = WindowPrompter::start({guard});
    ASSERT_TRUE(prompter_) << "no prompter on " << x_->display();
  }

  // Asks on a thread of its own, as the desktop's vault thread does; the answer goes to answer().
  void ask(PromptRequest request) {
    request.context = kContext;
    // The request is captured by copy, since this function returns while the thread still uses it.
    // An earlier ask must have been joined by answer() first: assigning to a joinable std::thread
    // ends the process.
    asker_ = std::thread([this, request] { answers_.push(prompter_->ask(request)); });
  }
  PromptAnswer answer() {
    auto given = answers_.next();
    EXPECT_TRUE(given) << "the prompt was not answered";
    if (!given) {
      // Without an answer the thread is still blocked in ask(), and the join below would hang.
      prompter_->cancel(kContext);
    }
    asker_.join();
    return given ? std::move(*given) : PromptAnswer{};
  }

  std::string xdotool(const std::vector<std::string>& arguments) {
    const auto result = x_->run("xdotool", arguments);
    EXPECT_EQ(result.exit_status, 0) << "xdotool " << arguments.front();
    return trimmed(result.output);
  }

  // Waits until the prompt is shown and has the focus; its X window id (decimal).
  std::string wait_for_window() {
    const bool shown = test_support::poll_until([&] {
      const auto state = prompter_->window_state();
      return state.visible && state.focused && state.handle.size() == 4;
    });
    EXPECT_TRUE(shown) << "no focused prompt";
    const auto handle = prompter_->window_state().handle;
    std::uint32_t id = 0;
    // The handle has its lowest byte first, so the loop runs from the end: 08 00 20 00 gives
    // 0x00200008, which is 2097160. Decimal is also how xdotool prints ids, so tests can compare
    // them as strings.
    for (std::size_t i = handle.size(); i-- > 0;) {
      id = (id << 8) | handle[i];
    }
    return std::to_string(id);
  }
  // Focus alone is not enough before sending keys, as the guard's delay only begins with it.
  void wait_until_accepting_input() {
    EXPECT_TRUE(test_support::poll_until([&] { return prompter_->accepting_input(); }));
  }

  Geometry geometry(const std::string& window) {
    // "Window 2097160\n  Position: 300,200 (screen: 0)\n  Geometry: 380x131"
    std::istringstream text(xdotool({"getwindowgeometry", window}));
    Geometry g;
    std::string word;
    char separator = 0;
    // Reading a number stops at the comma or the x, which separator then takes. Other words, such
    // as "(screen:", match neither label and are passed over.
    while (text >> word) {
      if (word == "Position:") {
        text >> g.x >> separator >> g.y;
      } else if (word == "Geometry:") {
        text >> g.width >> separator >> g.height;
      }
    }
    return g;
  }

  static constexpr const char* kContext = "4D2E6A01-0F3B-4C6B-9B1E-2A0C7E1F5D11";
  // Members are destroyed in reverse order, so the prompter's Qt thread ends before DISPLAY is
  // restored and the X server goes away.
  std::unique_ptr<XServer> x_;
  std::optional<test_support::ScopedEnvironment> display_;
  std::unique_ptr<WindowPrompter> prompter_;
  test_support::Inbox<PromptAnswer> answers_;
  std::thread asker_;
};

PromptRequest create_request(ScreenPoint top_left) {
  PromptRequest request;
  request.kind = PromptKind::CreatePasskey;
  request.rp_id = "login.example.com";
  request.user_name = "alice";
  request.top_left = top_left;
  return request;
}

TEST_F(WindowPrompterTest, ShowsThePromptWhereAskedFocusedAndClosesItOnCancel) {
  start();
  ask(create_request({300, 200}));
  const std::string window = wait_for_window();
  const Geometry at = geometry(window);
  EXPECT_EQ(at.x, 300);
  EXPECT_EQ(at.y, 200);
  EXPECT_EQ(xdotool({"getwindowfocus"}), window);
  EXPECT_EQ(xdotool({"getwindowname", window}), "Quorvalin");

  // No open prompt has this context, so this cancel is merely remembered; the next one matches and
  // ends the prompt.
  prompter_->cancel("another request's context");
  prompter_->cancel(kContext);
  EXPECT_FALSE(answer().accepted);
  // No polling is needed: the prompter clears its published state before it hands over the answer.
  const auto state = prompter_->window_state();
  EXPECT_FALSE(state.visible);
  EXPECT_FALSE(state.focused);
  EXPECT_TRUE(state.handle.empty());
  EXPECT_NE(x_->run("xdotool", {"search", "--onlyvisible", "--name", "Quorvalin"}).exit_status, 0)
      << "the prompt is still mapped";
}

TEST_F(WindowPrompterTest, ACancelThatOvertakesItsAskRefusesThePromptUnshown) {
  start();
  // Both calls queue work for Qt's thread in the order they are made, so the cancel is surely
  // handled before the ask.
  prompter_->cancel(kContext);
  ask(create_request({300, 200}));
  EXPECT_FALSE(answer().accepted);
  EXPECT_FALSE(prompter_->window_state().visible);
  // Remembered once: the next prompt of that context is shown.
  ask(create_request({300, 200}));
  wait_for_window();
  prompter_->cancel(kContext);
  EXPECT_FALSE(answer().accepted);
}

TEST_F(WindowPrompterTest, MovesThePromptWhollyOnTheScreen) {
  start();
  const struct {
    ScreenPoint wanted;
    bool right, bottom;  // the edge it is moved to; otherwise the origin
  } cases[] = {{{1000, 700}, true, true}, {{-50, -30}, false, false}, {{10, 760}, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.wanted.x) + "," + std::to_string(c.wanted.y));
    ask(create_request(c.wanted));
    const Geometry at = geometry(wait_for_window());
    // The window's size depends on the fonts, so the expected place is worked out from the
    // measured one: a window of 380 by 131 wanted at 1000,700 belongs at 644,637. In the third
    // case x fits and stays 10 while y is moved up.
    EXPECT_EQ(at.x, c.right ? 1024 - at.width : std::max(0, static_cast<int>(c.wanted.x)));
    EXPECT_EQ(at.y, c.bottom ? 768 - at.height : 0);
    prompter_->cancel(kContext);
    answer();
  }
}

TEST_F(WindowPrompterTest, SignsInWithTheThirdOfThreeAccountsAndTheTypedPassword) {
  start();
  PromptRequest request;
  request.kind = PromptKind::SignIn;
  request.rp_id = "login.example.com";
  request.accounts = {"alice", "bob", "carol"};
  request.ask_password = true;
  ask(request);
  wait_for_window();
  wait_until_accepting_input();
  // The keys start in the account list at the first entry: two steps down reach index 2, and Tab
  // goes on to the password field.
  xdotool({"key", "Down", "Down", "Tab"});
  xdotool({"type", "correct horse"});
  xdotool({"key", "Return"});
  const PromptAnswer given = answer();
  EXPECT_TRUE(given.accepted);
  EXPECT_EQ(given.account, 2u);
  EXPECT_EQ(std::string(given.password.view().begin(), given.password.view().end()),
            "correct horse");
}

TEST_F(WindowPrompterTest, KeysTypedBeforeTheGuardOpensDoNotReachThePrompt) {
  // Longer than the default, so that the keys surely arrive while it is closed.
  start(1500ms);
  PromptRequest request;
  request.kind = PromptKind::Unlock;
  ask(request);
  wait_for_window();
  xdotool({"type", "early"});
  // Had these keys passed, this Return would have answered with "early". Each swallowed key also
  // starts the delay again, so the wait below counts from the last of them.
  xdotool({"key", "Return"});
  wait_until_accepting_input();
  xdotool({"type", "late"});
  xdotool({"key", "Return"});
  const PromptAnswer given = answer();
  EXPECT_TRUE(given.accepted);
  EXPECT_EQ(std::string(given.password.view().begin(), given.password.view().end()), "late");
}

TEST_F(WindowPrompterTest, AClickOnItsButtonBeforeTheGuardOpensDoesNotAnswer) {
  start(1500ms);
  ask(create_request({100, 100}));
  wait_for_window();
  // The action button is an X window of its own, named after its text.
  const std::string button = xdotool({"search", "--onlyvisible", "--name", "^Create$"});
  ASSERT_FALSE(button.empty());
  // The coordinates are relative to the button's own window, so 8,8 falls inside it wherever the
  // prompt was placed.
  xdotool({"mousemove", "--window", button, "8", "8", "click", "1"});
  wait_until_accepting_input();
  // Escape gives the prompt an answer to end on. Had the click counted, its acceptance would have
  // come first and the check below would fail.
  xdotool({"key", "Escape"});
  EXPECT_FALSE(answer().accepted);
}

TEST_F(WindowPrompterTest, ReturnAcceptsAndEscapeRefuses) {
  start();
  // Both keys go to prompts of the same prompter, which also shows that it can ask again after an
  // answer.
  for (const auto& [key, accepted] : {std::pair{"Return", true}, std::pair{"Escape", false}}) {
    SCOPED_TRACE(key);
    ask(create_request({100, 100}));
    wait_for_window();
    wait_until_accepting_input();
    xdotool({"key", key});
    EXPECT_EQ(answer().accepted, accepted);
  }
}

}  // namespace
}  // namespace quorvalin_desktop
