#pragma once
// Whether a notification service answers on the session bus: one that owns
// org.freedesktop.Notifications now, or one the bus would start for a call.
// Asked once and then kept; a watch on the name keeps the answer current,
// and a show that failed anyway makes it ask again.
#include <gio/gio.h>

#include <optional>

namespace vexlo::platform::linux_impl {

// Used on one thread only, whose thread-default main context delivers the
// watch's news (the notification worker's).
class NotificationServer {
 public:
  bool answers();
  // A show failed though the service seemed there: ask again next time.
  void forget() { known_.reset(); }

 private:
  bool ask();
  void connect();
  void drop_bus();
  bool has_owner();
  bool activatable();

  std::optional<bool> known_;
  GDBusConnection* bus_ = nullptr;
  bool bus_tried_ = false;
  guint watch_ = 0;
};

}  // namespace vexlo::platform::linux_impl
