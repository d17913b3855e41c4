// The dispatcher and its native methods against a page played by the test,
// on real files: parameter and path tables, the two-step methods with their
// replays, the export destination and the workspace's wait for a new page.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "fuse_folder.h"
#include "page_fixture.h"
#include "vexlo/agent_bridge/dispatcher.h"
#include "vexlo/agent_bridge/param_checks.h"
#include "vexlo/core/app_paths.h"

namespace vexlo::agent_bridge {
namespace {

using json::Value;
namespace stdfs = std::filesystem;

// Sends requests through dispatch_agent_request over a real folder tree and checks two things: the
// outcome, and what was relayed to a page whose replies the test can script. Native methods check
// their parameters first, so a refused call should leave relayed_requests() empty; two-step
// methods then relay a preflight followed by the real request. The relayed list grows over a whole
// test, which is why later checks use higher indexes. Tests that need a page call attach() first,
// and a replaced script stays in force for the calls after it.
class Dispatch : public testing::PageFixture {
 protected:
  // The tree holds the awkward cases: an upper-case extension, a folder named like a video and a
  // package folder in capitals. The files contain a single byte, so these checks rest on names and
  // file kinds, not on media content. Removing the tree first clears what an earlier run with the
  // same process id may have left.
  Dispatch() {
    root = stdfs::temp_directory_path() / ("agent-dispatch-" + std::to_string(::getpid()));
    stdfs::remove_all(root);
    stdfs::create_directories(root / "media");
    for (const char* name : {"a.mp4", "b.WEBM", "c.txt"}) std::ofstream(root / "media" / name) << "x";
    stdfs::create_directories(root / "media" / "folder.mp4");
    stdfs::create_directories(root / "out");
    stdfs::create_directories(root / "X.VEXLO" / "inner");
  }
  // remove_all deletes symbolic links without following them, so links that tests put in the tree,
  // even one back to root, do no harm here.
  ~Dispatch() override { stdfs::remove_all(root); }

  Result<Value> call(const std::string& method, Value params, std::optional<std::uint64_t> timeout = std::nullopt) {
    return dispatch_agent_request(app, *bridge, method, std::move(params), timeout);
  }
  // Joins code and message so that one string comparison covers both. An unexpected success
  // returns "ok " with the result, which makes the comparison fail and shows the value.
  std::string refusal(const std::string& method, Value params) {
    auto outcome = call(method, std::move(params));
    if (outcome.ok()) return "ok " + outcome->dump();
    return outcome.error().code + " " + outcome.error().message;
  }
  // The argument must be relative: joining an absolute path would replace root. Doubled slashes
  // and dots inside it are kept, and the path tables rely on that.
  std::string p(const std::string& rel) const { return (root / rel).string(); }

