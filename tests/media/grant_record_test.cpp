// Decoding and writing the grant store's record: what the strict reader
// accepts and refuses, the array form, 128-bit times, and the writer's form.
#include <gtest/gtest.h>

#include "vexlo/media/grant_record.h"

namespace vexlo::media {
namespace {

// Feeds hand-written JSON to the record parser and compares the outcome, then writes records out
// and checks the text and the way back. The parser is strict about names, types and number forms
// but leaves the schema number and the count of entries unjudged. Parser and writer have to agree,
// since a record must survive a round trip unchanged. The shared grant text below lacks its
// closing brace on purpose, so a test can add further members before closing it.
const std::string kGrant =
    R"({"project":"/p.vexlo","project_identity":"1:0:2","path":"/a.png","role":"image","file_identity":"1:0:3","length":5,"modified":7)";

TEST(GrantRecord, AcceptsAndRefuses) {
  struct Case {
    std::string text;
    bool ok;
  };
  // The three required members without their braces, so a case can add members after them or text
  // behind the closing brace.
  const std::string base = R"("schema":1,"projects":{},"grants":{})";
  // Unknown or repeated members, missing required ones and wrong types are refused. Schema 256,
  // -1, -0 and 1.0 fail as numbers, while 2 passes because this step does not judge the version.
  // An optional member may be null, but an object given for it must be complete. The array form
  // takes its elements by position: three suffice, two are too few and seven exceed the record's
  // six members. Whitespace may follow the record; other text, or a byte order mark in front, may
  // not.
  for (const Case& c : std::vector<Case>{
           {"{" + base + "}", true},
           {"{}", false},
           {R"({"schema":1,"projects":{}})", false},
           {"{" + base + R"(,"version":1})", false},
           {R"({"schema":1,"schema":1,"projects":{},"grants":{}})", false},
           {R"({"schema":256,"projects":{},"grants":{}})", false},
           {R"({"schema":-1,"projects":{},"grants":{}})", false},
           {R"({"schema":-0,"projects":{},"grants":{}})", false},
           {R"({"schema":1.0,"projects":{},"grants":{}})", false},
           {R"({"schema":"1","projects":{},"grants":{}})", false},
           {R"({"schema":2,"projects":{},"grants":{}})", true},
           {R"({"schema":1,"projects":null,"grants":{}})", false},
           {R"({"schema":1,"projects":[],"grants":{}})", false},
           {R"({"schema":1,"projects":{"a":1},"grants":{}})", false},
           {R"({"schema":1,"projects":{},"grants":{"k":)" + kGrant + "}}}", true},
           {R"({"schema":1,"projects":{},"grants":{"k":)" + kGrant + R"(,"producedHash":null}}})", true},
           {R"({"schema":1,"projects":{},"grants":{"k":)" + kGrant + R"(,"producedHash":""}}})", true},
           {R"({"schema":1,"projects":{},"grants":{"k":)" + kGrant + R"(,"size":1}}})", false},
           {R"({"schema":1,"projects":{},"grants":{"k":)" + kGrant + R"(,"producedHash":1}}})", false},
           {"{" + base + R"(,"saved_nle_selection":null})", true},
           {"{" + base + R"(,"saved_nle_selection":{}})", false},
           {"{" + base + R"(,"saved_nle_selection":{"root":"r","root_identity":"i","document_id":"d","manifest_binding":"b"}})",
            true},
           {"{" + base + R"(,"presentation":{"k":{"parent_identity":"a","leaf":"b","anchor_identity":"c"}}})", false},
           {"[1,{},{}]", true},
           {"[1,{},{},{},{},null,null]", false},
           {"[1,{}]", false},
           {"{" + base + "}\n \t\r", true},
           {"{" + base + "}x", false},
           {"\xEF\xBB\xBF{" + base + "}", false},
           {"{" + base + ",}", false},
           {"null", false},
           {"1", false},
       }) {
    // Adds the case's text to a failure message, since the expectation alone would not tell which
    // row failed.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_media_grant_record(c.text).ok(), c.ok);
  }
}

TEST(GrantRecord, GrantFieldsAndNumbers) {
  // Closes the grants map and the record but not the grant, so each caller must pass a complete
  // grant. The projects map repeats its key deliberately.
  auto with_grant = [](const std::string& grant) {
    return parse_media_grant_record(R"({"schema":1,"projects":{"a":"1","a":"2"},"grants":{"k":)" + grant + "}}");
  };
  auto plain = with_grant(kGrant + "}");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->projects.at("a"), "2");  // a repeated map key keeps the later value
  EXPECT_FALSE(plain->grants.at("k").produced_hash.has_value());
  // An empty hash is kept as a present value and stays distinct from an absent one.
  EXPECT_EQ(with_grant(kGrant + R"(,"producedHash":""})")->grants.at("k").produced_hash, std::optional<std::string>(""));

