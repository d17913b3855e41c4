/*
 * Finds a call's row by name and runs it in the row's mode: on the calling thread, a worker, the
 * blocking pool or a named queue. The call moves into a shared `Pending`, so a job and its cancel
 * step reach the same reply channel. Binding takes the parameters and yields a thunk, which then
 * runs the body. Jobs keep the row and the app by address, so both must outlive them.
 */
#include "vexlo/commands/dispatcher.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

namespace vexlo::commands {
namespace {

// The message of whatever a body threw, when it has one.
std::optional<std::string> panic_message(std::exception_ptr error) {
  // An `exception_ptr` can only be examined by rethrowing it. A thrown int, for example, ends in
  // the last handler and gives no message.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return std::string(s);
  } catch (...) {
    return std::nullopt;
  }
}

struct Pending {
  std::string name;
  std::shared_ptr<Payload> payload;
  std::optional<Window> window;
  ReplyChannel reply;
};

std::shared_ptr<Pending> pending_of(Call& call) {
  auto pending = std::make_shared<Pending>();
  pending->name = std::move(call.name);
  // Shared on its own because a `Request` parameter keeps the payload as well.
  pending->payload = std::make_shared<Payload>(std::move(call.payload));
  pending->window = std::move(call.window);
  pending->reply = std::move(call.reply);
  return pending;
}

Result<detail::Thunk> bind(const Row& row, Pending& pending, App& app) {
  detail::Invocation inv{pending.name, pending.payload, &pending.window, &app};
  try {
    return row.bind(inv);
  } catch (...) {
    // A throw while taking parameters becomes a failed result, so callers handle it like any
    // refused argument.
    auto message = panic_message(std::current_exception());
    return rejection(body_panicked_text(pending.name, message ? &*message : nullptr));
  }
}

// Main and async bodies: a throw is this call's rejection, nothing more.
void run_inline(const Row& row, Pending& pending, App& app) {
  auto thunk = bind(row, pending, app);
  if (!thunk.ok()) {
    pending.reply.send(Reply::reject(rejection_text(thunk.error())));
    return;
  }
  try {
    pending.reply.send((*thunk)());
  } catch (...) {
    // If the sink itself threw, the channel is already marked sent and this second reply is
    // dropped.
    auto message = panic_message(std::current_exception());
    pending.reply.send(Reply::reject(body_panicked_text(pending.name, message ? &*message : nullptr)));
  }
}

void reply_join_failure(const Row& row, Pending& pending, App& app, const std::string& join_text) {
  // With the prefix "NLE_WORKER: " and the join text "x" the page gets "NLE_WORKER: x"; a fixed
  // code replaces both parts.
  std::string text = row.join_failure_code ? *row.join_failure_code : row.join_prefix + join_text;
  pending.reply.send(Reply::reject(text));
  // The reply is already out, so a throwing hook is swallowed here rather than escaping into the
  // pool thread.
  try {
    row.on_join_failure(app, text);
  } catch (...) {
  }
}

// A blocking body's run: a throw is its join failure.
void run_blocking(const Row& row, Pending& pending, App& app, const detail::Thunk& work, std::uint64_t id) {
  try {
    pending.reply.send(work());
  } catch (...) {
    auto message = panic_message(std::current_exception());
    reply_join_failure(row, pending, app, task_panicked_text(id, message ? &*message : nullptr));
  }
}

// A row of a queue takes its parameters on the queue as well: taken on a
// worker first, two calls could reach the queue the other way round.
void queue_in_order(TaskRuntime& runtime, const Row& row, std::shared_ptr<Pending> pending, App& app) {
  runtime.spawn_in_order(
      row.queue,
      [&row, pending, &app](std::uint64_t id) {
        auto thunk = bind(row, *pending, app);
        if (!thunk.ok()) {
          // Refused parameters are a plain rejection: no join prefix, and the hook does not run.
          pending->reply.send(Reply::reject(rejection_text(thunk.error())));
          return;
        }
        run_blocking(row, *pending, app, *thunk, id);
      },
      [&row, pending, &app](std::uint64_t id) { reply_join_failure(row, *pending, app, task_cancelled_text(id)); });
}

}  // namespace

bool Dispatcher::handle_command_call(Call call) const {
  const Row* row = table_.find(call.name);
  // An unknown name sends no reply; the false result leaves the answer to the caller.
  if (row == nullptr) return false;
  auto pending = pending_of(call);
  App& app = app_;
  switch (row->mode) {
    case Mode::Main:
      run_inline(*row, *pending, app);
      break;
    case Mode::Async:
      runtime_.spawn([row, pending, &app](std::uint64_t) { run_inline(*row, *pending, app); },
                     [pending](std::uint64_t id) { pending->reply.send(Reply::reject(task_cancelled_text(id))); });
      break;
    case Mode::Blocking: {
      if (!row->queue.empty()) {
        queue_in_order(runtime_, *row, std::move(pending), app);
        break;
      }
      TaskRuntime& runtime = runtime_;
      runtime_.spawn(
          [row, pending, &app, &runtime](std::uint64_t) {
            auto thunk = bind(*row, *pending, app);
            if (!thunk.ok()) {
              pending->reply.send(Reply::reject(rejection_text(thunk.error())));
              return;
            }
            auto work = std::make_shared<detail::Thunk>(std::move(thunk).value());
            // This second job has its own id, and that is the one a panic or cancel text names
            // from here on.
            runtime.spawn_blocking(
                [row, pending, work, &app](std::uint64_t id) { run_blocking(*row, *pending, app, *work, id); },
                [row, pending, &app](std::uint64_t id) {
                  reply_join_failure(*row, *pending, app, task_cancelled_text(id));
                });
          },
          // Stopped before its work was even handed over: to the page this is
          // the same cancelled work.
          [row, pending, &app](std::uint64_t id) { reply_join_failure(*row, *pending, app, task_cancelled_text(id)); });
      break;
    }
  }
  return true;
}

}  // namespace vexlo::commands
