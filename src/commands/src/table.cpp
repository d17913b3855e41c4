#include "vexlo/commands/table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vexlo::commands {

const Row* CommandTable::find(std::string_view name) const {
  auto it = rows_.find(std::string(name));
  return it == rows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(rows_.size());
  for (const auto& [name, row] : rows_) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

RowBuilder CommandTable::insert(Row row) {
  std::string name = row.name;
  auto [it, inserted] = rows_.try_emplace(name, std::make_unique<Row>(std::move(row)));
  if (!inserted) {
    // Two subsystems claiming one name would make one of them unreachable.
    std::fprintf(stderr, "command %s is registered twice\n", name.c_str());
    std::abort();
  }
  return RowBuilder(*it->second);
}

RowBuilder& RowBuilder::in_order(std::string queue) {
  if (row_.mode != Mode::Blocking || queue.empty()) {
    // A main or async body has no queue to keep its order on.
    std::fprintf(stderr, "command %s names a queue but is not a blocking row\n", row_.name.c_str());
    std::abort();
  }
  row_.queue = std::move(queue);
  return *this;
}

}  // namespace vexlo::commands
