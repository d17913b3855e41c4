#pragma once

#include <filesystem>

namespace vexlo::speech_worker {

// The folder that holds the running worker executable; its runtime files
// (libraries, the voice-activity model) lie beside it. Throws WorkerError
// ("backend-failure", "Cannot resolve runtime directory").
std::filesystem::path runtime_directory();

}  // namespace vexlo::speech_worker
