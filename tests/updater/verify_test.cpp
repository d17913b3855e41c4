// Release policy and envelope verification against envelopes signed by the
// real minisign tool with freshly generated keys.

#include <gtest/gtest.h>

#include "fixtures.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/json.h"
#include "vexlo/updater/encoding.h"
#include "vexlo/updater/envelope_verify.h"

namespace vexlo::updater {
namespace {

using testing::ManifestFields;
using testing::ReleaseFixture;

// Checks the updater's chain from configured keys to an accepted release. PolicyInputs become a
// policy with a digest; the policy, the running release and an optional floor become a context;
// and an envelope is verified against that context. The local verify helper walks these steps one
// by one and exposes the detailed VerifyFailure, while verify_update_envelope does the whole chain
// in one call and reports a coarser UpdateFault. The tests share one fixture with its keys and
// artifact, and mostly change a single thing in a good release, so that the refusal can be traced
// to it.
ReleaseFixture& fx() { return ReleaseFixture::shared(); }

// The defaults describe a running build 0.5.104 with sequence 104 and no floor, so a release 105 /
// 0.5.105 is newer in both. Use it only where policy, running release and floor fit together,
// since the value of each step is taken for the next; inputs that must fail earlier go through
// verify_update_envelope.
Result<VerifiedRelease> verify(const std::string& envelope, std::uint64_t running_sequence = 104,
                               const std::string& running_version = "0.5.104",
                               std::optional<ReleaseFloor> floor = std::nullopt) {
  auto policy = build_release_policy(fx().inputs());
  EXPECT_TRUE(policy.ok());
  auto running = running_release(running_version, running_sequence);
  EXPECT_TRUE(running.ok());
  // Policy, running release and floor are moved into the context, so the local results must not be
  // read after this call.
  auto context = check_floor_consistency(std::move(policy.value()), std::move(running.value()), std::move(floor));
  EXPECT_TRUE(context.ok());
  return verify_release_envelope(context.value(), envelope);
}

// The ASSERT returns from this helper only, so the calling test goes on with its next case.
// Failures are compared by name to make a mismatch readable in the output.
void expect_refused(const std::string& envelope, VerifyFailure kind, const char* what) {
  auto result = verify(envelope);
  ASSERT_FALSE(result.ok()) << what;
  EXPECT_EQ(verify_failure_name(result.error()), verify_failure_name(kind)) << what;
}

// Depends on the fixture's inputs alone, so a floor built with this digest fits the contexts that
// verify builds.
std::string policy_digest() { return build_release_policy(fx().inputs())->policy_digest; }

// ---- Release policy ----------------------------------------------------------

// Two fixed public keys, so the digest can be pinned across runs and builds.
constexpr const char* kPinnedEnvelopeKey =
    "untrusted comment: minisign public key B5C9C86FAB90652\n"
    "RWRSBrn6hpxcCwWPevS+LE4rD5RwwCj4VwgkivbpOPTzJXN9KZuL8Keo\n";
constexpr const char* kPinnedArtifactKey =
    "untrusted comment: minisign public key 560C7574C710CBFB\n"
    "RWT7yxDHdHUMVtY6Y3i/DaVJhxVlzv3HSHeucRh5Y6d2bPwewE9F+njg\n";

PolicyInputs pinned_inputs() {
  // The key inputs are base64 of the whole key file, comment line included, although the second
  // line of that file is base64 already.
  return PolicyInputs{encode_base64(kPinnedEnvelopeKey), encode_base64(kPinnedArtifactKey),
                      "https://updates.vexlo.app/"};
}

TEST(ReleasePolicy, DigestIsStableAndCoversTheCanonicalForm) {
  // Two separate builds from equal inputs must agree, which rules out anything random or dependent
  // on time in the digest.
  auto first = build_release_policy(pinned_inputs());
  auto second = build_release_policy(pinned_inputs());
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first->policy_digest, second->policy_digest);
  EXPECT_TRUE(is_lower_hex(first->policy_digest, 64));

