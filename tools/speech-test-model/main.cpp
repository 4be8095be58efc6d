// Writes a small whisper model in the real ggml file format. It recognises nothing: its encoder
// is random (from a fixed seed) and its decoder always writes "generated model" between two
// timestamps, whatever it hears. Tests use it to show that a model is loaded, run on real audio,
// its segments read and everything freed.
//
//   speech-test-model <output file>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Shapes of the smallest sensible model: one layer, one head, state 64.
constexpr int kVocab = 51864;  // English-only: the loader adds the special tokens after 50,256
constexpr int kTextTokens = 50256;
constexpr int kAudioCtx = 1500, kTextCtx = 448, kState = 64, kMels = 80, kFft = 201;
constexpr int kEot = 50256, kTimestamp0 = 50363;
// The decoder's two words; ids chosen among the plain text tokens.
constexpr int kWord1 = 1000, kWord2 = 1001;

enum Type : int32_t { F32 = 0, F16 = 1 };

std::uint64_t seed = 0x7465'6e76'6f72'6131;
float uniform() {  // splitmix64 in [-1, 1)
  std::uint64_t z = (seed += 0x9e37'79b9'7f4a'7c15);
  z = (z ^ (z >> 30)) * 0xbf58'476d'1ce4'e5b9;
  z = (z ^ (z >> 27)) * 0x94d0'49bb'1331'11eb;
  z ^= z >> 31;
  return static_cast<float>(z >> 40) / static_cast<float>(1 << 23) - 1.0f;
}

std::uint16_t to_half(float value) {
  const std::uint32_t f = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = (f >> 16) & 0x8000;
  int exponent = static_cast<int>((f >> 23) & 0xff) - 127 + 15;
  std::uint32_t mantissa = f & 0x7fffff;
  if (exponent <= 0) return static_cast<std::uint16_t>(sign);  // tiny: zero
  if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7c00);
  mantissa += 0x1000;  // round to nearest
  if (mantissa & 0x800000) {
    mantissa = 0;
    if (++exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7c00);
  }
  return static_cast<std::uint16_t>(sign | (exponent << 10) | (mantissa >> 13));
}

class Writer {
 public:
  explicit Writer(const char* path) : out_(path, std::ios::binary) {}
  bool ok() const { return static_cast<bool>(out_); }
  void i32(std::int32_t v) { out_.write(reinterpret_cast<const char*>(&v), 4); }
  void u32(std::uint32_t v) { out_.write(reinterpret_cast<const char*>(&v), 4); }
  void f32(float v) { out_.write(reinterpret_cast<const char*>(&v), 4); }
  void bytes(const std::string& s) { out_.write(s.data(), static_cast<std::streamsize>(s.size())); }

  // One tensor: dimensions (fastest first), name, then the values in the tensor's type.
  void tensor(const std::string& name, std::vector<int> shape, Type type,
              const std::vector<float>& values) {
    i32(static_cast<std::int32_t>(shape.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(type);
    for (int n : shape) i32(n);
    bytes(name);
    for (float v : values) {
      if (type == F32) {
        f32(v);
      } else {
        const std::uint16_t h = to_half(v);
        out_.write(reinterpret_cast<const char*>(&h), 2);
      }
    }
  }

 private:
  std::ofstream out_;
};

std::size_t count(const std::vector<int>& shape) {
  std::size_t n = 1;
  for (int d : shape) n *= static_cast<std::size_t>(d);
  return n;
}

std::vector<float> random_values(const std::vector<int>& shape, float scale) {
  std::vector<float> v(count(shape));
  for (auto& x : v) x = uniform() * scale;
  return v;
}

std::vector<float> filled(const std::vector<int>& shape, float value) {
  return std::vector<float>(count(shape), value);
}

// A word of the vocabulary: three consonant-vowel syllables after a space, one per id.
std::string token_text(int id) {
  static const std::string consonants = "bdfgklmnprstvz", vowels = "aeiou";
  if (id == 220) return " ";  // blank suppression looks this token up
  if (id == 532) return " -";
  if (id == 705) return " '";
  if (id == kWord1) return " generated";
  if (id == kWord2) return " model";
  std::string word = " ";
  for (int i = 0, n = id; i < 3; ++i, n /= 70) {
    word += consonants[static_cast<std::size_t>(n % 70 / 5)];
    word += vowels[static_cast<std::size_t>(n % 5)];
  }
  return word;
}

// Triangular filters on the mel scale from 0 to 8 kHz over the 201 bins of a 400-point FFT.
std::vector<float> mel_filters() {
  const auto mel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
  const auto hz = [](double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); };
  std::vector<double> edges(kMels + 2);
  for (int i = 0; i < kMels + 2; ++i) edges[i] = hz(mel(8000.0) * i / (kMels + 1));
  std::vector<float> filters(kMels * kFft, 0.0f);
  for (int m = 0; m < kMels; ++m)
    for (int k = 0; k < kFft; ++k) {
      const double f = k * 16000.0 / 400.0;
      const double up = (f - edges[m]) / (edges[m + 1] - edges[m]);
      const double down = (edges[m + 2] - f) / (edges[m + 2] - edges[m + 1]);
      filters[m * kFft + k] = static_cast<float>(std::max(0.0, std::min(up, down)));
    }
  return filters;
}

void block(Writer& w, const std::string& prefix, bool decoder) {
  const float s = 1.0f / std::sqrt(static_cast<float>(kState));
  const std::vector<int> vec{kState}, square{kState, kState};
  // In the decoder every path into the residual stream is zero, so its output depends only on
  // the token and the position (see main).
  const auto out_weight = [&](std::vector<int> shape, float scale) {
    return decoder ? filled(shape, 0.0f) : random_values(shape, scale);
  };
  for (const char* attn : decoder ? std::vector<const char*>{"attn", "cross_attn"}
                                  : std::vector<const char*>{"attn"}) {
    const std::string a = prefix + attn;
    w.tensor(a + "_ln.weight", vec, F32, filled(vec, 1.0f));
    w.tensor(a + "_ln.bias", vec, F32, filled(vec, 0.0f));
    w.tensor(a + ".query.weight", square, F16, random_values(square, s));
    w.tensor(a + ".query.bias", vec, F32, filled(vec, 0.0f));
    w.tensor(a + ".key.weight", square, F16, random_values(square, s));
    w.tensor(a + ".value.weight", square, F16, out_weight(square, s));
    w.tensor(a + ".value.bias", vec, F32, filled(vec, 0.0f));
    w.tensor(a + ".out.weight", square, F16, out_weight(square, s));
    w.tensor(a + ".out.bias", vec, F32, filled(vec, 0.0f));
  }
  w.tensor(prefix + "mlp_ln.weight", vec, F32, filled(vec, 1.0f));
  w.tensor(prefix + "mlp_ln.bias", vec, F32, filled(vec, 0.0f));
  w.tensor(prefix + "mlp.0.weight", {kState, 4 * kState}, F16,
           random_values({kState, 4 * kState}, s));
  w.tensor(prefix + "mlp.0.bias", {4 * kState}, F32, filled({4 * kState}, 0.0f));
  w.tensor(prefix + "mlp.2.weight", {4 * kState, kState}, F16,
           out_weight({4 * kState, kState}, 0.5f * s));
  w.tensor(prefix + "mlp.2.bias", vec, F32, filled(vec, 0.0f));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: speech-test-model <output file>\n");
    return 2;
  }
  Writer w(argv[1]);
  w.u32(0x67676d6c);  // "ggml"
  for (int v : {kVocab, kAudioCtx, kState, 1, 1, kTextCtx, kState, 1, 1, kMels, 1}) w.i32(v);
  w.i32(kMels);
  w.i32(kFft);
  for (float f : mel_filters()) w.f32(f);
  w.i32(kTextTokens);
  for (int id = 0; id < kTextTokens; ++id) {
    const auto text = token_text(id);
    w.u32(static_cast<std::uint32_t>(text.size()));
    w.bytes(text);
  }

