// The text resources: strings and accelerator tables, one entry per line, fields by tabs.

#include <charconv>
#include <string>
#include <vector>

#include "platform/resources/resource_system.h"
#include "platform/text_encoding.h"

namespace {

// Turns the text resources into maps by number. Lines drops blank lines, those starting with '#'
// and a trailing '\r'; the two parsers then take each line apart with the field readers, and one
// bad field skips that line alone. Until a value is stored, the pieces are views into the caller's
// text, which must stay alive during the parse; the finished maps do not refer to it.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() != '#') lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Empty fields are kept, so a count of fields can be relied on: "a,,b" split at ',' gives three,
// and an empty text gives one.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  while (true) {
    std::size_t end = text.find(separator);
    fields.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return fields;
}

// A whole field as a number: decimal, or hexadecimal after "0x".
bool Number(std::string_view field, long* value) {
  int base = 10;
  if (field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) {
    field.remove_prefix(2);
    base = 16;
  }
  if (field.empty()) return false;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), *value, base);
  // The whole field must be used up, so "12a" fails, as does a bare "0x". A minus sign is
  // accepted, which is why callers check the range themselves.
  return error == std::errc() && end == field.data() + field.size();
}

bool Modifiers(std::string_view field, BYTE* flags) {
  *flags = FVIRTKEY;
  if (field == "NONE") return true;
  // An empty name, as in "CTRL+", matches nothing and fails the field.
  for (std::string_view name : Split(field, '+')) {
    if (name == "CTRL") {
      *flags |= FCONTROL;
    } else if (name == "SHIFT") {
      *flags |= FSHIFT;
    } else if (name == "ALT") {
      *flags |= FALT;
    } else {
      return false;
    }
  }
  return true;
}

// A single letter or digit is that key (letters by their capital, as virtual keys are);
// anything longer is a virtual-key number.
bool Key(std::string_view field, WORD* key) {
  // One character is always the key itself: "9" is the digit key with code 57, while virtual key 9
  // has to be written "09" or "0x09".
  if (field.size() == 1) {
    const char c = field[0];
    if (c >= 'a' && c <= 'z') {
      *key = static_cast<WORD>(c - 'a' + 'A');
      return true;
    }
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      *key = static_cast<WORD>(c);
      return true;
    }
    return false;
  }
  long value = 0;
  if (!Number(field, &value) || value <= 0 || value > 0xFF) return false;
  *key = static_cast<WORD>(value);
  return true;
}

}  // namespace

std::map<UINT, std::wstring> ParseStrings(std::string_view text) {
  std::map<UINT, std::wstring> strings;
  for (std::string_view line : Lines(text)) {
    const std::size_t tab = line.find('\t');
    long id = 0;
    // Only the first tab separates, so the text may hold tabs of its own. A later line with the
    // same id replaces the earlier one.
    if (tab == std::string_view::npos || !Number(line.substr(0, tab), &id) || id < 0) continue;
    strings[static_cast<UINT>(id)] = Utf8ToWide(line.substr(tab + 1));
  }
  return strings;
}

std::map<int, std::shared_ptr<AcceleratorTable>> ParseAccelerators(std::string_view text) {
  std::map<int, std::shared_ptr<AcceleratorTable>> tables;
  for (std::string_view line : Lines(text)) {
    const std::vector<std::string_view> fields = Split(line, '\t');
    long table = 0;
    long command = 0;
    ACCEL entry{};
    // The count is tested first because the later tests index the fields; they also fill in the
    // entry as they go.
    if (fields.size() != 4 || !Number(fields[0], &table) || !Modifiers(fields[1], &entry.fVirt) ||
        !Key(fields[2], &entry.key) || !Number(fields[3], &command) || command < 0 ||
        command > 0xFFFF) {
      continue;
    }
    entry.cmd = static_cast<WORD>(command);
    // Reached only by a valid line, so no table is ever empty. Lines with the same table number
    // add to one table in file order.
    auto& slot = tables[static_cast<int>(table)];
    if (!slot) slot = std::make_shared<AcceleratorTable>();
    slot->entries.push_back(entry);
  }
  return tables;
}
