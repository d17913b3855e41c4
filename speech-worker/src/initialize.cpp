/*
 * Turns an initialize request into a loaded model and the reply that describes it. The parameters
 * are checked first, then the model file, and only then are backends loaded, a device chosen and
 * the weights read; a GPU build must also pass a trial encode. One open stream serves both the
 * file check and the library's loader, so the check has to hand it back rewound. A failed step
 * throws, and the state counts as initialized only after the last one. The decoding defaults live
 * here too, so the reply is built from the same parameters.
 */
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <ggml-backend.h>
#include <whisper.h>

#include "vexlo/speech_worker/commands.h"
#include "vexlo/speech_worker/device_choice.h"
#include "vexlo/speech_worker/model_file_check.h"
#include "vexlo/speech_worker/runtime_directory.h"
#include "vexlo/speech_worker/worker_error.h"
#include "whisper_params.h"

namespace vexlo::speech_worker {
namespace {

constexpr std::uint64_t kModelMinBytes = 1048576;
constexpr std::uint64_t kModelMaxBytes = 4294967296;
constexpr std::uint32_t kGgmlMagic = 0x67676D6C;
constexpr std::size_t kMaxPathBytes = 16384;

// Returns the bytes really read, which is fewer than asked for at the end of the file.
size_t model_loader_read(void* ctx, void* output, size_t read_size) {
  auto* in = static_cast<std::ifstream*>(ctx);
  in->read(static_cast<char*>(output), static_cast<std::streamsize>(read_size));
  return static_cast<size_t>(in->gcount());
}

// Becomes true only after a read has tried to pass the end, not when the last byte has been taken.
bool model_loader_eof(void* ctx) { return static_cast<std::ifstream*>(ctx)->eof(); }

// The stream is a local of handle_initialize and closes itself there, so the loader must not.
void model_loader_close(void*) {}

// Parallel lists: entry i of both describes the same device.
struct DeviceWalk {
  std::vector<GpuDevice> gpus;
  std::vector<int> ordinals;
};

DeviceWalk walk_gpu_devices() {
  DeviceWalk walk;
  // Counts GPUs only, unlike i. For a CPU, a discrete and an integrated device, i runs 0, 1, 2 and
  // the two GPUs get ordinals 0 and 1.
  int next_ordinal = 0;
  for (size_t i = 0; i < ggml_backend_dev_count(); ++i) {
    ggml_backend_dev_t dev = ggml_backend_dev_get(i);
    const auto type = ggml_backend_dev_type(dev);
    if (type != GGML_BACKEND_DEVICE_TYPE_GPU && type != GGML_BACKEND_DEVICE_TYPE_IGPU) continue;
    ggml_backend_dev_props props{};
    ggml_backend_dev_get_props(dev, &props);
    GpuDevice gpu;
    gpu.discrete = type == GGML_BACKEND_DEVICE_TYPE_GPU;
    gpu.memory_free = props.memory_free;
    // A std::string must not be built from a null pointer, so an absent text becomes an empty one.
    gpu.name = props.name ? props.name : "";
    gpu.description = props.description ? props.description : "";
    gpu.device_id = props.device_id ? props.device_id : "";
    walk.gpus.push_back(std::move(gpu));
    walk.ordinals.push_back(next_ordinal++);
  }
  return walk;
}

}  // namespace

whisper_full_params default_decoding_params() {
  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  const whisper_full_params beam = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
  // The greedy defaults are the base and keep their best_of; only the beam width comes from the
  // beam-search defaults. A width of 5 selects beam search below, a width of 1 stays greedy.
  params.beam_search.beam_size = beam.beam_search.beam_size;
  params.translate = false;
  params.no_context = true;
  params.strategy =
      params.beam_search.beam_size > 1 ? WHISPER_SAMPLING_BEAM_SEARCH : WHISPER_SAMPLING_GREEDY;
  return params;
}

DecodingSettings default_decoding_settings() {
  const whisper_full_params params = default_decoding_params();
  DecodingSettings s;
  s.beam_search = params.strategy == WHISPER_SAMPLING_BEAM_SEARCH;
  s.beam_size = params.beam_search.beam_size;
  s.best_of = params.greedy.best_of;
  return s;
}

std::filesystem::path read_path_param(const nlohmann::json& request, const std::string& key) {
  const auto it = request.find(key);
  if (it == request.end() || !it->is_string()) {
    throw WorkerError("invalid-request", "Missing " + key, false);
  }
  const std::string& text = it->get_ref<const std::string&>();
  // A NUL would end the path early in system calls, so the file opened would not be the one named.
  if (text.empty() || text.size() > kMaxPathBytes || text.find('\0') != std::string::npos) {
    throw WorkerError("invalid-request", "Invalid path", false);
  }
  std::filesystem::path path(text);
  if (!path.is_absolute()) {
    throw WorkerError("invalid-request", "Paths must be absolute", false);
  }
  return path;
}

namespace {

std::string read_backend(const WorkerRuntime& runtime, const nlohmann::json& request) {
  std::string backend;
  if (const auto it = request.find("backend"); it != request.end()) {
    backend = it->get<std::string>();  // a non-string is a JSON type error
  }
  // A missing key leaves the text empty, which is refused like any other mismatch with the build.
  if (backend != runtime.build_backend) {
    throw WorkerError("invalid-request", "Backend does not match runtime", false);
  }
  return backend;
}

std::int32_t read_thread_count(const nlohmann::json& request) {
  const auto threads = request.find("threads");
  // A float such as 4.0 is refused here, even though its value is whole.
  if (threads == request.end() || !threads->is_number_integer()) {
    throw WorkerError("invalid-request", "threads is required", false);
  }
  // Range-checked at full width: a huge count must not wrap into 1..32.
  const bool in_range = threads->is_number_unsigned()
                            ? threads->get<std::uint64_t>() >= 1 && threads->get<std::uint64_t>() <= 32
                            : threads->get<std::int64_t>() >= 1 && threads->get<std::int64_t>() <= 32;
  // Cut to 32 bits, 4294967297 would have become 1; compared at full width it ends here.
  if (!in_range) {
    throw WorkerError("invalid-request", "threads must be 1..32", false);
  }
  return static_cast<std::int32_t>(threads->get<std::int64_t>());
}

std::uintmax_t model_file_size(const std::filesystem::path& model_path) {
  std::error_code ec;
  // The error_code overload reports a missing file through ec instead of throwing a filesystem
  // exception.
  const std::uintmax_t size = std::filesystem::file_size(model_path, ec);
  if (ec || size < kModelMinBytes || size > kModelMaxBytes) {
    throw WorkerError("model-invalid", "Model file is missing or invalid", false);
  }
  return size;
}

// The model's header and layout, read before whisper.cpp sees the file; the
// file is left at its start.
void check_model_file(std::ifstream& model_file, std::uintmax_t size) {
  unsigned char magic[4] = {};
  model_file.read(reinterpret_cast<char*>(magic), 4);
  // The layout check starts again from the magic. On a stream that failed to open or read, this
  // seek does nothing and the failure is still there for the test below.
  model_file.seekg(0);
  // Built lowest byte first, whatever the machine's byte order: file bytes 6C 6D 67 67 give
  // 0x67676D6C.
  const std::uint32_t magic_value = std::uint32_t(magic[0]) | std::uint32_t(magic[1]) << 8 |
                                    std::uint32_t(magic[2]) << 16 | std::uint32_t(magic[3]) << 24;
  if (!model_file || magic_value != kGgmlMagic) {
    throw WorkerError("model-invalid", "Model header is invalid", false);
  }
  // whisper.cpp trusts every field it reads; a corrupt one must be refused
  // here, not end the worker on a division by zero or an assertion.
  if (!whisper_model_layout_is_sound(model_file, size)) {
    throw WorkerError("model-invalid", "Model file is missing or invalid", false);
  }
  // The walk ends at the end of the file. State flags go first, because a seek on a failed stream
  // has no effect.
  model_file.clear();
  model_file.seekg(0);
}

// An ordinal of -1 means that no GPU was found.
struct ChosenDevice {
  std::string device_id;
  std::uint64_t memory_free = 0;
  int ordinal = -1;
};

// The GPU the model goes to (named in the state), or the CPU without offload.
ChosenDevice choose_device(WorkerState& state) {
  const DeviceWalk walk = walk_gpu_devices();
  const std::optional<std::size_t> chosen = choose_gpu_device(walk.gpus);
  ChosenDevice device;
  // Free memory is filled in even without offload, while the device id stays empty then.
  if (chosen) {
    device.ordinal = walk.ordinals[*chosen];
    device.memory_free = walk.gpus[*chosen].memory_free;
  }
  if (!state.gpu_offload) {
    state.device_name = "CPU";
  } else if (!chosen) {
    throw WorkerError("gpu-unavailable", "No compatible Vulkan GPU found", true);
  } else {
    state.device_name = device_display_name(walk.gpus[*chosen]);
    device.device_id = walk.gpus[*chosen].device_id;
  }
  return device;
}

void load_model(WorkerState& state, std::ifstream& model_file, int ordinal) {
  whisper_context_params cparams = whisper_context_default_params();
  cparams.use_gpu = state.gpu_offload;
  cparams.flash_attn = true;
  // No GPU (-1) becomes 0, which does not matter when use_gpu is false.
  cparams.gpu_device = ordinal > 0 ? ordinal : 0;

  whisper_model_loader loader{};
  loader.context = &model_file;
  loader.read = model_loader_read;
  loader.eof = model_loader_eof;
  loader.close = model_loader_close;
  // The state owns the context from here on; a failed load leaves it null, so initialize can be
  // tried again.
  state.model_context.reset(whisper_init_with_params(&loader, cparams));
  if (!state.model_context) {
    throw WorkerError(state.gpu_offload ? "gpu-initialization" : "model-invalid",
                      "Cannot initialize selected model", state.gpu_offload);
  }
}

// One encode of a second of silence proves the GPU does the work.
void probe_gpu(const WorkerState& state, const WorkerRuntime& runtime, const ProgressCallback& progress) {
  progress("probing-gpu", 0);
  // Read before any work, since only growth across the encode counts. With offload on, the runtime
  // must supply this function.
  const std::uint64_t before = runtime.gpu_matmul_count();
  const std::vector<float> silence(16000, 0.0f);
  // The encoder works on the spectrogram held in the context, so the mel step has to come first.
  if (whisper_pcm_to_mel(state.model_context.get(), silence.data(), static_cast<int>(silence.size()),
                         state.thread_count) != 0 ||
      whisper_encode(state.model_context.get(), 0, state.thread_count) != 0) {
    throw WorkerError("gpu-initialization", "GPU encoder probe failed", true);
  }
  check_gpu_probe(before, runtime.gpu_matmul_count());
  progress("probing-gpu", 100);
}

// noContext and translate are written out by hand and must be kept in step with
// default_decoding_params.
nlohmann::json initialize_reply(const WorkerState& state, const std::string& backend, const ChosenDevice& device) {
  const DecodingSettings decoding = default_decoding_settings();
  return {
      {"protocolVersion", kProtocolVersion},
      {"runtimeVersion", kRuntimeVersion},
      {"runtimeBuild", kRuntimeBuild},
      {"backend", backend},
      {"device", state.device_name},
      {"deviceId", device.device_id},
      {"gpuOffload", state.gpu_offload},
      {"memoryFreeBytes", device.memory_free},
      {"decoding",
       {{"strategy", decoding.beam_search ? "beam-search" : "greedy"},
        {"beamSize", decoding.beam_size},
        {"bestOf", decoding.best_of},
        {"noContext", true},
        {"translate", false}}},
  };
}

}  // namespace

nlohmann::json handle_initialize(WorkerState& state, const WorkerRuntime& runtime,
                                 const nlohmann::json& request, const ProgressCallback& progress) {
  // A failed probe leaves a model in place with initialized still false; the second test stops
  // another request from loading over it.
  if (state.initialized || state.model_context) {
    throw WorkerError("invalid-request", "Model is already initialized", false);
  }
  const std::string backend = read_backend(runtime, request);
  state.thread_count = read_thread_count(request);

  const std::filesystem::path model_path = read_path_param(request, "modelPath");
  const std::uintmax_t size = model_file_size(model_path);
  std::ifstream model_file(model_path, std::ios::binary);
  check_model_file(model_file, size);

  state.gpu_offload = backend == "vulkan";
  // Must run before the device walk, which sees only devices of backends already loaded.
  ggml_backend_load_all_from_path(runtime_directory().string().c_str());
  const ChosenDevice device = choose_device(state);

  progress("loading-model", 0);
  load_model(state, model_file, device.ordinal);
  progress("loading-model", 100);

  if (state.gpu_offload) probe_gpu(state, runtime, progress);

  state.initialized = true;
  return initialize_reply(state, backend, device);
}

}  // namespace vexlo::speech_worker