  // The canonical form, written out independently of the policy code.
  auto raw = [](const char* file) {
    std::string line(file);
    // Drops the comment line, then the final newline, and leaves just the base64 line with the
    // key.
    line = line.substr(line.find('\n') + 1);
    line.pop_back();
    std::string bytes = *decode_base64(line);
    std::string out = "[";
    // A minisign public key is 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key.
    // Bytes 10 to 41 are therefore the bare key, written as a JSON array of 32 decimal numbers.
    // The cast to unsigned char matters where char is signed: a byte 0xFF would otherwise print as
    // -1 and not as 255.
    for (std::size_t i = 10; i < 42; ++i) out += (i > 10 ? "," : "") + std::to_string(static_cast<unsigned char>(bytes[i]));
    return out + "]";
  };
  // The hashed text is one JSON array without any spaces, with the envelope key before the
  // artifact key and the endpoint last. Any change of order, spacing or spelling gives another
  // digest.
  const std::string canonical = R"(["vexlo-release-production-policy-v1","app.vexlo.desktop","beta","linux-x86_64",)"
                                R"("vexlo-production-artifact-1",)" +
                                raw(kPinnedEnvelopeKey) + "," + raw(kPinnedArtifactKey) +
                                R"(,"https://updates.vexlo.app/"])";
  EXPECT_EQ(first->policy_digest, sha256_hex(canonical));
  // Pinned: a change here orphans every checkpoint written by earlier builds.
  EXPECT_EQ(first->policy_digest, "189c6d4d0532fc82891e299091fd0ba4428a2972212fccec917e914d10841350");

  // The digest can also be had without the whole policy, and both ways must give the same value.
  auto digest = release_policy_digest(pinned_inputs());
  ASSERT_TRUE(digest.ok());
  EXPECT_EQ(digest.value(), first->policy_digest);

