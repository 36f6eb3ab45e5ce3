#pragma once
// Binary property lists for the platform's tests, made with libplist, so that each reader is
// tried on the binary form as Xcode ships it beside the XML form.

#include <cstdint>
#include <string>
#include <vector>

#include <plist/plist.h>

namespace platform::plist_testing {

// `root` in binary form; takes ownership of `root` and frees it.
inline std::string binary_plist(plist_t root) {
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  std::string binary(bytes, length);
  plist_to_bin_free(bytes);
  plist_free(root);
  return binary;
}

// The XML property list `xml` in binary form.
inline std::string xml_to_binary_plist(const std::string& xml) {
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &root);
  return binary_plist(root);
}

// Binary property lists laid out by hand, for shapes libplist's writer cannot make: one object
// referenced many times, or nesting far beyond any real file. References and offsets take the
// fewest bytes that fit, as Apple's writer lays them out.
class CraftedBinaryPlist {
 public:
  // Adds an object: its marker byte, the payload after it, then its references (object indexes,
  // in the width bytes() chooses). Returns its index.
  std::uint64_t add(unsigned char marker, std::vector<std::uint64_t> refs = {},
                    std::string payload = {}) {
    objects_.push_back(Object{marker, std::move(refs), std::move(payload)});
    return objects_.size() - 1;
  }
  std::uint64_t string(const std::string& ascii) {  // shorter than 15 characters
    return add(static_cast<unsigned char>(0x50 | ascii.size()), {}, ascii);
  }
  // An array (0xA) or dictionary (0xD, keys then values) of `refs`.
  std::uint64_t container(unsigned char type, std::vector<std::uint64_t> refs) {
    const std::uint64_t count = type == 0xD ? refs.size() / 2 : refs.size();
    std::string length;
    unsigned char marker = static_cast<unsigned char>(type << 4 | count);
    if (count >= 15) {
      marker = static_cast<unsigned char>(type << 4 | 0xF);
      length = "\x13" + big_endian(count, 8);  // an 8-byte integer object
    }
    return add(marker, std::move(refs), length);
  }

  std::string bytes(std::uint64_t top) const {
    const std::size_t ref_size = width_for(objects_.size());
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects_) {
      offsets.push_back(out.size());
      out += static_cast<char>(object.marker);
      out += object.payload;
      for (const std::uint64_t ref : object.refs) {
        out += big_endian(ref, ref_size);
      }
    }
    const std::uint64_t table = out.size();
    const std::size_t offset_size = width_for(table);
    for (const std::uint64_t offset : offsets) {
      out += big_endian(offset, offset_size);
    }
    out += std::string(6, '\0');
    out += static_cast<char>(offset_size);
    out += static_cast<char>(ref_size);
    out += big_endian(objects_.size(), 8) + big_endian(top, 8) + big_endian(table, 8);
    return out;
  }

  static std::string big_endian(std::uint64_t value, std::size_t width) {
    std::string out(width, '\0');
    for (std::size_t i = width; i-- > 0; value >>= 8) {
      out[i] = static_cast<char>(value & 0xFF);
    }
    return out;
  }

 private:
  struct Object {
    unsigned char marker;
    std::vector<std::uint64_t> refs;
    std::string payload;
  };

  static std::size_t width_for(std::uint64_t limit) {
    return limit <= 0xFF ? 1 : limit <= 0xFFFF ? 2 : limit <= 0xFFFFFFFF ? 4 : 8;
  }

  std::vector<Object> objects_;
};

// {"a": [x, x]} where x is [y, y], ... `levels` times down to a string: about 4 bytes per level
// and 2^(levels + 1) + 1 values once every shared reference is copied.
inline std::string doubling_binary_plist(int levels) {
  CraftedBinaryPlist plist;
  const auto key = plist.string("a");
  std::uint64_t below = plist.string("leaf");
  for (int i = 0; i < levels; ++i) {
    below = plist.container(0xA, {below, below});
  }
  return plist.bytes(plist.container(0xD, {key, below}));
}

// {"a": [[[...]]]}: `levels` arrays, each holding the next, the innermost empty; 1 + `levels`
// deep.
inline std::string nested_binary_plist(int levels) {
  CraftedBinaryPlist plist;
  const auto key = plist.string("a");
  std::uint64_t below = plist.container(0xA, {});
  for (int i = 1; i < levels; ++i) {
    below = plist.container(0xA, {below});
  }
  return plist.bytes(plist.container(0xD, {key, below}));
}

// An XML dictionary {"a": [[[...]]]} of `levels` arrays, closed or (as a truncated file) not;
// its elements nest 2 + `levels` deep (the plist element and the dictionary).
inline std::string nested_xml_plist(int levels, bool closed = true) {
  std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>";
  for (int i = 0; i < levels; ++i) {
    text += "<array>";
  }
  if (!closed) {
    return text;
  }
  for (int i = 0; i < levels; ++i) {
    text += "</array>";
  }
  return text + "</dict></plist>";
}

}  // namespace platform::plist_testing
