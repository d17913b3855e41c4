#pragma once
// The timeline edits test's edits made a second time by a local agent,
// through the agent bridge's own methods over its socket, on a second
// project; and the two saved documents compared field for field with their
// random ids renamed by where they stand. The includer brings
// program_agent.h first.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace vexlo::test {

class AgentEdits {
 public:
  using json = nlohmann::json;
  explicit AgentEdits(Bridge& bridge) : bridge_(bridge) {}

  // One method; its result, or a failure naming the method and the reply.
  // A motion template's render may take minutes on a loaded machine.
  ::testing::AssertionResult ask(const std::string& method, json params, json* result = nullptr) {
    const json reply = bridge_.ask(method, params, method.rfind("motion.", 0) == 0 ? 600000 : 0);
    if (reply.value("ok", false) != true) return ::testing::AssertionFailure() << method << ": " << reply.dump();
    if (result) *result = reply["result"];
    return ::testing::AssertionSuccess();
  }

  // Commands applied at the document's current revision, as one edit.
  ::testing::AssertionResult commands(const json& list) {
    json state;
    if (auto r = ask("editor.state", json::object(), &state); !r) return r;
    return ask("editor.applyCommands", {{"expectedRevision", state["revision"]}, {"commands", list}});
  }

  // A method that edits, given the document's current revision.
  ::testing::AssertionResult edit(const std::string& method, json params, json* result = nullptr) {
    json state;
    if (auto r = ask("editor.state", json::object(), &state); !r) return r;
    params["expectedRevision"] = state["revision"];
    return ask(method, params, result);
  }

  // Opens a project and waits until the editor holds it.
  ::testing::AssertionResult open(const std::string& package) {
    if (auto r = ask("workspace.open", {{"projectPath", package}}); !r) return r;
    json state;
    if (wait_for(
            [&] {
              state = bridge_.ask("editor.state", json::object());
              return state["result"].value("ready", false) && state["result"]["projectPath"] == package;
            },
            60s))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the editor never held " << package << ": " << state.dump();
  }

  // The clips of the active sequence, in the timeline's order.
  json clips() {
    json page;
    return ask("editor.readTimeline", {{"limit", 200}}, &page) ? page["clips"] : json::array();
  }

  // The id of a clip's effect at `at` in its stack.
  std::string effect_id(const std::string& clip, int at) {
    json view;
    ask("editor.readClip", {{"clipId", clip}}, &view);
    return view["effects"][at]["id"].get<std::string>();
  }

  // Parameters of one effect set, as one edit.
  ::testing::AssertionResult set_effect(const std::string& clip, const std::string& effect, json values) {
    return commands({{{"type", "setEffect"}, {"clipId", clip}, {"effectId", effect}, {"parameters", values}}});
  }

  // The timeline edits after the first clip's effects: a cut at 5 s with a
  // cross-dissolve across it, the second clip at 2×, the sound track muted,
  // a text overlay at 1 s where the UI's document `ui_text` (its clip) has
  // it, and a title card at 7.5 s with its title.
  ::testing::AssertionResult cut_and_overlays(const std::string& video_track, const std::string& audio_track,
                                              const std::string& a, const json& ui_text);

 private:
  Bridge& bridge_;
};

inline ::testing::AssertionResult AgentEdits::cut_and_overlays(const std::string& video_track,
                                                               const std::string& audio_track, const std::string& a,
                                                               const json& ui_text) {
  if (auto r = edit("editor.splitAt", {{"atUs", 5000000}}); !r) return r;
  std::string b;
  for (const json& c : clips())
    if (c["track"] == video_track && c["timelineStartUs"] == 5000000) b = c["id"].get<std::string>();
  if (auto r = commands({{{"type", "setTransition"}, {"clipId", a}, {"kind", "cross-dissolve"}, {"durationUs", 500000}},
                         {{"type", "retime"}, {"clipId", b}, {"speed", 2}},
                         {{"type", "setTrack"}, {"trackId", audio_track}, {"flag", "muted"}, {"value", true}}});
      !r)
    return r;
  if (auto r = commands({{{"type", "addText"}, {"atUs", 1000000}, {"text", ui_text["name"]}}}); !r) return r;
  std::string text;
  for (const json& c : clips())
    if (c["track"] == "overlay-track-1") text = c["id"].get<std::string>();
  const json& look = ui_text["effects"][0]["parameters"];
  for (const json& values : {json{{"text", "Hello Vexlo"}}, json{{"fontSize", 120}}, json{{"x", look["x"]}, {"y", look["y"]}}})
    if (auto r = set_effect(text, effect_id(text, 0), values); !r) return r;
  json made;
  if (auto r = edit("motion.create", {{"templateId", "title-card"}}, &made); !r) return r;
  if (auto r = edit("motion.place", {{"assetId", made["assetId"]}, {"atUs", 7500000}}); !r) return r;
  return edit("motion.updateParams", {{"assetId", made["assetId"]}, {"params", {{"title", "Second Chapter"}}}});
}

// The document with the random ids of its clips, their assets, link groups
// and effects renamed "#0", "#1"… in the order the tracks and clips stand,
// the package's own folder written "<package>", and what only says when it
// was saved, how many edits made it or when a motion master was written
// left out.
inline nlohmann::json comparable(const nlohmann::json& doc, const std::string& package) {
  using json = nlohmann::json;
  std::map<std::string, std::string> names;
  const auto name = [&](const json& v) {
    if (v.is_string() && !names.count(v.get<std::string>())) names[v.get<std::string>()] = "#" + std::to_string(names.size());
  };
  const json& seq = doc["sequences"][doc["activeSequenceId"].get<std::string>()];
  for (const json& track : seq["trackIds"])
    for (const json& clip : doc["tracks"][track.get<std::string>()]["clips"]) {
      name(clip["id"]), name(clip["assetId"]), name(clip["linkedGroupId"]);
      for (const json& effect : clip["effects"]) name(effect["id"]);
    }
  const auto rename = [&](const std::string& s) {
    if (auto it = names.find(s); it != names.end()) return it->second;
    std::string out = s;
    for (auto at = out.find(package); at != std::string::npos; at = out.find(package)) out.replace(at, package.size(), "<package>");
    return out;
  };
  std::function<json(const json&)> walk = [&](const json& v) -> json {
    if (v.is_string()) return rename(v.get<std::string>());
    if (v.is_array()) {
      json out = json::array();
      for (const json& e : v) out.push_back(walk(e));
      return out;
    }
    if (!v.is_object()) return v;
    json out = json::object();
    for (const auto& [k, e] : v.items()) out[rename(k)] = walk(e);
    return out;
  };
  json out = walk(doc);
  for (const char* key : {"id", "revision", "createdAt", "updatedAt"}) out.erase(key);
  // Each package renders a motion template into a master of its own: the
  // same bytes, written at another time.
  for (auto& [id, asset] : out["assets"].items())
    if (asset.contains("motion") && asset["fingerprint"].is_object()) asset["fingerprint"].erase("modifiedTimeMs");
  return out;
}

}  // namespace vexlo::test
