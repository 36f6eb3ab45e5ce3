/*
 * Checks the prompt's rules without a window: a PromptRequest goes into a PromptForm, which yields
 * the texts, the number of password fields, the verdict on what was typed and the final answer.
 * Most tests walk a table of cases, with SCOPED_TRACE naming the failing row. The last test covers
 * place_on_screen, a free function that needs no form.
 */
#include "apps/quorvalin_desktop/prompt/prompt_form.hpp"

#include <gtest/gtest.h>

#include "apps/quorvalin_desktop/vault/master_password.hpp"

namespace quorvalin_desktop {
namespace {

// Leaves the accounts and both password flags at their defaults, so a test shows just what it
// varies.
PromptRequest request(PromptKind kind) {
  PromptRequest r;
  r.kind = kind;
  r.rp_id = "login.example.com";
  r.user_name = "alice";
  return r;
}

TEST(PromptFormTest, SaysWhatIsAskedForEachKindOfPrompt) {
  struct Case {
    const char* name;
    PromptRequest request;
    std::string heading;
    std::string accept;
    bool shows_accounts;
    // None without a password, one for an existing password, two for a new one and its repetition.
    int password_fields;
  };
  PromptRequest create_new = request(PromptKind::CreatePasskey);
  create_new.new_password = true;
  PromptRequest sign_in_one = request(PromptKind::SignIn);
  sign_in_one.accounts = {"alice"};
  PromptRequest sign_in_three = request(PromptKind::SignIn);
  sign_in_three.accounts = {"alice", "bob", "carol"};
  sign_in_three.ask_password = true;
  // Unlock asks for one password even though no flag is set here; new_password turns that into two
  // fields and changes the heading, but not the button.
  PromptRequest unlock_new = request(PromptKind::Unlock);
  unlock_new.new_password = true;
  const Case cases[] = {
      {"create", request(PromptKind::CreatePasskey),
       "Create a passkey for alice on login.example.com", "Create", false, 0},
      {"create, new vault", create_new, "Create a passkey for alice on login.example.com", "Create",
       false, 2},
      {"sign in, one account", sign_in_one, "Sign in to login.example.com as alice", "Sign in",
       false, 0},
      {"sign in, three accounts, locked", sign_in_three, "Sign in to login.example.com", "Sign in",
       true, 1},
      {"unlock", request(PromptKind::Unlock), "Unlock your vault", "Unlock", false, 1},
      {"set up", unlock_new, "Choose a master password for your vault", "Unlock", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PromptForm form(c.request);
    EXPECT_EQ(form.heading(), c.heading);
    EXPECT_EQ(form.accept_text(), c.accept);
    EXPECT_EQ(form.shows_accounts(), c.shows_accounts);
    EXPECT_EQ(form.password_fields(), c.password_fields);
  }
  EXPECT_EQ(PromptForm(create_new).password_label(), "New master password");
  EXPECT_EQ(PromptForm(sign_in_three).password_label(), "Master password");
}

TEST(PromptFormTest, AcceptsOnlyAPasswordWhereOneIsAskedAndTwoThatMatch) {
  PromptRequest locked = request(PromptKind::SignIn);
  locked.ask_password = true;
  PromptRequest fresh = request(PromptKind::CreatePasskey);
  fresh.new_password = true;
  struct Case {
    const PromptRequest* request;
    const char* password;
    const char* repeated;
    std::string problem;
  };
  const PromptRequest plain = request(PromptKind::CreatePasskey);
  // An empty problem means the form may be accepted. The row with "x" shows that an existing
  // password has no minimum length and that the repetition is ignored where one field is shown.
  // For a new password "horse" matches its repetition but has 5 characters, and "correct hors"
  // lacks the last letter.
  const Case cases[] = {
      {&plain, "", "", ""},
      {&locked, "", "", "Enter the master password."},
      {&locked, "x", "", ""},
      {&fresh, "", "", "Choose a master password."},
      {&fresh, "horse", "horse", "The password is shorter than 8 characters."},
      {&fresh, "correct horse", "correct hors", "The two passwords differ."},
      {&fresh, "correct horse", "correct horse", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.password) + " / " + c.repeated);
    EXPECT_EQ(PromptForm(*c.request).problem(c.password, c.repeated), c.problem);
  }
}

TEST(PromptFormTest, AnswersTheChosenAccountAndTheTypedPasswordOnlyWhereAsked) {
  PromptRequest three = request(PromptKind::SignIn);
  three.accounts = {"alice", "bob", "carol"};
  three.ask_password = true;
  // An array of two bytes, not a string literal, so that no terminating zero becomes part of the
  // password.
  const std::uint8_t typed[] = {'p', 'w'};
  PromptAnswer answer = PromptForm(three).accept(2, SecretBytes(typed));
  EXPECT_TRUE(answer.accepted);
  EXPECT_EQ(answer.account, 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(answer.password.view().begin(), answer.password.view().end()),
            (std::vector<std::uint8_t>{'p', 'w'}));

  // Three accounts have the indexes 0 to 2, so 7 is brought down to 2.
  EXPECT_EQ(PromptForm(three).accept(7, SecretBytes()).account, 2u);  // never past the list
  // A password is handed over although this request asks for none; the answer must come back
  // without it.
  PromptAnswer unasked =
      PromptForm(request(PromptKind::CreatePasskey)).accept(0, SecretBytes(typed));
  EXPECT_TRUE(unasked.accepted);
  EXPECT_TRUE(unasked.password.empty());
}

TEST(PromptFormTest, HintsAtANewPasswordWithTheVaultsRules) {
  PromptRequest fresh = request(PromptKind::CreatePasskey);
  fresh.new_password = true;
  const PromptForm form(fresh);
  // While the repetition is still empty the hint rates the password instead of reporting a
  // difference, so "short" alone gets a strength hint. Once something is repeated, a problem takes
  // precedence over the strength.
  const struct {
    const char* password;
    const char* repeated;
    std::string hint;
  } cases[] = {
      {"", "", ""},
      {"short", "", strength_hint(std::span(reinterpret_cast<const std::uint8_t*>("short"), 5))},
      {"short", "short", "The password is shorter than 8 characters."},
      {"correct horse battery", "correct horse", "The two passwords differ."},
      {"correct horse battery", "correct horse battery", "Strength: strong"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.password) + " / " + c.repeated);
    EXPECT_EQ(form.new_password_hint(c.password, c.repeated), c.hint);
  }
}

// Positions count from the origin shared by the screens, not from the screen's own corner. On a
// screen that starts at 1024 and is 1280 wide, a prompt of width 400 can therefore go as far right
// as 1024 + 1280 - 400 = 1904.
TEST(PromptFormTest, PlacesThePromptWhollyOnTheScreen) {
  const ScreenRect screen{0, 0, 1024, 768};
  struct Case {
    ScreenPoint wanted;
    PlacedPoint placed;
  };
  // A prompt of 400 by 200 fits with its top left at most at 1024 - 400 = 624 and 768 - 200 = 568.
  // The last row holds 3e9, which a 32-bit int cannot, so the point has to be limited before it is
  // narrowed.
  const Case cases[] = {
      {{300, 200}, {300, 200}},      // where asked
      {{300.5, 199.4}, {301, 199}},  // points rounded
      {{1000, 700}, {624, 568}},     // past the right and bottom edges
      {{-50, -20}, {0, 0}},          // left of and above the screen
      {{624, 568}, {624, 568}},      // exactly in the corner
      {{-2e9, 3e9}, {0, 568}},       // far away either way
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wanted.x) + "," + std::to_string(c.wanted.y));
    EXPECT_EQ(place_on_screen(c.wanted, 400, 200, screen), c.placed);
  }
  // A second screen to the right, and a prompt larger than the screen.
  EXPECT_EQ(place_on_screen({3000, 10}, 400, 200, {1024, 0, 1280, 1024}), (PlacedPoint{1904, 10}));
  // Here the limits would be negative, 1024 - 2000 = -976 and 768 - 900 = -132; the screen's
  // origin wins, which keeps the top left corner in view.
  EXPECT_EQ(place_on_screen({100, 100}, 2000, 900, screen), (PlacedPoint{0, 0}));
}

}  // namespace
}  // namespace quorvalin_desktop
