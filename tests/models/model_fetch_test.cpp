// The one transfer loop of the model store against the loopback HTTPS
// server of the update tests, with a family's own failure texts: every
// reply's headers and every body piece reach the family, its stop ends the
// transfer with its error, a cancel ends it "cancelled", and the client's
// failures carry the family's prefix for before and after the body began.
// A transfer that sets no header or cancel handler runs on their defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../core/announcing_child.h"
#include "../core/scratch_dir.h"
#include "vexlo/core/error_text.h"
#include "vexlo/core/json.h"
#include "vexlo/core/refusal_cause.h"
#include "vexlo/models/model_fetch.h"

namespace vexlo::models {
namespace {

using vexlo::testing::AnnouncingChild;
using vexlo::testing::ScratchDir;
using vexlo::testing::write_text;

constexpr ModelFetchTexts kTexts{"Create test model downloader", "Download test model: ", "Read test model download: "};

class ModelFetchServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new ScratchDir();
    body_ = std::string(300000, 'm');
    write_text(*work_ / "model.bin", body_);
    json::Value routes = json::Value::object();
    for (const char* mode : {"exact", "redirect", "stall"}) routes[std::string("/") + mode] = {{"file", "model.bin"}, {"mode", mode}};
    write_text(*work_ / "routes.json", json::to_compact(routes));
    const std::string source = std::getenv("VEXLO_SOURCE_DIR");
    server_ = new AnnouncingChild({"python3", source + "/tests/update_download/release_server.py", work_->path().string()});
    auto info = json::parse_value(server_->line());
    ASSERT_TRUE(info.ok());
    port_ = (*info)["port"].get<int>();
    ca_ = (*info)["ca"].get<std::string>();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete work_;
  }

  ModelFetch fetch_of(const std::string& path) {
    ModelFetch f;
    f.url = "https://127.0.0.1:" + std::to_string(port_) + path;
    f.ca_bundle = ca_;
    f.user_agent = "Vexlo-Test/1";
    f.texts = kTexts;
    f.inactivity_seconds = 1;  // the stalled reply never sends its second half
    f.on_headers = [this](const ModelReplyHeaders& h) {
      statuses.push_back(h.status);
      if (h.declared_length) declared = *h.declared_length;
      return ModelFetchStop();
    };
    f.on_body = [this](const char* data, std::size_t n) {
      received.append(data, n);
      return ModelFetchStop();
    };
    return f;
  }

  static inline ScratchDir* work_ = nullptr;
  static inline AnnouncingChild* server_ = nullptr;
  static inline std::string body_;
  static inline int port_ = 0;
  static inline std::string ca_;
  std::vector<long> statuses;
  std::uint64_t declared = 0;
  std::string received;
};

TEST_F(ModelFetchServer, TheWholeBodyArrivesAfterItsHeaders) {
  ASSERT_TRUE(fetch_model_file(fetch_of("/exact")).ok());
  EXPECT_EQ(statuses, std::vector<long>{200});
  EXPECT_EQ(declared, body_.size());
  EXPECT_EQ(received, body_);
}

TEST_F(ModelFetchServer, WithoutHeaderOrCancelHandlersTheDefaultsLetItRun) {
  ModelFetch plain;
  plain.url = fetch_of("/exact").url;
  plain.ca_bundle = ca_;
  plain.user_agent = "Vexlo-Test/1";
  plain.texts = kTexts;
  plain.on_body = [this](const char* data, std::size_t n) {
    received.append(data, n);
    return ModelFetchStop();
  };
  Status fetched = fetch_model_file(plain);
  ASSERT_TRUE(fetched.ok()) << text_of_error(fetched.error());
  EXPECT_EQ(received, body_);
}

TEST_F(ModelFetchServer, FailuresCarryTheFamilysWords) {
  struct Case {
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/missing", "Download test model: The requested URL returned error: 404"},
      // The redirect's own headers reach the family too; its target is not served.
      {"/redirect", "Download test model: The requested URL returned error: 404"},
  };
  for (const Case& c : cases) {
    statuses.clear();
    Status fetched = fetch_model_file(fetch_of(c.path));
    ASSERT_FALSE(fetched.ok()) << c.path;
    EXPECT_EQ(text_of_error(fetched.error()), c.expected) << c.path;
    EXPECT_EQ(fetched.error().code, "MODEL_DOWNLOAD_FAILED") << c.path;
  }
  EXPECT_EQ(statuses, (std::vector<long>{302, 404}));
}

// A server that cannot be reached at all is named as the network's fault,
// which the person mends by checking the connection; a server that answers
// with a refusal is not.
TEST_F(ModelFetchServer, AServerThatCannotBeReachedIsNamedTheNetworksFault) {
  struct Case {
    std::string url;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"https://127.0.0.1:1/model.bin", "network"},       // nothing listens there
      {"https://vexlo-test.invalid/model.bin", "network"},  // a name that never resolves
      {fetch_of("/missing").url, ""},
  };
  for (const Case& c : cases) {
    ModelFetch f = fetch_of("/exact");
    f.url = c.url;
    Status fetched = fetch_model_file(f);
    ASSERT_FALSE(fetched.ok()) << c.url;
    EXPECT_EQ(std::string(cause_of_error(fetched.error())), c.cause) << c.url << ": " << text_of_error(fetched.error());
  }
}

TEST_F(ModelFetchServer, AFailureOnceTheBodyBeganIsTheReadsFailure) {
  Status fetched = fetch_model_file(fetch_of("/stall"));
  ASSERT_FALSE(fetched.ok());
  const std::string text = text_of_error(fetched.error());
  EXPECT_EQ(text.rfind("Read test model download: ", 0), 0u) << text;
  EXPECT_EQ(fetched.error().code, "MODEL_READ_FAILED");
  EXPECT_EQ(received, body_.substr(0, body_.size() / 2));
}

TEST_F(ModelFetchServer, TheFamilysStopAndACancelEndTheTransfer) {
  ModelFetch stopped = fetch_of("/exact");
  stopped.on_body = [](const char*, std::size_t) {
    return ModelFetchStop(make_error("TEST_MODEL_REFUSED", "Test model refused"));
  };
  Status refused = fetch_model_file(stopped);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), make_error("TEST_MODEL_REFUSED", "Test model refused"));

  ModelFetch cancelled = fetch_of("/stall");
  cancelled.inactivity_seconds = 0;
  cancelled.cancel_asked = [this] { return !received.empty(); };
  Status ended = fetch_model_file(cancelled);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(text_of_error(ended.error()), "cancelled");
  EXPECT_EQ(ended.error().code, "MODEL_CANCELLED");
}

}  // namespace
}  // namespace vexlo::models
