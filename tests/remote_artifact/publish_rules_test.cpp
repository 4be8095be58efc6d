/*
 * Checks the rules that publication rests on, without any network. Names, media types and listed
 * files go through tables of accepted and refused values; replies from the agent server and the
 * relay are parsed strictly for shape, and validate_grant() then compares a grant's values with
 * the request. PublicationRecord is tested as a small state machine: a claim is taken, then either
 * dropped or committed, and a committed offer stands only once queued() is called on it. Times are
 * passed in as plain numbers, so expiry and forgetting are tested to the millisecond without
 * waiting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote_artifact/grant.hpp"
#include "tenvora_remote_artifact/local_artifact.hpp"
#include "tenvora_remote_artifact/publication_record.hpp"

namespace {

using namespace tenvora_remote::artifact;

// Serves both the file name table and the media type table; the name field holds whichever text is
// being judged.
struct NameCase {
  std::string name;
  bool safe;
};

TEST(SafeFileName, Table) {
  // The length limit lies between 255 and 256. The row with a NUL gives its length of 3
  // explicitly, because a plain literal would end at the NUL and become "a", an acceptable name.
  // U+009F is refused as a control character while U+00A0, the next code point, passes, which
  // fixes the upper end of that range. Blank names are refused, yet spaces around a real name are
  // kept.
  const NameCase cases[] = {
      {"report.pdf", true},
      {" padded name.txt ", true},  // used untrimmed
      {"é ü.md", true},
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
      {"", false},
      {"   ", false},
      {"\t\n", false},
      {"\u3000", false},  // ideographic space only
      {".", false},
      {"..", false},
      {"...", true},
      {"a/b", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {"a\x1f", false},
      {"a\x7f", false},
      {"a\u0085b", false},  // C1 control
      {"a\u009fb", false},
      {"a\u00a0b", true},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.name), c.safe) << "'" << c.name << "'";
}

TEST(SafeMediaType, Table) {
  // The two halves are limited separately: 64 characters on each side pass, and a 65th on either
  // side fails. Exactly one slash is needed, and parameters such as a charset are not part of an
  // acceptable type.
  const NameCase cases[] = {
      {"text/plain", true},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", true},
      {"Image/PNG", true},
      {"a/b", true},
      {"!#$&+-.^_/x", true},
      {std::string(64, 'a') + "/" + std::string(64, 'b'), true},
      {std::string(65, 'a') + "/b", false},
      {"a/" + std::string(65, 'b'), false},
      {"text", false},
      {"text/", false},
      {"/plain", false},
      {"text/plain/x", false},
      {"text/plain; charset=utf-8", false},
      {"text /plain", false},
      {"text/pl*ain", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_media_type(c.name), c.safe) << c.name;
}

// Builds an entry without an absolute path and with kind "text". The default time of 10 is in
// seconds, the unit FilterPublishable compares with a start in milliseconds.
LocalArtifact entry(std::string path, std::string name, double modified_at = 10,
                    std::uint64_t size = 5) {
  return {std::move(path), std::nullopt, std::move(name), "text", size, modified_at};
}

// The why text is printed when a row fails, since many of these paths look alike.
struct ArtifactCase {
  LocalArtifact artifact;
  bool safe;
  std::string why;
};

TEST(SafeLocalArtifact, Table) {
  // Every ordered comparison with NaN is false, so a test for "less than zero" alone would let it
  // through; infinity is likewise not negative. Both need a check that the time is finite.
  // Negative zero passes because it is not less than zero.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The path limit counts the whole path: 4,090 letters plus the 6 bytes of "/b.txt" make 4,096
  // and pass, one more fails. The last component must equal the name byte for byte, so a file
  // cannot be announced under a name other than its own.
  const ArtifactCase cases[] = {
      {entry("notes.txt", "notes.txt"), true, "plain name"},
      {entry("data/q4.csv", "q4.csv"), true, "two components"},
      {entry("a/b/c/d.txt", "d.txt"), true, "deep"},
      {entry("data/q4.csv", "other.csv"), false, "last component differs from the name"},
      {entry("data/Q4.csv", "q4.csv"), false, "compared byte for byte"},
      {entry("/etc/passwd", "passwd"), false, "leading slash"},
      {entry("a//b.txt", "b.txt"), false, "empty component"},
      {entry("a/b.txt/", "b.txt"), false, "trailing slash"},
      {entry("./b.txt", "b.txt"), false, "dot component"},
      {entry("a/../b.txt", "b.txt"), false, "dot-dot component"},
      {entry("a\\b.txt", "a\\b.txt"), false, "backslash"},
      {entry("a\x01/b.txt", "b.txt"), false, "control character"},
      {entry("a\u0090/b.txt", "b.txt"), false, "C1 control character"},
      {entry(std::string(4090, 'a') + "/b.txt", "b.txt"), true, "path of 4,096 bytes"},
      {entry(std::string(4091, 'a') + "/b.txt", "b.txt"), false, "path of 4,097 bytes"},
      {entry("..", ".."), false, "name dot-dot"},
      {entry("x", "x", -1), false, "negative time"},
      {entry("x", "x", -0.0), true, "negative zero time"},
      {entry("x", "x", nan), false, "time not a number"},
      {entry("x", "x", inf), false, "infinite time"},
      {entry("x", "x", 1, 104'831'944), true, "largest size"},
      {entry("x", "x", 1, 104'831'945), false, "size over the largest"},
      {entry("", ""), false, "empty path"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_local_artifact(c.artifact), c.safe) << c.why;
}

TEST(FilterPublishable, AgeThresholdIsTwoSecondsBeforeTheStart) {
  // The start is in milliseconds and the file times are in seconds. Here the start is
  // 1,800,000,000 s, so the threshold is 1,799,999,998.0 s and a file with exactly that time is
  // kept.
  const std::uint64_t start = 1'800'000'000'000;
  const std::vector<LocalArtifact> list = {
      entry("a", "a", 1'799'999'998.5),  // 1.5 s before the start
      entry("b", "b", 1'799'999'997.5),  // 2.5 s before
      entry("c", "c", 1'799'999'998.0),  // exactly 2 s before
  };
  const auto kept = filter_publishable_artifacts(list, start);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].path, "a");
  EXPECT_EQ(kept[1].path, "c");
  // With a start below 2,000 ms every time passes.
  EXPECT_EQ(filter_publishable_artifacts({entry("z", "z", 0)}, 1999).size(), 1u);
}

// Safety is judged before duplicates are removed. If the order were reversed, the first entry,
// whose name differs from its path, would take "dup.txt" and the good entry after it would be
// lost.
TEST(FilterPublishable, FirstOfEachPathAmongKeptEntries) {
  const std::vector<LocalArtifact> list = {
      entry("dup.txt", "other.txt", 10),  // unsafe: does not take the path
      entry("dup.txt", "dup.txt", 10, 1),
      entry("dup.txt", "dup.txt", 10, 2),
      entry("x.txt", "x.txt", 10),
  };
  const auto kept = filter_publishable_artifacts(list, 0);
  ASSERT_EQ(kept.size(), 2u);
  // Size 1 identifies the first of the two valid duplicates; the one with size 2 is dropped.
  EXPECT_EQ(kept[0].size, 1u);
  EXPECT_EQ(kept[1].path, "x.txt");
}

struct ListCase {
  std::string body;
  bool valid;
  std::string why;
};

// Both arguments are raw JSON text, not values. That lets a row write a size such as -0, 1.0 or
// "3" exactly as it would arrive, and extra has to begin with its own comma.
std::string item(const std::string& extra = "", const std::string& size = "3") {
  return R"({"path":"a.txt","name":"a.txt","kind":"text","size":)" + size +
         R"(,"modified_at":1.5)" + extra + "}";
}

TEST(LocalArtifactList, Table) {
  // Repeated keys are refused even when both values agree, and 1.0 is no valid size although it
  // equals a whole number. 18446744073709551616 is 2^64, one more than an unsigned 64-bit size can
  // hold. The time is looser: whole numbers, fractions and negative values are read, and
  // safe_local_artifact() refuses the negative ones later.
  const ListCase cases[] = {
      {R"({"artifacts":[]})", true, "empty"},
      {R"({"artifacts":[)" + item() + "]}", true, "one"},
      {R"({"artifacts":[)" + item(R"(,"abs_path":"/x/a.txt")") + "]}", true, "abs path"},
      {R"({"artifacts":[)" + item(R"(,"abs_path":null)") + "]}", true, "abs path null"},
      {R"({"artifacts":[)" + item(R"(,"abs_path":3)") + "]}", false, "abs path number"},
      {R"({"artifacts":[)" + item(R"(,"extra":1)") + "]}", false, "unknown key"},
      {R"({"artifacts":[)" + item(R"(,"size":3)") + "]}", false, "repeated key in an entry"},
      {R"({"artifacts":[],"artifacts":[]})", false, "repeated top key"},
      {R"({"artifacts":[{"path":"a","name":"a","kind":"t","size":1}]})", false, "missing key"},
      {R"({"artifacts":[)" + item("", "-1") + "]}", false, "negative size"},
      {R"({"artifacts":[)" + item("", "1.0") + "]}", false, "size with a fraction"},
      {R"({"artifacts":[)" + item("", "-0") + "]}", false, "size minus zero"},
      {R"({"artifacts":[)" + item("", "\"3\"") + "]}", false, "size text"},
      {R"({"artifacts":[)" + item("", "18446744073709551616") + "]}", false, "size over 64 bits"},
      {R"({"artifacts":[{"path":"a","name":"a","kind":"t","size":1,"modified_at":"1"}]})", false,
       "time text"},
      {R"({"artifacts":[{"path":"a","name":"a","kind":"t","size":1,"modified_at":-3}]})", true,
       "negative time reads (and is filtered later)"},
      {R"({"artifacts":{}})", false, "not an array"},
      {R"({"artifacts":[], "more":1})", false, "extra top key"},
      {R"([])", false, "not an object"},
      {R"({"artifacts":[1]})", false, "entry not an object"},
      {"not json", false, "not JSON"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_local_artifact_list(c.body);
    EXPECT_EQ(parsed.ok(), c.valid) << c.why;
    // Every refusal gives the same message, so a caller cannot tell from it which rule was broken.
    if (!parsed) {
      EXPECT_EQ(parsed.error(), "invalid local artifact list") << c.why;
    }
  }
}

// The 200 entries are identical. The parser neither limits their number nor removes duplicates;
// the latter is left to filter_publishable_artifacts().
TEST(LocalArtifactList, EightyOneAndMoreEntriesAreRead) {
  std::string body = R"({"artifacts":[)";
  for (int i = 0; i < 200; ++i) body += (i ? "," : "") + item();
  body += "]}";
  auto parsed = parse_local_artifact_list(body);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->size(), 200u);
  // item() has no abs_path key, and a missing key has to read as no value, as entry() sets it.
  EXPECT_EQ((*parsed)[0], entry("a.txt", "a.txt", 1.5, 3));
}

// The expiry is 3,600,000 ms, one hour, after the now used in ValidateGrant. The id has 22
// characters and the hash 43, the unpadded base64 lengths of 16 and 32 bytes.
GrantRequest grant_request() {
  return {"route", "AAAAAAAAAAAAAAAAAAAAAA", std::string(43, 'h'), 1000, 1'800'003'600'000};
}

// The argument counts raw bytes, not characters: 32 bytes become 43 characters without padding, 31
// become 42.
std::string token(std::size_t bytes) {
  return tenvora_remote::b64_encode(std::vector<std::uint8_t>(bytes, 0x42));
}

// Builds a grant that matches the request in every compared value. Its upload window of 300,000 ms
// lies inside the 330,000 ms that ValidateGrant accepts, so a row of the table fails only through
// what it changes.
GrantResponse grant_for(const GrantRequest& r, std::uint64_t now) {
  GrantResponse g;
  g.artifact_id = r.artifact_id;
  g.upload_token = tenvora_remote::SecretText(token(32));
  g.upload_expires_at = now + 300'000;
  g.expires_at = r.expires_at;
  g.ciphertext_sha256 = r.ciphertext_sha256;
  g.ciphertext_size = r.ciphertext_size;
  return g;
}

// The change is applied to a grant that is valid until then, so a row states just its difference.
struct GrantCase {
  std::string why;
  std::function<void(GrantResponse&)> change;
  bool valid;
};

// The upload window has to end after now and no later than 330,000 ms from it: now + 330,000
// passes, while now + 330,001 and now itself fail. The id, hash, size and expiry must repeat the
// request, and the token must be unpadded text of enough bytes, where 32 pass and 31 do not.
TEST(ValidateGrant, EveryMismatchIsRefused) {
  const std::uint64_t now = 1'800'000'000'000;
  const GrantCase cases[] = {
      {"as requested", [](GrantResponse&) {}, true},
      {"window of exactly 330 s", [&](GrantResponse& g) { g.upload_expires_at = now + 330'000; },
       true},
      {"window of 330,001 ms", [&](GrantResponse& g) { g.upload_expires_at = now + 330'001; },
       false},
      {"window closing now", [&](GrantResponse& g) { g.upload_expires_at = now; }, false},
      {"window closed", [&](GrantResponse& g) { g.upload_expires_at = now - 1; }, false},
      {"window ends at the expiry",
       [&](GrantResponse& g) { g.expires_at = g.upload_expires_at = now + 1000; }, false},
      {"window past the expiry", [&](GrantResponse& g) { g.upload_expires_at = g.expires_at + 1; },
       false},
      {"another artifact id", [](GrantResponse& g) { g.artifact_id = "BAAAAAAAAAAAAAAAAAAAAA"; },
       false},
      {"another hash", [](GrantResponse& g) { g.ciphertext_sha256[0] = 'x'; }, false},
      {"another size", [](GrantResponse& g) { g.ciphertext_size += 1; }, false},
      {"another expiry", [](GrantResponse& g) { g.expires_at -= 1; }, false},
      {"token of 31 bytes",
       [](GrantResponse& g) { g.upload_token = tenvora_remote::SecretText(token(31)); }, false},
      {"padded token",
       [](GrantResponse& g) { g.upload_token = tenvora_remote::SecretText(token(32) + "="); },
       false},
      {"empty token", [](GrantResponse& g) { g.upload_token = tenvora_remote::SecretText(""); },
       false},
  };
  const GrantRequest request = grant_request();
  for (const auto& c : cases) {
    // Built anew for each row, so that one row's change does not reach the next.
    GrantResponse grant = grant_for(request, now);
    c.change(grant);
    auto valid = validate_grant(grant, request, now);
    EXPECT_EQ(valid.ok(), c.valid) << c.why;
    if (!valid) {
      EXPECT_EQ(valid.error(), "Remote artifact grant response mismatch") << c.why;
    }
  }
  // The window's end saturates instead of wrapping.
  GrantResponse late = grant_for(request, 0);
  late.upload_expires_at = std::numeric_limits<std::uint64_t>::max();
  late.expires_at = std::numeric_limits<std::uint64_t>::max();
  GrantRequest far = request;
  // The request has to carry the same expiry as the grant, or the comparison of the two would fail
  // before the window is what decides.
  far.expires_at = late.expires_at;
  // With now at 5 below the maximum, now + 330,000 would wrap to 329,994 and the window's end
  // would seem far too late. Held at the maximum instead, the limit equals the window's end and
  // the grant is valid.
  EXPECT_TRUE(validate_grant(late, far, std::numeric_limits<std::uint64_t>::max() - 5));
}

TEST(GrantReplies, ShapesAreExact) {
  // The one-letter values are accepted here because parsing checks only keys and types; whether
  // the values fit the request is the work of validate_grant().
  const std::string ok = R"({"artifact_id":"a","upload_token":"t","upload_expires_at":5,)"
                         R"("expires_at":6,"ciphertext_sha256":"h","ciphertext_size":7})";
  auto grant = parse_grant_response(ok);
  ASSERT_TRUE(grant);
  EXPECT_EQ(grant->upload_token.view(), "t");
  EXPECT_EQ(grant->ciphertext_size, 7u);
  // In order: a missing key, an unknown key, a repeated key, a token that is a number, a time with
  // a fraction, a negative time, an array, and an empty body.
  const std::string bad[] = {
      R"({"artifact_id":"a","upload_token":"t","upload_expires_at":5,"expires_at":6,"ciphertext_sha256":"h"})",
      R"({"artifact_id":"a","upload_token":"t","upload_expires_at":5,"expires_at":6,"ciphertext_sha256":"h","ciphertext_size":7,"x":1})",
      R"({"artifact_id":"a","upload_token":"t","upload_expires_at":5,"expires_at":6,"ciphertext_sha256":"h","ciphertext_size":7,"ciphertext_size":7})",
      R"({"artifact_id":"a","upload_token":1,"upload_expires_at":5,"expires_at":6,"ciphertext_sha256":"h","ciphertext_size":7})",
      R"({"artifact_id":"a","upload_token":"t","upload_expires_at":5.0,"expires_at":6,"ciphertext_sha256":"h","ciphertext_size":7})",
      R"({"artifact_id":"a","upload_token":"t","upload_expires_at":-5,"expires_at":6,"ciphertext_sha256":"h","ciphertext_size":7})",
      "[]",
      "",
  };
  for (const auto& body : bad) {
    auto parsed = parse_grant_response(body);
    ASSERT_FALSE(parsed) << body;
    EXPECT_EQ(parsed.error(), "invalid Remote artifact grant response");
  }

  // "Stored" with a capital letter parses, since the parser judges the shape and leaves the status
  // value to its caller.
  auto stored = parse_stored_response(R"({"status":"Stored","artifact_id":"x"})");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, "Stored");
  for (const std::string body :
       {R"({"status":"stored"})", R"({"status":"stored","artifact_id":"x","extra":1})",
        R"({"status":"stored","artifact_id":7})", "null"}) {
    auto parsed = parse_stored_response(body);
    ASSERT_FALSE(parsed) << body;
    EXPECT_EQ(parsed.error(), "invalid Remote artifact upload response");
  }
  // Compared as text, so the order of the keys and the absence of spaces are fixed as well as the
  // values.
  EXPECT_EQ(encode_grant_request(grant_request()),
            R"({"route_id":"route","artifact_id":"AAAAAAAAAAAAAAAAAAAAAA","ciphertext_sha256":")" +
                std::string(43, 'h') + R"(","ciphertext_size":1000,"expires_at":1800003600000})");
}

// Follows one file through its states. While a claim is held or an unexpired offer stands, a
// second claim on the same route, conversation and file version gets nothing; dropping the claim,
// expiry, forget() or a changed file makes it available again.
TEST(PublicationRecord, OneOfferPerFileUntilItExpiresOrTheFileChanges) {
  PublicationRecord record;
  const std::string route = "r1";
  const LocalArtifact file = entry("a.txt", "a.txt", 10, 5);
  {
    // The block limits the life of this claim: it is destroyed at the closing brace without a
    // commit, which counts as giving up.
    auto claim = record.claim({route, "c1"}, file, 1000);
    ASSERT_TRUE(claim);
    // Under way: nobody else takes it.
    EXPECT_FALSE(record.claim({route, "c1"}, file, 1000));
    // A claim under way already counts as offered, although nothing has been committed.
    EXPECT_TRUE(record.offered({route, "c1"}, file, 1000));
    // Another route may.
    EXPECT_TRUE(record.claim({"r2", "c1"}, file, 1000));
  }
  // A claim given up without an offer is forgotten: the file is tried again.
  auto again = record.claim({route, "c1"}, file, 1000);
  ASSERT_TRUE(again);
  // The offer runs until 5000, that moment excluded: at 4999 it still blocks a claim, at 5000 it
  // no longer does.
  again->commit("id-1", 5000).queued();
  EXPECT_FALSE(record.claim({route, "c1"}, file, 4999));
  EXPECT_FALSE(record.claim({route, "c1"}, entry("a.txt", "a.txt", 10, 5), 4999));
  // A changed size or time is a new file.
  EXPECT_TRUE(record.claim({route, "c1"}, entry("a.txt", "a.txt", 11, 5), 4999));
  auto changed = record.claim({route, "c1"}, entry("a.txt", "a.txt", 10, 5), 4999);
  EXPECT_TRUE(changed.has_value()) << "the changed file replaced the older offer";
  // Releases the claim; while it was held, the next claim on the same file would be refused.
  changed.reset();
  auto committed = record.claim({route, "c1"}, file, 1000);
  ASSERT_TRUE(committed);
  committed->commit("id-2", 5000).queued();
  // Expired: offered again.
  EXPECT_TRUE(record.offered({route, "c1"}, file, 4999));
  EXPECT_FALSE(record.offered({route, "c1"}, file, 5000));
  auto after_expiry = record.claim({route, "c1"}, file, 5000);
  ASSERT_TRUE(after_expiry);
  after_expiry->commit("id-3", 9000).queued();
  // A caller that could not deliver the offer forgets it: tried again, however old the file.
  record.forget("r2", "id-3");
  EXPECT_TRUE(record.offered({route, "c1"}, file, 6000)) << "another route's offer is kept";
  record.forget(route, "id-3");
  EXPECT_FALSE(record.offered({route, "c1"}, file, 6000));
  // A forgotten offer counts as given up, not as never tried, which is how a later call can find
  // the file again.
  EXPECT_TRUE(record.failed({route, "c1"}, file));
}

// Each conversation's file is its own, though the relative paths are equal.
TEST(PublicationRecord, TheConversationIsPartOfTheFile) {
  // Both conversations use the same route, path, size and time, so only the second part of the
  // scope can keep them apart.
  PublicationRecord record;
  const LocalArtifact file = entry("out/report.md", "report.md", 10, 5);
  auto first = record.claim({"r1", "c1"}, file, 1000);
  ASSERT_TRUE(first);
  first->commit("id-1", 5000).queued();
  EXPECT_FALSE(record.claim({"r1", "c1"}, file, 1000));
  auto second = record.claim({"r1", "c2"}, file, 1000);
  ASSERT_TRUE(second) << "another conversation's offer blocks this one";
  second->commit("id-2", 5000).queued();
  EXPECT_TRUE(record.offered({"r1", "c1"}, file, 1000)) << "the first offer was replaced";
  // The id picks out the second conversation's offer; the first one on the same route stays, and
  // the second file becomes one to retry.
  record.forget("r1", "id-2");
  EXPECT_TRUE(record.offered({"r1", "c1"}, file, 1000));
  EXPECT_TRUE(record.failed({"r1", "c2"}, file));
}

// A publication given up is remembered for that very file and route, so a later call that looks
// only at newer files still tries it; an offer, or a change to the file, ends that.
TEST(PublicationRecord, AGivenUpFileIsKnownUntilItIsOffered) {
  // failed() is true only between giving up and the next claim or offer. A file never tried, and
  // one still under way, both answer false.
  PublicationRecord record;
  const std::string route = "r1";
  const LocalArtifact file = entry("a.txt", "a.txt", 10, 5);
  EXPECT_FALSE(record.failed({route, "c1"}, file)) << "never tried";
  {
    auto claim = record.claim({route, "c1"}, file, 1000);
    ASSERT_TRUE(claim);
    EXPECT_FALSE(record.failed({route, "c1"}, file)) << "still under way";
  }
  EXPECT_TRUE(record.failed({route, "c1"}, file));
  EXPECT_FALSE(record.offered({route, "c1"}, file, 1000));
  // The memory is tied to the route, path, time and size together: changing any one of them asks
  // about a file that was never given up.
  EXPECT_FALSE(record.failed({"r2", "c1"}, file));
  EXPECT_FALSE(record.failed({route, "c1"}, entry("a.txt", "a.txt", 11, 5))) << "a changed time";
  EXPECT_FALSE(record.failed({route, "c1"}, entry("a.txt", "a.txt", 10, 6))) << "a changed size";
  EXPECT_FALSE(record.failed({route, "c1"}, entry("b.txt", "b.txt", 10, 5)));

  auto again = record.claim({route, "c1"}, file, 2000);
  ASSERT_TRUE(again);
  EXPECT_FALSE(record.claim({route, "c1"}, file, 2000)) << "tried again by one caller at a time";
  again->commit("id-1", 5000).queued();
  // The new offer clears the mark, so the file is no longer picked up as one to retry.
  EXPECT_FALSE(record.failed({route, "c1"}, file));
  EXPECT_TRUE(record.offered({route, "c1"}, file, 2000));
}

// However a file's publication is given up (it failed, or its announcement was never queued),
// the record keeps 1,024 such files at most, the oldest claim forgotten first, and none past a
// day after its claim: it stays bounded for the life of the process.
TEST(PublicationRecord, GivenUpFilesAreForgottenBeyondTheirNumberAndAfterADay) {
  using GiveUp = std::function<void(PublicationRecord&, const LocalArtifact&, std::uint64_t)>;
  const OfferScope scope{"r1", "c1"};
  // Each row gives a file up in its own way, and both have to end in the same bounded memory.
  const struct {
    const char* how;
    GiveUp give_up;
  } cases[] = {
      {"failed", [&](PublicationRecord& record, const LocalArtifact& file,
                     std::uint64_t now) { ASSERT_TRUE(record.claim(scope, file, now)); }},
      {"announcement never queued",
       [&](PublicationRecord& record, const LocalArtifact& file, std::uint64_t now) {
         // The claim is committed but queued() is never called on the result, which is dropped at
         // once. The file therefore counts as given up, even though the offer's expiry lies an
         // hour ahead.
         auto claim = record.claim(scope, file, now);
         ASSERT_TRUE(claim);
         (void)claim->commit("id-" + file.path, now + 3'600'000);
       }},
  };
  const auto file = [](std::size_t i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    return entry(name, name);
  };
  constexpr std::uint64_t kFirst = 1'000'000;
  // 500 more than the record keeps, so exactly f0 to f499 have to be forgotten and f500 is the
  // oldest one left. The checks at 499 and 500 stand on either side of that border.
  const std::size_t many = kMaxGivenUpOffers + 500;
  for (const auto& c : cases) {
    PublicationRecord record;
    // Each claim is 1 ms later than the one before, which makes the oldest unambiguous and puts
    // f500 at kFirst + 500.
    for (std::size_t i = 0; i < many; ++i) c.give_up(record, file(i), kFirst + i);
    EXPECT_EQ(record.size(), kMaxGivenUpOffers) << c.how;
    EXPECT_FALSE(record.failed(scope, file(0))) << c.how << ": the oldest claim is kept";
    EXPECT_FALSE(record.failed(scope, file(499))) << c.how;
    EXPECT_TRUE(record.failed(scope, file(500))) << c.how;
    EXPECT_TRUE(record.failed(scope, file(many - 1))) << c.how;

    // A day after the claim of f500, the next claim forgets it, and only it.
    auto next = record.claim(scope, entry("new.txt", "new.txt"), kFirst + 500 + kGivenUpMemoryMs);
    ASSERT_TRUE(next) << c.how;
    EXPECT_FALSE(record.failed(scope, file(500))) << c.how << ": kept past a day";
    EXPECT_TRUE(record.failed(scope, file(501))) << c.how;
    // One entry left and one came: the claim held in next is counted too, so the total is
    // unchanged.
    EXPECT_EQ(record.size(), kMaxGivenUpOffers) << c.how;
  }
}

// An offer that ran out is forgotten at the next claim, so offers do not pile up either.
TEST(PublicationRecord, OffersThatRanOutAreForgotten) {
  // One hundred queued offers all end at 5000. A claim at that very time removes them together,
  // whereas without the clean-up the count would grow to 101.
  PublicationRecord record;
  const OfferScope scope{"r1", "c1"};
  for (int i = 0; i < 100; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    auto claim = record.claim(scope, entry(name, name), 1000);
    ASSERT_TRUE(claim);
    claim->commit("id-" + name, 5000).queued();
  }
  EXPECT_EQ(record.size(), 100u);
  ASSERT_TRUE(record.claim(scope, entry("new.txt", "new.txt"), 5000));
  // The one entry left is new.txt itself: its claim was a temporary, and the file is now
  // remembered as given up.
  EXPECT_EQ(record.size(), 1u);
}

}  // namespace
