/*
 * Parses a JSON list of local files and picks the entries fit for publishing.
 * `parse_local_artifact_list` is strict about shape, and one malformed entry fails the whole list.
 * `filter_publishable_artifacts` works on the parsed entries and drops unfit ones singly, using
 * `safe_local_artifact` for path, name, size and time. The text checks share one UTF-8 decoder
 * that relies on the input being valid already.
 */
#include "tenvora_remote_artifact/local_artifact.hpp"

#include <cmath>
#include <set>

#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote_artifact/artifact_format.hpp"

namespace tenvora_remote::artifact {

namespace {

namespace json = boost::json;

constexpr const char* kInvalidList = "invalid local artifact list";
constexpr std::size_t kMaxPathBytes = 4096;
constexpr std::size_t kMaxNameBytes = 255;

// Code points of a text that the JSON reader has already checked to be UTF-8.
template <typename Visit>
void for_each_code_point(std::string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length and its low bits start the code point. For the bytes
    // C3 A9 the length is 2 and the start value 3, then (3 << 6) | 0x29 gives 0xE9.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1   ? lead
                  : length == 2 ? lead & 0x1F
                  : length == 3 ? lead & 0x0F
                                : lead & 0x07;
    // The second bound keeps a sequence cut off at the end from reading past the text.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    visit(cp, i, length);
    i += length;
  }
}

bool control(char32_t cp) {
  return cp <= 31 || (cp >= 127 && cp <= 159);
}

// The Unicode white space set, wider than ASCII, so a name made of no-break or ideographic spaces
// also counts as blank.
bool white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

bool has_control(std::string_view text) {
  bool found = false;
  for_each_code_point(text,
                      [&](char32_t cp, std::size_t, std::size_t) { found = found || control(cp); });
  return found;
}

bool blank(std::string_view text) {
  // Starts true, so an empty text is blank too. `safe_file_name` relies on this to refuse empty
  // names.
  bool all_space = true;
  for_each_code_point(text, [&](char32_t cp, std::size_t, std::size_t) {
    all_space = all_space && white_space(cp);
  });
  return all_space;
}

// One half of a media type. The slash is not among the allowed characters, so in "a/b/c" the
// second half "b/c" is refused.
bool media_token(std::string_view part) {
  if (part.empty() || part.size() > 64) return false;
  for (const char c : part) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("!#$&+-.^_").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

struct Field {
  std::string_view key;
  bool required;
};
constexpr Field kFields[] = {{"path", true}, {"abs_path", false}, {"name", true},
                             {"kind", true}, {"size", true},      {"modified_at", true}};

std::optional<LocalArtifact> read_entry(const json::value& value) {
  const auto* object = value.if_object();
  if (object == nullptr) return std::nullopt;
  std::size_t known = 0;
  // Counts the keys that are known and gives up on a missing required one. If the count then
  // equals the object's size, no unknown key is present: five required keys plus a foreign one
  // give 5 against 6.
  for (const Field& field : kFields) {
    if (object->contains(field.key)) {
      ++known;
    } else if (field.required) {
      return std::nullopt;
    }
  }
  if (known != object->size()) return std::nullopt;

  LocalArtifact entry;
  // `at` throws on a missing key, so this may be used only for required keys, whose presence the
  // loop has established.
  const auto text = [&](std::string_view key, std::string& out) {
    const auto* v = object->at(key).if_string();
    if (v == nullptr) return false;
    out.assign(v->data(), v->size());
    return true;
  };
  if (!text("path", entry.path) || !text("name", entry.name) || !text("kind", entry.kind))
    return std::nullopt;
  // An absent key and an explicit null both leave `abs_path` unset. Another type refuses the
  // entry.
  if (const auto* abs = object->if_contains("abs_path"); abs != nullptr && !abs->is_null()) {
    if (!abs->is_string()) return std::nullopt;
    entry.abs_path = std::string(abs->get_string());
  }
  const auto size = protocol::as_unsigned(object->at("size"));
  if (!size) return std::nullopt;
  entry.size = *size;
  const json::value& modified = object->at("modified_at");
  // Whole and fractional numbers both pass. Negative or non-finite times are left to
  // `safe_local_artifact`.
  if (!modified.is_number()) return std::nullopt;
  entry.modified_at = modified.to_number<double>();
  return entry;
}

}  // namespace

tenvora::Result<std::vector<LocalArtifact>> parse_local_artifact_list(std::string_view body) {
  auto value = protocol::parse_json_without_repeats(body);
  const auto* object = value ? value->if_object() : nullptr;
  // The size test together with the lookup below means "artifacts" must be the sole key.
  if (object == nullptr || object->size() != 1) return tenvora::fail(kInvalidList);
  const auto* list = object->if_contains("artifacts");
  if (list == nullptr || !list->is_array()) return tenvora::fail(kInvalidList);
  std::vector<LocalArtifact> out;
  out.reserve(list->get_array().size());
  for (const json::value& item : list->get_array()) {
    auto entry = read_entry(item);
    if (!entry) return tenvora::fail(kInvalidList);
    out.push_back(std::move(*entry));
  }
  return out;
}

bool safe_file_name(std::string_view name) {
  return !blank(name) && name.size() <= kMaxNameBytes && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
         !has_control(name);
}

bool safe_media_type(std::string_view media_type) {
  const auto slash = media_type.find('/');
  if (slash == std::string_view::npos) return false;
  return media_token(media_type.substr(0, slash)) && media_token(media_type.substr(slash + 1));
}

bool safe_local_artifact(const LocalArtifact& artifact) {
  // Finiteness comes first because NaN would slip through the `< 0` comparison.
  if (!std::isfinite(artifact.modified_at) || artifact.modified_at < 0) return false;
  if (artifact.size > kMaxPlaintextSize) return false;
  const std::string_view path = artifact.path;
  if (path.size() > kMaxPathBytes || path.starts_with('/') ||
      path.find('\\') != std::string_view::npos || has_control(path)) {
    return false;
  }
  std::string_view last;
  std::size_t start = 0;
  // Walks the path part by part. An empty path, a doubled slash as in "out//a.txt" and a trailing
  // slash all yield an empty part and are refused, and "." and ".." are refused at any depth.
  while (true) {
    const auto slash = path.find('/', start);
    const std::string_view part =
        path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    last = part;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // The name must be the path's last part, so "out/a.txt" passes only with the name "a.txt". The
  // byte limit for names thereby applies to that part, not to the folders above it.
  return last == artifact.name && safe_file_name(artifact.name);
}

std::vector<LocalArtifact> filter_publishable_artifacts(const std::vector<LocalArtifact>& list,
                                                        std::uint64_t task_started_ms) {
  // Allows two seconds of slack before the task's start and stops at zero rather than wrapping.
  // Times in the list are in seconds: a start of 10000 ms gives a threshold of 8.0, so 8.0 is kept
  // and 7.9 dropped, while a start of 1500 ms gives 0.
  const std::uint64_t floor_ms = task_started_ms > 2000 ? task_started_ms - 2000 : 0;
  const double threshold = static_cast<double>(floor_ms) / 1000.0;
  std::set<std::string> seen;
  std::vector<LocalArtifact> kept;
  for (const LocalArtifact& entry : list) {
    if (!safe_local_artifact(entry) || !(entry.modified_at >= threshold)) continue;
    // Paths are recorded only for entries that passed the checks, so a dropped entry does not hide
    // a later good one with the same path. Among good ones the first wins.
    if (!seen.insert(entry.path).second) continue;
    kept.push_back(entry);
  }
  return kept;
}

}  // namespace tenvora_remote::artifact