  // Replacing any input changes the digest.
  PolicyInputs swapped = pinned_inputs();
  // The same two keys in exchanged roles count as another policy, because the position in the
  // canonical form is the role.
  std::swap(swapped.envelope_key_text, swapped.artifact_key_text);
  EXPECT_NE(build_release_policy(swapped)->policy_digest, first->policy_digest);
  PolicyInputs moved = pinned_inputs();
  moved.endpoint = "https://mirror.vexlo.app/";
  EXPECT_NE(build_release_policy(moved)->policy_digest, first->policy_digest);
}

TEST(ReleasePolicy, IdenticalKeysAreAConfigurationFailure) {
  PolicyInputs same = fx().inputs();
  // Both roles now hold the very same text; the second half of the test repeats this with texts
  // that differ.
  same.artifact_key_text = same.envelope_key_text;
  auto policy = build_release_policy(same);
  ASSERT_FALSE(policy.ok());
  EXPECT_EQ(policy.error().code, kPolicyIdenticalKeys);

  // The same key in a differently written file (CRLF, another comment) is
  // still the same key.
  std::string crlf = fx().envelope_key.pub_text;
  // Only the first line changes: its end becomes CRLF, and the ten characters "public key" give
  // way to ten others. The line with the key stays as it was, so the comparison has to be made on
  // decoded keys and not on the texts.
  crlf.replace(crlf.find('\n'), 1, "\r\n");
  crlf.replace(crlf.find("public key"), 10, "other text");
  same.artifact_key_text = encode_base64(crlf);
  policy = build_release_policy(same);
  ASSERT_FALSE(policy.ok());
  EXPECT_EQ(policy.error().code, kPolicyIdenticalKeys);

  // And the entry point reports it as configuration refused.
  auto verified = verify_update_envelope(same, "0.5.104", 104, "{}", std::nullopt);
  ASSERT_FALSE(verified.ok());
  // The envelope passed in is a bare "{}", yet the fault is Refused and not EnvelopeRefused: the
  // policy is settled before the envelope is judged.
  EXPECT_EQ(fault_of(verified.error()), UpdateFault::Refused);
}

TEST(ReleasePolicy, KeyTextsAndEndpointMustBeCanonical) {
  // A key line ending in CRLF decodes like one ending in LF.
  std::string crlf = fx().envelope_key.pub_text;
  // The search resumes at p + 2, behind the inserted CRLF. From p or p + 1 it would find the same
  // line feed again and the loop would not end.
  for (std::size_t p = crlf.find('\n'); p != std::string::npos; p = crlf.find('\n', p + 2)) crlf.replace(p, 1, "\r\n");
  auto lf_key = decode_key_text(fx().envelope_key.text_box);
  auto crlf_key = decode_key_text(encode_base64(crlf));
  ASSERT_TRUE(lf_key.ok());
  ASSERT_TRUE(crlf_key.ok());
  EXPECT_EQ(lf_key->raw, crlf_key->raw);

  struct Case {
    const char* what;
    std::string key;
    const char* failure;
  };
  // The order of checks shows in the first row: 5465 is not a multiple of four, so the text is no
  // valid base64 either, but the length is what gets reported. The rows after it pass the length
  // check and fail at decoding, at UTF-8 or at the key file's layout.
  const Case keys[] = {
      {"5465 characters", std::string(5465, 'A'), kPolicyKeyTooLarge},
      {"not base64", "@@@@", kPolicyKeyEncoding},
      {"not UTF-8", encode_base64("\xff\xfe"), kPolicyKeyEncoding},
      {"not a key file", encode_base64("hello\nworld\n"), kPolicyKeyFormat},
      {"empty", "", kPolicyKeyFormat},
  };
  for (const Case& c : keys) {
    // Starts from valid inputs each time, so the one replaced field is the reason for the failure.
    PolicyInputs in = fx().inputs();
    in.envelope_key_text = c.key;
    auto policy = build_release_policy(in);
    ASSERT_FALSE(policy.ok()) << c.what;
    EXPECT_EQ(policy.error().code, c.failure) << c.what;
  }

  // Each of the first seven breaks one rule: no final slash, upper case in the host, the default
  // port spelled out, upper case in the scheme, plain http, a user name, and a path without a
  // final slash. They are refused and not normalized, since the endpoint's exact text goes into
  // the policy digest.
  const char* endpoints[] = {"https://updates.vexlo.test", "https://Updates.vexlo.test/",
                             "https://updates.vexlo.test:443/", "HTTPS://updates.vexlo.test/",
                             "http://updates.vexlo.test/", "https://user@updates.vexlo.test/",
                             "https://updates.vexlo.test/feed", "not a url"};
  for (const char* endpoint : endpoints) {
    PolicyInputs in = fx().inputs();
    in.endpoint = endpoint;
    auto policy = build_release_policy(in);
    ASSERT_FALSE(policy.ok()) << endpoint;
    EXPECT_EQ(policy.error().code, kPolicyEndpoint) << endpoint;
  }
  PolicyInputs nested = fx().inputs();
  // A port other than the default and a path of its own are both fine as long as the path ends in
  // a slash.
  nested.endpoint = "https://updates.vexlo.test:8443/vexlo/";
  EXPECT_TRUE(build_release_policy(nested).ok());
}

TEST(ReleasePolicy, BuiltInPolicy) {
  const PolicyInputs built_in = built_in_policy_inputs();
  auto policy = build_release_policy();
  // The expected outcome depends on how the build was configured: with either key empty there must
  // be no policy, otherwise the built-in inputs must form one.
  if (built_in.envelope_key_text.empty() || built_in.artifact_key_text.empty()) {
    // A build whose keys were never configured trusts no release at all.
    EXPECT_FALSE(policy.ok());
    auto verified = verify_update_envelope("0.5.104", 104, fx().envelope(fx().fields(105, "0.5.105"), fx().envelope_key),
                                           std::nullopt);
    ASSERT_FALSE(verified.ok());
    // The envelope is well formed and newer than the running build, so the refusal comes from the
    // missing policy. This overload takes no inputs and works with the built-in ones.
    EXPECT_EQ(fault_of(verified.error()), UpdateFault::Refused);
  } else {
    ASSERT_TRUE(policy.ok()) << "the configured update keys or endpoint do not form a release policy";
  }
  // The configured endpoint alone must be canonical whatever the keys are.
  PolicyInputs with_test_keys = fx().inputs();
  // The fixture's keys stand in for the configured ones, which lets the endpoint be judged even in
  // a build without keys.
  with_test_keys.endpoint = built_in.endpoint;
  EXPECT_TRUE(build_release_policy(with_test_keys).ok()) << built_in.endpoint;
}

// ---- Envelope verification -------------------------------------------------------

TEST(EnvelopeVerification, AcceptsAGoodEnvelopeAndKeepsWhatWasVerified) {
  // The fields are kept because the artifact signature inside them is needed again below.
  const ManifestFields f = fx().fields(105, "0.5.105");
  const std::string payload = testing::manifest_json(f);
  auto result = verify(fx().envelope_of_payload(payload, fx().envelope_key));
  ASSERT_TRUE(result.ok()) << verify_failure_name(result.error());
  // The result carries the exact signed bytes and their digest, not a rewritten form of the
  // manifest; make_floor takes a digest of the same kind.
  EXPECT_EQ(result->payload, payload);
  EXPECT_EQ(result->payload_digest, sha256_hex(payload));
  EXPECT_EQ(result->policy_digest, policy_digest());
  EXPECT_EQ(result->sequence, 105u);
  EXPECT_EQ(result->version.to_string(), "0.5.105");
  EXPECT_EQ(result->manifest.platforms.linux_x86_64.url,
            "https://updates.vexlo.test/releases/0.5.105/linux-x86_64/Vexlo_x64-setup.run");
  EXPECT_EQ(result->artifact_key_text, fx().artifact_key.text_box);

  // The artifact verifies later with the artifact key only.
  const auto sig = decode_minisign_signature(decode_text_box(f.artifact_signature).value());
  ASSERT_TRUE(sig.has_value());
  auto policy = build_release_policy(fx().inputs());
  auto verifier = prepare_artifact_verification(policy->artifact_key, *sig);
  ASSERT_TRUE(verifier.has_value());
  // Feeding the artifact in two pieces must give the same answer as one piece would. The artifact
  // must be at least 100 bytes long, because substr throws when it starts behind the end.
  verifier->update(std::string_view(fx().artifact).substr(0, 100));
  verifier->update(std::string_view(fx().artifact).substr(100));
  EXPECT_TRUE(verifier->finish());
  // A verifier collects the data it is given, so the second check needs one of its own. A single
  // added byte is enough to make finish return false.
  auto tampered = prepare_artifact_verification(policy->artifact_key, *sig);
  tampered->update(fx().artifact + "!");
  EXPECT_FALSE(tampered->finish());
}

TEST(EnvelopeVerification, KeyRolesAreFixed) {
  // A manifest signed with the artifact key: its key id names a key the
  // policy holds, but not the envelope key.
  expect_refused(fx().envelope(fx().fields(105, "0.5.105"), fx().artifact_key), VerifyFailure::Signature,
                 "manifest signed with the artifact key");
  // An artifact signature made with the envelope key.
  ManifestFields f = fx().fields(105, "0.5.105");
  // The envelope around it is signed correctly, so the refusal can only come from the artifact
  // signature. It is checked together with the envelope, before any artifact has been downloaded.
  f.artifact_signature = encode_base64(testing::sign(fx().envelope_key, fx().artifact));
  expect_refused(fx().envelope(f, fx().envelope_key), VerifyFailure::Signature,
                 "artifact signed with the envelope key");
  // A third key that neither role knows.
  static const testing::TestKey stranger = testing::generate_key("stranger");
  // The key is generated during the test and belongs to no policy, so its id matches neither role.
  expect_refused(fx().envelope(fx().fields(105, "0.5.105"), stranger), VerifyFailure::Signature,
                 "manifest signed with an unknown key");
}

TEST(EnvelopeVerification, RefusesLegacyAndDamagedSignatures) {
  const ManifestFields good = fx().fields(105, "0.5.105");
  // The last argument asks for minisign's older signature form, made over the message itself and
  // not over its hash. The key is the right one, so the form alone is refused.
  expect_refused(fx().envelope(good, fx().envelope_key, /*legacy=*/true), VerifyFailure::Signature,
                 "legacy envelope signature");
  ManifestFields legacy_artifact = good;
  // Here the outer signature has the accepted form and only the inner one is legacy, so both
  // places are shown to be checked.
  legacy_artifact.artifact_signature = encode_base64(testing::sign(fx().artifact_key, fx().artifact, true));
  expect_refused(fx().envelope(legacy_artifact, fx().envelope_key), VerifyFailure::Signature,
                 "legacy artifact signature");

  const std::string payload = testing::manifest_json(good);
  // Payload and signature are made separately so that the cases below can change one and keep the
  // other.
  const std::string sig = testing::sign(fx().envelope_key, payload);
  // Payload changed after signing.
  std::string other = payload;
  // Offset 2 in "0.5.105" is the 5, so the first such text becomes "0.6.105". The length stays the
  // same and the JSON stays readable, which leaves the signature to catch the change.
  other[other.find("0.5.105") + 2] = '6';
  expect_refused(testing::envelope_json(other, sig), VerifyFailure::Signature, "payload changed after signing");
  // Trusted comment changed: the global signature no longer verifies.
  std::string comment = sig;
  // Puts a 9 in front of the time stamp. The signature over the payload still holds; minisign's
  // second signature, which also covers the trusted comment, does not.
  comment.replace(comment.find("timestamp:"), 10, "timestamp:9");
  expect_refused(testing::envelope_json(payload, comment), VerifyFailure::Signature, "trusted comment changed");
  // Not a signature file at all.
  expect_refused(testing::envelope_json(payload, "hello"), VerifyFailure::Signature, "not a signature file");
  // CRLF line ends in the signature file are read like LF.
  std::string crlf = sig;
  // The trusted comment's line gets a CR too. It must be dropped before the global signature is
  // checked, because that signature covers the comment without its line end.
  for (std::size_t p = crlf.find('\n'); p != std::string::npos; p = crlf.find('\n', p + 2)) crlf.replace(p, 1, "\r\n");
  EXPECT_TRUE(verify(testing::envelope_json(payload, crlf)).ok());
}

TEST(EnvelopeVerification, NothingMayFollowASignedValue) {
  // The signature covers the NUL, so this is no forgery; it still breaks the
  // rule that nothing follows the manifest's value.
  const std::string payload = testing::manifest_json(fx().fields(105, "0.5.105"));
  // The lengths are given explicitly because a string built from a plain literal would stop at the
  // leading NUL. The second text has nine written characters, and the tenth byte is the literal's
  // own terminating NUL.
  for (const std::string& tail : {std::string(1, '\0'), std::string("\0junk {{{", 10)}) {
    expect_refused(fx().envelope_of_payload(payload + tail, fx().envelope_key), VerifyFailure::Malformed,
                   "signed manifest with a NUL after it");
  }
  const std::string envelope = fx().envelope_of_payload(payload, fx().envelope_key);
  // The same rule for the outer document, whose tail no signature covers. Spaces are different:
  // SizeBoundsAreInclusive pads an envelope with them and it is accepted.
  expect_refused(envelope + std::string(1, '\0'), VerifyFailure::Malformed, "envelope with a NUL after it");
}

// Each row edits one field of a good manifest, which is then signed with the right key, so the
// signature holds and the field rules decide. PolicyMismatch is expected where a readable value is
// not the one the policy calls for, Malformed where a value breaks its own format or range.
TEST(EnvelopeVerification, ManifestFieldRules) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*edit)(ManifestFields&);
    std::optional<VerifyFailure> failure;  // none: accepted
  };
  const Case cases[] = {
      {"schema", [](ManifestFields& f) { f.schema = "vexlo.release.v2"; }, VerifyFailure::PolicyMismatch},
      {"appId", [](ManifestFields& f) { f.appId = "app.vexlo.Desktop"; }, VerifyFailure::PolicyMismatch},
      {"channel", [](ManifestFields& f) { f.channel = "stable"; }, VerifyFailure::PolicyMismatch},
      {"artifactKeyId", [](ManifestFields& f) { f.artifactKeyId = "vexlo-production-artifact-2"; },
       VerifyFailure::PolicyMismatch},
      {"sequence 0", [](ManifestFields& f) { f.releaseSequence = "0"; }, VerifyFailure::Malformed},
      {"sequence 2^53", [](ManifestFields& f) { f.releaseSequence = "9007199254740992"; }, VerifyFailure::Malformed},
      {"sequence 2^64", [](ManifestFields& f) { f.releaseSequence = "18446744073709551616"; }, VerifyFailure::Malformed},
      {"sequence 1e3", [](ManifestFields& f) { f.releaseSequence = "1e3"; }, VerifyFailure::Malformed},
      {"notes 16384", [](ManifestFields& f) { f.notes = std::string(16384, 'n'); }, std::nullopt},
      {"notes 16385", [](ManifestFields& f) { f.notes = std::string(16385, 'n'); }, VerifyFailure::Malformed},
      {"commit upper", [](ManifestFields& f) { f.commit = "0123456789ABCDEF0123456789ABCDEF01234567"; },
       VerifyFailure::Malformed},
      {"commit 39", [](ManifestFields& f) { f.commit.pop_back(); }, VerifyFailure::Malformed},
      {"commit 41", [](ManifestFields& f) { f.commit += "0"; }, VerifyFailure::Malformed},
      {"commit 64", [](ManifestFields& f) { f.commit = std::string(64, 'c'); }, std::nullopt},
      {"version v", [](ManifestFields& f) { f.version = "v0.5.105"; }, VerifyFailure::Malformed},
      {"version zero", [](ManifestFields& f) { f.version = "0.05.105"; }, VerifyFailure::Malformed},
      {"size 0", [](ManifestFields& f) { f.size = "0"; }, VerifyFailure::Malformed},
      {"size 2^34", [](ManifestFields& f) { f.size = "17179869184"; }, std::nullopt},
      {"size 2^34+1", [](ManifestFields& f) { f.size = "17179869185"; }, VerifyFailure::Malformed},
      {"size 1024.0", [](ManifestFields& f) { f.size = "1024.0"; }, VerifyFailure::Malformed},
      {"size string", [](ManifestFields& f) { f.size = "\"1024\""; }, VerifyFailure::Malformed},
      {"sha256 upper", [](ManifestFields& f) { f.sha256 = std::string(64, 'A'); }, VerifyFailure::Malformed},
      {"url slash", [](ManifestFields& f) { f.url += "/"; }, VerifyFailure::PolicyMismatch},
      {"url host", [](ManifestFields& f) { f.url.replace(8, 7, "mirrors"); }, VerifyFailure::PolicyMismatch},
      {"url windows", [](ManifestFields& f) { f.url = "https://updates.vexlo.test/releases/0.5.105/windows-x86_64/Vexlo_x64-setup.exe"; },
       VerifyFailure::PolicyMismatch},
      {"second platform", [](ManifestFields& f) { f.extra_platforms = ",\"windows-x86_64\":{}"; },
       VerifyFailure::Malformed},
      {"artifact signature too large", [](ManifestFields& f) { f.artifact_signature = std::string(5468, 'A'); },
       VerifyFailure::TooLarge},
      {"artifact signature not base64", [](ManifestFields& f) { f.artifact_signature = "AAA"; },
       VerifyFailure::Encoding},
  };
  for (const Case& c : cases) {
    // Fresh fields for each row, so that no edit carries over into the next.
    ManifestFields f = fx().fields(105, "0.5.105");
    c.edit(f);
    auto result = verify(fx().envelope(f, fx().envelope_key));
    if (!c.failure) {
      EXPECT_TRUE(result.ok()) << c.what << ": " << (result.ok() ? "" : verify_failure_name(result.error()));
    } else {
      ASSERT_FALSE(result.ok()) << c.what;
      EXPECT_EQ(verify_failure_name(result.error()), verify_failure_name(*c.failure)) << c.what;
    }
  }

  // Versions: the longest accepted is 100 bytes; a longer one is TooLarge.
  const std::string v100 = "0.5.105-" + std::string(92, 'r');
  EXPECT_TRUE(verify(fx().envelope(fx().fields(105, v100), fx().envelope_key)).ok());
  auto long_version = verify(fx().envelope(fx().fields(105, v100 + "r"), fx().envelope_key));
  ASSERT_FALSE(long_version.ok());
  EXPECT_EQ(verify_failure_of(long_version.error()), VerifyFailure::TooLarge);
}

