/*
 * Writes interface files into a temporary application bundle and loads them through
 * loadInterfaceFile. One group of tests checks the resulting view tree and its outlets, from XML
 * and from binary property lists. The other feeds malformed, missing or misplaced files and
 * compares the whole error text. The fixture derives the bundle and the file's path from the same
 * directory, so a file it writes is the one the loader looks for.
 */
#include "platform/appkit/interface_file.hpp"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include "platform/appkit/tests/interface_tree.hpp"
#include "platform/foundation/tests/binary_plist.hpp"
#include "testing/temporary_directory.hpp"

namespace platform {
namespace {

using test_support::string_entry;
using testing::subviewsEntry;
using testing::viewDict;
using testing::viewEntries;

// The bundle is derived afresh from dir_ on each call, and no test here creates the executable
// whose path it starts from. dir_ has to outlive the files, so each test gets a directory of its
// own.
class InterfaceFileTest : public ::testing::Test {
 protected:
  Bundle bundle() const {
    return Bundle::for_executable((dir_ / "App.app/Contents/MacOS/App").native());
  }
  std::string pathOf(const std::string& name) const { return interfaceFilePath(bundle(), name); }
  void write(const std::string& name, const std::string& bytes) const {
    test_support::write_file(pathOf(name), bytes);
  }

  test_support::TemporaryDirectory dir_;
};

// Converting the same XML keeps the two encodings equal in content, so one set of expectations
// serves both.
std::string toBinary(const std::string& xml) {
  return platform::plist_testing::xml_to_binary_plist(xml);
}

TEST_F(InterfaceFileTest, LivesInTheBundlesResources) {
  EXPECT_EQ(
      pathOf("CredentialProviderViewController"),
      dir_.path().native() + "/App.app/Contents/Resources/CredentialProviderViewController.nib");
}

// The tree has a label, a plain box and a second label under the root, with an image view inside
// the box. The nested image view is what distinguishes depth-first from level-by-level order.
TEST_F(InterfaceFileTest, BuildsTheViewTreeAndListsOutletsDepthFirstInXmlAndBinaryForm) {
  const auto xml = testing::interfaceFile(viewEntries(
      "NSView",
      string_entry("outlet", "root") + "<key>hidden</key><true/>" +
          subviewsEntry(
              {viewDict("NSTextField", string_entry("outlet", "statusLabel") +
                                           string_entry("stringValue", "Enabled")),
               viewDict("NSView", "<key>hidden</key><false/>" +
                                      subviewsEntry({viewDict(
                                          "NSImageView", string_entry("outlet", "logoImageView") +
                                                             string_entry("image", "logo"))})),
               viewDict("NSTextField", string_entry("outlet", "footer"))})));
  for (const auto& bytes : {xml, toBinary(xml)}) {
    // Six bytes are enough to tell the passes apart in a failure message, since a binary property
    // list begins with "bplist".
    SCOPED_TRACE(bytes.substr(0, 6));
    write("Main", bytes);
    const auto loaded = loadInterfaceFile(bundle(), "Main");

    // The ASSERT checks leave the test on failure, which keeps the lines after them from
    // dereferencing a null pointer or indexing past the subviews.
    ASSERT_NE(loaded.root, nullptr);
    EXPECT_TRUE(loaded.root->isHidden());
    ASSERT_EQ(loaded.root->subviews().size(), 3u);
    const auto label = std::dynamic_pointer_cast<TextField>(loaded.root->subviews()[0]);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->stringValue(), "Enabled");
    // The label has no "hidden" entry, so this checks that a view is visible by default and does
    // not take over the root's hidden flag.
    EXPECT_FALSE(label->isHidden());
    const auto& box = loaded.root->subviews()[1];
    ASSERT_EQ(box->subviews().size(), 1u);
    const auto logo = std::dynamic_pointer_cast<ImageView>(box->subviews()[0]);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->imageName(), "logo");
    // The parent links must lead to the very objects held in the tree, not to equal copies.
    EXPECT_EQ(logo->superview(), box);
    EXPECT_EQ(box->superview(), loaded.root);

    std::vector<std::string> names;
    for (const auto& [name, view] : loaded.outlets) {
      names.push_back(name);
    }
    // "logoImageView" comes before "footer" because the box's subviews are visited before the
    // root's next subview. The box has no outlet and so adds no name.
    EXPECT_EQ(names, (std::vector<std::string>{"root", "statusLabel", "logoImageView", "footer"}));
    EXPECT_EQ(loaded.outlets[0].second, loaded.root);
    EXPECT_EQ(loaded.outlets[1].second, label);
    EXPECT_EQ(loaded.outlets[2].second, logo);
    EXPECT_EQ(loaded.outlets[3].second, loaded.root->subviews()[2]);
  }
}

// A binary interface file whose root has the key "hidde\0" (binary property lists allow the
// byte; libplist aborts when asked to list such a key, so the reader must not try).
std::string keyWithNul() {
  auto bytes = toBinary(testing::interfaceFile(viewEntries("NSView", "<key>hiddeX</key><true/>")));
  // X is at offset 5 of "hiddeX". Overwriting it in place keeps the key's length, so the offsets
  // stored in the binary list stay valid. An XML file could not carry this byte, hence the
  // conversion first.
  bytes[bytes.find("hiddeX") + 5] = '\0';
  return bytes;
}

