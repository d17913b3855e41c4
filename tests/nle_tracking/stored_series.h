#pragma once
// A tracking series as the editor page stores it in a package, read back
// for the tests: "VEXLOTRK", version 1, the header's length, the JSON
// header, then one row a frame of little-endian doubles (time, score, then
// x and y of each of the header's pointsPerFrame points).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::test {

struct SeriesPoint {
  double x, y;
};

struct SeriesRow {
  double time_us, score;
  std::vector<SeriesPoint> points;
};

struct StoredSeries {
  nlohmann::json header;
  std::vector<SeriesRow> rows;
};

// The one series of kind `kind` in the package.
inline std::optional<StoredSeries> stored_series(const std::filesystem::path& package, const std::string& kind) {
  std::error_code ec;
  const std::string suffix = "." + kind + ".vxtrk";
  for (const auto& entry : std::filesystem::directory_iterator(package / "analysis" / "tracking", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 16 || bytes.substr(0, 8) != "VEXLOTRK") return std::nullopt;
    std::uint32_t version = 0, length = 0;
    std::memcpy(&version, bytes.data() + 8, 4);
    std::memcpy(&length, bytes.data() + 12, 4);
    if (version != 1 || 16 + length > bytes.size()) return std::nullopt;
    StoredSeries s;
    s.header = nlohmann::json::parse(bytes.substr(16, length), nullptr, false);
    const int points = s.header.value("pointsPerFrame", 0);
    if (points <= 0) return std::nullopt;
    const std::size_t row = 8 * (2 + 2 * static_cast<std::size_t>(points));
    for (std::size_t at = 16 + length; at + row <= bytes.size(); at += row) {
      std::vector<double> v(row / 8);
      std::memcpy(v.data(), bytes.data() + at, row);
      SeriesRow r{v[0], v[1], {}};
      for (int i = 0; i < points; ++i) r.points.push_back({v[2 + 2 * i], v[3 + 2 * i]});
      s.rows.push_back(std::move(r));
    }
    return s;
  }
  return std::nullopt;
}

}  // namespace vexlo::test
