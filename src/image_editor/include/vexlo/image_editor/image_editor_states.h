#pragma once
// What the image editor keeps across commands: the user's library, the
// open documents, the windows' sessions and its view of the desktop.

#include "vexlo/commands/state_member.h"

namespace vexlo::image_editor {

class EditorUserLibraryOwner;
class EditorDocumentRegistry;
struct EditorWindowSessions;
class EditorDesktop;

struct ImageEditorStates {
  VEXLO_PROGRAM_STATE(ImageEditorStates, EditorUserLibraryOwner, editor_library)
  VEXLO_PROGRAM_STATE(ImageEditorStates, EditorDocumentRegistry, editor_documents)
  VEXLO_PROGRAM_STATE(ImageEditorStates, EditorWindowSessions, editor_window_sessions)
  VEXLO_PROGRAM_STATE(ImageEditorStates, EditorDesktop, editor_desktop)
};

}  // namespace vexlo::image_editor