// Views `levels` deep, each holding the next.
std::string nested(int levels) {
  std::string view = viewDict("NSView");
  // The innermost view and the root account for two levels, so the loop adds levels - 2. For 64 it
  // runs from 2 to 63 and wraps 62 times, giving 1 + 62 + 1 = 64. An argument below 2 still gives
  // two levels.
  for (int level = 2; level < levels; ++level) {
    view = viewDict("NSView", subviewsEntry({view}));
  }
  return testing::interfaceFile(viewEntries("NSView", subviewsEntry({view})));
}

TEST_F(InterfaceFileTest, ReadsViewsNestedToTheLimit) {
  write("Deep", nested(64));
  auto view = loadInterfaceFile(bundle(), "Deep").root;
  // The count starts at 1 for the root, the same way nested() counts, and the walk goes down the
  // first subview until a view has none.
  int depth = 1;
  while (!view->subviews().empty()) {
    view = view->subviews()[0];
    ++depth;
  }
  EXPECT_EQ(depth, 64);
}

// Each case holds one fault and the exact message for it. Views are named by their path from the
// root with indexes from zero, so "root.subviews[1]" is the second child.
TEST_F(InterfaceFileTest, NamesTheFileAndTheFaultOfEveryMalformedFile) {
  const std::string path = pathOf("Bad");
  // Shared start of the messages about contents. The missing and empty cases spell out their own,
  // because there the text goes on without a colon.
  const std::string in = "interface file \"" + path + "\": ";
  struct Case {
    // No value and an empty string are different cases: the first leaves no file and expects "is
    // missing", the second writes zero bytes and expects "is empty".
    std::optional<std::string> bytes;  // nothing: no file
    std::string error;
  };
  const Case cases[] = {
      {std::nullopt, "interface file \"" + path + "\" is missing"},
      {"", "interface file \"" + path + "\" is empty"},
      {plist_testing::doubling_binary_plist(64),
       in + "a property list that expands to more than 1000000 values"},
      {plist_testing::nested_xml_plist(200'000, false),
       in + "a property list nested deeper than 512 levels"},
      {plist_testing::nested_binary_plist(200'000),
       in + "a property list nested deeper than 512 levels"},
      {"not a property list", in + "not a property list whose top level is a dictionary"},
      {"<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>",
       in + "not a property list whose top level is a dictionary"},
      {testing::interfaceFile(string_entry("outlet", "x")), in + "view root has no \"class\""},
      {testing::interfaceFile(viewEntries("NSView", subviewsEntry({viewDict("NSButton")}))),
       in + "view root.subviews[0] has the unknown class \"NSButton\""},
      {testing::interfaceFile("<key>class</key><integer>1</integer>"),
       in + "view root: \"class\" is not a string"},
      {testing::interfaceFile(viewEntries("NSView", string_entry("hidden", "yes"))),
       in + "view root: \"hidden\" is not a boolean"},
      {testing::interfaceFile(viewEntries("NSView", string_entry("stringValue", "x"))),
       in + "view root: \"stringValue\" does not apply to NSView"},
      {testing::interfaceFile(viewEntries(
           "NSView", subviewsEntry({viewDict("NSTextField", string_entry("image", "logo"))}))),
       in + "view root.subviews[0]: \"image\" does not apply to NSTextField"},
      {testing::interfaceFile(viewEntries("NSImageView", string_entry("stringValue", "x"))),
       in + "view root: \"stringValue\" does not apply to NSImageView"},
      {testing::interfaceFile(viewEntries("NSView", "<key>subviews</key><dict/>")),
       in + "view root: \"subviews\" is not an array"},
      {testing::interfaceFile(
           viewEntries("NSView", subviewsEntry({viewDict("NSView"), "<string>NSView</string>"}))),
       in + "view root.subviews[1] is not a dictionary"},
      {testing::interfaceFile(viewEntries("NSView", "<key>outlets</key><array/>")),
       in + "view root has a key other than class, outlet, hidden, stringValue, image, subviews"},
      {keyWithNul(), in + "view root has a key other than class, outlet, hidden, stringValue, "
                          "image, subviews"},
      {testing::interfaceFile(viewEntries("NSView", string_entry("outlet", ""))),
       in + "view root: \"outlet\" is empty"},
      {testing::interfaceFile(viewEntries(
           "NSView", subviewsEntry({viewDict("NSTextField", string_entry("outlet", "statusLabel")),
                                    viewDict("NSView", string_entry("outlet", "statusLabel"))}))),
       in + "outlet \"statusLabel\" is connected twice"},
      {nested(65), in + "views are nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // The file of the previous case must be gone, or a case without bytes would read it. Removing
    // a path that does not exist is no error, which the first case relies on.
    std::filesystem::remove(path);
    if (c.bytes) {
      write("Bad", *c.bytes);
    }
    try {
      (void)loadInterfaceFile(bundle(), "Bad");
      // Reached when nothing was thrown. ADD_FAILURE does not end the test, so the remaining cases
      // still run.
      ADD_FAILURE() << "the file was read";
    } catch (const InterfaceFileError& error) {
      EXPECT_EQ(error.what(), c.error);
    }
  }
}

TEST_F(InterfaceFileTest, RefusesADirectoryInPlaceOfTheFile) {
  // The directory takes the exact path of the interface file, so the lookup finds something there
  // and the error has to come from its kind, not its absence.
  std::filesystem::create_directories(pathOf("Folder"));
  try {
    (void)loadInterfaceFile(bundle(), "Folder");
    ADD_FAILURE() << "the directory was read";
  } catch (const InterfaceFileError& error) {
    EXPECT_EQ(error.what(), "interface file \"" + pathOf("Folder") + "\" is not a regular file");
  }
}

}  // namespace
}  // namespace platform
