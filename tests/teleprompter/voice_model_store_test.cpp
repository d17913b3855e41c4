// The voice-model store without a network: opening, the status of a model
// from its files and manifest, the repair of interrupted updates, links
// removed as links, verification and deletion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vexlo/core/digest.h"
#include "vexlo/core/error_text.h"
#include "vexlo/core/json.h"
#include "vexlo/teleprompter/voice_model_store.h"

namespace vexlo::teleprompter {
namespace {

namespace fs = std::filesystem;

// The stand-alone package of these tests: entry() takes its size and digest from this string, so
// writing it to disk gives a matching package.
const std::string kPackage(4096, 'p');

// The compiled entry with its address, digest and size replaced. The id, version and licences stay
// as compiled, and the .invalid domain is reserved and never resolves.
VoiceModelCatalogEntry entry() {
  VoiceModelCatalogEntry e = compiled_voice_model_catalog().at(0);
  e.sourceUrl = "https://models.invalid/voice.tar.bz2";
  e.sha256 = sha256_hex(kPackage);
  e.byteLength = kPackage.size();
  return e;
}

// Creates missing parent folders and replaces the file's old content. The stream is a temporary,
// so the text is on disk when the function returns.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Opens a store on a folder of the test's own. Opening creates nothing, which the tests of the
// first listing and of deletion under a missing root depend on.
class VoiceModelStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(std::getenv("VEXLO_TEST_TMP")) / ::testing::UnitTest::GetInstance()->current_test_info()->name() /
            "models/teleprompter-voice";
    auto opened = open_voice_model_store(root_, {entry()});
    ASSERT_TRUE(opened.ok()) << text_of_error(opened.error());
    store_ = std::move(*opened);
  }
  fs::path model() const { return root_ / entry().id; }
  // Lays out the two files of an installed model without a download, so a test can pair the right
  // package with any manifest.
  void install_by_hand(const std::string& manifest) {
    write(model() / kPackageFileName, kPackage);
    write(model() / kManifestFileName, manifest);
  }
  // Asks for the status directly instead of through the listing, whose repair could change the
  // folder first.
  TeleprompterVoiceModelStatus status() { return voice_model_status(store_.resolved_root, entry()); }

  fs::path root_;
  VoiceModelStore store_;
};

TEST(VoiceModelCatalog, CompiledEntry) {
  auto catalog = compiled_voice_model_catalog();
  ASSERT_EQ(catalog.size(), 1u);
  const auto& e = catalog[0];
  EXPECT_EQ(e.id, "nemotron-3.5-streaming-multilingual-160ms-int8");
  EXPECT_EQ(e.name.size(), 45u);
  EXPECT_EQ(e.version, "2026-06-11");
  EXPECT_EQ(e.languages, (std::vector<std::string>{"ru-RU", "uk-UA", "en-US", "en-GB"}));
  EXPECT_EQ(e.modelLicense, "NVIDIA Open Model License 1.1");
  EXPECT_EQ(e.runtimeLicense, "Apache License 2.0");
}

TEST_F(VoiceModelStoreTest, OpeningRoots) {
  auto relative = open_voice_model_store("models/teleprompter-voice");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(text_of_error(relative.error()), "Voice model root must be an absolute native path");
  EXPECT_EQ(relative.error().code, "MODEL_ROOT_INVALID");
  // A root that does not exist resolves through its nearest ancestor and
  // shares its lock with every spelling of the same folder.
  EXPECT_EQ(store_.resolved_root, fs::weakly_canonical(root_));
  // The path steps up from the root and back into it, so it is spelled differently but names the
  // same folder.
  auto other = open_voice_model_store(root_ / ".." / "teleprompter-voice", {entry()});
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->lock, store_.lock);
  // Taken through one store and felt through the other, which proves the lock is shared in effect
  // and not just equal in comparison.
  auto held = try_lock_voice_model_root(store_);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(delete_voice_model(*other, entry().id).error().message,
            "Voice model root is busy; retry after the active operation");
}