TEST(EnvelopeVerification, SizeBoundsAreInclusive) {
  const std::string payload = testing::manifest_json(fx().fields(105, "0.5.105"));
  const std::string envelope = fx().envelope_of_payload(payload, fx().envelope_key);
  // Whitespace after the document pads it to the bound exactly.
  std::string at_bound = envelope + std::string(kMaxEnvelopeBytes - envelope.size(), ' ');
  // The limit itself is still allowed. The padding relies on the envelope being shorter than
  // kMaxEnvelopeBytes, as the unsigned subtraction would wrap round otherwise.
  EXPECT_TRUE(verify(at_bound).ok());
  auto over = verify(at_bound + " ");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(verify_failure_of(over.error()), VerifyFailure::TooLarge);

  // A manifest of exactly 65536 bytes (padded inside with whitespace).
  std::string big = payload;
  // Position 1 is just behind the opening brace, where JSON allows whitespace, so the manifest
  // keeps its meaning while its size reaches the limit exactly.
  big.insert(1, std::string(kMaxPayloadBytes - payload.size(), ' '));
  ASSERT_EQ(big.size(), kMaxPayloadBytes);
  EXPECT_TRUE(verify(fx().envelope_of_payload(big, fx().envelope_key)).ok());
  big.insert(1, " ");
  // 65537 bytes encode to 87388 characters: refused on the text's length.
  auto too_big = verify(testing::envelope_json(big, "x"));
  // The signature passed with it is a mere "x", so TooLarge instead of Signature shows that size
  // is checked first.
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(verify_failure_of(too_big.error()), VerifyFailure::TooLarge);

  // One encoded byte has to be written "Zg=="; without its padding the text is refused, so base64
  // is read strictly.
  auto bad_base64 = verify(R"({"payload":"Zg","signature":""})");
  ASSERT_FALSE(bad_base64.ok());
  EXPECT_EQ(verify_failure_of(bad_base64.error()), VerifyFailure::Encoding);
  // An envelope may also be an array of two strings, the payload first and the signature second,
  // with the same meaning as the object form.
  auto array_form = verify("[\"" + encode_base64(payload) + "\",\"" +
                           encode_base64(testing::sign(fx().envelope_key, payload)) + "\"]");
  EXPECT_TRUE(array_form.ok());
  // The array form takes exactly two elements, and a third makes it Malformed.
  auto three = verify(R"(["", "", ""])");
  ASSERT_FALSE(three.ok());
  EXPECT_EQ(verify_failure_of(three.error()), VerifyFailure::Malformed);
}

