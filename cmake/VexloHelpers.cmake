# add_subdirectory() for every direct child folder of DIR that has a
# CMakeLists.txt, in sorted order. A folder without one is left alone.
# -DVEXLO_ONLY="core;runtime" limits a build to the named folders (under src/,
# tests/, tools/, bench/), so one area can be built while another is mid-edit.
function(vexlo_add_children dir)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
  list(SORT _children)
  foreach(child ${_children})
    if(VEXLO_ONLY AND NOT child IN_LIST VEXLO_ONLY)
      continue()
    endif()
    if(IS_DIRECTORY ${dir}/${child} AND EXISTS ${dir}/${child}/CMakeLists.txt)
      file(RELATIVE_PATH _rel ${CMAKE_CURRENT_SOURCE_DIR} ${dir}/${child})
      add_subdirectory(${dir}/${child} ${CMAKE_CURRENT_BINARY_DIR}/${_rel})
    endif()
  endforeach()
endfunction()

# Unity builds: each target's sources are compiled in batches, one
# translation unit per batch, so the heavy headers every file includes
# (GoogleTest, nlohmann/json, the standard library, GTK) are parsed once a
# batch instead of once a file; most of the build's processor time was that
# parsing. The files of one target then share a translation unit, so a
# file-private name (anonymous namespace or static) that two of them define
# is a redefinition, or worse an overload that silently takes the other
# file's calls: VEXLO_UNITY_ALONE lists the files compiled on their own for
# that, VEXLO_NO_UNITY the targets that cannot be batched at all.
# -DVEXLO_UNITY_BUILD=OFF compiles every file alone again.
option(VEXLO_UNITY_BUILD "Compile each target's sources in batches of one translation unit" ON)
set(VEXLO_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity translation unit")
if(VEXLO_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VEXLO_UNITY_BATCH_SIZE})
endif()
# Target, then why its files are compiled one by one.
set(VEXLO_NO_UNITY
  vexlo_webhost_assets "its one file is generated beside the packed store its build step writes"
  whisper "third-party whisper.cpp: built the way its makers build it"
  parakeet "as above"
  ggml "as above"
  ggml-base "as above"
  ggml-cpu "as above"
  vexlo_whisper_cli_common "whisper.cpp's own example sources: as above"
  vexlo_whisper_cli "as above"
)
# Target, then a source (from the top of the tree) compiled alone; the
# comment names the file-private names (its own, or brought in by a
# using-declaration) it shares with another file of the target's batches,
# or the other reason.
set(VEXLO_UNITY_ALONE
  collage_test tests/collage/item_content_test.cpp # kEn, refusal
  collage_test tests/collage/item_order_test.cpp # kEn
  nle_captions_test tests/nle_captions/caption_style_test.cpp # j, read
  nle_motion_render_test tests/nle_motion/motion_encoder_test.cpp # probe
  nle_packages_files_test tests/nle_packages/editor_rules_test.cpp # parse
  nle_reels_test tests/nle_reels/captions_test.cpp # refusal
  ocr_text_models_test tests/ocr_text/spacing_models_test.cpp # render
  ocr_text_test tests/ocr_text/alphabet_assembly_test.cpp # block
  ocr_text_test tests/ocr_text/group_service_test.cpp # block
  ocr_text_test tests/ocr_text/variants_test.cpp # block
  ocr_text_test tests/ocr_text/word_gaps_test.cpp # box_over
  update_safety_test tests/update_safety/all_owner_preparation_test.cpp # Log, LoggedHold, step
  update_safety_test tests/update_safety/capture_admission_test.cpp # text
  update_safety_test tests/update_safety/coordinator_test.cpp # text
  update_safety_test tests/update_safety/guarded_step_test.cpp # text
  app_collage_program_test tests/app/hide_on_capture_program_test.cpp # Rect, kDesk
  app_collage_program_test tests/app/quick_access_program_test.cpp # click
  app_settings_page_test tests/app/editor_font_import_test.cpp # Point, montage, settings_file
  app_settings_page_test tests/app/editor_presentation_edits_test.cpp # kAreaX, shown
  app_settings_page_test tests/app/presentation_first_frames_test.cpp # Point
  app_settings_page_test tests/app/presentation_dissolve_test.cpp # Point, shadow_luma
  app_settings_page_test tests/app/presentation_click_sounds_test.cpp # Point, rms
  app_settings_page_test tests/app/editor_russian_recording_test.cpp # Point, joined
  app_settings_page_test tests/app/editor_tracking_presentation_test.cpp # Point, kAreaX
  app_settings_page_test tests/app/editor_keyed_values_test.cpp # Point, shown
  app_settings_page_test tests/app/editor_template_typing_test.cpp # Point, shown
  app_settings_page_test tests/app/editor_sound_sync_test.cpp # Point
  app_settings_page_test tests/app/launcher_look_program_test.cpp # click, kPresentationX, window
  app_settings_page_test tests/app/locale_export_test.cpp # read_text, tmp
  app_settings_page_test tests/app/readme_first_steps_test.cpp # Step
  app_settings_page_test tests/app/reels_page_test.cpp # frame_text, key
  app_settings_page_test tests/app/reels_presentation_test.cpp # tmp, xdo, key
  platform_confirmation_window_test tests/platform/window_chrome_test.cpp # spin_until
  update_keyed_install_test tests/update_keyed/keyed_crash_test.cpp # state_root
  vexlo_capture_e2e_test tests/capture/overlay_reopen_test.cpp # tap
  webhost_teleprompter_page_test tests/webhost/overview_events_page_test.cpp # Calls
  webhost_teleprompter_page_test tests/webhost/recording_launcher_look_test.cpp # Calls, kReport
  webhost_webview_window_test tests/webhost/recording_camera_page_test.cpp # Calls
  app_settings_page_test tests/app/editor_tracking_test.cpp # kX0, kY0
  app_settings_page_test tests/app/teleprompter_recording_program_test.cpp # key, which the editor window tests' fixture takes as its own
  app_settings_page_test tests/app/recording_chrome_program_test.cpp # its X extension headers need Xlib's Status, which a file before it undefines
  platform_confirmation_window_test tests/platform/webview_file_drop_test.cpp # Xlib's Status and None, defined by a file before it
  vexlo_recording_session_overlay_test tests/recording_session/capture_targets_own_pixels_test.cpp # its X extension headers need Xlib's Status, which a file before it undefines
  vexlo-devtool tools/devtool/media_tool.cpp # usage
  vexlo-devtool tools/devtool/speech_tool.cpp # usage
  vexlo-nle-core tools/nle-core/export_plan_command.cpp # kDocumentLimitBytes, usage
  vexlo-nle-core tools/nle-core/telemetry_ass_command.cpp # kDocumentLimitBytes
  vexlo_app src/app/recording_chrome.cpp # kCameraPreview
  vexlo_app src/app/update_download_queries.cpp # kCancelQuery
  vexlo_collage src/collage/src/item_edits.cpp # refuse, replace_item_image
  vexlo_collage src/collage/src/item_order.cpp # refuse
  vexlo_core src/core/src/file_publish.cpp # bad_name
  vexlo_image_editor src/image_editor/src/library_close_hold.cpp # library_error
  vexlo_lottie src/lottie/src/unpremultiply_avx2.cpp # all_equal, channel
  vexlo_models src/models/src/model_package_install.cpp # Transfer, needs_recovery, on_body
  vexlo_nle_audio src/nle/audio/src/click_stem.cpp # put16, put32
  vexlo_nle_audio src/nle/audio/src/envelope_levels.cpp # envelope_error
  vexlo_nle_audio src/nle/audio/src/sound_recipes.cpp # kRate, put32
  vexlo_nle_audio_sync src/nle/audio_sync/src/align.cpp # rms_of
  vexlo_nle_captions src/nle/captions/src/caption_import.cpp # is_utf8, text_error
  vexlo_nle_captions src/nle/captions/src/caption_raster.cpp # in
  vexlo_nle_document src/nle/document/src/ffmpeg_expr.cpp # find_track
  vexlo_nle_document src/nle/document/src/layer_evaluation.cpp # kDegreesToRadians
  vexlo_nle_document src/nle/document/src/sequence_evaluation.cpp # find_track
  vexlo_nle_export_plan src/nle/export/plan/src/clip_motion.cpp # nine
  vexlo_nle_export_plan src/nle/export/plan/src/clip_zoom.cpp # nine
  vexlo_nle_export_plan src/nle/export/plan/src/capture_content.cpp # member, which json_access.h (other files include it) declares too
  vexlo_nle_export_plan src/nle/export/plan/src/effect_lookups.cpp # replace_all
  vexlo_nle_export_plan src/nle/export/plan/src/export_text.cpp # ceil_div, kMaxU64
  vexlo_nle_export_plan src/nle/export/plan/src/plan_assembly.cpp # kMaxU64
  vexlo_nle_export_plan src/nle/export/plan/src/zoom_expression.cpp # member
  vexlo_nle_export_render src/nle/export/render/src/cpu_compositor.cpp # render_error
  vexlo_nle_export_render src/nle/export/render/src/render_loop.cpp # remove_quietly, render_error
  vexlo_nle_export_render src/nle/export/render/src/still_image.cpp # lower, render_error
  vexlo_nle_burned_subtitles src/nle/burned_subtitles/src/library_fonts.cpp # its alias fs (std::filesystem) hides vexlo::fs from the files after it
  vexlo_nle_motion src/nle/motion/src/html_assets.cpp # err, which html_page_load.h (other files include it) declares too
  vexlo_nle_export_run src/nle/export/run/src/export_jobs.cpp # remove_quietly
  vexlo_nle_export_run src/nle/export/run/src/worker_launch.cpp # regular_file, remove_quietly
  vexlo_media_probe src/media_probe/src/display_size.cpp # member
  vexlo_media_probe src/media_probe/src/output_verification.cpp # dimension, member
  vexlo_nle_jobs_commands src/nle/commands/jobs/src/proxy_commands.cpp # read_json
  vexlo_nle_motion src/nle/motion/src/html_session.cpp # err
  vexlo_nle_motion src/nle/motion/src/manifest_engine.cpp # first_declaration
  vexlo_nle_motion src/nle/motion/src/parameters.cpp # refuse
  vexlo_nle_motion src/nle/motion/src/session_folder.cpp # io_error
  vexlo_nle_recording_import src/nle/recording_import/src/package_receipt.cpp # code
  vexlo_nle_reels src/nle/reels/src/reels_captions.cpp # message_of
  vexlo_nle_reels src/nle/reels/src/reels_images.cpp # message_of
  vexlo_nle_reels src/nle/reels/src/reels_projects.cpp # message_of
  vexlo_nle_reels src/nle/reels/src/stored_sounds.cpp # message_of, reply_text
  vexlo_nle_saving src/nle/saving/src/private_recovery.cpp # real_path
  vexlo_nle_speech src/nle/speech/src/protocol.cpp # member
  vexlo_nle_speech src/nle/speech/src/session.cpp # record
  vexlo_nle_speech src/nle/speech/src/worker.cpp # record
  vexlo_nle_burned_subtitles src/nle/burned_subtitles/src/cursor_lines.cpp # failure
  vexlo_nle_webcam src/nle/webcam/src/webcam_finish.cpp # reason
  vexlo_nle_webcam src/nle/webcam/src/webcam_track.cpp # webcam_error
  vexlo_ocr_text src/ocr_text/src/text_assembly.cpp # float_less
  vexlo_presentation src/presentation/src/project_file.cpp # in
  vexlo_presentation_commands src/presentation/src/caption_generation.cpp # refused
  vexlo_presentation_commands src/presentation/src/project_commands.cpp # refused
  vexlo_recording src/recording/src/audio_timeline.cpp # kU64Max
  vexlo_recording_session src/recording_session/src/launcher_layout.cpp # kMax
  vexlo_recording_session src/recording_session/src/video_runtime.cpp # refused
  vexlo_recording_session_commands src/recording_session/src/launcher_handoff_commands.cpp # host_error, kControls, refused
  vexlo_recording_session_commands src/recording_session/src/region_change.cpp # refused
  vexlo_recording_session_commands_test tests/recording_session/region_change_test.cpp # Host
  vexlo_recording_session_webcam_test tests/recording_session/camera_close_hold_test.cpp # message
  nle_document_keyframes_test tests/nle_document/keyframes_test.cpp # effect_json, parse
  update_safety_test tests/update_safety/editor_gates_test.cpp # text_of
  update_safety_test tests/update_safety/lease_test.cpp # text_of
  update_safety_test tests/update_safety/preparation_commands_test.cpp # text
  collage_roads_test tests/collage/group_roads_test.cpp # kEn
  core_app_paths_test tests/core/json_read_test.cpp # read_json, value_error
  models_package_test tests/models/model_package_test.cpp # kFirst, kSecond
  nle_audio_envelope_test tests/nle_audio/envelope_test.cpp # job_id_of
  nle_compositor_monitor_test tests/nle_export/render/monitor_reference_test.cpp # code
  nle_compositor_preview_frame_test tests/nle_export/render/preview_frame_test.cpp # Case
  nle_document_tool_test tests/nle_document/tool_test.cpp # scratch
  nle_motion_lottie_kill_test tests/nle_motion/lottie_kill_test.cpp # Program, run_program
  platform_headless_browser_test tests/platform/headless_browser_test.cpp # scratch
  presentation_captions_test tests/presentation/captions_test.cpp # slurp
  update_folders_test tests/update_download/folders_test.cpp # code_of
  update_download_commands_test tests/update_download/commands_test.cpp # kIdentity
  updater_handoff_test tests/updater/handoff_test.cpp # kCommit, kDigest, kPolicy
  updater_tool_test tests/updater/tool_test.cpp # policy_digest
  vexlo_recent_media_test tests/capture/recent_media_test.cpp # scratch
  vexlo_recording_frame_conversion_test tests/recording/frame_conversion_test.cpp # picture
  vexlo_recording_media_writer_pictures_test tests/recording/media_writer_pictures_test.cpp # picture
  vexlo_recording_window_alpha_test tests/recording/window_alpha_test.cpp # frame_of
  app_owned_media_update_hold_test tests/app/nle_jobs_update_hold_test.cpp # Row
  media_registry_test tests/media/produced_media_hold_test.cpp # asset, set_mtime
  media_registry_test tests/media/scrub_decoder_test.cpp # run
  nle_jobs_registry_test tests/nle_jobs/update_gate_test.cpp # wait_until
  settings_startup_test tests/settings/teleprompter_save_test.cpp # read_file
  update_keyed_program_test tests/update_keyed/keyed_install_test.cpp # checkpoint
  update_keyed_program_test tests/update_keyed/keyed_program_test.cpp # tmp, which keyed_installer.h (other files include it) declares too
  webhost_teleprompter_page_test tests/webhost/collage_operations_page_test.cpp # Calls
  vexlo_settings src/settings/src/preferences_owner.cpp # text_error
  vexlo_settings src/settings/src/settings_service.cpp # text_error
  vexlo_speech_worker_lib speech-worker/src/model_file_check.cpp # kGgmlMagic
  vexlo_update_guardian src/updater/guardian/src/installer_launch.cpp # kCopyBlock
  vexlo_update_runtime src/updater/runtime/src/update_http.cpp # the keyed test builds link their own build of it in its place
  vexlo_update_runtime src/updater/runtime/src/enrollment_store.cpp # kIo
  vexlo_update_runtime src/updater/runtime/src/protected_folder.cpp # sync_folder
  vexlo_update_runtime src/updater/runtime/src/update_files.cpp # kIo
  vexlo_update_runtime src/updater/runtime/src/update_runtime.cpp # code_error
  vexlo_update_safety src/update_safety/src/editor_update_gates.cpp # kMaxU64
  vexlo_update_safety src/update_safety/src/registry.cpp # kMaxU64
  vexlo_update_safety src/update_safety/src/runtime_records.cpp # kWaitingInventory
  vexlo_updater src/updater/src/record_checks.cpp # kMaxArtifactKeyIdBytes; and the keyed test builds link their own build of it in its place
  vexlo_updater src/updater/src/release_policy.cpp # the keyed test builds link their own build of it in its place
  vexlo_agent_bridge src/agent_bridge/src/bridge_server.cpp # a class of its header holds a file-private type (-Wsubobject-linkage)
  vexlo_nle_export_render src/nle/export/render/src/preview_renderer.cpp # as above
  vexlo_media_jobs src/media/src/held_media_child.cpp # inlined in a batch, GCC sees an unset std::optional (-Wmaybe-uninitialized)
)
# Every target defined in DIR and the folders under it.
function(_vexlo_targets_under dir out)
  get_property(_found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_subdir IN LISTS _subdirs)
    _vexlo_targets_under(${_subdir} _more)
    list(APPEND _found ${_more})
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# The usage requirements that reach the sources of a target linking ITEMS:
# with the target's own properties, what decides how they are compiled. A
# link-only entry (a static library's private dependency) brings none, so
# two tests linking different libraries of the same headers compile alike.
function(_vexlo_compile_requirements out)
  set(_seen)
  set(_found)
  set(_todo ${ARGN})
  while(_todo)
    list(POP_FRONT _todo _item)
    if(_item MATCHES "^\\$<LINK_ONLY:" OR _item IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_item})
    if(NOT TARGET ${_item})
      # A file, a flag or a target this folder cannot see: kept as written.
      list(APPEND _found "${_item}")
      continue()
    endif()
    get_target_property(_aliased ${_item} ALIASED_TARGET)
    if(_aliased)
      list(APPEND _todo ${_aliased})
      continue()
    endif()
    foreach(_property INCLUDE_DIRECTORIES SYSTEM_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
            COMPILE_OPTIONS COMPILE_FEATURES PRECOMPILE_HEADERS)
      get_target_property(_value ${_item} INTERFACE_${_property})
      foreach(_one IN LISTS _value)
        list(APPEND _found "${_property}=${_one}")
      endforeach()
    endforeach()
    get_target_property(_next ${_item} INTERFACE_LINK_LIBRARIES)
    if(_next)
      list(APPEND _todo ${_next})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES _found)
  list(SORT _found)
  set(${out} "${_found}" PARENT_SCOPE)
