/*
 * Checks the window and view model with scripted frames and small trees built by hand. One test
 * follows a frame sequence reading by reading, one follows the lookup of a view's window up its
 * superviews, and one covers moving a view between parents and the additions that are refused.
 * Since a view refers to its superview only weakly, the tree tests keep their parents alive in
 * local variables.
 */
#include "platform/appkit/view.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace platform {
namespace {

constexpr CGRect kA{{10, 20}, {300, 200}};
constexpr CGRect kB{{15, 20}, {300, 200}};
constexpr CGRect kC{{250.5, 300}, {800, 600}};

TEST(Window, AFrameSequenceAdvancesPerReadingAndRepeatsItsLastFrame) {
  Window window(kA);
  EXPECT_TRUE(CGRectEqualToRect(window.frame(), kA));
  EXPECT_TRUE(CGRectEqualToRect(window.frame(), kA));

  window.setFrameSequence({kB, kC});
  // Two scripted frames answer four readings: kB, then kC three times. With the two readings of kA
  // before them that makes the six counted below.
  for (const auto& expected : {kB, kC, kC, kC}) {
    EXPECT_TRUE(CGRectEqualToRect(window.frame(), expected));
  }
  EXPECT_EQ(window.frameReadings(), 6u);

  window.setFrame(kA);
  EXPECT_TRUE(CGRectEqualToRect(window.frame(), kA));
  EXPECT_TRUE(CGRectEqualToRect(window.frame(), kA));

  try {
    window.setFrameSequence({});
    ADD_FAILURE() << "an empty sequence was taken";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Window::setFrameSequence needs at least one frame");
  }
  // The empty sequence is refused before anything is replaced, so the earlier frame stands.
  EXPECT_TRUE(CGRectEqualToRect(window.frame(), kA));
}

TEST(View, FindsTheWindowOfItsNearestAncestor) {
  auto root = std::make_shared<View>();
  auto middle = std::make_shared<View>();
  auto label = std::make_shared<TextField>();
  root->addSubview(middle);
  middle->addSubview(label);
  EXPECT_EQ(label->window(), nullptr);

  // The host puts the view into a window late; the view sees it from then on.
  const auto outer = std::make_shared<Window>(kA);
  root->setWindow(outer);
  EXPECT_EQ(label->window(), outer);
  const auto inner = std::make_shared<Window>(kB);
  // The nearer window wins for label, while root, above middle, keeps seeing its own.
  middle->setWindow(inner);
  EXPECT_EQ(label->window(), inner);
  EXPECT_EQ(root->window(), outer);

  middle->setWindow(nullptr);
  root->setWindow(nullptr);
  EXPECT_EQ(label->window(), nullptr);
}

TEST(View, AddSubviewMovesTheViewAndRefusesCycles) {
  auto first = std::make_shared<View>();
  auto second = std::make_shared<View>();
  auto child = std::make_shared<ImageView>();
  first->addSubview(child);
  second->addSubview(child);
  EXPECT_TRUE(first->subviews().empty());
  ASSERT_EQ(second->subviews().size(), 1u);
  EXPECT_EQ(second->subviews()[0], child);
  EXPECT_EQ(child->superview(), second);

  {
    struct Case {
      std::shared_ptr<View> parent;
      std::shared_ptr<View> view;
      std::string error;
    };
    // The enclosing block ends the life of this array before second is reset below; its shared
    // pointers would otherwise keep that view alive.
    const Case cases[] = {
        {second, nullptr, "View::addSubview: no view"},
        {second, second, "View::addSubview: a view cannot contain itself"},
        {child, second, "View::addSubview: a view cannot contain its ancestor"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.error);
      try {
        c.parent->addSubview(c.view);
        ADD_FAILURE() << "the view was added";
      } catch (const std::invalid_argument& error) {
        EXPECT_EQ(error.what(), c.error);
      }
    }
  }
  EXPECT_TRUE(child->subviews().empty());
  EXPECT_EQ(second->subviews().size(), 1u);

  // A superview is held weakly: the tree is owned from its root.
  second.reset();
  EXPECT_EQ(child->superview(), nullptr);
}

}  // namespace
}  // namespace platform
