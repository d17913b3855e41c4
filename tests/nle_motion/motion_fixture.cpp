/*
 * Builds on disk the template folders that the motion tests load. A test takes an empty root from
 * scratch(), adjusts a manifest from html_manifest() or lottie_manifest(), and hands both to
 * write_template(), which adds the page or animation and the shared font. The pieces have to
 * agree: the file name "anim.json", the slots "title" and "accent", the 200 x 100 size and the
 * font name FixtureSans each appear in more than one function.
 */
#include "motion_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace vexlo::nle::motion::testing {

stdfs::path scratch(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  const stdfs::path dir = stdfs::path(tmp ? tmp : "/tmp") / ("vexlo-motion-" + std::to_string(::getpid())) / name;
  // The folder is emptied on every call, so asking for a name again within one process wipes what
  // the earlier caller wrote there.
  stdfs::remove_all(dir);
  stdfs::create_directories(dir);
  return dir;
}

void write_file(const stdfs::path& path, const std::string& bytes) {
  // Parent folders are created here, so callers can write into _fonts or a template folder that
  // does not exist yet.
  stdfs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

json::Value html_manifest(const std::string& id) {
  // A braced list becomes a JSON object when all its entries are pairs that start with a string,
  // and an array otherwise. The extra pair of braces around the size is what makes "sizes" a list
  // holding one object.
  return {{"schemaVersion", 1},
          {"id", id},
          {"version", "1.0.0"},
          {"name", {{"ru", "Имя"}, {"uk", "Ім'я"}, {"en", "Name"}}},
          {"description", {{"ru", "Описание"}, {"uk", "Опис"}, {"en", "Description"}}},
          {"category", "titles"},
          {"minDurationMs", 1000},
          {"defaultDurationMs", 3000},
          {"maxDurationMs", 10000},
          {"fps", 30},
          {"sizes", {{{"id", "landscape"}, {"width", 1920}, {"height", 1080}}}},
          {"layout", {{"anchor", "center"}}},
          {"params", json::Value::array({{{"key", "title"}, {"type", "text"}, {"constraints", {{"maxLength", 80}}}}})}};
}

json::Value lottie_manifest(const std::string& id) {
  json::Value m = html_manifest(id);
  m["engine"] = "lottie";
  // The size equals the w and h of slotted_animation().
  m["sizes"] = {{{"id", "wide"}, {"width", 200}, {"height", 100}}};
  m["params"] = {{{"key", "title"}, {"type", "text"}, {"constraints", {{"maxLength", 80}}},
                  {"default", {{"en", "Hello"}, {"uk", "Привіт"}}}},
                 {{"key", "accent"}, {"type", "color"}, {"default", "#112233"}}};
  m["lottie"] = {{"file", "anim.json"},
                 {"bindings", {{{"param", "title"}, {"slot", "title"}, {"kind", "text"}},
                               {{"param", "accent"}, {"slot", "accent"}, {"kind", "color"}}}}};
  return m;
}

json::Value slotted_animation(double frames, const std::string& font) {
  json::Value text = {
      {"ty", 5}, {"ip", 0}, {"op", frames}, {"st", 0}, {"ks", json::Value::object()},
      {"t", {{"d", {{"sid", "title"}, {"k", {{{"t", 0}, {"s", {{"t", "Hi"}, {"f", font}, {"s", 20}, {"fc", {1, 1, 1}}}}}}}}},
             {"a", json::Value::array()}}}};
  json::Value fill = {{"ty", "fl"}, {"c", {{"a", 0}, {"k", {1, 0, 0, 1}}, {"sid", "accent"}}}, {"o", {{"a", 0}, {"k", 100}}}};
  json::Value rect = {{"ty", "rc"}, {"p", {{"a", 0}, {"k", {50, 50}}}}, {"s", {{"a", 0}, {"k", {100, 100}}}},
                      {"r", {{"a", 0}, {"k", 0}}}};
  json::Value shape = {{"ty", 4}, {"ip", 0}, {"op", frames}, {"st", 0}, {"ks", json::Value::object()},
                       {"shapes", {rect, fill}}};
  return {{"v", "5.7.0"}, {"fr", 30}, {"ip", 0}, {"op", frames}, {"w", 200}, {"h", 100},
          {"fonts", {{"list", {{{"fName", font}, {"fFamily", font}, {"fStyle", "Regular"}}}}}},
          {"layers", {text, shape}}};
}

stdfs::path write_template(const stdfs::path& root, const std::string& id, const json::Value& manifest) {
  const stdfs::path folder = root / id;
  stdfs::create_directories(folder);
  write_file(folder / "manifest.json", manifest.dump());
  // html_manifest() sets no engine, so a missing one counts as HTML.
  if (manifest.value("engine", "html") == "lottie")
    write_file(folder / "anim.json", slotted_animation().dump());
  else
    write_file(folder / "index.html", "<!doctype html><title>t</title>");
  // A font already in place is kept, so a test can put its own there first, and several templates
  // can share one root.
  if (!stdfs::exists(root / "_fonts" / "FixtureSans.ttf")) write_file(root / "_fonts" / "FixtureSans.ttf", read_file(kDejaVu));
  return folder;
}

}  // namespace vexlo::nle::motion::testing
