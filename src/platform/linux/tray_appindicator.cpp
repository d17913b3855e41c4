// The tray icon as an AppIndicator (StatusNotifierItem over D-Bus). Without
// a StatusNotifier host the library falls back to a GtkStatusIcon, and
// without any session bus the icon simply stays unseen; the menu still
// exists and works, which is what the program relies on.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <map>

#include "vexlo/core/callback.h"
#include "vexlo/platform/tray.h"

namespace vexlo::platform {
namespace {

namespace fs = std::filesystem;

// GDK key names of the accelerator key names that differ from them.
const std::map<std::string, std::string, std::less<>> kKeyNames = {
    {"Space", "space"},      {"Enter", "Return"},         {"Tab", "Tab"},
    {"Backspace", "BackSpace"}, {"Delete", "Delete"},     {"Insert", "Insert"},
    {"Escape", "Escape"},    {"Home", "Home"},            {"End", "End"},
    {"PageUp", "Page_Up"},   {"PageDown", "Page_Down"},   {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},   {"ArrowLeft", "Left"},       {"ArrowRight", "Right"},
    {"PrintScreen", "Print"}, {"Pause", "Pause"},         {"ScrollLock", "Scroll_Lock"},
    {"NumLock", "Num_Lock"}, {"CapsLock", "Caps_Lock"},   {"Plus", "plus"},
    {"Minus", "minus"},      {"Equal", "equal"},          {"Comma", "comma"},
    {"Period", "period"},    {"Slash", "slash"},          {"Backslash", "backslash"},
    {"Semicolon", "semicolon"}, {"Quote", "apostrophe"},  {"Backquote", "grave"},
    {"BracketLeft", "bracketleft"}, {"BracketRight", "bracketright"},
};

// A name missing from the table goes to GDK as it stands, so "F5" needs no entry while "PageUp"
// becomes "Page_Up". GDK answers an unknown name with GDK_KEY_VoidSymbol, which build_menu tests
// for.
guint keyval_of(const std::string& key) {
  auto it = kKeyNames.find(key);
  return gdk_keyval_from_name(it != kKeyNames.end() ? it->second.c_str() : key.c_str());
}

// Control with Shift gives GDK_CONTROL_MASK | GDK_SHIFT_MASK, and 0 gives no modifier.
// menu_entries maps the same four masks back, so a modifier added here has to be added there too.
GdkModifierType modifiers_of(std::uint8_t m) {
  int out = 0;
  if (m & kHotkeyShift) out |= GDK_SHIFT_MASK;
  if (m & kHotkeyControl) out |= GDK_CONTROL_MASK;
  if (m & kHotkeyAlt) out |= GDK_MOD1_MASK;
  if (m & kHotkeySuper) out |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(out);
}

// Key under which build_menu hangs an entry's id on its widget. find, menu_entries and on_activate
// read it back, so the widgets themselves serve as the list of entries.
constexpr const char* kEntryId = "vexlo-entry-id";

// Without a StatusNotifier host the library shows an XEmbed icon of its own,
// and naming that icon after it is embedded unrealizes it under GDK's frozen
// updates (the Gdk-CRITICAL "gdk_window_thaw_toplevel_updates" at start).
// Ours is never renamed, and a left click opens the menu as the right click
// does, which is what a StatusNotifier host does with the indicator too.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void sync_status_icon(AppIndicator* indicator, GtkStatusIcon* icon) {
  if (const char* path = app_indicator_get_icon(indicator)) gtk_status_icon_set_from_file(icon, path);
  if (const char* title = app_indicator_get_title(indicator)) gtk_status_icon_set_tooltip_text(icon, title);
  // Passive is the one status that hides the icon; active and attention both show it.
  gtk_status_icon_set_visible(icon, app_indicator_get_status(indicator) != APP_INDICATOR_STATUS_PASSIVE);
}

// Both clicks end here. The menu is asked for at each click, so the one swap_in set last is the
// one that opens; with no menu set the click does nothing.
void pop_up_menu(GtkStatusIcon* icon, guint button, guint time, gpointer indicator) {
  if (GtkMenu* menu = app_indicator_get_menu(APP_INDICATOR(indicator)))
    gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}

// The library calls this through the class when it finds no host, and later hands the returned
// icon to drop_fallback_icon. The first sync is done by hand because the signals connected below
// report only later changes.
GtkStatusIcon* fallback_icon(AppIndicator* indicator) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  sync_status_icon(indicator, icon);
  auto sync = +[](AppIndicator* i, gpointer icon) { sync_status_icon(i, GTK_STATUS_ICON(icon)); };
  // Each handler takes its own signal's arguments before the user data: none for a new icon, a
  // string for a new status, a GParamSpec for the title. With a wrong signature another argument
  // would be taken for the icon.
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(sync), icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS,
                   G_CALLBACK(+[](AppIndicator* i, const char*, gpointer icon) { sync_status_icon(i, GTK_STATUS_ICON(icon)); }),
                   icon);
  g_signal_connect(indicator, "notify::title",
                   G_CALLBACK(+[](AppIndicator* i, GParamSpec*, gpointer icon) { sync_status_icon(i, GTK_STATUS_ICON(icon)); }),
                   icon);
  // "activate" brings neither button nor time, so the left button, 1, and the time of the current
  // event are filled in.
  g_signal_connect(icon, "activate",
                   G_CALLBACK(+[](GtkStatusIcon* s, gpointer i) { pop_up_menu(s, 1, gtk_get_current_event_time(), i); }),
                   indicator);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(pop_up_menu), indicator);
  return icon;
}