  // Ends in a comma, so every case supplies length and modified itself.
  std::string head = R"({"project":"p","project_identity":"i","path":"f","role":"image","file_identity":"j",)";
  // The length is 2^64 - 1, the largest it can hold. The time is one more than that, so it would
  // be lost in a 64-bit field.
  auto big = with_grant(head + R"("length":18446744073709551615,"modified":18446744073709551616})");
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->grants.at("k").length, UINT64_MAX);
  EXPECT_EQ(nanos_text(big->grants.at("k").modified), "18446744073709551616");
  // This is 2^128 - 1, the largest time. The next case adds one and must be refused instead of
  // wrapping round to 0, and 2^64 as a length is refused likewise.
  auto max = with_grant(head + R"("length":0,"modified":340282366920938463463374607431768211455})");
  ASSERT_TRUE(max.ok());
  EXPECT_EQ(max->grants.at("k").modified, ~static_cast<UnixNanos>(0));
  EXPECT_FALSE(with_grant(head + R"("length":0,"modified":340282366920938463463374607431768211456})").ok());
  EXPECT_FALSE(with_grant(head + R"("length":18446744073709551616,"modified":0})").ok());
  // Times are plain integers: an exponent, a fraction and a leading zero are refused even where
  // the value would be whole.
  EXPECT_FALSE(with_grant(head + R"("length":0,"modified":1e3})").ok());
  EXPECT_FALSE(with_grant(head + R"("length":0,"modified":1.0})").ok());
  EXPECT_FALSE(with_grant(head + R"("length":0,"modified":01})").ok());

  // The array form of a grant: seven elements without hash, six too few.
  EXPECT_TRUE(with_grant(R"(["p","i","f","image","j",1,2])").ok());
  EXPECT_TRUE(with_grant(R"(["p","i","f","image","j",1,2,"h"])").ok());
  EXPECT_FALSE(with_grant(R"(["p","i","f","image","j",1])").ok());
  // Eight elements are the most, the last being the hash. A ninth is refused even when it is null.
  EXPECT_FALSE(with_grant(R"(["p","i","f","image","j",1,2,null,null])").ok());
}