TEST(EnvelopeVerification, ReleaseMustBeNewerThanTheRunningBuild) {
  struct Case {
    std::uint64_t sequence;
    const char* version;
    bool accepted;
  };
  // Against the running 104 / 0.5.104, both sequence and version have to be higher: 105 with
  // 0.5.104 fails on the version, 103 with 0.5.105 on the sequence. 0.5.105-rc.1 is a pre-release
  // of 0.5.105 and still above 0.5.104. 0.5.104+build.2 counts as newer too, so this comparison
  // takes build metadata into account, which plain SemVer precedence ignores.
  const Case cases[] = {{104, "0.5.104", false}, {105, "0.5.104", false}, {103, "0.5.105", false},
                        {105, "0.5.105", true}, {105, "0.5.105-rc.1", true}, {105, "0.5.104+build.2", true}};
  for (const Case& c : cases) {
    auto result = verify(fx().envelope(fx().fields(c.sequence, c.version), fx().envelope_key));
    EXPECT_EQ(result.ok(), c.accepted) << c.sequence << " " << c.version;
    // The error is read only when there is one, so a row that was wrongly accepted is reported
    // above and the loop goes on.
    if (!c.accepted && !result.ok()) {
      EXPECT_EQ(verify_failure_of(result.error()), VerifyFailure::NotNewer) << c.version;
    }
  }
  auto fault = verify_update_envelope(fx().inputs(), "0.5.104", 104,
                                      fx().envelope(fx().fields(104, "0.5.104"), fx().envelope_key), std::nullopt);
  ASSERT_FALSE(fault.ok());
  // NotNewer has a fault of its own, so a caller can tell "nothing to update" from a refused
  // envelope.
  EXPECT_EQ(fault_of(fault.error()), UpdateFault::NotNewer);
}

