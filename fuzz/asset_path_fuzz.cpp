// The application scheme's requests as the web view hands them over: the page (or anything it
// loads) chooses the address; the handler turns it into an asset key and serves that key.
// The first byte picks the form of the rest:
//   odd   the address as it is;
//   even  the address of one served file (chosen by the second byte) with the rest after it
//         as a query or fragment, which must not change what is served.
#include <brotli/encode.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/assets.hpp"
#include "scheme_path.hpp"
#include "support/check.hpp"

namespace {

struct Served {
  std::string_view address_path;  // as it appears in an address
  std::string_view key;
  std::string_view content;
};

constexpr Served kServed[] = {
    {"/assets/app.js", "/assets/app.js", "console.log('app');\n"},
    {"/assets/style.css", "/assets/style.css", "body { margin: 0; }\n"},
    {"/assets/with%20space.txt", "/assets/with space.txt", "spaced\n"},
    {"/index.html", "/index.html", "<!doctype html><div id=\"root\"></div>\n"},
    {"/nested/deeper/page.html", "/nested/deeper/page.html", "<p>deep</p>\n"},
};

std::vector<std::uint8_t> compress(std::string_view plain) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data());
  out.resize(size);
  return out;
}

const fw::AssetProvider& provider() {
  static const std::vector<std::vector<std::uint8_t>> streams = [] {
    std::vector<std::vector<std::uint8_t>> out;
    for (const Served& s : kServed) out.push_back(compress(s.content));
    return out;
  }();
  static const std::vector<fw::AssetEntry> entries = [] {
    std::vector<fw::AssetEntry> out;
    for (std::size_t i = 0; i < std::size(kServed); ++i) {
      out.push_back({kServed[i].key, streams[i]});
    }
    return out;
  }();
  static const fw::AssetProvider assets(fw::AssetTable{entries, {}});
  return assets;
}

const Served* served_under(std::string_view key) {
  for (const Served& s : kServed) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

void serve(std::string_view address, const Served* expected) {
  const std::string key = fw::detail::asset_key_for_uri(address);
  FUZZ_CHECK(!key.empty() && key.front() == '/', key);
  // Exactly the files of the table are served, each as it was built.
  const Served* file = served_under(key);
  auto body = provider().get(key);
  FUZZ_CHECK(body.has_value() == (file != nullptr), key);
  if (body) {
    FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()) ==
                   file->content,
               key);
  }
  FUZZ_CHECK(!fw::content_type_for(key).empty(), key);
  if (expected) FUZZ_CHECK(file == expected, std::string(address) + " served " + key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  if (data[0] & 1) {
    serve(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), nullptr);
    return 0;
  }
  const Served& file = kServed[data[1] % std::size(kServed)];
  std::string address = "tenvora://localhost" + std::string(file.address_path);
  if (rest.empty() || (rest.front() != '?' && rest.front() != '#')) address += '?';
  address += rest;
  serve(address, &file);
  return 0;
}
