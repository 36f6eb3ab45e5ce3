// Measures how deep the elements of an XML property list nest, and how many there are, as
// libplist's reader will see them:
// comments, CDATA sections and processing instructions end where that reader ends them, and a
// closing tag closes only the element it names. Where the two could disagree the measure errs
// deep: a tag inside a document type declaration counts as opened and is never closed, and a tag
// cut short by another '<' still counts as opened.

#include <vector>

#include <fmt/format.h>

#include "platform/foundation/internal/plist_guard.hpp"

namespace platform::internal {
namespace {

constexpr auto npos = std::string_view::npos;

bool ends_name(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>' || c == '<';
}

class DepthScanner {
 public:
  explicit DepthScanner(std::string_view text) : text_(text) {}

  std::optional<std::string> refusal() {
    for (std::size_t at = text_.find('<'); at != npos && !fault_;) {
      const std::size_t next = markup(at);
      at = next == npos ? npos : text_.find('<', next);
    }
    return fault_;
  }

 private:
  struct Open {
    std::string_view name;
    bool closable = true;  // false: opened inside a declaration, never matched by a closing tag
  };

  // Reads the markup at `at` (a '<'); where reading resumes, or npos where the reader stops.
  std::size_t markup(std::size_t at) {
    const std::string_view rest = text_.substr(at);
    if (rest.starts_with("<!--")) {
      return skip_past(at + 4, "-->");
    }
    if (rest.starts_with("<![CDATA[")) {
      return skip_past(at + 9, "]]>");
    }
    if (rest.starts_with("<?")) {
      return skip_past(at + 2, "?>");
    }
    if (rest.starts_with("<!")) {
      return declaration(at + 2);
    }
    if (rest.starts_with("</")) {
      return closing_tag(at + 2);
    }
    return opening_tag(at + 1);
  }

  // An unterminated section ends the reader's work, and so the measure's.
  std::size_t skip_past(std::size_t from, std::string_view terminator) const {
    const std::size_t found = text_.find(terminator, from);
    return found == npos ? npos : found + terminator.size();
  }

  std::string_view name_at(std::size_t from) const {
    std::size_t end = from;
    while (end < text_.size() && !ends_name(text_[end])) {
      ++end;
    }
    return text_.substr(from, end - from);
  }

  // A document type (or another "<!" declaration) ends at the first '>' outside double quotes,
  // as libplist ends it. An internal subset ("[...]") is refused rather than mirrored: no
  // property list has one.
  std::size_t declaration(std::size_t from) {
    bool quoted = false;
    for (std::size_t i = from; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '<' && i + 1 < text_.size() && std::string_view("/!?").find(text_[i + 1]) == npos) {
        open(Open{{}, false});
      } else if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && c == '[') {
        fault_ = "a property list whose document type has an internal subset";
        return npos;
      } else if (!quoted && c == '>') {
        return i + 1;
      }
    }
    return npos;
  }

  std::size_t closing_tag(std::size_t from) {
    const std::string_view name = name_at(from);
    const std::size_t end = text_.find('>', from + name.size());
    if (!open_.empty() && open_.back().closable && open_.back().name == name) {
      open_.pop_back();
    }
    return end == npos ? npos : end + 1;
  }

  // An opening tag ends at the first '>' outside double quotes; "/>" makes it empty.
  std::size_t opening_tag(std::size_t from) {
    const std::string_view name = name_at(from);
    bool quoted = false;
    for (std::size_t i = from + name.size(); i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && c == '<') {
        open(Open{name});
        return i;
      } else if (!quoted && c == '>') {
        if (text_[i - 1] == '/') {
          count_element();
        } else {
          open(Open{name});
        }
        return i + 1;
      }
    }
    open(Open{name});
    return npos;
  }

  void open(Open element) {
    open_.push_back(element);
    count_element();
    if (open_.size() > kMaxPlistDepth) {
      fault_ = fmt::format("a property list nested deeper than {} levels", kMaxPlistDepth);
    }
  }

  // Every element becomes at most one value, so the element count bounds the values.
  void count_element() {
    if (++elements_ > kMaxPlistNodes) {
      fault_ = fmt::format("a property list that expands to more than {} values", kMaxPlistNodes);
    }
  }

  std::string_view text_;
  std::vector<Open> open_;
  std::uint64_t elements_ = 0;
  std::optional<std::string> fault_;
};

}  // namespace

std::optional<std::string> xml_plist_refusal(std::string_view text) {
  return DepthScanner(text).refusal();
}

}  // namespace platform::internal