TEST(EnvelopeVerification, FloorRules) {
  const std::string payload = testing::manifest_json(fx().fields(105, "0.5.105"));
  const std::string envelope = fx().envelope_of_payload(payload, fx().envelope_key);
  // A floor records the sequence and version of a release as well as the digest of its exact
  // payload and of the policy that accepted it.
  auto floor = make_floor(105, "0.5.105", sha256_hex(payload), policy_digest());
  ASSERT_TRUE(floor.ok());

  // The release recorded as the floor verifies again.
  EXPECT_TRUE(verify(envelope, 104, "0.5.104", floor.value()).ok());
  // Re-signed with the same sequence and version but other bytes.
  ManifestFields resigned = fx().fields(105, "0.5.105");
  // Only the notes differ, so sequence and version equal the floor's and the payload digest alone
  // tells the two releases apart.
  resigned.notes = "re-signed";
  auto below = verify(fx().envelope(resigned, fx().envelope_key), 104, "0.5.104", floor.value());
  ASSERT_FALSE(below.ok());
  EXPECT_EQ(verify_failure_of(below.error()), VerifyFailure::BelowFloor);
  auto below_fault = verify_update_envelope(fx().inputs(), "0.5.104", 104, fx().envelope(resigned, fx().envelope_key),
                                            floor.value());
  ASSERT_FALSE(below_fault.ok());
  // Through the entry point, BelowFloor is reported as a refused envelope and loses its detail.
  EXPECT_EQ(fault_of(below_fault.error()), UpdateFault::EnvelopeRefused);
  // Above the floor in sequence and version.
  EXPECT_TRUE(verify(fx().envelope(fx().fields(106, "0.5.106"), fx().envelope_key), 104, "0.5.104", floor.value()).ok());
  // Above in sequence but not in version.
  auto same_version =
      verify(fx().envelope(fx().fields(106, "0.5.105"), fx().envelope_key), 104, "0.5.104", floor.value());
  // Sequence 106 is above the floor's 105, but 0.5.105 is not above 0.5.105; a release other than
  // the recorded one must pass the floor in both.
  ASSERT_FALSE(same_version.ok());
  EXPECT_EQ(verify_failure_of(same_version.error()), VerifyFailure::BelowFloor);
}