  const float s = 1.0f / std::sqrt(static_cast<float>(kState));
  w.tensor("encoder.positional_embedding", {kState, kAudioCtx}, F32,
           random_values({kState, kAudioCtx}, 0.1f));
  w.tensor("encoder.conv1.weight", {3, kMels, kState}, F16,
           random_values({3, kMels, kState}, 1.0f / std::sqrt(3.0f * kMels)));
  w.tensor("encoder.conv1.bias", {1, kState}, F32, filled({1, kState}, 0.0f));
  w.tensor("encoder.conv2.weight", {3, kState, kState}, F16,
           random_values({3, kState, kState}, 1.0f / std::sqrt(3.0f * kState)));
  w.tensor("encoder.conv2.bias", {1, kState}, F32, filled({1, kState}, 0.0f));
  block(w, "encoder.blocks.0.", false);
  w.tensor("encoder.ln_post.weight", {kState}, F32, filled({kState}, 1.0f));
  w.tensor("encoder.ln_post.bias", {kState}, F32, filled({kState}, 0.0f));

  // The decoder's state is its input token's embedding plus its position's: a large position
  // vector along axis p makes the final layer norm point along p, and the token whose embedding
  // lies along p wins there. With timestamps: <|startoftranscript|> -> <|0.00|> -> " generated"
  // -> " model" -> <|30.00|> -> <|endoftext|>, one segment over the whole window, so recognition
  // ends after the first window of any recording up to 30 s. Without timestamps the prompt ends
  // in <|notimestamps|> at position 1, and <|endoftext|>, second best at position 3, follows
  // " model".
  const int plan[] = {kTimestamp0, kWord1, kWord2, kTimestamp0 + 1500, kEot};
  std::vector<float> positions = random_values({kState, kTextCtx}, 0.01f);
  for (int p = 0; p < kTextCtx; ++p) positions[p * kState + (p % kState)] += 100.0f;
  std::vector<float> tokens = random_values({kState, kVocab}, 0.02f * s);
  for (int id = kEot; id < kVocab; ++id)
    for (int d = 0; d < kState; ++d) tokens[id * kState + d] = 0.0f;
  for (int p = 0; p < 5; ++p) tokens[plan[p] * kState + p] = 10.0f;
  tokens[kEot * kState + 3] = 5.0f;
  w.tensor("decoder.positional_embedding", {kState, kTextCtx}, F32, positions);
  w.tensor("decoder.token_embedding.weight", {kState, kVocab}, F16, tokens);
  block(w, "decoder.blocks.0.", true);
  w.tensor("decoder.ln.weight", {kState}, F32, filled({kState}, 1.0f));
  w.tensor("decoder.ln.bias", {kState}, F32, filled({kState}, 0.0f));
  if (!w.ok()) {
    std::fprintf(stderr, "speech-test-model: could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
