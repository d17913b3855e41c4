# Assembles the CPU speech runtime folder beside the program: the worker, its
# libraries as real files under their SONAMEs (the names the loader asks
# for), the voice-activity model, and manifest.json listing each file with
# its length and SHA-256. Run as a script (cmake -P) after the worker links:
#   -DOUT=<folder> -DWORKER=<path> -DLIBS=<a|b|...> -DPYTHON=<python3>
#   -DMODEL_TOOL=<make_test_models.py> -DRUNTIME_BUILD=<tag> -DRUNTIME_VERSION=<text>
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
set(_names)
string(REPLACE "|" ";" LIBS "${LIBS}")
foreach(_lib IN LISTS LIBS)
  # A SONAME link is followed: the folder holds one real file per library.
  get_filename_component(_name "${_lib}" NAME)
  file(REAL_PATH "${_lib}" _real)
  file(COPY_FILE "${_real}" "${OUT}/${_name}")
  list(APPEND _names "${_name}")
endforeach()
file(COPY_FILE "${WORKER}" "${OUT}/vexlo-whisper-worker")
file(CHMOD "${OUT}/vexlo-whisper-worker" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
list(APPEND _names vexlo-whisper-worker)
# No Silero weights ship in Debian: the generated detector answers "speech"
# for every frame, so each file is recognised as one stretch of speech.
execute_process(COMMAND "${PYTHON}" "${MODEL_TOOL}" vad "${OUT}/ggml-silero-v6.2.0.bin" --speech always
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "voice-activity model generation failed")
endif()
list(APPEND _names ggml-silero-v6.2.0.bin)
list(SORT _names)
set(_files "")
foreach(_name IN LISTS _names)
  file(SIZE "${OUT}/${_name}" _size)
  file(SHA256 "${OUT}/${_name}" _sha)
  if(_files)
    string(APPEND _files ",")
  endif()
  string(APPEND _files "{\"byteLength\":${_size},\"path\":\"${_name}\",\"sha256\":\"${_sha}\"}")
endforeach()
file(WRITE "${OUT}/manifest.json"
     "{\"backend\":\"cpu\",\"files\":[${_files}],\"protocolVersion\":1,\"runtimeBuild\":\"${RUNTIME_BUILD}\",\"runtimeVersion\":\"${RUNTIME_VERSION}\",\"timingPolicy\":\"vad-source-v1\"}\n")
