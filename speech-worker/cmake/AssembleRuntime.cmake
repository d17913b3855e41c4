# Assembles the CPU speech runtime folder beside the program: the worker, its
# libraries as real files under their SONAMEs (the names the loader asks
# for), the voice-activity model, and manifest.json listing each file with
# its length and SHA-256. Run as a script (cmake -P) after the worker links:
#   -DOUT=<folder> -DWORKER=<path> -DLIBS=<a|b|...>
#   -DVAD_MODEL=<ggml-silero-v6.2.0.bin> -DVAD_SHA256=<hex>
#   -DRUNTIME_BUILD=<tag> -DRUNTIME_VERSION=<text>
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
# The voice-activity detector: the Silero weights that set-up converted
# (scripts/setup.d/speech_vad.sh). Only that file ships; a different one
# (a stale conversion, a test's stand-in) stops the assembly.
file(SHA256 "${VAD_MODEL}" _vad_sha)
if(NOT _vad_sha STREQUAL VAD_SHA256)
  message(FATAL_ERROR "${VAD_MODEL} is not the converted Silero detector "
                      "(SHA-256 ${_vad_sha}, expected ${VAD_SHA256}); run scripts/setup.sh")
endif()
file(COPY_FILE "${VAD_MODEL}" "${OUT}/ggml-silero-v6.2.0.bin")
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