TEST_F(VoiceModelStoreTest, FirstListingCreatesTheRoot) {
  auto listed = list_voice_models(store_);
  ASSERT_TRUE(listed.ok()) << listed.error().message;
  EXPECT_TRUE(fs::is_directory(root_));
  EXPECT_EQ(listed->directory, root_.string());
  ASSERT_EQ(listed->models.size(), 1u);
  const auto& s = listed->models[0];
  EXPECT_FALSE(s.packageDownloaded || s.packageVerified || s.runtimeInstalled || s.performanceVerified ||
               s.voiceFollowAvailable);
  const std::string text = voice_model_catalog_to_json(*listed);
  EXPECT_EQ(text.find(R"({"directory":")"), 0u);
  EXPECT_NE(text.find(R"(,"packageDownloaded":false,"packageVerified":false,"runtimeInstalled":false,)"
                      R"("performanceVerified":false,"voiceFollowAvailable":false}]})"),
            std::string::npos);
  // The download address stays out of the JSON given to the caller.
  EXPECT_EQ(text.find("sourceUrl"), std::string::npos);
}

TEST_F(VoiceModelStoreTest, StatusFromManifest) {
  const std::string good = install_manifest_json(entry());
  // Changes the first occurrence only. The text to replace must be present, or string::replace
  // throws; for "{" the first match is the opening brace, so the new key lands at the front of the
  // object.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  std::string upper = entry().sha256;
  // toupper is undefined for negative values, hence the cast through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    std::string manifest;
    bool verified;
  };
  // Two cases guard against lenient parsing. With a duplicate modelId the right value comes last,
  // so a parser that keeps the last one would accept it. Schema 257 cut to eight bits is 257 - 256
  // = 1, which would pass as the valid schema.
  const Case cases[] = {
      {"as written", good, true},
      {"digest in upper case", replace(entry().sha256, upper), true},
      {"extra key", replace("{", R"({"note": 1,)"), true},
      {"schema 2", replace(R"("schemaVersion": 1)", R"("schemaVersion": 2)"), false},
      {"other version", replace("2026-06-11", "2026-06-12"), false},
      {"other source", replace("models.invalid", "models2.invalid"), false},
      {"missing flag", replace(",\n  \"performanceVerified\": false", ""), false},
      {"duplicate key", replace("{", R"({"modelId": "x",)"), false},
      {"trailing text", good + "x", false},
      {"schema beyond u8", replace(R"("schemaVersion": 1)", R"("schemaVersion": 257)"), false},
  };
  for (const Case& c : cases) {
    // Each round overwrites both files, and the package is always the right size, so
    // packageDownloaded stays true and only the manifest decides packageVerified.
    install_by_hand(c.manifest);
    const auto s = status();
    EXPECT_TRUE(s.packageDownloaded) << c.what;
    EXPECT_EQ(s.packageVerified, c.verified) << c.what;
    EXPECT_FALSE(s.voiceFollowAvailable) << c.what;
  }
  // The array form in key order is a manifest as well.
  auto parsed = json::parse_value(good);
  // The values carry no names in this form, so their order alone gives them meaning and must match
  // the manifest's key order.
  json::Value array = json::Value::array();
  for (const char* key : {"schemaVersion", "modelId", "version", "byteLength", "sha256", "sourceUrl", "modelLicense",
                          "modelLicenseUrl", "runtimeLicense", "runtimeLicenseUrl", "runtimeInstalled",
                          "performanceVerified"})
    array.push_back((*parsed)[key]);
  install_by_hand(array.dump());
  EXPECT_TRUE(status().packageVerified);
  // Both flags true make voice follow available; the package is never read.
  std::string both = good;
  for (std::string key : {"runtimeInstalled", "performanceVerified"}) {
    const std::string from = "\"" + key + "\": false";
    both.replace(both.find(from), from.size(), "\"" + key + "\": true");
  }
  install_by_hand(both);
  // The size is still 4096 but the bytes are wrong, so a status that hashed the package would fail
  // here.
  write(model() / kPackageFileName, std::string(kPackage.size(), 'x'));
  EXPECT_TRUE(status().voiceFollowAvailable);
  // No manifest, a package of another size, a folder or a link in its place.
  fs::remove(model() / kManifestFileName);
  // Without a manifest, a package of the right size counts as downloaded but not as verified.
  EXPECT_TRUE(status().packageDownloaded);
  EXPECT_FALSE(status().packageVerified);
  // One byte too many, 4097 against 4096, is enough for the package not to count as downloaded.
  write(model() / kPackageFileName, kPackage + "x");
  EXPECT_FALSE(status().packageDownloaded);
  write(root_ / "elsewhere.bin", kPackage);
  fs::remove(model() / kPackageFileName);
  // The link leads to a file of the right size and bytes, so it is refused for being a link.
  fs::create_symlink(root_ / "elsewhere.bin", model() / kPackageFileName);
  EXPECT_FALSE(status().packageDownloaded);
}

