/*
 * Checks when an envelope yields a manifest and when it is refused. The tests sign a payload with
 * a fixture key, vary or spoil one thing, and call authenticate_for with a trust key and a list of
 * accepted applications. Edits made before signing exercise the rules for signed content; edits
 * made afterwards exercise the signature and the encoding. The case tables compare refusals with
 * invalid(), so a bad signature, a bad encoding and a broken manifest rule must all read the same
 * to the caller.
 */
#include "apps/desktop/updates/security/envelope.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "apps/desktop/updates/security/minisign_fixture.h"
#include "base/base64.h"
#include "base/testing/temp_dir.h"

namespace update_security {
namespace {

using testing::good_manifest;
using testing::MinisignKey;

// Must hold the app that good_manifest() carries, since the passing cases authenticate against
// this list.
constexpr std::array<std::string_view, 1> kFeedApps{"com.pellwick.dictate"};

// Splits at line feeds and drops them. A final line feed adds no empty entry, so "a\nb\n" gives
// two lines, while an empty line in the middle is kept. A carriage return stays part of its line.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next line is
      // collected.
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// Holds two unrelated key pairs: key_ is the one the tests trust, other_ supplies the wrong signer
// and the wrong key id. dir_ is declared first because both keys are built from paths inside it,
// and members are destroyed in reverse order, so the directory outlives the keys.
class EnvelopeTest : public ::testing::Test {
 protected:
  base::testing::TempDir dir_;
  MinisignKey key_{dir_ / "key"};
  MinisignKey other_{dir_ / "other"};
  std::string payload_ = base::json::to_text(good_manifest());
};

TEST_F(EnvelopeTest, BothSignatureFormsOfMinisignAuthenticate) {
  // Minisign can sign the text itself, the older form, or a BLAKE2b hash of it, the newer one. The
  // flag picks the form, and the same trust key has to accept both.
  for (bool legacy : {false, true}) {
    auto manifest = key_.envelope(payload_, legacy).authenticate_for(key_.trust_key(), kFeedApps);
    // The streamed message is evaluated only when the assertion fails, so error() is not read from
    // a result that holds a manifest.
    ASSERT_TRUE(manifest.has_value()) << "legacy " << legacy << ": " << manifest.error();
    EXPECT_EQ(manifest->version, "1.5.0");
    EXPECT_EQ(manifest->sha256, std::string(64, 'a'));
  }
}

// Each case spoils one thing of a good envelope or key; all must give the authentication sentence.
TEST_F(EnvelopeTest, DefectsOfSignatureKeyAndEncodingAreRefused) {
  const std::string good_signature = key_.sign(payload_);
  auto with_key_id_of = [&](const std::string& signature_text, const std::string& other_key) {
    // The signature line keeps its Ed25519 bytes but names another key's id.
    auto pub_lines = split_lines(*base::base64_decode(other_key));
    // Decoded, the second line of a minisign public key file starts with two algorithm bytes and
    // then eight bytes of key id. The signature line starts the same way, so the same offset and
    // length serve for both.
    auto other_id = base::base64_decode(pub_lines.at(1))->substr(2, 8);
    auto sig_lines = split_lines(signature_text);
    auto raw = *base::base64_decode(sig_lines.at(1));
    // Eight bytes replace eight, so the signature keeps its length and only the id is wrong.
    raw.replace(2, 8, other_id);
    sig_lines.at(1) = base::base64_encode(raw);
    std::string out;
    // split_lines removed the line feeds, so each line gets its own back.
    for (const auto& l : sig_lines) out += l + "\n";
    return out;
  };
  auto tamper_comment = [&](std::string text) {
    // The leading line feed keeps the search from matching inside "untrusted comment: " on the
    // first line. The searched text is 18 characters long, so the insertion lands on the first
    // character of the comment itself.
    auto at = text.find("\ntrusted comment: ") + 18;
    text.insert(at, "x");
    return text;
  };
  // A signature whose encoding ends in padding, with one of the spare bits before the padding set:
  // a lenient decoder reads the same bytes, ours refuses the text.
  auto padded_with_spare_bit = [&] {
    std::string text;
    // Base64 pads unless the input length is a multiple of three, so the comment grows by one
    // character until the encoding ends in "=".
    for (std::string comment = "c";; comment += "c") {
      text = base::base64_encode(key_.sign(payload_, comment));
      if (text.back() == '=') break;
    }
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Steps back over the padding to the last character that carries data: third from the end
    // after "==", second from the end after a single "=".
    auto at = text.size() - (text.ends_with("==") ? 3 : 2);
    // A proper encoder leaves the spare bits zero, so the index found here is even and OR with 1
    // moves to the next character. For example, "g" at index 32 becomes "h" at 33, with the
    // decoded bytes unchanged.
    text[at] = kAlphabet[kAlphabet.find(text[at]) | 1];
    return text;
  };
  struct Case {
    const char* name;
    // A function, so an envelope is built only when its case runs. The lambdas capture locals by
    // reference and must not outlive this test body.
    std::function<Envelope()> envelope;
    std::string trust_key;
  };
  const std::string b64_signature = base::base64_encode(good_signature);
  std::string tampered_payload = payload_;
  // Changes one digit of the size and keeps the text a well-formed manifest within the rules, so
  // it is the signature that has to refuse it. If the fixture's size stopped being 1024, find
  // would return npos and replace would throw.
  tampered_payload.replace(tampered_payload.find("1024"), 4, "1025");
  // Several cases carry a signature that matches the signed bytes and must fail for another
  // reason. The line feed and the space around the payload would vanish in a lenient decoder, and
  // {"schema":1} is properly signed but lacks the other fields.
  const Case cases[] = {
      {"signed by another key", [&] { return other_.envelope(payload_); }, key_.trust_key()},
      {"key id of another key", [&] { return Envelope{base::base64_encode(payload_), base::base64_encode(with_key_id_of(good_signature, other_.trust_key()))}; }, key_.trust_key()},
      {"tampered payload", [&] { return Envelope{base::base64_encode(tampered_payload), b64_signature}; }, key_.trust_key()},
      {"tampered legacy payload", [&] { return Envelope{base::base64_encode(tampered_payload), base::base64_encode(key_.sign(payload_, "c", true))}; }, key_.trust_key()},
      {"tampered trusted comment", [&] { return Envelope{base::base64_encode(payload_), base::base64_encode(tamper_comment(good_signature))}; }, key_.trust_key()},
      {"payload with trailing newline", [&] { return Envelope{base::base64_encode(payload_) + "\n", b64_signature}; }, key_.trust_key()},
      {"payload with leading space", [&] { return Envelope{" " + base::base64_encode(payload_), b64_signature}; }, key_.trust_key()},
      {"payload with padding bits set", [&] { return Envelope{"Zh==", b64_signature}; }, key_.trust_key()},
      {"payload without padding", [&] {
         // The signature below covers this same lengthened text, so stripping the padding leaves
         // the signed bytes alone. There is padding to strip only while the length of payload_
         // plus one is not a multiple of three.
         auto p = base::base64_encode(payload_ + "x");
         while (p.back() == '=') p.pop_back();
         return Envelope{p, base::base64_encode(key_.sign(payload_ + "x"))}; }, key_.trust_key()},
      {"signature with padding bits set", [&] { return Envelope{base::base64_encode(payload_), padded_with_spare_bit()}; }, key_.trust_key()},
      {"signature that is no signature file", [&] { return Envelope{base::base64_encode(payload_), base::base64_encode("hello")}; }, key_.trust_key()},
      {"payload of 16,385 characters", [&] { return Envelope{std::string(16'385, 'A'), b64_signature}; }, key_.trust_key()},
      {"signature of 4,097 characters, white space included", [&] {
         // The spaces fill the text up to exactly 4,097 characters. The subtraction is unsigned,
         // so the encoded signature has to stay shorter than that.
         return Envelope{base::base64_encode(payload_), b64_signature + std::string(4'097 - b64_signature.size(), ' ')}; }, key_.trust_key()},
      {"trust key that is not Base64", [&] { return key_.envelope(payload_); }, "not a key"},
      {"trust key of non-UTF-8 text", [&] { return key_.envelope(payload_); }, base::base64_encode("untrusted comment: \xff\n" + split_lines(*base::base64_decode(key_.trust_key())).at(1) + "\n")},
      {"payload that is no manifest", [&] { return key_.envelope("{\"schema\":1}"); }, key_.trust_key()},
  };
  ASSERT_EQ(b64_signature.size() % 4, 0u);
  for (const auto& c : cases) {
    // The accepted applications are the same for all cases, so the envelope and the trust key are
    // what varies.
    auto result = c.envelope().authenticate_for(c.trust_key, kFeedApps);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), invalid()) << c.name;
  }
}

// Lenient decoders take "-" and "_" for "+" and "/"; a signed payload spelt that way is refused.
TEST_F(EnvelopeTest, PayloadInTheUrlSafeAlphabetIsRefused) {
  // Only "?", ">", "~" and DEL in the right place give "+" or "/" in the encoding of ASCII text;
  // three "?" in a row always include one in that place.
  auto m = good_manifest();
  // "?" is 0x3F, whose low six bits are all ones. As the third byte of a Base64 group it therefore
  // gives index 63, which is "/".
  m.app = "???";
  const std::array<std::string_view, 1> apps{"???"};
  auto envelope = key_.envelope(base::json::to_text(m));
  ASSERT_NE(envelope.payload.find_first_of("+/"), std::string::npos);
  // The untouched envelope has to pass first, so the refusal below can come only from the changed
  // alphabet.
  ASSERT_TRUE(envelope.authenticate_for(key_.trust_key(), apps).has_value());
  // Only the two characters that differ between the alphabets are swapped; letters, digits and
  // padding stay as they are.
  for (char& c : envelope.payload) c = c == '+' ? '-' : c == '/' ? '_' : c;
  auto result = envelope.authenticate_for(key_.trust_key(), apps);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), invalid());
}

TEST_F(EnvelopeTest, WhiteSpaceAroundSignatureAndTrustKeyIsIgnored) {
  auto envelope = key_.envelope(payload_);
  // The payload gets no such tolerance: the defect cases above refuse a line feed after it or a
  // space before it.
  envelope.signature = "\n  " + envelope.signature + " \r\n";
  EXPECT_TRUE(envelope.authenticate_for(" " + key_.trust_key() + "\n", kFeedApps).has_value());
}

// Manifest rules, each applied to a manifest that the right key signed.
TEST_F(EnvelopeTest, ManifestRules) {
  // Edits the manifest as a struct and serializes it again, for wrong values that the type can
  // still hold.
  auto with = [](auto change) {
    auto m = good_manifest();
    change(m);
    return base::json::to_text(m);
  };
  // Edits the JSON text, for input the struct cannot express: an extra or repeated key, a
  // fraction, a number too large for its field. It changes the first match and throws if there is
  // none.
  auto replace = [&](std::string_view from, std::string_view to) {
    std::string text = payload_;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string payload;
    bool passes;
  };
  // The limits are tested on both sides: 314,572,800 bytes pass and one more fails, 2,592,000
  // seconds pass and one more fails. The schema 4,294,967,297 is 2^32 + 1, which would turn into a
  // valid 1 if it were cut to 32 bits. The array form lists good values in field order, so only
  // its shape is wrong.
  const Case cases[] = {
      {"schema 2", with([](Manifest& m) { m.schema = 2; }), false},
      {"schema past 32 bits", replace("\"schema\":1", "\"schema\":4294967297"), false},
      {"another application", with([](Manifest& m) { m.app = "com.vantel.quillo"; }), false},
      {"unknown platform", with([](Manifest& m) { m.platform = "linux-aarch64"; }), false},
      {"linux platform", with([](Manifest& m) { m.platform = "linux-x86_64"; }), true},
      {"windows platform", with([](Manifest& m) { m.platform = "windows-x86_64"; }), true},
      {"size 0", with([](Manifest& m) { m.size = 0; }), false},
      {"size 300 MiB", with([](Manifest& m) { m.size = 314'572'800; }), true},
      {"size past 300 MiB", with([](Manifest& m) { m.size = 314'572'801; }), false},
      {"upper-case digest", with([](Manifest& m) { m.sha256 = std::string(64, 'A'); }), false},
      {"short digest", with([](Manifest& m) { m.sha256 = std::string(63, 'a'); }), false},
      {"window of exactly 30 days", with([](Manifest& m) { m.expires_at = m.issued_at + 2'592'000; }), true},
      {"window past 30 days", with([](Manifest& m) { m.expires_at = m.issued_at + 2'592'001; }), false},
      {"empty window", with([](Manifest& m) { m.expires_at = m.issued_at; }), false},
      {"pre-release version", with([](Manifest& m) { m.version = "1.4.0-beta.1"; }), false},
      {"build version", with([](Manifest& m) { m.version = "1.4.0+7"; }), false},
      {"two-part version", with([](Manifest& m) { m.version = "1.4"; }), false},
      {"extra key", replace("{", "{\"channel\":\"beta\","), false},
      {"repeated key", replace("{", "{\"schema\":1,"), false},
      {"size as a fraction", replace("\"size\":1024", "\"size\":1024.0"), false},
      {"array form", "[1,\"com.pellwick.dictate\",\"darwin-aarch64\",\"1.5.0\",\"" + std::string(64, 'a') +
                         "\",1024,1700000000,1700086400]", false},
  };
  for (const auto& c : cases) {
    auto result = key_.envelope(c.payload).authenticate_for(key_.trust_key(), kFeedApps);
    EXPECT_EQ(result.has_value(), c.passes) << c.name;
    // error() may be read only when there is no value. A case that wrongly passes is already
    // reported above, and the loop goes on to the next one.
    if (!c.passes && !result) {
      EXPECT_EQ(result.error(), invalid()) << c.name;
    }
  }
}

// One signed envelope is checked against two lists, so the differing outcomes can come only from
// the list the caller passes.
TEST_F(EnvelopeTest, AcceptedApplicationsComeFromTheCaller) {
  auto m = good_manifest();
  m.app = "com.vantel.quillo";
  auto envelope = key_.envelope(base::json::to_text(m));
  const std::array<std::string_view, 2> record_apps{"com.pellwick.dictate", "com.vantel.quillo"};
  EXPECT_TRUE(envelope.authenticate_for(key_.trust_key(), record_apps).has_value());
  EXPECT_FALSE(envelope.authenticate_for(key_.trust_key(), kFeedApps).has_value());
}

}  // namespace
}  // namespace update_security