  stdfs::path root;
};

// The status is answered without a page. Attachment and the open window are separate facts: the
// second check has a page attached and the window closed. The info field is the value given to
// attach().
TEST_F(Dispatch, BridgeStatus) {
  EXPECT_EQ(*call("bridge.status", Value::object()),
            (Value{{"app", {{"version", "1.2.3"}}}, {"editor", {{"attached", false}, {"info", nullptr}, {"windowOpen", true}}}}));
  attach(Value{{"v", 2}});
  editor->window_open = false;
  EXPECT_EQ((*call("bridge.status", Value::object()))["editor"],
            (Value{{"attached", true}, {"info", {{"v", 2}}}, {"windowOpen", false}}));
}

TEST_F(Dispatch, CommonRules) {
  attach();
  // Unknown names are reported before the wrong type of paths, and alpha is named although zeta
  // was written first, so the choice follows sorted order.
  EXPECT_EQ(refusal("media.import", Value{{"paths", 1}, {"zeta", 1}, {"alpha", 1}}), "BAD_REQUEST Unknown parameter: alpha");
  // The echoed name is cut, here from 100 characters to 64.
  EXPECT_EQ(refusal("media.import", Value{{std::string(100, 'k'), 1}}), "BAD_REQUEST Unknown parameter: " + std::string(64, 'k'));
  std::string wide;
  // Each step adds one two-byte character: 64 characters in 128 bytes. The name comes back whole,
  // so the cut counts characters and not bytes.
  for (int i = 0; i < 64; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(refusal("media.import", Value{{wide, 1}}), "BAD_REQUEST Unknown parameter: " + wide);
  EXPECT_EQ(refusal("export.start", Value::array()), "BAD_REQUEST params must be an object");
  // Empty, one over the limit of 120, a non-ASCII letter, a number and a space. The call has no
  // directory either, so the identifier is judged first.
  for (const Value& id : {Value(""), Value(std::string(121, 'a')), Value("é"), Value(5), Value("a b")})
    EXPECT_EQ(refusal("reels.exportMoments", Value{{"operationId", id}}), "BAD_REQUEST operationId must be an identifier")
        << id.dump();
  // Exactly 120 characters is the longest accepted id.
  EXPECT_TRUE(read_operation_id(Value{{"operationId", std::string(120, 'a')}}).ok());
  EXPECT_EQ(*read_operation_id(Value{{"operationId", "aZ09._:-"}}), std::optional<std::string>("aZ09._:-"));
  // Another letter case is not native: the page answers it.
  EXPECT_EQ((*call("Media.import", Value{{"x", 1}}))["method"], "Media.import");
  // The page's own methods are relayed with unknown parameters untouched; the strict parameter
  // names apply to native methods.
  EXPECT_EQ((*call("media.preflight", Value{{"x", 1}}))["params"], (Value{{"x", 1}}));
  // The page is still attached, so the closed window alone causes this refusal.
  editor->window_open = false;
  EXPECT_EQ(refusal("editor.state", Value::object()), "EDITOR_NOT_READY The NLE editor window is not open");
}

TEST_F(Dispatch, MediaPathTable) {
  attach();
  Value fifty = Value::array(), fifty_one = Value::array();
  // Fifty copies of one path pass the count and only then collapse to a single entry; the 51st
  // copy is refused, so the limit applies before duplicates are dropped.
  for (int i = 0; i < 50; ++i) fifty.push_back(p("media/a.mp4"));
  fifty_one = fifty;
  fifty_one.push_back(p("media/a.mp4"));
  // The index in a message is the position of the offending entry, as the folder in second place
  // shows with paths[1]. That folder has an accepted extension, so only the check for a regular
  // file can stop it.
  const std::pair<Value, std::string> cases[] = {
      {Value::array(), "paths must contain 1\u202650 absolute paths"},
      {fifty_one, "paths must contain 1\u202650 absolute paths"},
      {Value::array({5}), "paths[0] must be an absolute path"},
      {Value::array({"media/a.mp4"}), "paths[0] must be an absolute normalized local disk path"},
      {Value::array({p("media/./a.mp4")}), "paths[0] must be an absolute normalized local disk path"},
      {Value::array({p("media/../media/a.mp4")}), "paths[0] must be an absolute normalized local disk path"},
      {Value::array({p("media/c.txt")}), "paths[0] has an unsupported media extension"},
      {Value::array({p("media/a.mp4"), p("media/folder.mp4")}), "paths[1] is not an existing regular file"},
      {Value::array({p("media/missing.mp4")}), "paths[0] is not an existing regular file"},
  };
  for (const auto& [paths, message] : cases) {
    auto outcome = read_media_paths(Value{{"paths", paths}});
    // Must end the test on success, since error() is read next.
    ASSERT_FALSE(outcome.ok()) << message;
    EXPECT_EQ(outcome.error(), bad_request_error(message));
  }
  EXPECT_EQ(*read_media_paths(Value{{"paths", fifty}}), std::vector<std::string>{p("media/a.mp4")});
  // Extra slashes are tolerated and rebuilt, while the dot segments in the table above are
  // refused. Rebuilt, this equals the first path and is dropped, and the result keeps first-seen
  // order: b before a.
  const std::string slashes = "/" + root.string() + "//media///b.WEBM/";
  EXPECT_EQ(*read_media_paths(Value{{"paths", {p("media/b.WEBM"), slashes, p("media/a.mp4")}}}),
            (std::vector<std::string>{p("media/b.WEBM"), p("media/a.mp4")}));
}

TEST_F(Dispatch, DirectoryTable) {
  const std::string config = roaming_app_data_dir()->string();
  // The folder has to exist, or the protected case would be answered as DIRECTORY_MISSING.
  stdfs::create_directories(config + "/exports");
  ::symlink((root / "X.VEXLO" / "inner").c_str(), (root / "link").c_str());
  ::symlink((root / "X.VEXLO").c_str(), (root / "package-link").c_str());
  ::symlink((root / "out").c_str(), (root / "out-link").c_str());
  // The two link cases have no package name of their own in the last part; they are refused only
  // because the check looks at where the path resolves. Accepted folders, checked at the end, keep
  // the link's spelling and lose only trailing slashes.
  const std::pair<Value, std::string> cases[] = {
      {Value(nullptr), "directory must be an absolute normalized local disk path"},
      {Value(p("out/.")), "directory must be an absolute normalized local disk path"},
      {Value(p("out/../out")), "directory must be an absolute normalized local disk path"},
      {Value(p("missing")), "DIRECTORY_MISSING"},
      {Value(p("media/a.mp4")), "DIRECTORY_MISSING"},
      {Value(p("X.VEXLO/inner")), "DIRECTORY_IN_PACKAGE"},
      // A linked folder counts as a folder and is checked where it resolves.
      {Value(p("link")), "DIRECTORY_IN_PACKAGE"},
      {Value(p("package-link/inner")), "DIRECTORY_IN_PACKAGE"},
      {Value(config + "/exports"), "DIRECTORY_PROTECTED"},
  };
  for (const auto& [directory, message] : cases)
    EXPECT_EQ(check_directory_param(Value{{"directory", directory}}, "directory", "vexlo-moment.mp4",
                                    bridge_protected_roots())
                  .error(),
              bad_request_error(message))
        << directory.dump();
  // A folder given through a link (a linked ~/Videos) comes back as given.
  for (const auto& [given, back] : std::vector<std::pair<std::string, std::string>>{
           {p("out") + "//", p("out")}, {p("out-link"), p("out-link")}, {p("out-link") + "/", p("out-link")}})
    EXPECT_EQ(*check_directory_param(Value{{"directory", given}}, "directory", "x", bridge_protected_roots()), back)
        << given;
}

TEST(FileSystems, NetworkAndFuseAreNotLocal) {
  // The values are held in 64 bits, so those with the top bit of 32 set, such as 0xFF534D42, stay
  // positive instead of turning negative.
  const std::pair<std::int64_t, bool> cases[] = {{0x6969, true},      {0x517B, true},     {0xFF534D42, true},
                                                 {0xFE534D42, true},  {0x65735546, true}, {0x01021997, true},
                                                 {0x5346414F, true},  {0xEF53, false},    {0x01021994, false},
                                                 {0x58465342, false}, {0x9123683E, false}};
  for (const auto& [type, remote] : cases) EXPECT_EQ(remote_file_system_type(type), remote) << std::hex << type;
  // Needs a machine whose root folder is on a local disk.
  EXPECT_TRUE(on_local_file_system("/"));
  // A FUSE folder, when this machine has one mounted.
  if (std::ifstream mounts("/proc/mounts"); mounts) {
    std::string device, point, type;
    while (mounts >> device >> point >> type) {
      // Only the first three fields of a mount line are used; the rest is skipped so that the next
      // read starts on a new line.
      mounts.ignore(4096, '\n');
      // rfind with position 0 is a prefix test. Folders this user cannot read are passed over, and
      // the first usable one is enough.
      if (type.rfind("fuse.", 0) == 0 && ::access(point.c_str(), R_OK) == 0) {
        EXPECT_FALSE(on_local_file_system(point)) << point;
        break;
      }
    }
  }
}

TEST_F(Dispatch, AFuseFolderIsNotLocal) {
  stdfs::create_directories(root / "fuse");
  // The object has to live until the end of the test, because the later checks still need the
  // mounted folder.
  testing::FuseFolder fuse(root / "fuse");
  // Mounting depends on the machine's rights and tools, so a failure skips the test rather than
  // failing it.
  if (!fuse.mounted()) GTEST_SKIP() << "cannot mount a FUSE folder here";
  attach();
  for (const std::string& folder : {p("fuse"), "/" + p("fuse") + "//"})
    EXPECT_EQ(refusal("reels.exportMoments", Value{{"directory", folder}}), "BAD_REQUEST DIRECTORY_NOT_LOCAL") << folder;
  // Reached through a link, above it or to it, it is still not local.
  ASSERT_EQ(::symlink(root.c_str(), p("to-root").c_str()), 0);
  // Here the link stands above the mounted folder, and in the next case it is the folder's own
  // last part; a check of the link's own file system would miss the second.
  EXPECT_EQ(refusal("reels.exportMoments", Value{{"directory", p("to-root/fuse")}}), "BAD_REQUEST DIRECTORY_NOT_LOCAL");
  ASSERT_EQ(::symlink(p("fuse").c_str(), p("to-fuse").c_str()), 0);
  EXPECT_EQ(refusal("reels.exportMoments", Value{{"directory", p("to-fuse")}}), "BAD_REQUEST DIRECTORY_NOT_LOCAL");
  // All refusals came before the page was asked, even though one is attached.
  EXPECT_TRUE(relayed_requests().empty());
}

TEST_F(Dispatch, MediaImportRelaysPreflightAdmitsAndImports) {
  attach();
  // The first and third paths are the same file once slashes are rebuilt, so two files remain from
  // three entries.
  auto outcome = call("media.import", Value{{"paths", {"/" + root.string() + "//media/a.mp4/", p("media/b.WEBM"), p("media/a.mp4")}},
                                            {"operationId", "op-1"}});
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  auto relayed = relayed_requests();
  ASSERT_EQ(relayed.size(), 2u);
  const Value paths = Value::array({p("media/a.mp4"), p("media/b.WEBM")});
  EXPECT_EQ(relayed[0].method, "media.preflight");
  // The preflight already carries the rebuilt list and a place, filled in as "append" because the
  // caller gave none.
  EXPECT_EQ(relayed[0].params, (Value{{"operationId", "op-1"}, {"paths", paths}, {"place", "append"}}));
  EXPECT_EQ(relayed[1].method, "media.import");
  // The second request adds what admission produced: one resource per file, in list order, beside
  // the paths the caller asked for.
  EXPECT_EQ(relayed[1].params,
            (Value{{"operationId", "op-1"},
                   {"paths", paths},
                   {"place", "append"},
                   {"requestedPaths", paths},
                   {"resources",
                    {{{"path", p("media/a.mp4")}, {"resourceUrl", "vexlo-media://localhost/1"}},
                     {{"path", p("media/b.WEBM")}, {"resourceUrl", "vexlo-media://localhost/2"}}}}}));
  // Two files but one entry, so they are admitted together.
  EXPECT_EQ(editor->admitted.size(), 1u);
}

TEST_F(Dispatch, MediaImportPlaceRulesAndReplay) {
  attach();
  const Value file = Value::array({p("media/a.mp4")});
  // An explicit null is not the same as leaving the parameter out, for at and for place alike.
  EXPECT_EQ(refusal("media.import", Value{{"paths", file}, {"at", nullptr}}), "BAD_REQUEST at must be an object");
  EXPECT_EQ(refusal("media.import", Value{{"paths", file}, {"place", nullptr}}),
            "BAD_REQUEST place must be \"append\", \"none\" or \"at\"");
  // One message covers both wrong pairs: "at" without a position, and a position with another
  // place.
  const std::string place_at = "BAD_REQUEST place \"at\" needs at: {timeUs, ...}; at is used only with place \"at\"";
  EXPECT_EQ(refusal("media.import", Value{{"paths", file}, {"place", "at"}}), place_at);
  EXPECT_EQ(refusal("media.import", Value{{"paths", file}, {"place", "none"}, {"at", Value::object()}}), place_at);
  EXPECT_TRUE(relayed_requests().empty());
  // Giving a position without a place implies place "at", which the preflight must already show.
  ASSERT_TRUE(call("media.import", Value{{"paths", file}, {"at", {{"timeUs", 5}}}}).ok());
  EXPECT_EQ(relayed_requests()[0].params["place"], "at");
  EXPECT_EQ(relayed_requests()[1].params["at"], (Value{{"timeUs", 5}}));
  // The page now answers the preflight with a replayed result. The dispatcher must return the
  // inner value as the outcome and go no further: admitted still has the single entry from the
  // call before.
  script = [](const std::string&, const Value&) { return Value{{"ok", true}, {"result", {{"replayed", {{"n", 1}}}}}}; };
  EXPECT_EQ(*call("media.import", Value{{"paths", file}, {"operationId", "again"}}), (Value{{"n", 1}}));
  EXPECT_EQ(editor->admitted.size(), 1u);
}

TEST_F(Dispatch, ReelsCreate) {
  attach();
  const Value file = Value::array({p("media/a.mp4")});
  // 201 characters is one over the limit; the next call fails on the colon, and 200 characters
  // then pass.
  EXPECT_EQ(refusal("reels.create", Value{{"paths", file}, {"name", std::string(201, 'n')}, {"parentPath", p("out")}}),
            "BAD_REQUEST name must be a project folder name");
  EXPECT_EQ(refusal("reels.create", Value{{"paths", file}, {"name", "a:b"}, {"parentPath", p("out")}}),
            "BAD_REQUEST name must be a project folder name");
  ASSERT_TRUE(call("reels.create", Value{{"paths", file}, {"name", std::string(200, 'n')}, {"parentPath", p("out") + "/"},
                                         {"canvas", nullptr}, {"fps", 30}})
                  .ok());
  auto relayed = relayed_requests();
  EXPECT_EQ(relayed[0].method, "reels.createPreflight");
  // The null canvas is left out, fps is kept and the parent path has lost its trailing slash.
  EXPECT_EQ(relayed[0].params, (Value{{"fps", 30}, {"name", std::string(200, 'n')}, {"parentPath", p("out")}, {"paths", file}}));
  EXPECT_EQ(relayed[1].method, "reels.create");
  EXPECT_EQ(relayed[1].params["requestedPaths"], file);
  // The package check covers the parent folder itself, not just folders inside a package.
  EXPECT_EQ(refusal("reels.create", Value{{"paths", file}, {"name", "Demo"}, {"parentPath", p("X.VEXLO")}}),
            "BAD_REQUEST DIRECTORY_IN_PACKAGE");
}

TEST_F(Dispatch, ExportDestinationTable) {
  attach();
  std::ofstream(root / "out" / "exists.mp4") << "old";
  // A folder whose name ends in .mp4 passes the extension check, so only the check of the target
  // itself can refuse it, even with overwrite allowed.
  stdfs::create_directories(root / "out" / "dir.mp4");
  ::symlink((root / "out").c_str(), (root / "out-link").c_str());
  // With no format given, mp4 is assumed, so a path without an extension is a mismatch.
  const std::pair<Value, std::string> cases[] = {
      {Value{{"outputPath", p("out/x.mp4")}, {"overwrite", "true"}}, "overwrite must be a boolean"},
      {Value{{"outputPath", p("out/x.mp4")}, {"format", "webm"}}, "format must be \"mp4\" or \"gif\""},
      {Value{{"outputPath", "out/x.mp4"}}, "outputPath must be an absolute normalized local disk path"},
      {Value{{"outputPath", p("out/x.mp4")}, {"format", "gif"}}, "EXPORT_FORMAT_MISMATCH"},
      {Value{{"outputPath", p("out/x")}}, "EXPORT_FORMAT_MISMATCH"},
      {Value{{"outputPath", p("missing/x.mp4")}}, "EXPORT_PARENT_MISSING"},
      {Value{{"outputPath", p("X.VEXLO/inner/x.mp4")}}, "EXPORT_DESTINATION_IN_PACKAGE"},
      {Value{{"outputPath", roaming_app_data_dir()->string() + "/x.mp4"}}, "EXPORT_DESTINATION_PROTECTED"},
      {Value{{"outputPath", p("out/dir.mp4")}, {"overwrite", true}}, "EXPORT_DESTINATION_IS_DIRECTORY"},
  };
  // The protected case needs an existing parent, otherwise EXPORT_PARENT_MISSING would be the
  // answer.
  stdfs::create_directories(*roaming_app_data_dir());
  for (const auto& [params, message] : cases) EXPECT_EQ(refusal("export.start", params), "BAD_REQUEST " + message) << params.dump();
  EXPECT_TRUE(relayed_requests().empty());
  // The extension matches without regard to case. This call relays a preflight and a start, which
  // take the first two places in the list.
  EXPECT_TRUE(call("export.start", Value{{"outputPath", p("out/x.GIF")}, {"format", "gif"}}).ok());
  // An existing file: the preflight is relayed, then the conflict.
  EXPECT_EQ(refusal("export.start", Value{{"outputPath", p("out/exists.mp4")}, {"operationId", nullptr}}),
            "BAD_REQUEST EXPORT_DESTINATION_EXISTS");
  auto relayed = relayed_requests();
  // Two from the GIF export and one preflight for the existing file: the conflict stops the call
  // before export.start is relayed.
  ASSERT_EQ(relayed.size(), 3u);
  EXPECT_EQ(relayed[2].method, "export.preflight");
  // A missing overwrite is sent as false, and the null operationId is left out.
  EXPECT_EQ(relayed[2].params, (Value{{"outputPath", p("out/exists.mp4")}, {"overwrite", false}}));
  ASSERT_TRUE(call("export.start", Value{{"outputPath", "/" + p("out//exists.mp4")}, {"overwrite", true}, {"quality", "high"}}).ok());
  relayed = relayed_requests();
  // With overwrite allowed the same file passes both steps, adding two requests; other parameters
  // such as quality travel along unchanged.
  ASSERT_EQ(relayed.size(), 5u);
  EXPECT_EQ(relayed[4].method, "export.start");
  EXPECT_EQ(relayed[4].params, (Value{{"outputPath", p("out/exists.mp4")}, {"overwrite", true}, {"quality", "high"}}));
  // A replayed value of null is still a replay: the key's presence decides, not its value. The
  // file exists and overwrite is not given, yet no conflict is raised, so the replay is handled
  // before that check.
  script = [](const std::string&, const Value&) { return Value{{"ok", true}, {"result", {{"replayed", nullptr}}}}; };
  EXPECT_EQ(*call("export.start", Value{{"outputPath", p("out/exists.mp4")}}), Value(nullptr));
  // A folder reached through a link is a folder.
  EXPECT_TRUE(call("export.start", Value{{"outputPath", p("out-link/linked.mp4")}}).ok());
}

TEST_F(Dispatch, ExportMomentsForwardsTheRebuiltDirectory) {
  attach();
  ASSERT_TRUE(call("reels.exportMoments", Value{{"directory", "/" + p("out") + "/"}, {"operationId", nullptr}}).ok());
  // Only the directory is rewritten. Unlike export.start, this method passes a null operationId on
  // as it came.
  EXPECT_EQ(relayed_requests()[0].params, (Value{{"directory", p("out")}, {"operationId", nullptr}}));
}

TEST_F(Dispatch, WorkspaceOpenWaitsForTheNewPage) {
  EXPECT_EQ(refusal("workspace.open", Value{{"projectPath", "rel"}}),
            "BAD_REQUEST projectPath must be an absolute normalized local disk path or null");
  EXPECT_EQ(refusal("workspace.open", Value{{"projectPath", std::string(4097, 'a')}}),
            "BAD_REQUEST projectPath must be an absolute normalized local disk path or null");
  EXPECT_EQ(refusal("workspace.open", Value{{"mode", "Reels"}}), "BAD_REQUEST mode must be \"montage\" or \"reels\"");
  EXPECT_EQ(refusal("workspace.open", Value{{"mode", "montage"}, {"projectPath", "/a.vexlo"}}),
            "BAD_REQUEST mode applies only to a blank editor (projectPath null)");
  // The editor's refusal text becomes the message, while the code depends on which refusal it is:
  // this one blames the request, the next reports something unavailable.
  editor->project_refusal = "NLE_PROJECT_NOT_VEXLO_PACKAGE";
  EXPECT_EQ(refusal("workspace.open", Value{{"projectPath", "/a.vexlo"}}), "BAD_REQUEST NLE_PROJECT_NOT_VEXLO_PACKAGE");
  editor->project_refusal = "MEDIA_PACKAGE_UNAVAILABLE";
  EXPECT_EQ(refusal("workspace.open", Value{{"projectPath", "/a.vexlo"}}), "UNAVAILABLE MEDIA_PACKAGE_UNAVAILABLE");
  editor->project_refusal.clear();
  EXPECT_TRUE(relayed_requests().empty());

  // No page attached: nothing is relayed; the page that attaches is the answer.
  std::thread attacher;
  // The call blocks until a page attaches, so the attach has to come from another thread, started
  // when the editor is opened.
  editor->on_open = [&] { attacher = std::thread([&] { attach(Value{{"page", 1}}); }); };
  EXPECT_EQ(*call("workspace.open", Value{{"mode", "reels"}}), (Value{{"page", 1}}));
  // Needed before the variable is reused: assigning to a std::thread that is still joinable ends
  // the process.
  attacher.join();
  EXPECT_EQ(editor->opened.back(), "nle.html?mode=reels");
  EXPECT_TRUE(relayed_requests().empty());

  // A page attached: it prepares, detaches, and the new one answers.
  editor->on_open = [&] {
    attacher = std::thread([&] {
      detach_editor_host(*bridge);
      attach(Value{{"page", 2}});
    });
  };
  EXPECT_EQ(*call("workspace.open", Value{{"projectPath", "/p q.vexlo"}}), (Value{{"page", 2}}));
  attacher.join();
  // In the address the slash becomes %2F and the space %20; the path after the blank is the
  // unencoded one.
  EXPECT_EQ(editor->opened.back(), "nle.html?project=%2Fp%20q.vexlo /p q.vexlo");
  EXPECT_EQ(relayed_requests().back().method, "workspace.prepareNavigation");

  // Attaching again without a detach is not a new page.
  editor->on_open = [&] { attacher = std::thread([&] { attach(Value{{"page", 3}}); }); };
  // Page 2 is still attached here, so the attach from on_open replaces nothing that was detached
  // and must not count as the answer; the call ends in TIMEOUT.
  EXPECT_EQ(call("workspace.open", Value::object(), 0).error(),
            make_error("TIMEOUT", "The editor did not attach to the agent bridge in time"));
  attacher.join();
}

}  // namespace
}  // namespace vexlo::agent_bridge
