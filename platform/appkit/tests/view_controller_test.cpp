/*
 * Checks how a view controller loads its view on first access, connects outlets and reports
 * failures. OutletController accepts two outlets and counts viewDidLoad calls, and the fixture
 * gives it an interface file in a temporary bundle. The tests then call view() and look at the
 * outlets, the loaded state and the count. Further cases cover a controller with no interface
 * file, the main bundle as fallback, and an overridden loadView.
 */
#include "platform/appkit/view_controller.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/appkit/interface_file.hpp"
#include "platform/appkit/tests/interface_tree.hpp"
#include "testing/temporary_directory.hpp"

namespace platform {
namespace {

using test_support::string_entry;
using testing::subviewsEntry;
using testing::viewDict;
using testing::viewEntries;

// A controller with the extension's two outlets, held weakly as the view tree owns them.
class OutletController : public ViewController {
 public:
  std::weak_ptr<TextField> statusLabel;
  std::weak_ptr<ImageView> logoImageView;
  int viewDidLoadCalls = 0;

  void viewDidLoad() override { ++viewDidLoadCalls; }

 protected:
  // Returning false makes the load fail with the "has no outlet" error. Names this class does not
  // know go to the base class, which the "titleLabel" case below exercises.
  bool setOutlet(std::string_view name, const std::shared_ptr<View>& view) override {
    if (name == "statusLabel") {
      return assign(statusLabel, view);
    }
    if (name == "logoImageView") {
      return assign(logoImageView, view);
    }
    return ViewController::setOutlet(name, view);
  }

 private:
  template <class T>
  static bool assign(std::weak_ptr<T>& outlet, const std::shared_ptr<View>& view) {
    // The cast gives null for a view of another class, so "statusLabel" on an NSImageView leaves
    // the outlet empty and returns false.
    auto typed = std::dynamic_pointer_cast<T>(view);
    outlet = typed;
    return typed != nullptr;
  }
};

class ViewControllerTest : public ::testing::Test {
 protected:
  Bundle bundle() const {
    return Bundle::for_executable((dir_ / "App.app/Contents/MacOS/App").native());
  }
  void writeInterface(const std::string& bytes) const {
    test_support::write_file(interfaceFilePath(bundle(), "OutletController"), bytes);
  }
  // No file is needed at this point: the interface is read when view() is called, so a test may
  // write it before or after.
  std::shared_ptr<OutletController> controller() const {
    auto controller = std::make_shared<OutletController>();
    controller->initWithNibName("OutletController", bundle());
    return controller;
  }