endfunction()

# Whether a unit can include from both FIRST's and SECOND's folders
# ("INCLUDE_DIRECTORIES=dir" entries, as _vexlo_compile_requirements gives
# them) and find each file what it found before: OUT is "apart" when a
# folder of ours that only one of them has offers a header by a relative
# path another folder offers too, or lies in the build tree (its headers may
# not be written yet); "shared" otherwise.
function(_vexlo_folders_compatible first second out)
  set(${out} shared PARENT_SCOPE)
  foreach(_side first second)
    set(_${_side})
    foreach(_entry IN LISTS ${_side})
      string(REGEX REPLACE "^[A-Z_]*INCLUDE_DIRECTORIES=" "" _folder "${_entry}")
      string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" _folder "${_folder}")
      if(NOT _folder MATCHES "\\$<" AND IS_DIRECTORY "${_folder}")
        list(APPEND _${_side} ${_folder})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES _${_side})
  endforeach()
  set(_common ${_first})
  set(_all ${_first} ${_second})
  list(REMOVE_DUPLICATES _all)
  foreach(_folder IN LISTS _first)
    if(NOT _folder IN_LIST _second)
      list(REMOVE_ITEM _common ${_folder})
    endif()
  endforeach()
  foreach(_folder IN LISTS _all)
    string(FIND "${_folder}/" "${CMAKE_BINARY_DIR}/" _in_build)
    string(FIND "${_folder}/" "${CMAKE_SOURCE_DIR}/" _in_source)
    if(_in_build EQUAL 0 AND NOT _folder IN_LIST _common)
      set(${out} apart PARENT_SCOPE)
      return()
    elseif(_in_build EQUAL 0 OR NOT _in_source EQUAL 0)
      continue()
    endif()
    get_property(_listed GLOBAL PROPERTY VEXLO_HEADERS_IN_${_folder} SET)
    if(NOT _listed)
      file(GLOB_RECURSE _found RELATIVE ${_folder} ${_folder}/*.h ${_folder}/*.hpp ${_folder}/*.inc)
      set_property(GLOBAL PROPERTY VEXLO_HEADERS_IN_${_folder} "${_found}")
    endif()
    get_property(_headers GLOBAL PROPERTY VEXLO_HEADERS_IN_${_folder})
    foreach(_header IN LISTS _headers)
      string(MAKE_C_IDENTIFIER "${_header}" _id)
      if(DEFINED _owner_${_id} AND NOT (_folder IN_LIST _common AND _owner_${_id} IN_LIST _common))
        set(${out} apart PARENT_SCOPE)
        return()
      endif()
      set(_owner_${_id} ${_folder})
    endforeach()
  endforeach()
endfunction()

# Each test of a folder program is an object library of its own (see
# _vexlo_test_program), mostly of one source, so its files never met in a
# unity batch and every test file parsed GoogleTest and the headers under
# test alone. The tests of one program whose sources compile alike (the
# same properties, and the same usage requirements reaching them but for
# the folders they include from) are compiled as one:
# the first keeps every source of the group, the others keep only an empty
# header and still carry their names, properties and CTest entries. A test
# that links one library more than another was compiled apart only for the
# include folders it brought; the first is given the others' libraries
# too (their objects are in the same program already), unless two of the
# group's folders would offer one header, which a file could then find in
# the other's folder: such a test leads a group of its own.
# Run at the end of the folder's CMakeLists.txt, where the imported targets
# it made (pkg-config's) can still be seen.
function(_vexlo_batch_test_objects _program)
  set(_empty ${CMAKE_BINARY_DIR}/tests/batched_with_folder.h)
  if(NOT EXISTS ${_empty})
    file(WRITE ${_empty} "// This test's sources are compiled with another test of its folder.\n")
  endif()
  set(_properties INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES
      COMPILE_FLAGS CXX_STANDARD PRECOMPILE_HEADERS UNITY_BUILD)
  get_property(_objects GLOBAL PROPERTY VEXLO_TEST_OBJECTS_${_program})
  foreach(_object IN LISTS _objects)
    set(_key)
    foreach(_property IN LISTS _properties)
      get_target_property(_value ${_object} ${_property})
      string(APPEND _key "${_property}=${_value}|")
    endforeach()
    get_target_property(_libs ${_object} LINK_LIBRARIES)
    _vexlo_compile_requirements(_requirements ${_libs})
    set(_folders ${_requirements})
    list(FILTER _folders INCLUDE REGEX "^(SYSTEM_)?INCLUDE_DIRECTORIES=")
    list(FILTER _requirements EXCLUDE REGEX "^(SYSTEM_)?INCLUDE_DIRECTORIES=")
    string(APPEND _key "${_requirements}")
    string(MD5 _key "${_program}|${_key}")
    set(_leader)
    foreach(_candidate IN LISTS _leaders_${_key})
      _vexlo_folders_compatible("${_folders_${_candidate}}" "${_folders}" _compatible)
      if(_compatible STREQUAL "shared")
        set(_leader ${_candidate})
        break()
      endif()
    endforeach()
    if(NOT _leader)
      list(APPEND _leaders_${_key} ${_object})
      set(_folders_${_object} ${_folders})
      continue()
    endif()
    list(APPEND _folders_${_leader} ${_folders})
    list(REMOVE_DUPLICATES _folders_${_leader})
    target_link_libraries(${_leader} PRIVATE ${_libs})
    get_target_property(_dir ${_object} SOURCE_DIR)
    get_target_property(_sources ${_object} SOURCES)
    foreach(_source IN LISTS _sources)
      get_filename_component(_source ${_source} ABSOLUTE BASE_DIR ${_dir})
      set_property(TARGET ${_leader} APPEND PROPERTY SOURCES ${_source})
    endforeach()
    get_target_property(_deps ${_object} MANUALLY_ADDED_DEPENDENCIES)
    if(_deps)
      add_dependencies(${_leader} ${_deps})
    endif()
    set_target_properties(${_object} PROPERTIES SOURCES ${_empty} LINKER_LANGUAGE CXX)
  endforeach()
endfunction()

# Run at the end of a tests/ folder: the shared program depends on what its
# tests' object libraries were given with add_dependencies. An object
# library has no link step to wait for them, so a shared library one names
# (a shim a test preloads) was built by `all` but not when only the program
# was asked for (the target vexlo_sanitize_subset).
function(_vexlo_test_program_dependencies _program)
  get_property(_objects GLOBAL PROPERTY VEXLO_TEST_OBJECTS_${_program})
  foreach(_object IN LISTS _objects)
    get_target_property(_deps ${_object} MANUALLY_ADDED_DEPENDENCIES)
    if(_deps)
      add_dependencies(${_program} ${_deps})
    endif()
  endforeach()
endfunction()

# Called once every folder is added, when every target exists. A target of
# one source gains nothing from a batch, and compiled through a unity file
# its object no longer matches the compiler cache's entry for the file.
function(vexlo_apply_unity_exceptions)
  _vexlo_targets_under(${CMAKE_SOURCE_DIR} _all)
  foreach(_target IN LISTS _all)
    get_target_property(_sources ${_target} SOURCES)
    list(FILTER _sources INCLUDE REGEX "\\.(cpp|cc|cxx|c)$")
    list(LENGTH _sources _count)
    if(_count LESS 2)
      set_target_properties(${_target} PROPERTIES UNITY_BUILD OFF)
    endif()
  endforeach()
  set(_targets ${VEXLO_NO_UNITY})
  while(_targets)
    list(POP_FRONT _targets _target _why)
    if(TARGET ${_target})
      set_target_properties(${_target} PROPERTIES UNITY_BUILD OFF)
    endif()
  endwhile()
  set(_files ${VEXLO_UNITY_ALONE})
  while(_files)
    list(POP_FRONT _files _target _file)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${_file})
      message(FATAL_ERROR "VEXLO_UNITY_ALONE names ${_file}, which is gone")
    endif()
    if(TARGET ${_target})
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${_file} TARGET_DIRECTORY ${_target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endwhile()
endfunction()

# The suites a test's sources define (TEST, TEST_F and TEST_P), so that a
# program shared by several tests can run just the ones of one test.
function(_vexlo_test_suites out)
  set(_suites)
  foreach(_source IN LISTS ARGN)
    if(NOT IS_ABSOLUTE ${_source})
      set(_source ${CMAKE_CURRENT_SOURCE_DIR}/${_source})
    endif()
    if(NOT _source MATCHES "\\.(cpp|cc)$" OR NOT EXISTS ${_source})
      continue()
    endif()
    file(READ ${_source} _text)
    string(REGEX MATCHALL "(^|[^A-Za-z0-9_])TEST(_F|_P)?\\([ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*,"
           _hits "${_text}")
    foreach(_hit IN LISTS _hits)
      string(REGEX REPLACE ".*TEST(_F|_P)?\\([ \t\r\n]*([A-Za-z_][A-Za-z0-9_]*).*" "\\2" _suite "${_hit}")
      list(APPEND _suites ${_suite})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _suites)
  set(${out} ${_suites} PARENT_SCOPE)
endfunction()

# Whether any of the sources has a main() of its own.
function(_vexlo_test_has_main out)
  set(_found FALSE)
  foreach(_source IN LISTS ARGN)
    if(NOT IS_ABSOLUTE ${_source})
      set(_source ${CMAKE_CURRENT_SOURCE_DIR}/${_source})
    endif()
    if(EXISTS ${_source})
      file(STRINGS ${_source} _mains REGEX "(^|[^A-Za-z0-9_:])main[ \t]*\\(")
      if(_mains)
        set(_found TRUE)
      endif()
    endif()
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# Every test program links the big libraries under test, and linking them
# once per test was a large share of the build. The tests of one tests/
# folder therefore share one program (vexlo_tests_<folder>): each test's
# sources become an object library of the test's own name (so the folder's
# target_compile_definitions, target_include_directories and
# add_dependencies on it keep working) and its CTest entry runs only its own
# suites; the sources of the folder's tests that compile alike are then
# batched together (_vexlo_batch_test_objects). A test keeps a program of
# its own when it has its own main(), links an object library, or shares a
# suite name or a source file with another test of the folder's programs.
# The tests that run on an X server or load WebKit share a second program of
# the folder's (vexlo_tests_<folder>_windows), so the plain tests' program
# loads none of the desktop libraries.
# -DVEXLO_SHARED_TEST_PROGRAMS=OFF gives every test its own.
option(VEXLO_SHARED_TEST_PROGRAMS "Link the tests of one tests/ folder into one program" ON)
function(_vexlo_test_program name out_program out_filter)
  cmake_parse_arguments(P "XVFB;WEBKIT" "" "SOURCES;LIBS" ${ARGN})
  _vexlo_test_suites(_suites ${P_SOURCES})
  _vexlo_test_has_main(_main ${P_SOURCES})
  get_directory_property(_taken VEXLO_SHARED_TEST_SUITES)
  set(_clash FALSE)
  foreach(_suite IN LISTS _suites)
    if(_suite IN_LIST _taken)
      set(_clash TRUE)
    endif()
  endforeach()
  # A helper source two tests share would be defined twice in one program.
  get_directory_property(_taken_sources VEXLO_SHARED_TEST_SOURCES)
  set(_sources)
  foreach(_source IN LISTS P_SOURCES)
    get_filename_component(_source ${_source} ABSOLUTE)
    list(APPEND _sources ${_source})
    if(_source IN_LIST _taken_sources)
      set(_clash TRUE)
    endif()
  endforeach()
  # An object library's objects (a strong definition replacing a weak one)
  # would reach every test of the shared program, not just this one's.
  foreach(_lib IN LISTS P_LIBS)
    if(TARGET ${_lib})
      get_target_property(_type ${_lib} TYPE)
      if(_type STREQUAL "OBJECT_LIBRARY")
        set(_clash TRUE)
      endif()
    endif()
  endforeach()
  if(NOT VEXLO_SHARED_TEST_PROGRAMS OR _main OR _clash OR NOT _suites)
    add_executable(${name} ${P_SOURCES})
    target_link_libraries(${name} PRIVATE ${P_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                                          $<TARGET_NAME_IF_EXISTS:vexlo_program_states>)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(${out_program} ${name} PARENT_SCOPE)
    set(${out_filter} "" PARENT_SCOPE)
    return()
  endif()
  file(RELATIVE_PATH _folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  if(P_XVFB OR P_WEBKIT)
    string(APPEND _folder "_windows")
  endif()
  string(MAKE_C_IDENTIFIER "vexlo_tests_${_folder}" _program)
  if(NOT TARGET ${_program})
    add_executable(${_program})
    target_link_libraries(${_program} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
    set_target_properties(${_program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(VEXLO_UNITY_BUILD)
      # A deferred call reads its arguments' variables when it runs.
      cmake_language(EVAL CODE "cmake_language(DEFER CALL _vexlo_batch_test_objects ${_program})")
    endif()
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _vexlo_test_program_dependencies ${_program})")
  endif()
  add_library(${name} OBJECT ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS} GTest::gtest GTest::gmock
                                        $<TARGET_NAME_IF_EXISTS:vexlo_program_states>)
  target_link_libraries(${_program} PRIVATE ${name})
  set_property(GLOBAL APPEND PROPERTY VEXLO_TEST_OBJECTS_${_program} ${name})
  set_property(DIRECTORY APPEND PROPERTY VEXLO_SHARED_TEST_SUITES ${_suites})
  set_property(DIRECTORY APPEND PROPERTY VEXLO_SHARED_TEST_SOURCES ${_sources})
  # "Suite.*" for plain and fixture tests, "*/Suite.*" for the instances of
  # a parameterised suite.
  set(_filter)
  foreach(_suite IN LISTS _suites)
    list(APPEND _filter "${_suite}.*" "*/${_suite}.*")
  endforeach()
  list(JOIN _filter ":" _filter)
  set(${out_program} ${_program} PARENT_SCOPE)
  set(${out_filter} ${_filter} PARENT_SCOPE)
endfunction()

# The tests of the code that reads outside input or writes the user's files:
# parsers, file formats, publication, media access, updates and saving. A
# machine of few processors cannot afford the sanitizer build of every test
# within CI's time; these are the ones it builds and runs there (label
# "sanitize_subset", target vexlo_sanitize_subset).
set(VEXLO_SANITIZE_SUBSET core settings lottie media nle_document nle_packages nle_saving
    speech_worker updater update_download update_keyed update_safety
    CACHE STRING "tests/ folders whose tests the small machines' sanitizer run keeps")
function(_vexlo_sanitize_subset program labels_var)
  file(RELATIVE_PATH _folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT _folder IN_LIST VEXLO_SANITIZE_SUBSET)
    return()
  endif()
  # The libraries these tests test: what the small machines' sanitizer build
  # instruments, beside the tests' own code (vexlo_apply_sanitizer_scope).
  set_property(GLOBAL APPEND PROPERTY VEXLO_SANITIZE_SUBSET_LIBS ${ARGN})
  if(NOT TARGET vexlo_sanitize_subset)
    add_custom_target(vexlo_sanitize_subset)
  endif()
  add_dependencies(vexlo_sanitize_subset ${program})
  set(${labels_var} ${${labels_var}} sanitize_subset PARENT_SCOPE)
endfunction()

# The processors a test that loads WebKitGTK counts as. A program with its
# web processes and a software GL renderer keeps more than one processor
# busy: counting it as two keeps a full parallel run from starving the real
# windows these tests drive. On two processors CTest starts such a test only
# once both are free, so every one of them ran alone at the end beside most
# of an idle processor: there it counts as one. The processors are those
# this configure may use (a run pinned with taskset counts only its own);
# CI configures on the processors it tests on, and a build configured
# elsewhere still runs every test, only in another order.
execute_process(COMMAND nproc OUTPUT_VARIABLE _machine_processors
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _nproc_failed)
set(VEXLO_WEBKIT_TEST_PROCESSORS 2)
if(NOT _nproc_failed AND _machine_processors MATCHES "^[0-9]+$" AND _machine_processors LESS 3)
  set(VEXLO_WEBKIT_TEST_PROCESSORS 1)
endif()
# The sanitizer build of every test (a machine of eight processors or more)
# counts them as one: counted as two, its run kept eight processors only
# three fifths busy, and counted as one every test still passed the first
# time on seven, in four fifths of the time. The normal build keeps two:
# the sanitizer build runs behind its tests and takes what they leave idle.
if(VEXLO_SANITIZE AND VEXLO_SANITIZE_SCOPE STREQUAL "all")
  set(VEXLO_WEBKIT_TEST_PROCESSORS 1)
endif()

# Whether the sanitizer build's tests on a fixed port (FIXED_PORT below) each
# get a network namespace of their own (tests/run_isolated.sh --own-network).
# That takes a superuser: one made through a user namespace would run the
# test as a superuser of its own, writing where its user cannot.
set(VEXLO_TEST_OWN_NETWORK OFF)
if(VEXLO_SANITIZE)
  execute_process(COMMAND unshare --net ip link set lo up RESULT_VARIABLE _own_network_failed
                  OUTPUT_QUIET ERROR_QUIET)
  if(_own_network_failed EQUAL 0)
    set(VEXLO_TEST_OWN_NETWORK ON)
  endif()
endif()

# Sets each of `tests` its cost: `costs` holds one figure for all, or one
# per test.
function(_vexlo_test_costs tests costs)
  if(NOT costs)
    return()
  endif()
  list(LENGTH tests _count)
  list(LENGTH costs _given)
  if(_given EQUAL 1)
    set_tests_properties(${tests} PROPERTIES COST ${costs})
  elseif(_given EQUAL _count)
    foreach(_test _cost IN ZIP_LISTS tests costs)
      set_tests_properties(${_test} PROPERTIES COST ${_cost})
    endforeach()
  else()
    message(FATAL_ERROR "${tests}: ${_given} costs for ${_count} entries")
  endif()
endfunction()

# vexlo_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS x] [TIMEOUT s] [XVFB] [WEBKIT] [TIMING]
#                [CASES s.c ...] [COST s ...] [FIXED_PORT lock])
# One GoogleTest program (or its share of the folder's, see above), run by
# CTest through tests/run_isolated.sh so every run gets a fresh HOME and XDG
# folders and never touches the developer's own.
# WEBKIT marks a test whose process (or the program it starts) loads WebKitGTK.
# TIMING marks a test whose bounds are times it sees or hears: it runs as a
# session of its own (tests/run_isolated.sh --own-session), so what runs
# beside it shares the processors with it as one, however many threads.
function(vexlo_add_test name)
  # CASES: gtest suite.case names run as ctest entries of their own
  # (name.case), so one slow case neither waits behind nor shares a timeout
  # with the others.
  # COST: about the seconds the test takes on a loaded machine of two
  # processors; one figure for every entry, or one per case of CASES in
  # their order. A fresh clone has no timings of CTest's own, and without a
  # cost CTest starts the tests in the order it reads them: a test of
  # several minutes could start last and run alone while the other
  # processors idle. The dearest start first instead.
  # FIXED_PORT: the test serves on a loopback port fixed at build time. The
  # entries sharing the lock's name run one after another, a long chain, so
  # each costs as much (10000): started first, the chain runs beside the
  # rest of the suite instead of after it, and beside each of its window
  # tests a processor-heavy test has the processors nearly to itself (run
  # side by side instead, the slowest tests took a third longer and the
  # normal tests three and a half minutes more on two processors). The
  # sanitizer build's tests all wait on windows, servers and children: there
  # each entry gets a network namespace of its own where the machine allows
  # it, and they run side by side.
  cmake_parse_arguments(T "XVFB;WEBKIT;TIMING" "TIMEOUT;FIXED_PORT" "SOURCES;LIBS;LABELS;CASES;COST" ${ARGN})
  set(_kind)
  if(T_XVFB)
    list(APPEND _kind XVFB)
  endif()
  if(T_WEBKIT)
    list(APPEND _kind WEBKIT)
  endif()
  _vexlo_test_program(${name} _program _filter ${_kind} SOURCES ${T_SOURCES} LIBS ${T_LIBS})
  get_directory_property(_noted VEXLO_TEST_OPTIONS_NOTED)
  if(NOT _noted)
    set_directory_properties(PROPERTIES VEXLO_TEST_OPTIONS_NOTED ON)
    cmake_language(DEFER CALL _vexlo_note_test_options)
  endif()
  # VEXLO_TEST_USER_LOCALE=1 runs a test under its environment's locale.
  if(NOT TARGET vexlo_test_user_locale)
    add_library(vexlo_test_user_locale OBJECT ${CMAKE_SOURCE_DIR}/tests/user_locale.cpp)
  endif()
  # A program that hangs says where its threads are before its timeout.
  if(NOT TARGET vexlo_test_hang_report)
    add_library(vexlo_test_hang_report OBJECT ${CMAKE_SOURCE_DIR}/tests/hang_report.cpp)
  endif()
  get_target_property(_has_locale ${_program} VEXLO_USER_LOCALE)
  if(NOT _has_locale)
    target_link_libraries(${_program} PRIVATE vexlo_test_user_locale vexlo_test_hang_report)
    set_target_properties(${_program} PROPERTIES VEXLO_USER_LOCALE ON)
  endif()
  set(_wrap ${CMAKE_SOURCE_DIR}/tests/run_isolated.sh)
  set(_wrap_args ${_wrap})
  if(T_TIMING)
    list(APPEND _wrap_args --own-session)
  endif()
  if(T_FIXED_PORT AND VEXLO_TEST_OWN_NETWORK)
    list(APPEND _wrap_args --own-network)
  endif()
  if(T_XVFB)
    list(APPEND _wrap_args --xvfb)
  endif()
  set(_tests)
  if(T_CASES)
    foreach(_case IN LISTS T_CASES)
      # The case's own name: a parameterised suite's filter
      # ("Suite/Test.Case/*") leaves its wildcard and slashes out.
      string(REGEX REPLACE "^[^.]*\\." "" _short ${_case})
      string(REGEX REPLACE "[^A-Za-z0-9_]" "" _short ${_short})
      add_test(NAME ${name}.${_short} COMMAND ${_wrap_args} $<TARGET_FILE:${_program}> --gtest_filter=${_case})
      list(APPEND _tests ${name}.${_short})
    endforeach()
  elseif(_filter)
    add_test(NAME ${name} COMMAND ${_wrap_args} $<TARGET_FILE:${_program}> --gtest_filter=${_filter})
    set(_tests ${name})
  else()
    add_test(NAME ${name} COMMAND ${_wrap_args} $<TARGET_FILE:${_program}>)
    set(_tests ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # A timeout is there to end a test that hangs, never to time a slow one,
  # and a loaded machine runs the real-program tests several times slower:
  # each test gets twice the limit it names (four minutes at least), and
  # twice that again under the sanitizers.
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * 2")
  if(T_TIMEOUT LESS 240)
    set(T_TIMEOUT 240)
  endif()
  if(VEXLO_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 2")
  endif()
  set_tests_properties(${_tests} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "VEXLO_BUILD_DIR=${CMAKE_BINARY_DIR};VEXLO_SOURCE_DIR=${CMAKE_SOURCE_DIR};VEXLO_TEST_TIMEOUT=${T_TIMEOUT}")
  if(T_FIXED_PORT AND NOT VEXLO_TEST_OWN_NETWORK)
    set_tests_properties(${_tests} PROPERTIES RESOURCE_LOCK ${T_FIXED_PORT})
    set(T_COST 10000)
  endif()
  _vexlo_test_costs("${_tests}" "${T_COST}")
  _vexlo_sanitize_subset(${_program} T_LABELS ${T_LIBS})
  if(T_LABELS)
    set_tests_properties(${_tests} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_WEBKIT)
    set_tests_properties(${_tests} PROPERTIES PROCESSORS ${VEXLO_WEBKIT_TEST_PROCESSORS})
  endif()
  if(T_WEBKIT AND VEXLO_SANITIZE)
    # The JavaScript engine under WebKitGTK is built without RTTI, so the
    # dynamic-type check cannot tell its objects from corrupt ones when the
    # engine tears its VM down through code of ours; every other check of
    # the sanitizers stays fatal in these tests.
    foreach(_test IN LISTS _tests)
      set_property(TEST ${_test} APPEND PROPERTY ENVIRONMENT
        "UBSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/webhost/ubsan_webkit.supp:print_stacktrace=1:halt_on_error=1")
    endforeach()
  endif()
endfunction()

# vexlo_keep_debug_info(TARGET...): the update settings' targets keep their
# debug information in a build without it. update_keyed_build_test looks for
# the settings in the linked programs' bytes, and an optimised build may keep
# a short constant only there (the code builds the text from immediates).
function(vexlo_keep_debug_info)
  if(NOT VEXLO_DEBUG_INFO)
    foreach(_target IN LISTS ARGN)
      target_compile_options(${_target} PRIVATE -g)
    endforeach()
  endif()
endfunction()

# vexlo_sanitized_optimised(TARGET...): the sanitizer build compiles these
# per-pixel and per-sample libraries at -O1, as the sanitizers' own guides
# advise; every check stays in. Unoptimised, their loops made the parity and
# export tests the longest of the sanitizer run by far.
function(vexlo_sanitized_optimised)
  if(VEXLO_SANITIZE)
    foreach(_target IN LISTS ARGN)
      # In a build of the subset only the instrumented ones take it
      # (vexlo_apply_sanitizer_scope); the others keep the normal build's.
      set_property(TARGET ${_target} PROPERTY VEXLO_SANITIZE_LEVEL -O1)
      if(NOT VEXLO_SANITIZE_SCOPE STREQUAL "subset")
        target_compile_options(${_target} PRIVATE -O1)
      endif()
    endforeach()
  endif()
endfunction()

# Whether TARGET compiles sources of its own (a program or a library), and
# whether it is defined under tests/.
function(_vexlo_compiled_target target compiled_var tests_var)
  get_target_property(_type ${target} TYPE)
  get_target_property(_dir ${target} SOURCE_DIR)
  string(FIND "${_dir}/" "${CMAKE_SOURCE_DIR}/tests/" _at)
  set(_compiled FALSE)
  if(_type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    set(_compiled TRUE)
  endif()
  set(_tests FALSE)
  if(_at EQUAL 0)
    set(_tests TRUE)
  endif()
  set(${compiled_var} ${_compiled} PARENT_SCOPE)
  set(${tests_var} ${_tests} PARENT_SCOPE)
endfunction()

# Called once every folder is added. The normal build compiles the test
# programs and the test-only helpers at -Og instead of the build type's -O2:
# their own code (cases, fixtures, helpers) is seldom where a test's time
# goes, since the product's libraries they link do the pixel and sample
# work and stay at -O2, and a test unit compiles in about two thirds of
# the time at -Og. A target built from product sources (the keyed test
# builds of the program) keeps the product's level, and so does a target
# given a level of its own (target_compile_options -O2, for a test whose
# own code would do heavy per-pixel work). The sanitizer and fuzzing
# builds keep the levels they set, except that a sanitizer build of the
# subset gives it to a test target that turns the sanitizers off for
# itself (a preloaded shim): compiled as in the normal build, its object
# comes from that build's compiler cache.
function(vexlo_apply_test_optimisation)
  set(_subset FALSE)
  if(VEXLO_SANITIZE AND VEXLO_SANITIZE_SCOPE STREQUAL "subset")
    set(_subset TRUE)
  endif()
  if((VEXLO_SANITIZE AND NOT _subset) OR VEXLO_FUZZ
     OR NOT CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
    return()
  endif()
  _vexlo_targets_under(${CMAKE_SOURCE_DIR} _targets)
  foreach(_target IN LISTS _targets)
    _vexlo_compiled_target(${_target} _compiled _under_tests)
    if(NOT _compiled OR NOT _under_tests)
      continue()
    endif()
    get_target_property(_options ${_target} COMPILE_OPTIONS)
    if(_options MATCHES "(^|;)-O" OR (_subset AND NOT _options MATCHES "(^|;)-fno-sanitize=all"))
      continue()
    endif()
    get_target_property(_dir ${_target} SOURCE_DIR)
    get_target_property(_sources ${_target} SOURCES)
    set(_product FALSE)
    foreach(_source IN LISTS _sources)
      if(_source MATCHES "\\$<" OR NOT _source MATCHES "\\.(c|cc|cpp|cxx)$")
        continue()
      endif()
      get_filename_component(_source ${_source} ABSOLUTE BASE_DIR ${_dir})
      string(FIND "${_source}" "${CMAKE_SOURCE_DIR}/tests/" _in_tests)
      string(FIND "${_source}" "${CMAKE_BINARY_DIR}/" _generated)
      if(NOT _in_tests EQUAL 0 AND NOT _generated EQUAL 0)
        set(_product TRUE)
      endif()
    endforeach()
    if(NOT _product)
      target_compile_options(${_target} PRIVATE -Og)
    endif()
  endforeach()
endfunction()

option(VEXLO_TEST_PCH "Precompile the headers every test unit parses" ON)
# The precompiled header for test units that the libraries they link give
# OPTIONS (pkg-config's -pthread, say), compiled with those options too:
# GCC refuses a header built under other options or macros.
function(_vexlo_test_headers_target level options launcher out)
  string(MD5 _key "${level}|${options}")
  get_property(_target GLOBAL PROPERTY VEXLO_TEST_HEADERS_${_key})
  if(_target)
    set(${out} ${_target} PARENT_SCOPE)
    return()
  endif()
  get_property(_count GLOBAL PROPERTY VEXLO_TEST_HEADERS_COUNT)
  if(NOT _count)
    set(_target vexlo_test_headers)
    set(_count 0)
  else()
    set(_target vexlo_test_headers_${_count})
  endif()
  math(EXPR _count "${_count} + 1")
  set_property(GLOBAL PROPERTY VEXLO_TEST_HEADERS_COUNT ${_count})
  set_property(GLOBAL PROPERTY VEXLO_TEST_HEADERS_${_key} ${_target})
  set(_source ${CMAKE_BINARY_DIR}/tests/test_headers.cpp)
  if(NOT EXISTS ${_source})
    file(WRITE ${_source} "// Only here to give the tests' precompiled headers a target.\n")
  endif()
  add_library(${_target} OBJECT ${_source})
  target_link_libraries(${_target} PRIVATE GTest::gtest)
  # Compiled as the test units are: at their LEVEL (-Og, or the sanitizer
  # build's instrumented -O0), and -fPIE (see the top CMakeLists.txt) where
  # this folder would give -fPIC.
  set_target_properties(${_target} PROPERTIES POSITION_INDEPENDENT_CODE OFF
                        CXX_COMPILER_LAUNCHER "${launcher}")
  target_compile_options(${_target} PRIVATE ${level} ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${options})
  target_precompile_headers(${_target} PRIVATE
    <gtest/gtest.h> <nlohmann/json.hpp> <algorithm> <chrono> <filesystem> <fstream>
    <functional> <map> <memory> <mutex> <optional> <sstream> <string> <thread> <vector>)
  set(${out} ${_target} PARENT_SCOPE)
endfunction()

# Whether TARGET is a test unit's target compiled as the tests are: C++
# sources alone, linking GoogleTest, with no option of its own beside the
# tests' OPTIONS.
function(_vexlo_takes_test_headers target options out)
  set(${out} FALSE PARENT_SCOPE)
  _vexlo_compiled_target(${target} _compiled _under_tests)
  get_target_property(_type ${target} TYPE)
  if(NOT _compiled OR NOT _under_tests OR NOT _type MATCHES "^(EXECUTABLE|OBJECT_LIBRARY)$"
     OR target MATCHES "^vexlo_test_headers")
    return()
  endif()
  get_target_property(_options ${target} COMPILE_OPTIONS)
  get_target_property(_libs ${target} LINK_LIBRARIES)
  get_target_property(_sources ${target} SOURCES)
  set(_cxx ${_sources})
  list(FILTER _cxx INCLUDE REGEX "\\.(cc|cpp|cxx)$")
  list(FILTER _sources INCLUDE REGEX "\\.c$")
  if(_options STREQUAL options AND "GTest::gtest" IN_LIST _libs AND NOT _sources AND _cxx)
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# Run at the end of a tests/ folder's CMakeLists.txt, where the imported
# targets it made (pkg-config's) can still be seen: notes on each of its
# targets the options its libraries give its sources
# (VEXLO_TEST_LINKED_OPTIONS), for vexlo_apply_test_headers.
function(_vexlo_note_test_options)
  get_directory_property(_targets BUILDSYSTEM_TARGETS)
  foreach(_target IN LISTS _targets)
    get_target_property(_libs ${_target} LINK_LIBRARIES)
    _vexlo_compile_requirements(_requirements ${_libs})
    list(FILTER _requirements INCLUDE REGEX "^COMPILE_OPTIONS=")
    list(FILTER _requirements EXCLUDE REGEX "-NOTFOUND$")
    list(TRANSFORM _requirements REPLACE "^COMPILE_OPTIONS=" "")
    set_target_properties(${_target} PROPERTIES VEXLO_TEST_LINKED_OPTIONS "${_requirements}")
  endforeach()
endfunction()

# The compiler launcher of units that use a precompiled header: ccache
# caches them only when told that the header's macros and time stamps are
# no concern of its own and that the header is only just written when they
# compile.
function(_vexlo_pch_launcher out)
  set(_launcher)
  if(CCACHE_PROGRAM)
    set(_launcher ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CCACHE_PROGRAM})
  endif()
  set(${out} "${_launcher}" PARENT_SCOPE)
endfunction()

# Called once every folder is added, after vexlo_apply_test_optimisation and
# vexlo_apply_sanitizer_scope.
# Parsing GoogleTest, the JSON library and the standard headers again was
# about a third of a test file's compile: the normal build parses them once,
# into a precompiled header (vexlo_test_headers, and one for each other set
# of options the linked libraries give, noted where their pkg-config
# targets can be seen), and every test unit compiled as the tests are
# reuses it. The macros targets define differ, which GCC
# allows for macros the headers never name; a unit it cannot give the
# header (-Winvalid-pch) still compiles, only slower. ccache caches these
# units only when told that the header's macros and time stamps are no
# concern of its own and that the header is only just written when they
# compile (the launcher's sloppiness).
# The sanitizer build of the subset (run after vexlo_apply_sanitizer_scope)
# does the same for its instrumented test units, with a header compiled
# at their level and with their checks: instrumented code generation is
# most of such a unit's compile, but parsing those headers was still about
# a sixth of it (two to four seconds a unit), and its test units are most
# of that build. A test target of a
# level of its own keeps its units as they were, and so do the sanitizer
# build of everything and the fuzzing build.
function(vexlo_apply_test_headers)
  set(_subset FALSE)
  if(VEXLO_SANITIZE AND VEXLO_SANITIZE_SCOPE STREQUAL "subset")
    set(_subset TRUE)
  endif()
  if(NOT VEXLO_TEST_PCH OR (VEXLO_SANITIZE AND NOT _subset) OR VEXLO_FUZZ OR NOT VEXLO_BUILD_TESTS
     OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
     OR NOT CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
    return()
  endif()
  _vexlo_pch_launcher(_launcher)
  # The options every folder gives its targets, and the tests' level: the
  # one vexlo_apply_test_optimisation gives, or in the sanitizer build of
  # the subset the one vexlo_apply_sanitizer_scope gives, with the checks.
  set(_level -Og)
  if(_subset)
    set(_level -O0 -UNDEBUG ${VEXLO_SANITIZE_FLAGS})
  endif()
  get_directory_property(_test_options DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)
  list(APPEND _test_options ${_level})
  _vexlo_targets_under(${CMAKE_SOURCE_DIR} _targets)
  foreach(_target IN LISTS _targets)
    _vexlo_takes_test_headers(${_target} "${_test_options}" _takes)
    if(NOT _takes)
      continue()
    endif()
    get_property(_noted TARGET ${_target} PROPERTY VEXLO_TEST_LINKED_OPTIONS SET)
    if(NOT _noted)
      continue()
    endif()
    get_target_property(_linked ${_target} VEXLO_TEST_LINKED_OPTIONS)
    # GCC refuses a header built without a macro the unit defines, and
    # pkg-config's -pthread defines _REENTRANT: the tests linking GTK or
    # FFmpeg had two headers of their own, parsed again for nothing. Under
    # g++ (which defines _GNU_SOURCE) the C library's headers give the macro
    # no effect, so every test unit defines it and one header serves all.
    list(REMOVE_ITEM _linked -pthread -D_REENTRANT)
    set(_options -D_REENTRANT ${_linked})
    _vexlo_test_headers_target("${_level}" "${_options}" "${_launcher}" _headers)
    target_compile_options(${_target} PRIVATE -D_REENTRANT)
    target_precompile_headers(${_target} REUSE_FROM ${_headers})
    set_target_properties(${_target} PROPERTIES CXX_COMPILER_LAUNCHER "${_launcher}")
  endforeach()
endfunction()

# Whether TARGET is built from sources we did not write: those set-up
# unpacks under deps/ (whisper.cpp and ggml) or that lie outside the tree.
function(_vexlo_vendored_target target out)
  get_target_property(_dir ${target} SOURCE_DIR)
  string(FIND "${_dir}/" "${CMAKE_SOURCE_DIR}/" _in_tree)
  string(FIND "${_dir}/" "${CMAKE_SOURCE_DIR}/deps/" _in_deps)
  if(NOT _in_tree EQUAL 0 OR _in_deps EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Called once every folder is added. A sanitizer build of the subset
# (VEXLO_SANITIZE_SCOPE=subset, a machine of few processors) instruments
# only what its tests test: the code under tests/ and the libraries of ours
# those tests link to test them (the readers of outside input and writers
# of the user's files). Every other library, the programs' own sources and
# vendored code (whisper.cpp and ggml, which the speech worker's tests
# link), it compiles exactly as the normal build without debug information
# does, so the compiler cache that build filled gives their objects.
# Instrumented, whisper.cpp and ggml were the slowest units of this build,
# checking code that is not ours; the checks of our calls into them stay
# (the allocator's, and the interceptors' of the copies between buffers). Uninstrumented
# code runs beside instrumented code as the sanitizers' own guides allow:
# the allocator is checked everywhere, only the accesses made there go
# unchecked. A sanitizer build of everything instruments everything.
function(vexlo_apply_sanitizer_scope)
  if(NOT VEXLO_SANITIZE OR NOT VEXLO_SANITIZE_SCOPE STREQUAL "subset")
    return()
  endif()
  # The libraries the subset's tests link, and every library of ours those
  # link in turn (a media reader's file access and decoder among them).
  get_property(_todo GLOBAL PROPERTY VEXLO_SANITIZE_SUBSET_LIBS)
  set(_libs)
  while(_todo)
    list(POP_FRONT _todo _lib)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _lib "${_lib}")
    if(_lib IN_LIST _libs OR NOT TARGET ${_lib})
      continue()
    endif()
    get_target_property(_imported ${_lib} IMPORTED)
    if(_imported)
      continue()
    endif()
    _vexlo_vendored_target(${_lib} _vendored)
    if(_vendored)
      continue()
    endif()
    list(APPEND _libs ${_lib})
    get_target_property(_type ${_lib} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_more ${_lib} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(_more ${_lib} LINK_LIBRARIES)
    endif()
    if(_more)
      list(APPEND _todo ${_more})
    endif()
  endwhile()
  _vexlo_targets_under(${CMAKE_SOURCE_DIR} _targets)
  foreach(_target IN LISTS _targets)
    _vexlo_compiled_target(${_target} _compiled _under_tests)
    if(NOT _compiled OR (NOT _under_tests AND NOT _target IN_LIST _libs))
      continue()
    endif()
    # A target that turns the sanitizers off for itself (a preloaded shim)
    # stays as it asks.
    get_target_property(_options ${_target} COMPILE_OPTIONS)
    if(_options MATCHES "(^|;)-fno-sanitize=all")
      continue()
    endif()
    # Unoptimised with assertions, as in the sanitizer build of everything,
    # unless the target names a level of its own.
    get_target_property(_level ${_target} VEXLO_SANITIZE_LEVEL)
    if(_level)
      target_compile_options(${_target} PRIVATE ${_level})
    elseif(NOT _options MATCHES "(^|;)-O")
      target_compile_options(${_target} PRIVATE -O0)
    endif()
    target_compile_options(${_target} PRIVATE -UNDEBUG ${VEXLO_SANITIZE_FLAGS})
  endforeach()
endfunction()

option(VEXLO_LIBRARY_PCH "Precompile the headers the program's library units parse" ON)
# Whether TARGET is one of our libraries compiled exactly as the folders
# compile every library (OPTIONS, position-independent, no option, flag,
# visibility or standard of its own, none from what it links, no source
# with options of its own, C++ alone, of more than one file), so that one
# precompiled header serves it. OPTIONS are the folders' own, or those with
# which the sanitizer scope instruments a library.
function(_vexlo_takes_library_headers target options out)
  set(${out} FALSE PARENT_SCOPE)
  _vexlo_compiled_target(${target} _compiled _under_tests)
  get_target_property(_type ${target} TYPE)
  if(NOT _compiled OR _under_tests OR NOT _type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
    return()
  endif()
  _vexlo_vendored_target(${target} _vendored)
  if(_vendored)
    return()
  endif()
  get_target_property(_options ${target} COMPILE_OPTIONS)
  if(NOT _options STREQUAL options)
    return()
  endif()
  foreach(_property COMPILE_FLAGS CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN CXX_STANDARD
          CXX_EXTENSIONS INTERPROCEDURAL_OPTIMIZATION PRECOMPILE_HEADERS PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(_value ${target} ${_property})
    if(_value AND NOT (_property STREQUAL "CXX_STANDARD" AND _value EQUAL 20))
      return()
    endif()
  endforeach()
  get_target_property(_pic ${target} POSITION_INDEPENDENT_CODE)
  if(NOT _pic)
    return()
  endif()
  get_target_property(_libs ${target} LINK_LIBRARIES)
  _vexlo_compile_requirements(_requirements ${_libs})
  list(FILTER _requirements EXCLUDE REGEX "-NOTFOUND$")
  # A standard the project's own one (C++20) already covers changes nothing.
  list(FILTER _requirements EXCLUDE REGEX "^COMPILE_FEATURES=cxx_std_(98|11|14|17|20)$")
  foreach(_entry IN LISTS _requirements)
    # A pkg-config target made in another folder, which this one cannot see,
    # gives as options the module's flags other than its include folders;
    # those stay in the cache.
    if(_entry MATCHES "^PkgConfig::(.+)$")
      set(_flags ${CMAKE_MATCH_1}_CFLAGS_OTHER)
      if(DEFINED CACHE{${_flags}} AND "$CACHE{${_flags}}" STREQUAL "")
        continue()
      endif()
    endif()
    # An option or a feature from a library, or another target this folder
    # cannot see (what it would give is unknown).
    if(_entry MATCHES "^(COMPILE_OPTIONS|COMPILE_FEATURES|PRECOMPILE_HEADERS)=" OR _entry MATCHES "::")
      return()
    endif()
  endforeach()
  get_target_property(_dir ${target} SOURCE_DIR)
  get_target_property(_sources ${target} SOURCES)
  set(_cxx 0)
  foreach(_source IN LISTS _sources)
    if(_source MATCHES "\\$<")
      return()
    endif()
    if(_source MATCHES "\\.c$")
      return()
    endif()
    if(NOT _source MATCHES "\\.(cc|cpp|cxx)$")
      continue()
    endif()
    math(EXPR _cxx "${_cxx} + 1")
    get_filename_component(_source ${_source} ABSOLUTE BASE_DIR ${_dir})
    foreach(_property COMPILE_OPTIONS COMPILE_FLAGS COMPILE_DEFINITIONS)
      get_source_file_property(_value ${_source} TARGET_DIRECTORY ${target} ${_property})
      if(_value)
        return()
      endif()
    endforeach()
  endforeach()
  # Loading the header costs about a second, which a library of one small
  # file (a platform capability, most of them) does not win back.
  if(_cxx GREATER 1)
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# Called once every folder is added, after vexlo_apply_sanitizer_scope.
# A library unit parsed the JSON library and the standard headers again for
# each batch and each file compiled alone; with the header parsed once, a
# unit compiles in about a seventh less time. The libraries compiled alike
# reuse one precompiled header of them (vexlo_library_headers), as the test
# units reuse theirs. It holds no header of ours, so a library that never
# used the JSON library compiles as before apart from the names it can now
# see.
# The sanitizer build of the subset gives the same header to the libraries
# it leaves uninstrumented, so their units and the header itself still come
# from the normal build's compiler cache. The libraries it instruments get
# one compiled at their level and with their checks: unoptimised, parsing
# is a larger share of their units than of the normal build's, and a unit
# compiled about an eighth faster with it. The sanitizer and fuzzing builds
# of everything keep their units as they were.
function(vexlo_apply_library_headers)
  set(_subset FALSE)
  if(VEXLO_SANITIZE AND VEXLO_SANITIZE_SCOPE STREQUAL "subset")
    set(_subset TRUE)
  endif()
  if(NOT VEXLO_LIBRARY_PCH OR (VEXLO_SANITIZE AND NOT _subset) OR VEXLO_FUZZ
     OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
     OR NOT CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
    return()
  endif()
  _vexlo_pch_launcher(_launcher)
  get_directory_property(_options DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)
  # The options a library is compiled with: the folders' own, or in the
  # sanitizer build of the subset those vexlo_apply_sanitizer_scope gives
  # an instrumented one at each of its levels.
  set(_kinds plain)
  set(_kind_plain "")
  if(_subset)
    list(APPEND _kinds O0 O1)
    set(_kind_O0 -O0 -UNDEBUG ${VEXLO_SANITIZE_FLAGS})
    set(_kind_O1 -O1 -UNDEBUG ${VEXLO_SANITIZE_FLAGS})
  endif()
  _vexlo_targets_under(${CMAKE_SOURCE_DIR} _targets)
  foreach(_kind IN LISTS _kinds)
    set(_taking_${_kind})
    set(_kind_options ${_options} ${_kind_${_kind}})
    foreach(_target IN LISTS _targets)
      _vexlo_takes_library_headers(${_target} "${_kind_options}" _takes)
      if(_takes)
        list(APPEND _taking_${_kind} ${_target})
      endif()
    endforeach()
    if(_taking_${_kind})
      _vexlo_library_headers_target(${_kind} "${_kind_${_kind}}" "${_launcher}" "${_taking_${_kind}}")
    endif()
  endforeach()
endfunction()

# The precompiled header of the libraries compiled with the folders'
# options and EXTRA (one of the levels above, named by KIND), and its use
# by TAKING.
function(_vexlo_library_headers_target kind extra launcher taking)
  set(_headers vexlo_library_headers)
  if(NOT kind STREQUAL "plain")
    set(_headers vexlo_library_headers_${kind})
  endif()
  set(_source ${CMAKE_BINARY_DIR}/src/library_headers.cpp)
  if(NOT EXISTS ${_source})
    file(WRITE ${_source} "// Only here to give the libraries' precompiled headers a target.\n")
  endif()
  add_library(${_headers} OBJECT ${_source})
  target_link_libraries(${_headers} PRIVATE nlohmann_json::nlohmann_json)
  set_target_properties(${_headers} PROPERTIES POSITION_INDEPENDENT_CODE ON
                        UNITY_BUILD OFF CXX_COMPILER_LAUNCHER "${launcher}")
  if(extra)
    target_compile_options(${_headers} PRIVATE ${extra})
  endif()
  target_precompile_headers(${_headers} PRIVATE
    <nlohmann/json.hpp> <algorithm> <array> <atomic> <chrono> <filesystem> <functional> <map>
    <memory> <mutex> <optional> <set> <string> <string_view> <system_error> <thread> <vector>)
  foreach(_target IN LISTS taking)
    # A unit GCC cannot give the header (a macro of its target's that the
    # headers name) still compiles, only slower, and says so (-Winvalid-pch,
    # which CMake adds with the header).
    target_precompile_headers(${_target} REUSE_FROM ${_headers})
    set_target_properties(${_target} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
  endforeach()
endfunction()
