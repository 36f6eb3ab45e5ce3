// The front end uses the same std containers as the core. Their out-of-line template code is then
// compiled into the program too, with the system's operator new, and exported to the libraries
// the program links; the core must still call its own copies. The program links the probe
// library directly for this reason.

#include <map>
#include <string>

namespace alloc_installation {

std::size_t front_end_fields() {
  std::map<std::string, std::string> fields;
  for (int i = 0; i < 20; ++i) {
    fields[std::string(40, static_cast<char>('a' + i))] = std::string(60, 'f');
  }
  return fields.size();
}

}  // namespace alloc_installation