  test_support::TemporaryDirectory dir_;
};

TEST_F(ViewControllerTest, LoadsItsViewOnceAndConnectsTheOutlets) {
  writeInterface(testing::controllerInterface());
  const auto c = controller();
  EXPECT_FALSE(c->isViewLoaded());
  EXPECT_EQ(c->nibName(), "OutletController");

  const auto view = c->view();
  EXPECT_TRUE(c->isViewLoaded());
  EXPECT_TRUE(view->isHidden());
  // The outlets are weak, so a successful lock() shows that the view tree is keeping these views
  // alive.
  ASSERT_NE(c->statusLabel.lock(), nullptr);
  EXPECT_EQ(c->statusLabel.lock()->superview(), view);
  ASSERT_NE(c->logoImageView.lock(), nullptr);
  EXPECT_EQ(c->logoImageView.lock()->imageName(), "logo");
  // The second access must return the same object without another load, which the count of 1
  // confirms.
  EXPECT_EQ(c->view(), view);
  EXPECT_EQ(c->viewDidLoadCalls, 1);
}

TEST_F(ViewControllerTest, AnOutletTheClassLacksFailsTheLoadNamingTheFile) {
  const std::string path = interfaceFilePath(bundle(), "OutletController");
  struct Case {
    std::string view;
    std::string error;
  };
  const Case cases[] = {
      {viewDict("NSTextField", string_entry("outlet", "titleLabel")),
       "its owner has no outlet \"titleLabel\" for an NSTextField"},
      // The right name on a view of the wrong class.
      {viewDict("NSImageView", string_entry("outlet", "statusLabel")),
       "its owner has no outlet \"statusLabel\" for an NSImageView"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    writeInterface(testing::interfaceFile(viewEntries("NSView", subviewsEntry({c.view}))));
    // A new controller for each case keeps an earlier failure from affecting the checks below.
    // `this->` is needed because the local variable hides the method's name.
    const auto controller = this->controller();
    try {
      (void)controller->view();
      ADD_FAILURE() << "the view loaded";
    } catch (const InterfaceFileError& error) {
      EXPECT_EQ(error.what(), "interface file \"" + path + "\": " + c.error);
    }
    // A failure while connecting outlets comes after the file has been read, yet the controller
    // must not keep the view or call viewDidLoad.
    EXPECT_FALSE(controller->isViewLoaded());
    EXPECT_EQ(controller->viewDidLoadCalls, 0);
  }
}

TEST_F(ViewControllerTest, AFailedLoadIsTriedAgainOnTheNextAccess) {
  const auto c = controller();
  try {
    (void)c->view();
    ADD_FAILURE() << "the view loaded";
  } catch (const InterfaceFileError& error) {
    EXPECT_EQ(error.what(), "interface file \"" + interfaceFilePath(bundle(), "OutletController") +
                                "\" is missing");
  }
  // The same controller is used again, so this succeeds only if the failure was not remembered. A
  // final count of 1 shows that the failed attempt did not call viewDidLoad.
  writeInterface(testing::controllerInterface());
  EXPECT_NE(c->view(), nullptr);
  EXPECT_NE(c->statusLabel.lock(), nullptr);
  EXPECT_EQ(c->viewDidLoadCalls, 1);
}

TEST_F(ViewControllerTest, WithoutAnInterfaceFileTheViewIsEmpty) {
  // With no nib name there is no file to look for, so view() gives a plain visible view instead of
  // an error, and viewDidLoad still runs.
  const auto c = allocInit<OutletController>();
  EXPECT_EQ(c->nibName(), std::nullopt);
  const auto view = c->view();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->subviews().empty());
  EXPECT_FALSE(view->isHidden());
  EXPECT_EQ(c->viewDidLoadCalls, 1);
}

TEST_F(ViewControllerTest, WithoutABundleTheFileComesFromTheMainBundle) {
  auto c = std::make_shared<OutletController>();
  // The interface is absent on purpose: the path in the error then shows which bundle was
  // searched.
  c->initWithNibName("AbsentInterface", std::nullopt);
  try {
    (void)c->view();
    ADD_FAILURE() << "the view loaded";
  } catch (const InterfaceFileError& error) {
    EXPECT_EQ(error.what(), "interface file \"" +
                                interfaceFilePath(Bundle::main_bundle(), "AbsentInterface") +
                                "\" is missing");
  }
}

TEST_F(ViewControllerTest, ALoadViewOverrideMustSetAView) {
  // While `set` is false this loadView returns normally without a view, which view() must report
  // as a logic_error and not as a null result.
  struct Custom : ViewController {
    bool set = false;
    void loadView() override {
      if (set) {
        setView(std::make_shared<TextField>());
      }
    }
  };
  Custom custom;
  custom.init();
  try {
    (void)custom.view();
    ADD_FAILURE() << "a view appeared";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "ViewController::loadView did not set a view");
  }
  // The failed call left no view behind, so view() calls loadView again and this time gets the
  // text field.
  custom.set = true;
  EXPECT_NE(std::dynamic_pointer_cast<TextField>(custom.view()), nullptr);
}

TEST(ViewControllerDeathTest, InitWithCoderIsAProgrammingFault) {
  ViewController controller;
  // The call runs in a child process, so its abort does not end the test program. The expected
  // text is matched as a regular expression against the child's standard error.
  EXPECT_DEATH(controller.initWithCoder(Coder{}),
               "platform: ViewController::initWithCoder: controllers are never created from an "
               "archive on this platform; create them with allocInit");
}

}  // namespace
}  // namespace platform
