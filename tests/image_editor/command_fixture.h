/*
 * Runs editor commands by name through a dispatcher and hands each reply back as text. Arguments
 * become compact JSON, the call waits for its answer, and a mount's reply is parsed to get the
 * owner id that later commands must send. The test and the commands share the same states, safety
 * object and window inventory, so a test can change a window between two calls and inspect the
 * effect directly.
 */
#pragma once
// The editor commands on a real command table, with update safety and the
// runtime window inventory tracking "main", "overlay-0", "nle-editor" and
// "recording-controls".

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "../commands/call_and_wait.h"
#include "editor_fixture.h"
#include "event_host.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/commands/table.h"
#include "vexlo/image_editor/document_registry.h"
#include "vexlo/image_editor/register_commands.h"
#include "vexlo/image_editor/window_documents.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/update_safety/window_inventory.h"
#include "vexlo/app/program_states.h"

namespace vexlo::image_editor::testing {

struct EditorCommandFixture : ::testing::Test {
  // Registration comes before the states are filled, and derived fixtures set more of them in
  // their own constructors. A command therefore has to look its state up when it is called, not
  // when it is registered.
  EditorCommandFixture() : app(host), runtime(1, 1), dispatcher(table, app, runtime) {
    register_image_editor_commands(table, states, states, states, states);
    states.update_safety = safety;
    states.window_inventory = inventory;
    // The program's states but the desktop, which a test stands in for.
    states.editor_documents = std::make_shared<EditorDocumentRegistry>();
    // Each window's native handle is the test's to give and to change.
    sessions->native_handle = [this](std::string_view label) -> std::optional<std::uint64_t> {
      // The lock lets a test change a handle while a command asks for one; a label absent from the
      // map yields no handle.
      std::lock_guard lock(handles_mutex);
      auto it = handles.find(std::string(label));
      if (it == handles.end()) return std::nullopt;
      return it->second;
    };
    states.editor_window_sessions = sessions;
    for (const char* label : {"main", "overlay-0", "nle-editor", "recording-controls"})
      EXPECT_TRUE(inventory->observe(label).ok()) << label;
  }
  // "" + the reply, or "ERR " + the rejection text.
  std::string call(const std::string& name, const json::Value& args, const std::string& window = "main") {
    return commands::testing::call_and_wait(dispatcher, name, json::to_compact(args), window);
  }
  std::string mount(const std::string& id, std::uint64_t revision, const std::string& text,
                    const std::string& window = "main") {
    return call("editor_v2_update_mount", {{"documentId", id}, {"revision", revision}, {"projectJson", text}}, window);
  }
  static std::string id_of(const std::string& reply) { return json::parse_value(reply).value().get<std::string>(); }

  EventHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  std::shared_ptr<update_safety::UpdateSafety> safety =
      std::make_shared<update_safety::UpdateSafety>(update_safety::UpdateSafety::create());
  // Must stay declared after `safety`, because members are initialised in declaration order and
  // this one dereferences it.
  std::shared_ptr<update_safety::RuntimeWindowInventory> inventory =
      std::make_shared<update_safety::RuntimeWindowInventory>(*safety);
  std::shared_ptr<EditorWindowSessions> sessions = std::make_shared<EditorWindowSessions>();
  std::mutex handles_mutex;
  // "overlay-1" has a handle here but is not observed by the constructor, so it starts out
  // untracked.
  std::map<std::string, std::uint64_t> handles = {
      {"main", 0x1a00004}, {"overlay-0", 0x2c00004}, {"overlay-1", 0x2e00004}, {"nle-editor", 0x3000004},
      {"recording-controls", 0x3200004}};
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  TempDir dir;
};

}  // namespace vexlo::image_editor::testing