TEST(GrantRecord, WriterFormAndRoundTrip) {
  MediaGrantRecord record;
  // Inserted before /a.vexlo, so that the written text can show that key order counts and not the
  // order of insertion.
  record.projects["/b.vexlo"] = "1:0:2";
  record.projects["/a.vexlo"] = "1:0:1";
  record.grants["k"] = Grant{"/a.vexlo", "1:0:1", "/x.png", "image", "1:0:9", 3, 5,
                             std::nullopt};
  // 2^100 + 3 needs more than 64 bits, and the added 3 would disappear if the value ever passed
  // through a double.
  record.grants["k"].modified = (static_cast<UnixNanos>(1) << 100) + 3;
  record.grants["l"] = Grant{"/a.vexlo", "1:0:1", "/y \"q\".mp4", "video", "1:0:8", 0, 0, std::string(64, 'a')};
  record.presentation["/p.vexlo.json"] = PresentationAnchor{"1:0:3", "presentation-X.vexlo", "1:0:4", "b"};
  record.saved_presentation["/p.vexlo.json"] = "1:0:5:abc";
  std::string text = write_media_grant_record(record);
  EXPECT_EQ(text.substr(0, 62), R"({"schema":1,"projects":{"/a.vexlo":"1:0:1","/b.vexlo":"1:0:2"})");
  // The closing brace follows the number at once, so a grant without a hash has no producedHash
  // member at all. An absent selection is treated differently and written as null, as the end of
  // the text shows.
  EXPECT_NE(text.find(R"("modified":1267650600228229401496703205379})"), std::string::npos);
  EXPECT_NE(text.find(R"("path":"/y \"q\".mp4")"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 27), R"("saved_nle_selection":null})");
  auto back = parse_media_grant_record(text);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, record);

  // The same record again with a selection set, so that the round trip covers the object form
  // besides null.
  record.saved_nle_selection = SavedNleSelection{"/r.vexlo", "1:0:6", "doc", "1:0:7:ff"};
  EXPECT_EQ(*parse_media_grant_record(write_media_grant_record(record)), record);
}

TEST(GrantRecord, EntryCountsAreNotTheDecodersBusiness) {
  std::string text = R"({"schema":1,"projects":{},"grants":{)";
  // The keys run from k0 to k2048 and are all different, so the size of the map counts every
  // entry. A limit on entries has to be enforced by whoever uses the record.
  for (int i = 0; i < 2049; ++i) {
    if (i) text += ',';
    text += "\"k" + std::to_string(i) + "\":" + kGrant + "}";
  }
  text += "}}";
  auto record = parse_media_grant_record(text);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record->grants.size(), 2049u);
}

TEST(GrantRecord, StoredRecordWritesBackByteForByte) {
  // Every member kind of the record: maps in key order, a grant with and one
  // without its produced hash, a time past 64 bits, an escaped key, an anchor
  // and a saved selection.
  const std::string stored =
      R"({"schema":1,"projects":{"/a.vexlo":"1:0:1","/b \"c\".vexlo":"1:0:2"},)"
      R"("grants":{"k":{"project":"/a.vexlo","project_identity":"1:0:1","path":"/x.png","role":"image",)"
      R"("file_identity":"1:0:9","length":3,"modified":1267650600228229401496703205379},)"
      R"("l":{"project":"/a.vexlo","project_identity":"1:0:1","path":"/y.mp4","role":"video",)"
      R"("file_identity":"1:0:8","length":0,"modified":0,)"
      R"("producedHash":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}},)"
      R"("presentation":{"/p.vexlo.json":{"parent_identity":"1:0:3","leaf":"presentation-X.vexlo",)"
      R"("anchor_identity":"1:0:4","project_binding":"b"}},"saved_presentation":{"/p.vexlo.json":"1:0:5:abc"},)"
      R"("saved_nle_selection":{"root":"/r.vexlo","root_identity":"1:0:6","document_id":"doc",)"
      R"("manifest_binding":"1:0:7:ff"}})";
  auto record = parse_media_grant_record(stored);
  ASSERT_TRUE(record.ok()) << record.error().message;
  EXPECT_EQ(record->grants.at("k").modified, (static_cast<UnixNanos>(1) << 100) + 3);
  EXPECT_FALSE(record->grants.at("k").produced_hash.has_value());
  // Comparing text instead of records also fixes member order, escaping and spacing, which a
  // comparison of parsed values would not notice.
  EXPECT_EQ(write_media_grant_record(*record), stored);

  // The three optional members may be missing when read but are always written, so such a short
  // record does not come back byte for byte.
  const std::string empty = R"({"schema":1,"projects":{},"grants":{}})";
  EXPECT_EQ(write_media_grant_record(parse_media_grant_record(empty).value()),
            R"({"schema":1,"projects":{},"grants":{},"presentation":{},"saved_presentation":{},)"
            R"("saved_nle_selection":null})");
}

}  // namespace
}  // namespace vexlo::media
