#include "objc/host_info.hpp"

#include <string>

#include "platform/foundation/path_ops.hpp"

namespace desktop_objc {

platform::PlistValue hostInfoDictionary() {
  return hostInfoDictionary(platform::Bundle::main_bundle());
}

platform::PlistValue hostInfoDictionary(const platform::Bundle& main_bundle) {
  if (main_bundle.object_for_info_dictionary_key(kAppGroupIdentifierKey)) {
    return main_bundle.info_dictionary();
  }
  // An extension's own information need not carry the key; the application containing it does.
  // The executable itself is never tested, so Ext.appex/Contents/MacOS/Ext stops at Host.app.
  std::string current = platform::resolve_symlinks(main_bundle.executable_path());
  while (current.size() >= 2) {
    std::string parent = platform::delete_last_path_component(current);
    if (platform::path_extension(parent) == "app") {
      auto host = platform::dictionary_with_contents_of_file(
          platform::append_path_component(parent, "Contents/Info.plist"));
      return host ? std::move(*host) : main_bundle.info_dictionary();
    }
    current = std::move(parent);
  }
  return main_bundle.info_dictionary();
}

}  // namespace desktop_objc
