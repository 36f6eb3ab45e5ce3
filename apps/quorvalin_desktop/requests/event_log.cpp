/*
 * Builds each event as JSON text by appending to one string, which stays an open object until
 * text() adds the brace, and hands the finished line to a sink. Copies of a log made by to_file
 * share one file and one mutex, so their lines do not interleave.
 */
#include "apps/quorvalin_desktop/requests/event_log.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include "platform/mutex.hpp"

namespace quorvalin_desktop {
namespace {

// A JSON string (quotes included) for `text`.
std::string json_string(std::string_view text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  // The writer escapes quotes and control characters, so a newline inside `text` becomes \n and
  // the event stays on one line.
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

EventLine::EventLine(std::string_view event) : json_("{\"event\":" + json_string(event)) {}

EventLine& EventLine::add(std::string_view name, std::string_view text) {
  json_ += "," + json_string(name) + ":" + json_string(text);
  return *this;
}

// Not an overload of add: a string literal converts to bool by a standard conversion, which would
// beat the user-defined one to string_view.
EventLine& EventLine::add_flag(std::string_view name, bool value) {
  json_ += "," + json_string(name) + (value ? ":true" : ":false");
  return *this;
}

EventLine& EventLine::add(std::string_view name, std::uint32_t number) {
  json_ += "," + json_string(name) + ":" + std::to_string(number);
  return *this;
}

EventLine& EventLine::add_or_null(std::string_view name,
                                  const std::optional<std::string_view>& text) {
  json_ += "," + json_string(name) + ":" + (text ? json_string(*text) : "null");
  return *this;
}

EventLine& EventLine::add(std::string_view name, const std::vector<std::string>& texts) {
  json_ += "," + json_string(name) + ":[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    json_ += (i == 0 ? "" : ",") + json_string(texts[i]);
  }
  json_ += "]";
  return *this;
}

std::string EventLine::text() const {
  return json_ + "}";
}

EventLog EventLog::to_file(const std::string& path) {
  std::shared_ptr<std::FILE> file;
  if (path == "-") {
    // The empty deleter keeps standard output open when the last copy of the log goes.
    file = std::shared_ptr<std::FILE>(stdout, [](std::FILE*) {});
  } else {
    // The mode applies only when the file is created; an existing file keeps its permissions.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::FILE* opened = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    if (opened == nullptr) {
      // Read before close, which may change errno.
      const std::string reason = std::strerror(errno);
      if (fd >= 0) {
        ::close(fd);
      }
      throw std::runtime_error("cannot open the event file " + path + ": " + reason);
    }
    file = std::shared_ptr<std::FILE>(opened, CloseFile{});
  }
  // Held by pointer because std::function needs a copyable callable and a mutex is not one.
  auto lock = std::make_shared<platform::Mutex>();  // one line at a time, whole
  return EventLog([file, lock](std::string_view line) {
    const platform::MutexLock guard(*lock);
    std::fwrite(line.data(), 1, line.size(), file.get());
    std::fflush(file.get());
  });
}

void EventLog::write(const EventLine& line) const {
  if (sink_) {
    sink_(line.text() + "\n");
  }
}

}  // namespace quorvalin_desktop