TEST(EnvelopeVerification, FloorMustFitThePolicyAndTheRunningRelease) {
  const std::string envelope = fx().envelope(fx().fields(106, "0.5.106"), fx().envelope_key);
  // A made-up payload digest is enough here, because the floor is compared with the policy and the
  // running release, which involves no payload.
  const std::string digest(64, 'd');
  // Sequence and version would suit the running build, so the foreign policy digest is what makes
  // this floor a Mismatch.
  auto other_policy = make_floor(105, "0.5.105", digest, std::string(64, 'e'));
  ASSERT_TRUE(other_policy.ok());
  auto fault = verify_update_envelope(fx().inputs(), "0.5.104", 104, envelope, other_policy.value());
  ASSERT_FALSE(fault.ok());
  EXPECT_EQ(fault_of(fault.error()), UpdateFault::Mismatch);

  struct Case {
    std::uint64_t sequence;
    const char* version;
    bool consistent;
  };
  // Floor and running release 104 / 0.5.104 must be ordered the same way in sequence and version.
  // 105 / 0.5.103 is ahead in one and behind in the other; 104 / 0.5.104+other has the same
  // sequence with another version. Equal, lower in both and higher in both are consistent.
  const Case cases[] = {{105, "0.5.103", false}, {103, "0.5.105", false}, {104, "0.5.104+other", false},
                        {104, "0.5.104", true},  {103, "0.5.103", true},  {105, "0.6.0", true}};
  for (const Case& c : cases) {
    auto floor = make_floor(c.sequence, c.version, digest, policy_digest());
    ASSERT_TRUE(floor.ok()) << c.version;
    auto result = verify_update_envelope(fx().inputs(), "0.5.104", 104, envelope, floor.value());
    if (c.consistent) {
      // A consistent floor may still refuse the release: with the floor at 105 / 0.6.0, the
      // envelope's 0.5.106 is too low. So the row asks only that the fault is not Mismatch.
      EXPECT_TRUE(result.ok() || fault_of(result.error()) != UpdateFault::Mismatch) << c.sequence << " " << c.version;
    } else {
      ASSERT_FALSE(result.ok()) << c.sequence << " " << c.version;
      EXPECT_EQ(fault_of(result.error()), UpdateFault::Mismatch) << c.sequence << " " << c.version;
    }
  }

  // make_floor refuses bad parts before any comparison: a sequence of 0, a digest in upper case,
  // and a version with a leading zero.
  EXPECT_FALSE(make_floor(0, "0.5.105", digest, policy_digest()).ok());
  EXPECT_FALSE(make_floor(105, "0.5.105", std::string(64, 'D'), policy_digest()).ok());
  EXPECT_FALSE(make_floor(105, "00.5.105", digest, policy_digest()).ok());

  // An invalid running release is a configuration refusal.
  for (auto [version, sequence] : {std::pair{"0.5.104", std::uint64_t{0}}, std::pair{"v0.5.104", std::uint64_t{104}},
                                   std::pair{"0.5.104", std::uint64_t{9007199254740992}}}) {
    // The three pairs are a sequence of 0, a version with a "v", and a sequence of 2^53, the same
    // bounds that a manifest's sequence has to keep.
    auto r = verify_update_envelope(fx().inputs(), version, sequence, envelope, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(fault_of(r.error()), UpdateFault::Refused) << version << " " << sequence;
  }
}

}  // namespace
}  // namespace vexlo::updater
