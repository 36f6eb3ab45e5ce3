/*
 * Turns property-list bytes into a tree of views and a list of named outlets. readInterface parses
 * the bytes, then a single Reader walks the dictionaries recursively from the root, checking a
 * node's keys before it builds the view. Outlets gather in the Reader during the walk and are
 * moved out once it ends. The first fault throws, so the caller never receives a partial tree.
 * viewClassName goes the other way, from a view object to a class name.
 */
#include "platform/appkit/internal/interface_reader.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/foundation/bundle_dictionary.hpp"

namespace platform::internal {
namespace {

// A key missing from this list makes readView refuse the file, so a newly supported key has to be
// added here as well as read.
constexpr std::array<std::string_view, 6> kViewKeys = {"class",       "outlet", "hidden",
                                                       "stringValue", "image",  "subviews"};

// Walks one file's view tree; every failure names the file and the view it concerns.
class Reader {
 public:
  // Only a view of the file name is kept, so the caller's text must outlive the Reader.
  explicit Reader(std::string_view file) : file_(file) {}

  [[noreturn]] void fail(std::string_view detail) const {
    throw InterfaceFileError(fmt::format("interface file \"{}\": {}", file_, detail));
  }

  // `where` locates the node in messages and grows with the recursion, as in
  // root.subviews[1].subviews[0].
  std::shared_ptr<View> readView(const PlistValue& node, const std::string& where, int depth) {
    // The root has depth 1, so kMaxViewDepth levels are accepted and the next one throws before it
    // is examined. This bounds the recursion.
    if (depth > kMaxViewDepth) {
      fail(fmt::format("views are nested deeper than {} levels", kMaxViewDepth));
    }
    if (node.kind() != PlistValue::Kind::Dictionary) {
      fail(fmt::format("view {} is not a dictionary", where));
    }
    // Counted rather than listed: libplist cannot hand out every key it can parse.
    const auto known = std::count_if(kViewKeys.begin(), kViewKeys.end(), [&](std::string_view key) {
      return node.get(key).has_value();
    });
    // With the keys class, outlet and colour the dictionary has size 3 but only 2 are known, so it
    // is refused.
    if (node.size() != static_cast<std::size_t>(known)) {
      fail(fmt::format("view {} has a key other than {}", where, fmt::join(kViewKeys, ", ")));
    }
    const auto class_name = text(node, "class", where);
    if (!class_name) {
      fail(fmt::format("view {} has no \"class\"", where));
    }
    auto view = makeView(node, *class_name, where);
    if (const auto hidden = node.get("hidden")) {
      const auto value = hidden->boolean();
      if (!value) {
        fail(fmt::format("view {}: \"hidden\" is not a boolean", where));
      }
      view->setHidden(*value);
    }
    // Done before the subviews are visited, which puts a view's outlet ahead of those of its
    // descendants.
    if (auto outlet = text(node, "outlet", where)) {
      addOutlet(std::move(*outlet), view, where);
    }
    if (const auto subviews = node.get("subviews")) {
      if (subviews->kind() != PlistValue::Kind::Array) {
        fail(fmt::format("view {}: \"subviews\" is not an array", where));
      }
      const auto items = subviews->items();
      for (std::size_t i = 0; i < items.size(); ++i) {
        view->addSubview(readView(items[i], fmt::format("{}.subviews[{}]", where, i), depth + 1));
      }
    }
    return view;
  }

  // Empties the Reader's list, so it is called once, after the whole tree has been read.
  LoadedInterface::Outlets takeOutlets() { return std::move(outlets_); }

 private:
  // The string under `key`, nothing when absent; present but not a string is malformed.
  std::optional<std::string> text(const PlistValue& node, std::string_view key,
                                  const std::string& where) const {
    const auto value = node.get(key);
    if (!value) {
      return std::nullopt;
    }
    auto result = value->string();
    if (!result) {
      fail(fmt::format("view {}: \"{}\" is not a string", where, key));
    }
    return result;
  }

  std::shared_ptr<View> makeView(const PlistValue& node, std::string_view class_name,
                                 const std::string& where) const {
    // Both texts are read before the class is looked at, so a value of the wrong type is reported
    // as such even where the key does not apply.
    auto string_value = text(node, "stringValue", where);
    auto image = text(node, "image", where);
    // Always throws, because fail does not return. Callers test whether the key is present, not
    // its content, so an empty stringValue on an NSView is refused too.
    auto misplaced = [&](std::string_view key) {
      fail(fmt::format("view {}: \"{}\" does not apply to {}", where, key, class_name));
    };
    if (class_name == "NSTextField") {
      if (image) {
        misplaced("image");
      }
      auto field = std::make_shared<TextField>();
      field->setStringValue(string_value.value_or(""));
      return field;
    }
    if (class_name == "NSImageView") {
      if (string_value) {
        misplaced("stringValue");
      }
      auto image_view = std::make_shared<ImageView>();
      image_view->setImageName(image.value_or(""));
      return image_view;
    }
    if (class_name == "NSView") {
      if (string_value) {
        misplaced("stringValue");
      }
      if (image) {
        misplaced("image");
      }
      return std::make_shared<View>();
    }
    fail(fmt::format("view {} has the unknown class \"{}\"", where, class_name));
  }

  void addOutlet(std::string name, const std::shared_ptr<View>& view, const std::string& where) {
    // Leaving the key out is how a view goes unconnected; an empty name is an error.
    if (name.empty()) {
      fail(fmt::format("view {}: \"outlet\" is empty", where));
    }
    // The list spans the whole file, so two views clash over a name wherever they sit in the tree.
    for (const auto& [existing, unused] : outlets_) {
      if (existing == name) {
        fail(fmt::format("outlet \"{}\" is connected twice", name));
      }
    }
    outlets_.emplace_back(std::move(name), view);
  }

  std::string_view file_;
  LoadedInterface::Outlets outlets_;
};

}  // namespace

LoadedInterface readInterface(std::string_view bytes, std::string_view file) {
  Reader reader(file);
  const auto reading = read_plist_dictionary(bytes);
  // fail does not return, so the dictionary is dereferenced below only when there is one.
  if (!reading.dictionary) {
    reader.fail(reading.problem);
  }
  LoadedInterface loaded;
  loaded.root = reader.readView(*reading.dictionary, "root", 1);
  loaded.outlets = reader.takeOutlets();
  return loaded;
}

// Tests the dynamic type, so an object derived from TextField or ImageView gets that class's name,
// and any other view falls through to "NSView".
std::string_view viewClassName(const View& view) {
  if (dynamic_cast<const TextField*>(&view) != nullptr) {
    return "NSTextField";
  }
  if (dynamic_cast<const ImageView*>(&view) != nullptr) {
    return "NSImageView";
  }
  return "NSView";
}

}  // namespace platform::internal
