#pragma once
// The command table: every command name a page may call, with its injected
// values, its JSON arguments, its mode and its body.
//
// Registering a command is one line in the subsystem that owns the body,
// inside that subsystem's `register_<area>_commands(CommandTable&, ...)`,
// which the application hands the records of states the bodies take:
//
//   table.add("preview_quick_overlay_opacity", Mode::Main, args("opacity"), &preview_opacity);
//   table.with(saving_states).add("nle_save_project", Mode::Blocking, args("path", "document"), &save_project)
//       .join_prefix("NLE_WORKER: ");
//
// The body's parameters say what it takes, injected values first:
//   App&                  "app"     the application handle
//   const Window&         "window"  the calling window (bodies check its label)
//   const Request&        the call's payload itself (raw-body commands)
//   S& (any other type)   a states record handed to the registration
//                         (`table.with(records...)`), or the member of type S
//                         of one of them ("state", or managed_state_key<S>,
//                         when the program has not built it)
// then one JSON argument per key of `args(...)`, in order, by value or const&:
//   bool, std::string, std::uint8_t..std::uint64_t, std::int32_t, std::int64_t,
//   double, json::Value (any value, null included), std::vector<T>, records
//   with an ADL `read_json`, and std::optional<T> for an optional argument
//   (absent or null gives none).
// The body returns void, Status, T, Result<T> or Reply. T becomes JSON through
// nlohmann's `to_json`; a record already written in its member order goes out
// as `Reply::json_text(text)`, raw bytes as `Reply::bytes(data)`. An error
// becomes the rejection text: its message, or its code when the message is
// empty (`rejection("...")` builds one). An exception never leaves a body: it
// becomes the call's one rejection (for blocking rows the join failure's text
// behind the row's `join_prefix`, or its `join_failure_code`).
//
// A blocking row whose calls must stay in the order the pages sent them
// names a queue, shared by every row of that resource:
//
//   rows.add("recording_webcam_write", Mode::Blocking, &webcam_write).in_order("camera");

#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/commands/call.h"
#include "vexlo/commands/failure_texts.h"
#include "vexlo/commands/page_types.h"
#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::commands {

enum class Mode : std::uint8_t {
  Main,      // runs on the main thread inside the dispatch; replies before it returns
  Async,     // runs as a task of the runtime's workers
  Blocking,  // parameters on a worker, the body on the blocking pool
};

// The call's payload as a body parameter, for raw-body commands.
class Request {
 public:
  explicit Request(std::shared_ptr<Payload> payload) : payload_(std::move(payload)) {}
  // None when the page sent JSON instead of bytes.
  const RawBody* raw() const { return std::get_if<RawBody>(payload_.get()); }
  const json::Value* json() const { return std::get_if<json::Value>(payload_.get()); }

 private:
  std::shared_ptr<Payload> payload_;
};

// Builds the error of a body's refusal; the page receives `text`.
inline Error rejection(std::string text) { return make_error("COMMAND_REJECTED", std::move(text)); }
std::string rejection_text(const Error& error);
// The call's rejection: a record {code, message, reasons} when the error names
// its reasons (`RefusalReasons`), else its text.
Reply rejection_reply(const Error& error);

template <class... Keys>
constexpr std::array<std::string_view, sizeof...(Keys)> args(Keys... keys) {
  return {std::string_view(keys)...};
}

