/*
 * Checks the path helpers: splitting off the last component, reading an extension, joining two
 * parts and resolving symbolic links. The first three are checked on plain strings, while the last
 * needs a real tree with links in it.
 */
#include "platform/foundation/path_ops.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testing/bundle_tree.hpp"

namespace platform {
namespace {

struct PathCase {
  std::string path;
  std::string parent;
  std::string extension;
};

TEST(PathOps, DeletesLastComponentAndReadsExtension) {
  // Trailing and doubled slashes do not count as components: /a/Host.app/ and /a//b both have the
  // parent /a. Only the last component supplies an extension, so /a.d/b has none.
  const PathCase cases[] = {
      {"/Host.app/Contents/MacOS/Host", "/Host.app/Contents/MacOS", ""},
      {"/a/Host.app", "/a", "app"},
      {"/a/Host.app/", "/a", "app"},
      {"/a/Ext.appex", "/a", "appex"},
      {"/a/x.tar.gz", "/a", "gz"},
      {"/a.d/b", "/a.d", ""},
      {"/a//b", "/a", ""},
      {"/a", "/", ""},
      {"/", "/", ""},
      {"name.app", "", "app"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(delete_last_path_component(c.path), c.parent);
    EXPECT_EQ(path_extension(c.path), c.extension);
    // The root and the empty path are their own parents, so they cannot get shorter and are left
    // out.
    if (c.path.size() >= 2) {
      // Walking upwards by this rule always ends.
      EXPECT_LT(delete_last_path_component(c.path).size(), c.path.size());
    }
  }
}

TEST(PathOps, AppendsExactlyOneSeparator) {
  EXPECT_EQ(append_path_component("/a/X.app", "Contents/Info.plist"),
            "/a/X.app/Contents/Info.plist");
  EXPECT_EQ(append_path_component("/a/", "b"), "/a/b");
  EXPECT_EQ(append_path_component("/", "b"), "/b");
  EXPECT_EQ(append_path_component("/a", "/b"), "/a/b");
  EXPECT_EQ(append_path_component("", "b"), "b");
}

TEST(PathOps, ResolvesSymbolicLinksInEveryComponent) {
  test_support::TemporaryDirectory dir;
  std::filesystem::create_directories(dir / "real/Host.app/Contents/MacOS");
  test_support::write_file(dir / "real/Host.app/Contents/MacOS/Host", "");
  std::filesystem::create_directory_symlink(dir / "real", dir / "linked");
  std::filesystem::create_symlink(dir / "linked/Host.app/Contents/MacOS/Host", dir / "tool");
  const auto canonical = std::filesystem::canonical(dir.path()).native();

  EXPECT_EQ(resolve_symlinks((dir / "tool").native()),
            canonical + "/real/Host.app/Contents/MacOS/Host");
  // The link is followed first, then the .. takes away Host.app. The components missing/x do not
  // exist and are kept as written, instead of making the call fail.
  EXPECT_EQ(resolve_symlinks((dir / "linked/./Host.app/../missing/x").native()),
            canonical + "/real/missing/x");
}

}  // namespace
}  // namespace platform
