/*
 * Reduces a ZIP entry's name to one form, so that spellings differing in ASCII case, separators or
 * dot steps give the same string. The bytes are decoded to UTF-8 first, then resolved as a path,
 * then folded. Names passed in for storing are only composed and keep their case.
 */
#include "unpacked_name.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <utf8proc.h>

#include "text.hpp"
#include "tkfd/metadata.hpp"

namespace tkfd {

namespace {

std::string decoded(const CentralEntry& entry) {
  std::string text;
  text.reserve(entry.name.size());
  if (entry.utf8) {
    for_each_code_point(entry.name, [&](char32_t c) { append_utf8(text, c); });
    return text;
  }
  for (unsigned char b : entry.name) append_utf8(text, cp437_character(b));
  return text;
}

std::string folded(std::string text) {
  // ASCII is its own NFC form and folds by lower-casing; most names are ASCII.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }
  utf8proc_uint8_t* out = nullptr;
  // The length is passed explicitly, so a NUL inside the name does not end it. The result is
  // allocated by the library and must be freed here.
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &out, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  if (n < 0) return text;  // decoded text is always valid UTF-8; keep it as it is otherwise
  std::string result(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  std::free(out);
  return result;
}

}  // namespace

std::string stored_payload_name(std::string_view file_name) {
  if (std::all_of(file_name.begin(), file_name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(file_name);
  }
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(file_name.data()),
                                          static_cast<utf8proc_ssize_t>(file_name.size()), &out,
                                          static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  // Bytes that are not valid UTF-8 make the library fail, and the name is then returned unchanged.
  if (n < 0) return std::string(file_name);
  std::string result(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  std::free(out);
  return result;
}

std::string unpacked_name(const CentralEntry& entry) {
  std::string text = decoded(entry);
  // Done before splitting, so that "..\" counts as a step. No multi-byte UTF-8 character contains
  // this byte.
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  // For "/A\b/../../../C.txt" the steps A and b are popped, the third ".." finds nothing to pop,
  // and the result is "c.txt".
  std::vector<std::string> steps;
  size_t at = 0;
  while (at <= text.size()) {
    size_t slash = text.find('/', at);
    if (slash == std::string::npos) slash = text.size();
    const std::string step = text.substr(at, slash - at);
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    at = slash + 1;
  }
  std::string path;
  for (const auto& step : steps) {
    if (!path.empty()) path += '/';
    path += step;
  }
  // A name such as "a/.." leaves no steps and gives an empty string.
  return folded(path);
}

}  // namespace tkfd