namespace detail {

// Everything a row needs to take its parameters from one call.
struct Invocation {
  std::string_view name;
  std::shared_ptr<Payload> payload;
  const std::optional<Window>* window;
  App* app;
};

using Thunk = std::function<Reply()>;
// Takes the parameters; the failure is the call's rejection text.
using Binder = std::function<Result<Thunk>(Invocation&)>;

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

// ---- parameters --------------------------------------------------------

template <class P>
struct Param {
  // A JSON argument.
  static constexpr bool injected = false;
  using Stored = std::remove_cvref_t<P>;
  static_assert(!std::is_reference_v<P> || std::is_const_v<std::remove_reference_t<P>>,
                "JSON arguments are taken by value or const&; a non-const reference names a managed state");
  // The thunk runs once, so arguments move into the body.
  static Stored&& get(Stored& stored) { return std::move(stored); }
};

template <>
struct Param<App&> {
  static constexpr bool injected = true;
  using Stored = App*;
  static Result<Stored> take(Invocation& inv) { return inv.app; }
  static App& get(Stored stored) { return *stored; }
};

template <>
struct Param<const Window&> {
  static constexpr bool injected = true;
  using Stored = Window;
  static Result<Stored> take(Invocation& inv) {
    if (!inv.window->has_value()) return rejection(no_window_text(inv.name));
    return **inv.window;
  }
  static const Window& get(const Stored& stored) { return stored; }
};

template <>
struct Param<const Request&> {
  static constexpr bool injected = true;
  using Stored = Request;
  static Result<Stored> take(Invocation& inv) { return Request(inv.payload); }
  static const Request& get(const Stored& stored) { return stored; }
};

// A state: a record handed to the registration, or a member of one.
template <class S>
  requires(!std::is_const_v<S> && !std::is_same_v<S, App>)
struct Param<S&> {
  static constexpr bool injected = true;
  static constexpr bool state = true;
  using Stored = std::shared_ptr<S>;
  static S& get(const Stored& stored) { return *stored; }
};

template <class P>
inline constexpr bool is_state_param = false;
template <class S>
  requires requires { Param<S&>::state; }
inline constexpr bool is_state_param<S&> = true;

// Whether the record R declares a member of type S (its hidden `state_of`).
template <class R, class S>
concept holds_state = requires(const R& record) {
  { state_of(record, std::type_identity<S>{}) } -> std::same_as<std::shared_ptr<S>>;
};

template <class S, class... R>
Result<std::shared_ptr<S>> take_state(Invocation& inv, const std::tuple<R*...>& records) {
  if constexpr ((std::is_same_v<S, R> || ...)) {
    // The record itself; the program owns it beyond every call.
    return std::shared_ptr<S>(std::shared_ptr<void>(), std::get<S*>(records));
  } else {
    static_assert((holds_state<R, S> || ...),
                  "the body takes a state that no record handed to its registration holds");
    std::shared_ptr<S> state;
    bool found = false;
    std::apply(
        [&](auto*... record) {
          (
              [&] {
                using Record = std::remove_pointer_t<decltype(record)>;
                if constexpr (holds_state<Record, S>) {
                  if (!found) state = state_of(*record, std::type_identity<S>{});
                  found = true;
                }
              }(),
              ...);
        },
        records);
    if (!state) return rejection(state_not_managed_text(inv.name, managed_state_key<S>));
    return state;
  }
}

template <class T>
Result<T> take_argument(Invocation& inv, std::string_view key) {
  if (std::holds_alternative<RawBody>(*inv.payload))
    return rejection(invalid_args_text(inv.name, key, bytes_payload_text(inv.name, key)));
  const json::Value& object = std::get<json::Value>(*inv.payload);
  const json::Value* member = nullptr;
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end()) member = &*it;
  }
  if constexpr (is_optional<T>::value) {
    if (member == nullptr || member->is_null()) return T{};
  }
  if (member == nullptr) return rejection(invalid_args_text(inv.name, key, missing_key_text(inv.name, key)));
  if constexpr (std::is_same_v<T, json::Value>) {
    return *member;
  } else {
    T out{};
    Status read = json::read_field(json::node_from_value(*member), out);
    if (!read.ok()) return rejection(invalid_args_text(inv.name, key, read.error().message));
    return out;
  }
}

// ---- replies -------------------------------------------------------------

template <class T>
Reply to_reply(T&& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, Reply>) {
    return std::forward<T>(value);
  } else if constexpr (std::is_same_v<V, json::Value>) {
    return Reply::json(value);
  } else {
    return Reply::json(json::Value(std::forward<T>(value)));
  }
}

template <class R>
Reply result_to_reply(R&& result) {
  using V = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<V, Status>) {
    return result.ok() ? Reply::null() : rejection_reply(result.error());
  } else if constexpr (is_result<V>::value) {
    if (!result.ok()) return rejection_reply(result.error());
    return to_reply(std::move(result).value());
  } else {
    return to_reply(std::forward<R>(result));
  }
}

