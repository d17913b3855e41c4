#pragma once
// The system's folder, save and open choosers.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::platform {

// Shows the chooser with `title` (no starting folder, no filters), owned by
// the window labelled `owner_label` when one is open, and calls `done` once: with the chosen folder's path as UTF-8
// (characters that cannot be shown replaced by U+FFFD), or none when the user
// cancels or no dialog could be shown. Call it on the window toolkit's main
// thread; `done` runs there too.
void choose_folder(const std::string& title, std::function<void(std::optional<std::string>)> done,
                   const std::optional<std::string>& owner_label = std::nullopt);

class MainLoop;
// choose_folder from a thread other than `loop`'s: shows the chooser on the
// loop and waits for the answer; none when the loop cannot show it or ends
// while the chooser is open.
std::optional<std::string> choose_folder_and_wait(MainLoop& loop, const std::string& title,
                                                  const std::optional<std::string>& owner_label = std::nullopt);

}  // namespace vexlo::platform

namespace vexlo::platform {

// The system's save chooser: no title or parent; one filter named
// `filter_name` that lists "*.<extension>" alone; `initial_name` filled in;
// opened in `initial_folder` when given (the toolkit's own choice else).
// `done` gets the chosen path, or none on cancel. Main thread only.
void choose_save_file(const std::string& filter_name, const std::string& extension, const std::string& initial_name,
                      std::function<void(std::optional<std::string>)> done,
                      const std::optional<std::string>& initial_folder = std::nullopt);

class MainLoop;
// choose_save_file from a thread other than `loop`'s: shows the chooser on
// the loop and waits for the answer; none when the loop cannot show it or
// ends while the chooser is open.
std::optional<std::string> choose_save_file_and_wait(MainLoop& loop, const std::string& filter_name,
                                                     const std::string& extension, const std::string& initial_name,
                                                     const std::optional<std::string>& initial_folder = std::nullopt);

// The system's open chooser: no title, parent or starting folder; one filter
// named `filter_name` over "*.<extension>" for each of `extensions` (ASCII
// letter case ignored); one file, or any number with `several`. `done` gets
// the chosen paths in the chooser's order, empty on cancel. Main thread only.
void choose_open_files(const std::string& filter_name, const std::vector<std::string>& extensions, bool several,
                       std::function<void(std::vector<std::string>)> done);
// choose_open_files from a thread other than `loop`'s; empty when the loop
// cannot show it or ends while the chooser is open.
std::vector<std::string> choose_open_files_and_wait(MainLoop& loop, const std::string& filter_name,
                                                    const std::vector<std::string>& extensions, bool several);
// The same with a title on the chooser.
void choose_open_files(const std::optional<std::string>& title, const std::string& filter_name,
                       const std::vector<std::string>& extensions, bool several,
                       std::function<void(std::vector<std::string>)> done);
std::vector<std::string> choose_open_files_and_wait(MainLoop& loop, const std::optional<std::string>& title,
                                                    const std::string& filter_name,
                                                    const std::vector<std::string>& extensions, bool several);

}  // namespace vexlo::platform
