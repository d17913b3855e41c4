/*
 * Builds the engine and lends out its sessions. Creation commits the process-wide runtime
 * environment, opens the detection and recognition models, reads names and shapes from them,
 * splits the dictionary and fills a pool of recognition sessions. All of this lands in one State,
 * which the engine owns and the sessions work on. Detection runs one call at a time under a mutex,
 * while a recognition session is borrowed from the pool and goes back when the borrowing object is
 * destroyed.
 */
#include "vexlo/ocr/ocr.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "detection.h"
#include "engine_internal.h"
#include "engine_state.h"
#include "ort_env.h"
#include "recognition.h"
#include "text_format.h"

namespace vexlo::ocr {
namespace {

// select_execution_provider: no execution provider is built into this
// program, so every device runs on the CPU; the others say so.
Ort::SessionOptions& select_execution_provider(Ort::SessionOptions& options, OcrDevice device) {
  if (device != OcrDevice::CPU) {
    ocr_log(OcrLogLevel::Warning,
            cat("[ep] ", ocr_device_name(device), " was not compiled in, falling back to CPU"));
  }
  return options;
}

// Exceptions of the runtime end here and become Model errors, so callers only handle a Result. The
// two count checks matter later: engine creation asks for input 0 and output 0 by index.
Result<Ort::Session> make_session(const OrtProcessEnv& env, std::string_view model, OcrDevice device) {
  try {
    Ort::SessionOptions options;
    // An environment with global pools requires its sessions to give up their own threads; the
    // thread limit set on the environment then holds for all sessions together.
    if (env.global_pools) options.DisablePerSessionThreads();
    // The engine stays loaded for the whole program but reads an image only
    // now and then, each of another size: the runtime's arena and its
    // per-shape allocation plans would keep the buffers of the largest image
    // seen for good. Tensors are allocated per run and given back after it.
    options.DisableCpuMemArena();
    options.DisableMemPattern();
    select_execution_provider(options, device);
    Ort::Session session(*env.env, model.data(), model.size(), options);
    if (session.GetInputCount() == 0) {
      return make_ocr_error(OcrErrorKind::Model, "the model declares no input");
    }
    if (session.GetOutputCount() == 0) {
      return make_ocr_error(OcrErrorKind::Model, "the model declares no output");
    }
    return session;
  } catch (const std::exception& e) {
    return make_ocr_error(OcrErrorKind::Model, e.what());
  }
}

std::optional<std::vector<std::int64_t>> tensor_dims(const Ort::TypeInfo& info) {
  if (info.GetONNXType() != ONNX_TYPE_TENSOR) return std::nullopt;
  return info.GetTensorTypeAndShapeInfo().GetShape();
}

}  // namespace

std::string_view ocr_device_name(OcrDevice device) {
  switch (device) {
    case OcrDevice::CPU: return "CPU";
    case OcrDevice::DirectML: return "DirectML";
    case OcrDevice::CUDA: return "CUDA";
    case OcrDevice::OpenVINO: return "OpenVINO";
    case OcrDevice::NNAPI: return "NNAPI";
    case OcrDevice::CoreML: return "CoreML";
    case OcrDevice::CANN: return "CANN";
  }
  return "CPU";
}

OcrEngine::OcrEngine(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because the unique_ptr needs the complete State type to delete it.
OcrEngine::~OcrEngine() = default;
// Gives mutable state from a const engine, since constness does not pass through the unique_ptr.
// Code that uses it must take the mutex of the part it changes.
OcrEngine::State& engine_state(const OcrEngine& engine) { return *engine.state_; }

Result<std::vector<DetectedBox>> OcrSession::detect(const ImageView& image, std::uint32_t size_limit) const {
  // The lock is held for the whole detection, so concurrent callers queue up. Recognition below
  // takes no such lock, because run_ocr calls it from several workers at once.
  std::lock_guard lock(engine_.state_->detection_mutex);
  return detect_text_boxes(engine_, image, size_limit);
}

Result<LineRecognition> OcrSession::recognize(const ImageView& image, const DetectedBox& box) const {
  return recognize_text_box(engine_, image, box);
}
const std::vector<std::string>& OcrEngine::recognition_keys() const { return state_->keys; }
std::uint32_t OcrEngine::recognition_input_height() const { return state_->input_height; }
std::int32_t OcrEngine::recognition_input_width() const { return state_->input_width; }
bool OcrEngine::fixed_width() const { return state_->fixed_width; }
std::size_t OcrEngine::recognition_pool_size() const { return state_->pool_size; }
OcrDevice OcrEngine::device() const { return state_->device; }

// Reads height and width from positions 2 and 3 of the declared input shape. {1, 3, 48, 320} gives
// height 48 and a fixed width of 320; {1, 3, 48, -1} gives width -1 and fixed_width false. A model
// whose input is not a tensor is treated like the first example. With fewer than four dimensions
// the width fields keep their defaults.
RecognitionGeometry recognition_geometry(const std::optional<std::vector<std::int64_t>>& declared) {
  const std::vector<std::int64_t> dims = declared.value_or(std::vector<std::int64_t>{1, 3, 48, 320});
  RecognitionGeometry geometry;
  if (dims.size() < 3) {
    geometry.height = 48;
  } else {
    // A dynamic height is declared as -1 and gives 1: the recogniser then
    // sees one-pixel rows, which no shipped model asks for.
    geometry.height = dims[2] >= 2 ? static_cast<std::uint32_t>(std::min<std::int64_t>(dims[2], UINT32_MAX)) : 1;
  }
  if (dims.size() >= 4) {
    geometry.width = static_cast<std::int32_t>(std::clamp<std::int64_t>(dims[3], INT32_MIN, INT32_MAX));
    geometry.fixed_width = dims[3] > 0;
  }
  return geometry;
}

// The class count is the last output dimension; 0 means that the shape is unknown.
std::int64_t model_class_count(const std::optional<std::vector<std::int64_t>>& output_dims) {
  if (!output_dims || output_dims->empty()) return 0;
  return output_dims->back();
}

void log_dictionary_fit(std::size_t keys, std::int64_t model_classes) {
  ocr_log(OcrLogLevel::Info, cat("[ocr] keys: ", keys, " lines, model output classes: ", model_classes, " (blank + ",
                                 model_classes == 0 ? 0 : model_classes - 1, " chars)"));
  // One class is the blank, so 99 keys fit a model with 100 classes. A mismatch is only logged and
  // the engine is still created.
  if (model_classes != static_cast<std::int64_t>(keys) + 1) {
    ocr_log(OcrLogLevel::Warning, cat("[ocr] WARNING: keys(", keys, ") + 1(blank) = ", keys + 1, " != model_classes(", model_classes, ")"));
  }
}

Result<std::shared_ptr<OcrEngine>> create_ocr_engine_for(std::string_view detection_model,
                                                         std::string_view recognition_model,
                                                         std::string_view dictionary,
                                                         OcrDevice device,
                                                         const EngineMachine& machine) {
  ocr_log(OcrLogLevel::Info, cat("[ocr] creating engine with device: ", ocr_device_name(device)));
  const std::uint32_t cores = machine.cores > 0 ? machine.cores : 2;

  OcrThreading threading;
  // Only a CPU engine gets a planned thread count; another device leaves the runtime to size its
  // own pools.
  threading.unbounded = true;
  if (device == OcrDevice::CPU) threading = plan_ocr_threading(cores, machine.env);
  // Has to come before the first session, which needs the environment. It is shared by the
  // process, so once one is committed, a later engine gets that one back and its own threading
  // plan has no effect.
  VX_ASSIGN_OR_RETURN(const OrtProcessEnv env, commit_ort_environment(threading));

  auto state = std::make_unique<OcrEngine::State>();
  state->device = device;
  VX_ASSIGN_OR_RETURN(state->detection, make_session(env, detection_model, device));
  // This session serves twice: its names and shapes are read below, then it is moved into the pool
  // as the first entry.
  VX_ASSIGN_OR_RETURN(Ort::Session first_recognition, make_session(env, recognition_model, device));

  std::optional<std::vector<std::int64_t>> rec_input_dims;
  std::optional<std::vector<std::int64_t>> rec_output_dims;
  try {
    Ort::AllocatorWithDefaultOptions allocator;
    state->detection_input = state->detection.GetInputNameAllocated(0, allocator).get();
    state->detection_output = state->detection.GetOutputNameAllocated(0, allocator).get();
    state->recognition_input = first_recognition.GetInputNameAllocated(0, allocator).get();
    state->recognition_output = first_recognition.GetOutputNameAllocated(0, allocator).get();
    rec_input_dims = tensor_dims(first_recognition.GetInputTypeInfo(0));
    rec_output_dims = tensor_dims(first_recognition.GetOutputTypeInfo(0));
  } catch (const std::exception& e) {
    return make_ocr_error(OcrErrorKind::Model, e.what());
  }

  const RecognitionGeometry geometry = recognition_geometry(rec_input_dims);
  state->input_height = geometry.height;
  state->input_width = geometry.width;
  state->fixed_width = geometry.fixed_width;

  // A dictionary that is not valid UTF-8 fails the whole engine here.
  VX_ASSIGN_OR_RETURN(state->keys, dictionary_keys(dictionary));
  log_dictionary_fit(state->keys.size(), model_class_count(rec_output_dims));

  state->pool_size = recognition_pool_size_for(cores);
  ocr_log(OcrLogLevel::Info,
          cat("[ocr] creating rec session pool of size ", state->pool_size, " (cores=", cores, ")"));
  state->pool.push_back(std::move(first_recognition));
  // The size lies between 1 and 4, so the first session always counts towards it. With 12 cores it
  // is 3, and the loop opens the recognition model two more times. A failure at any of them fails
  // the engine.
  while (state->pool.size() < state->pool_size) {
    VX_ASSIGN_OR_RETURN(Ort::Session session, make_session(env, recognition_model, device));
    state->pool.push_back(std::move(session));
  }
  return std::make_shared<OcrEngine>(std::move(state));
}

Result<std::shared_ptr<OcrEngine>> create_ocr_engine_on_device(std::string_view detection_model,
                                                               std::string_view recognition_model,
                                                               std::string_view dictionary,
                                                               OcrDevice device) {
  return create_ocr_engine_for(detection_model, recognition_model, dictionary, device,
                               EngineMachine{available_cores(), process_environment()});
}

Result<std::shared_ptr<OcrEngine>> create_ocr_engine(std::string_view detection_model,
                                                     std::string_view recognition_model,
                                                     std::string_view dictionary) {
  return create_ocr_engine_on_device(detection_model, recognition_model, dictionary, OcrDevice::CPU);
}

// Blocks until a session is free, then moves it out of the pool, so no other thread can use it
// meanwhile. The state must outlive this object, which keeps a reference to it. A thread that
// holds a session and asks for another can wait forever when the pool has size 1.
BorrowedSession::BorrowedSession(OcrEngine::State& state) : state_(state) {
  std::unique_lock lock(state_.pool_mutex);
  state_.pool_ready.wait(lock, [&] { return !state_.pool.empty(); });
  session_ = std::move(state_.pool.front());
  state_.pool.pop_front();
}

// Returns the session on every way out of the borrower's scope, exceptions included; otherwise the
// pool would shrink for good.
BorrowedSession::~BorrowedSession() {
  {
    std::lock_guard lock(state_.pool_mutex);
    state_.pool.push_back(std::move(session_));
  }
  // One returned session can serve one waiter, so one is woken. The mutex is already released, and
  // the woken thread need not wait for this one to let go of it.
  state_.pool_ready.notify_one();
}

}  // namespace vexlo::ocr