// ---- binding a body ----------------------------------------------------------

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Return = R;
  using Params = std::tuple<A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> {
  using Return = R;
  using Params = std::tuple<A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> {
  using Return = R;
  using Params = std::tuple<A...>;
};

template <class Tuple>
struct ParamList;
template <class... A>
struct ParamList<std::tuple<A...>> {
  static constexpr std::size_t count = sizeof...(A);
  static constexpr std::size_t argument_count = ((Param<A>::injected ? 0 : 1) + ... + 0);
  // Position of each parameter among the JSON arguments (unused for injected ones).
  static constexpr std::array<std::size_t, sizeof...(A) + 1> key_index = [] {
    std::array<std::size_t, sizeof...(A) + 1> index{};
    std::size_t next = 0, i = 0;
    ((index[i++] = Param<A>::injected ? 0 : next++), ...);
    return index;
  }();
  static constexpr std::array<bool, sizeof...(A) + 1> injected = {Param<A>::injected..., false};
  // Injected values come before the arguments in every row.
  static constexpr bool injected_first = [] {
    bool seen_argument = false;
    for (std::size_t i = 0; i < sizeof...(A); ++i) {
      if (!injected[i]) seen_argument = true;
      else if (seen_argument) return false;
    }
    return true;
  }();
};

template <class P, class Records>
Result<typename Param<P>::Stored> take_param(Invocation& inv, std::string_view key, const Records& records) {
  if constexpr (is_state_param<P>) return take_state<std::remove_reference_t<P>>(inv, records);
  else if constexpr (Param<P>::injected) return Param<P>::take(inv);
  else return take_argument<typename Param<P>::Stored>(inv, key);
}

template <class F, class Records, class... A, std::size_t N, std::size_t... I>
Binder make_binder(F body, std::array<std::string, N> keys, Records records, std::index_sequence<I...>) {
  using List = ParamList<std::tuple<A...>>;
  return [body = std::move(body), keys = std::move(keys), records](Invocation& inv) -> Result<Thunk> {
    using Stored = std::tuple<std::optional<typename Param<A>::Stored>...>;
    auto stored = std::make_shared<Stored>();
    std::optional<std::string> failure;
    // Left to right, stopping at the first parameter that cannot be taken.
    (void)((
        [&] {
          auto taken = take_param<A>(
              inv, List::injected[I] ? std::string_view() : std::string_view(keys[List::key_index[I]]), records);
          if (!taken.ok()) {
            failure = rejection_text(taken.error());
            return false;
          }
          std::get<I>(*stored).emplace(std::move(taken).value());
          return true;
        }()) && ...);
    if (failure) return rejection(std::move(*failure));
    return Thunk([body, stored]() -> Reply {
      using Return = std::invoke_result_t<const F&, A...>;
      if constexpr (std::is_void_v<Return>) {
        std::invoke(body, Param<A>::get(*std::get<I>(*stored))...);
        return Reply::null();
      } else {
        return result_to_reply(std::invoke(body, Param<A>::get(*std::get<I>(*stored))...));
      }
    });
  };
}

template <class F, class Records, std::size_t N, class... A>
Binder bind_body(F body, const std::array<std::string_view, N>& keys, Records records, std::tuple<A...>*) {
  using List = ParamList<std::tuple<A...>>;
  static_assert(List::argument_count == N, "args(...) must name every JSON argument of the body, in order");
  static_assert(List::injected_first, "injected values come before the JSON arguments");
  std::array<std::string, N> owned;
  for (std::size_t i = 0; i < N; ++i) owned[i] = std::string(keys[i]);
  return make_binder<F, Records, A...>(std::move(body), std::move(owned), records, std::index_sequence_for<A...>{});
}

// What the pages see of a row's JSON arguments, in the order of `args(...)`.
template <std::size_t N, class... A>
std::vector<PageArgument> page_arguments(const std::array<std::string_view, N>& keys, std::tuple<A...>*) {
  std::vector<PageArgument> out;
  [[maybe_unused]] std::size_t next = 0;  // unused by a body without arguments
  (
      [&] {
        if constexpr (!Param<A>::injected) {
          using Stored = typename Param<A>::Stored;
          out.push_back({std::string(keys[next++]), PageTypeOf<Stored>::get(), is_optional<Stored>::value});
        }
      }(),
      ...);
  return out;
}

}  // namespace detail

