#pragma once
// The start of a job's own thread, and the settling of the media inputs it
// holds once its children are known to be gone (or not).

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/core/result.h"
#include "vexlo/core/thread_group.h"
#include "vexlo/media/held_media_input.h"
#include "vexlo/jobs/job_record.h"

namespace vexlo::jobs {

inline constexpr const char* kThreadSpawnCode = "NLE_JOB_THREAD_SPAWN";
inline constexpr std::string_view kThreadSpawnText = "failed to spawn thread";

using HeldInputs = std::vector<media::HeldMediaInput>;
using JobBody = std::function<void(HeldInputs)>;
// Creates the thread; tests stand in a starter that fails.
using ThreadStarter = ThreadGroup::Starter;

// Runs `body` with the held inputs on a thread of its own (the thread that
// starts the job's children, so they end with it), owned by the registry's
// job threads. When no thread can be made (or the program is ending) the
// job does not stay "queued" for ever: it ends
// "failed" with "failed to spawn thread", its inputs are settled as
// confirmed (no child ever ran), and the same text is returned.
Status start_job_thread(const commands::App& app, std::shared_ptr<BackgroundJob> job, HeldInputs held, JobBody body,
                        const ThreadStarter& starter = {});

// Settles each input with the job's own test: confirmed exactly when no
// child is recorded and no clean-up was left unconfirmed. The first failure
// is returned; every input is settled.
Status settle_job_media_inputs(const BackgroundJob& job, HeldInputs held);

}  // namespace vexlo::jobs