TEST_F(VoiceModelStoreTest, RepairOfInterruptedUpdates) {
  const std::string id = entry().id;
  // A set-aside model without a model folder comes back.
  write(root_ / (".deleting-" + id) / kPackageFileName, kPackage);
  // A half-written install is dropped by the same repair that restores the set-aside model.
  write(root_ / (".installing-" + id) / kPackageFileName, "half");
  ASSERT_TRUE(list_voice_models(store_).ok());
  EXPECT_TRUE(fs::exists(model() / kPackageFileName));
  EXPECT_FALSE(fs::exists(root_ / (".deleting-" + id)));
  EXPECT_FALSE(fs::exists(root_ / (".installing-" + id)));
  // Beside a model folder it goes.
  write(root_ / (".deleting-" + id) / "old", "old");
  ASSERT_TRUE(list_voice_models(store_).ok());
  EXPECT_FALSE(fs::exists(root_ / (".deleting-" + id)));
  EXPECT_TRUE(fs::exists(model() / kPackageFileName));
  // A link in a staging name goes as a link; its target stays.
  const fs::path target = root_.parent_path() / "keep";
  write(target / "file", "kept");
  fs::create_directory_symlink(target, root_ / (".installing-" + id));
  ASSERT_TRUE(list_voice_models(store_).ok());
  // symlink_status looks at the link itself. A plain exists would follow it and report a dangling
  // link as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / (".installing-" + id))));
  EXPECT_TRUE(fs::exists(target / "file"));
  // The listing while another operation holds the lock reports without repair.
  write(root_ / (".installing-" + id) / "x", "x");
  {
    auto held = try_lock_voice_model_root(store_);
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(list_voice_models(store_).ok());
    // The staging folder may belong to the operation that holds the lock, so the listing must
    // leave it alone.
    EXPECT_TRUE(fs::exists(root_ / (".installing-" + id)));
  }
}

TEST_F(VoiceModelStoreTest, VerifyAndDelete) {
  const std::string id = entry().id;
  // A model that is not installed gives the answer false, not an error.
  EXPECT_FALSE(*verify_voice_model_package(store_, id));
  EXPECT_TRUE(delete_voice_model(store_, id).ok());
  EXPECT_FALSE(fs::exists(root_)) << "deleting under a missing root creates nothing";
  install_by_hand(install_manifest_json(entry()));
  EXPECT_TRUE(*verify_voice_model_package(store_, id));
  // Same size, other bytes: verification reads the package and notices, while the status does not.
  write(model() / kPackageFileName, std::string(kPackage.size(), 'q'));
  EXPECT_FALSE(*verify_voice_model_package(store_, id));
  EXPECT_TRUE(status().packageVerified) << "the status rests on the manifest and the size";
  // A failed verification reports and removes nothing.
  EXPECT_TRUE(fs::exists(model() / kManifestFileName));
  // The first id differs from the catalogue only in case, so ids are matched exactly.
  for (const std::string& unknown : {std::string("NEMOTRON-3.5-streaming-multilingual-160ms-int8"), std::string("x")}) {
    EXPECT_EQ(verify_voice_model_package(store_, unknown).error().message, "Unknown Teleprompter Voice model");
    EXPECT_EQ(delete_voice_model(store_, unknown).error().message, "Unknown Teleprompter Voice model");
  }
  write(root_ / (".installing-" + id) / "x", "x");
  EXPECT_TRUE(verify_voice_model_package(store_, id).ok());
  EXPECT_TRUE(fs::exists(root_ / (".installing-" + id))) << "verification repairs nothing";
  // Deletion also clears the leftover staging folder, but keeps the root itself.
  ASSERT_TRUE(delete_voice_model(store_, id).ok());
  EXPECT_FALSE(fs::exists(model()));
  EXPECT_FALSE(fs::exists(root_ / (".installing-" + id)));
  EXPECT_TRUE(fs::is_directory(root_));
}

TEST_F(VoiceModelStoreTest, ManifestWrittenForm) {
  const std::string text = install_manifest_json(entry());
  EXPECT_EQ(text.rfind("{\n  \"schemaVersion\": 1,\n  \"modelId\": \"", 0), 0u);
  // The text ends at the brace, without a final newline.
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\"runtimeInstalled\": false,\n  \"performanceVerified\": false\n}"), std::string::npos);
}

}  // namespace
}  // namespace vexlo::teleprompter