struct Row {
  std::string name;
  Mode mode = Mode::Main;
  detail::Binder bind;
  // Blocking rows: what the reply of work that panicked or was cancelled
  // says. A prefix goes before the join failure's text; a fixed code
  // replaces it.
  std::string join_prefix;
  std::optional<std::string> join_failure_code;
  // Runs after the join failure's reply; a row that names none does nothing more.
  std::function<void(App&, const std::string&)> on_join_failure = [](App&, const std::string&) {};
  // Blocking rows: the named queue whose calls run one at a time in the
  // order they reached the dispatcher (parameters and body both there);
  // none: any thread of the blocking pool, in any order.
  std::string queue;
  PageSignature page;
};

class RowBuilder {
 public:
  explicit RowBuilder(Row& row) : row_(row) {}
  RowBuilder& join_prefix(std::string prefix) {
    row_.join_prefix = std::move(prefix);
    return *this;
  }
  RowBuilder& join_failure_code(std::string code) {
    row_.join_failure_code = std::move(code);
    return *this;
  }
  // Runs (on the pool thread) after a join failure has been turned into the reply.
  RowBuilder& on_join_failure(std::function<void(App&, const std::string&)> hook) {
    row_.on_join_failure = std::move(hook);
    return *this;
  }
  // A blocking row whose calls must keep their order (writes of one file,
  // saves of one document): they run on the named queue, which rows of the
  // same resource share.
  // Only a blocking row may name one; another is a programming error and
  // ends the program.
  RowBuilder& in_order(std::string queue);

 private:
  Row& row_;
};

template <class... Records>
class StatesTable;

class CommandTable {
 public:
  template <class F, std::size_t N>
  RowBuilder add(std::string name, Mode mode, const std::array<std::string_view, N>& keys, F body) {
    return add_with(std::tuple<>(), std::move(name), mode, keys, std::move(body));
  }
  template <class F>
  RowBuilder add(std::string name, Mode mode, F body) {
    return add(std::move(name), mode, args(), std::move(body));
  }
  // The rows of a feature whose bodies take its states: the records are the
  // program's (built in src/app, outliving the table), and a body takes
  // any of them, or any member of them, as an injected `S&`.
  template <class... Records>
  StatesTable<Records...> with(Records&... records) {
    return StatesTable<Records...>(*this, records...);
  }

  template <class Records, class F, std::size_t N>
  RowBuilder add_with(Records records, std::string name, Mode mode, const std::array<std::string_view, N>& keys,
                      F body) {
    using Params = typename detail::Signature<std::decay_t<F>>::Params;
    Row row;
    row.name = name;
    row.mode = mode;
    row.page.arguments = detail::page_arguments(keys, static_cast<Params*>(nullptr));
    row.page.reply =
        detail::PageReplyOf<std::remove_cvref_t<typename detail::Signature<std::decay_t<F>>::Return>>::get();
    row.bind = detail::bind_body(std::move(body), keys, records, static_cast<Params*>(nullptr));
    return insert(std::move(row));
  }

  const Row* find(std::string_view name) const;
  std::vector<std::string> names() const;  // sorted
  std::size_t size() const { return rows_.size(); }

 private:
  // A name registered twice is a programming error and ends the program.
  RowBuilder insert(Row row);

  // unique_ptr keeps each row's address stable for RowBuilder.
  std::unordered_map<std::string, std::unique_ptr<Row>> rows_;
};

template <class... Records>
class StatesTable {
 public:
  StatesTable(CommandTable& table, Records&... records) : table_(table), records_(&records...) {}
  template <class F, std::size_t N>
  RowBuilder add(std::string name, Mode mode, const std::array<std::string_view, N>& keys, F body) {
    return table_.add_with(records_, std::move(name), mode, keys, std::move(body));
  }
  template <class F>
  RowBuilder add(std::string name, Mode mode, F body) {
    return add(std::move(name), mode, args(), std::move(body));
  }

 private:
  CommandTable& table_;
  std::tuple<Records*...> records_;
};

}  // namespace vexlo::commands