void drop_fallback_icon(AppIndicator* indicator, GtkStatusIcon* icon) {
  // The three sync handlers sit on the indicator with the icon as their data, so they have to go
  // before the icon does, or the next change would reach a freed object. The click handlers sit on
  // the icon and go with it.
  g_signal_handlers_disconnect_by_data(indicator, icon);
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}
G_GNUC_END_IGNORE_DEPRECATIONS

void use_our_fallback_icon() {
  // The class reference is kept, so the class stays loaded with these two functions in it. They
  // apply to every AppIndicator of the process, and setting them again changes nothing.
  auto* klass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
  klass->fallback = fallback_icon;
  klass->unfallback = drop_fallback_icon;
}

class Tray;

// What build hands to swap_in. The menu comes with a strong reference that the receiver must store
// or release, since this struct does not release it; icon_path names a file that is already there.
struct Built {
  GtkWidget* menu = nullptr;
  fs::path icon_path;
};

// start comes first and has to succeed before the other calls mean anything; replace can then
// follow any number of times. Menu items carry a plain pointer to this object as signal data, so
// it must stay at one address. Like all GTK code it belongs on the GTK thread.
class Tray final : public TrayIcon {
 public:
  // The checks cover a start that failed halfway. The indicator goes before the menu it shows, and
  // the error code keeps a failed removal from throwing out of the destructor.
  ~Tray() override {
    if (indicator_) {
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator_);
    }
    if (menu_) g_object_unref(menu_);
    std::error_code ec;
    if (!icon_path_.empty()) fs::remove(icon_path_, ec);
  }

  Status start(const TraySpec& spec) {
    remove_icons_of_earlier_runs(spec);
    VX_ASSIGN_OR_RETURN(Built built, build(spec));
    // Has to precede app_indicator_new, so that the indicator finds our functions whenever it
    // first needs a fallback.
    use_our_fallback_icon();
    indicator_ = app_indicator_new(spec.id.c_str(), built.icon_path.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator_) {
      // The menu has not reached menu_ yet, so the destructor would not release it.
      g_object_unref(built.menu);
      return make_error("TRAY", "the tray icon could not be created");
    }
    swap_in(spec, std::move(built));
    // A new indicator is passive. It turns active last, when menu, icon and title are in place.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

  // A failing build returns before swap_in, so the old menu, handler and tooltip stay in use.
  Status replace(const TraySpec& spec) override {
    VX_ASSIGN_OR_RETURN(Built built, build(spec));
    swap_in(spec, std::move(built));
    return {};
  }

  Status set_checked(std::string_view id, bool checked) override {
    GtkWidget* item = find(id);
    if (!item || !GTK_IS_CHECK_MENU_ITEM(item)) return make_error("TRAY", "no check item " + std::string(id));
    // When the state really changes, GTK emits "activate" inside set_active, before it returns.
    // The flag is up for just that call, and on_activate sees it and stays quiet.
    setting_check_ = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
    setting_check_ = false;
    return {};
  }

  std::vector<TrayMenuEntry> menu_entries() const override {
    std::vector<TrayMenuEntry> out;
    if (!menu_) return out;
    // The list is ours to free, the widgets in it are not.
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
    for (GList* l = children; l; l = l->next) {
      GtkWidget* w = GTK_WIDGET(l->data);
      TrayMenuEntry e;
      if (GTK_IS_SEPARATOR_MENU_ITEM(w)) {
        e.kind = TrayMenuEntry::Kind::Separator;
        out.push_back(std::move(e));
        continue;
      }
      if (GTK_IS_CHECK_MENU_ITEM(w)) {
        e.kind = TrayMenuEntry::Kind::Toggle;
        e.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w));
      }
      if (const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(w), kEntryId))) e.id = id;
      if (const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(w))) e.label = label;
      e.enabled = gtk_widget_get_sensitive(w);
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
      if (child && GTK_IS_ACCEL_LABEL(child)) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &mods);
        // Key 0 means the label has no accelerator; the entry then keeps its accelerator unset.
        if (key != 0) {
          Hotkey h;
          if (mods & GDK_SHIFT_MASK) h.modifiers |= kHotkeyShift;
          if (mods & GDK_CONTROL_MASK) h.modifiers |= kHotkeyControl;
          if (mods & GDK_MOD1_MASK) h.modifiers |= kHotkeyAlt;
          if (mods & GDK_SUPER_MASK) h.modifiers |= kHotkeySuper;
          // The name is GDK's, not the one the spec used: "Enter" reads back as "Return".
          if (const char* name = gdk_keyval_name(key)) h.key = name;
          e.accelerator = h;
        }
      }
      out.push_back(std::move(e));
    }
    g_list_free(children);
    return out;
  }

  std::string tooltip() const override { return tooltip_; }

  // Takes the path of a real click: a toggle flips and on_activate calls the handler. True says
  // only that the id was found.
  bool activate(std::string_view id) override {
    GtkWidget* item = find(id);
    if (!item) return false;
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    return true;
  }

 private:
  // An empty id finds nothing, and of two entries with the same id the first wins.
  GtkWidget* find(std::string_view id) const {
    if (!menu_ || id.empty()) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
    for (GList* l = children; l && !found; l = l->next) {
      const char* own = static_cast<const char*>(g_object_get_data(G_OBJECT(l->data), kEntryId));
      if (own && id == own) found = GTK_WIDGET(l->data);
    }
    g_list_free(children);
    return found;
  }

  // Everything that can fail happens here, before anything is swapped.
  Result<Built> build(const TraySpec& spec) {
    // Four bytes a pixel: a 22 by 22 icon needs exactly 22 * 22 * 4 = 1936 bytes. Widening the
    // first factor makes the whole product std::size_t, so large sizes do not overflow int.
    if (spec.icon_width <= 0 || spec.icon_height <= 0 ||
        spec.icon_rgba.size() != static_cast<std::size_t>(spec.icon_width) * spec.icon_height * 4)
      return make_error("TRAY", "application icon");
    Built built;
    std::error_code ec;
    fs::create_directories(spec.icon_folder, ec);
    if (ec) return make_error("TRAY", "tray icon folder " + spec.icon_folder.string() + ": " + ec.message());
    // One name for the profile's one running program. Indicator hosts cache
    // icons by name, so the file is written again only with other pixels.
    built.icon_path = spec.icon_folder / (spec.id + ".png");
    if (built.icon_path != icon_path_ || spec.icon_rgba != icon_rgba_ || !fs::exists(built.icon_path, ec))
      VX_TRY(write_icon(spec, built.icon_path));
    ec.clear();
    built.menu = build_menu(spec);
    return built;
  }

  // The PNG is written beside its final name and then renamed over it, so a host reading the icon
  // meets the old file or the new one, not half of one.
  static Status write_icon(const TraySpec& spec, const fs::path& path) {
    std::error_code ec;
    const fs::path partial = path.string() + ".partial";
    // The pixbuf borrows the spec's pixels, with no function to free them, so the spec must
    // outlive it. The row length of width * 4 relies on the size check in build.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(spec.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, spec.icon_width,
                                                 spec.icon_height, spec.icon_width * 4, nullptr, nullptr);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, partial.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
      std::string text = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      fs::remove(partial, ec);
      return make_error("TRAY", "tray icon " + partial.string() + ": " + text);
    }
    fs::rename(partial, path, ec);
    if (ec) {
      fs::remove(partial, ec);
      return make_error("TRAY", "tray icon " + path.string() + ": " + ec.message());
    }
    return ok_status();
  }

  GtkWidget* build_menu(const TraySpec& spec) {
    GtkWidget* menu = gtk_menu_new();
    // A new widget's reference is floating; sinking it makes it ours, to be released by start,
    // swap_in or the destructor.
    g_object_ref_sink(menu);
    for (const TrayMenuEntry& e : spec.entries) {
      GtkWidget* item = nullptr;
      switch (e.kind) {
        case TrayMenuEntry::Kind::Separator:
          item = gtk_separator_menu_item_new();
          break;
        case TrayMenuEntry::Kind::Toggle:
          item = gtk_check_menu_item_new_with_label(e.label.c_str());
          // Set before "activate" is connected below, so the initial state does not reach the
          // handler as a click.
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
          break;
        case TrayMenuEntry::Kind::Item:
          item = gtk_menu_item_new_with_label(e.label.c_str());
          break;
      }
      if (e.kind != TrayMenuEntry::Kind::Separator) {
        // The id is copied and freed with the widget, so the entry need not outlive this call.
        g_object_set_data_full(G_OBJECT(item), kEntryId, g_strdup(e.id.c_str()), g_free);
        gtk_widget_set_sensitive(item, e.enabled);
        if (e.accelerator) {
          // Display only: an unknown key shows no accelerator.
          guint key = keyval_of(e.accelerator->key);
          GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
          if (key != GDK_KEY_VoidSymbol && key != 0 && GTK_IS_ACCEL_LABEL(label))
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers_of(e.accelerator->modifiers));
        }
        g_signal_connect(item, "activate", G_CALLBACK(&Tray::on_activate), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    return menu;
  }

  // Earlier editions named the file after the process and the build and
  // never removed it: one more file in the folder at every start.
  static void remove_icons_of_earlier_runs(const TraySpec& spec) {
    std::error_code ec;
    const std::string prefix = spec.id + "-";
    for (const auto& entry : fs::directory_iterator(spec.icon_folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(prefix) || !name.ends_with(".png")) continue;
      // The prefix ends in "-" and the suffix starts with ".", so they cannot overlap and the
      // length cannot wrap. With the id "vexlo", "vexlo-4121-17.png" leaves "4121-17" and is
      // removed; "vexlo-dark.png" and today's "vexlo.png" stay.
      const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
      const bool numbered = !middle.empty() && middle.find_first_not_of("0123456789-") == std::string::npos;
      if (numbered) fs::remove(entry.path(), ec);
    }
  }

  // Needs indicator_ set, and takes over the menu's reference. The old menu is released only after
  // the indicator has been given the new one.
  void swap_in(const TraySpec& spec, Built built) {
    GtkWidget* old_menu = menu_;
    menu_ = built.menu;
    handler_ = or_nothing(spec.on_menu_event);
    tooltip_ = spec.tooltip;
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_icon_full(indicator_, built.icon_path.c_str(), spec.tooltip.c_str());
    app_indicator_set_title(indicator_, spec.tooltip.c_str());
    if (old_menu) g_object_unref(old_menu);
    std::error_code ec;
    // Only a changed folder or id leaves a file behind; under the same path the file is the one in
    // use.
    if (!icon_path_.empty() && icon_path_ != built.icon_path) fs::remove(icon_path_, ec);
    icon_path_ = std::move(built.icon_path);
    icon_rgba_ = spec.icon_rgba;
  }

  static void on_activate(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Tray*>(data);
    // Programmatic check changes are not clicks.
    if (self->setting_check_) return;
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kEntryId));
    if (!id) return;
    // A copy: the handler may replace this very menu.
    auto handler = self->handler_;
    handler(id);
  }

  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::function<void(std::string_view)> handler_ = [](std::string_view) {};
  std::string tooltip_;
  // Path and pixels of the icon in use. build compares them with the next spec to decide whether
  // to write the file, so they change only in swap_in.
  fs::path icon_path_;
  std::vector<std::uint8_t> icon_rgba_;
  bool setting_check_ = false;
};

}  // namespace

// When start fails, the Tray is destroyed here and the caller gets only the error.
Result<std::unique_ptr<TrayIcon>> create_tray_icon(const TraySpec& spec) {
  auto tray = std::make_unique<Tray>();
  VX_TRY(tray->start(spec));
  return std::unique_ptr<TrayIcon>(std::move(tray));
}

}  // namespace vexlo::platform
