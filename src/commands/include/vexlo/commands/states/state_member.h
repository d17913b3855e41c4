#pragma once
// One line declares a program state: its named member and the slot through
// which the command table injects it into a body that takes `Type&`. The
// slot is a hidden friend of the family's record, so a body naming a type
// the program never builds fails to compile instead of refusing at run time.

#include <memory>
#include <type_traits>

#define VEXLO_PROGRAM_STATE(Family, Type, name) \
  std::shared_ptr<Type> name;                   \
  friend std::shared_ptr<Type> state_of(const Family& family, std::type_identity<Type>) { return family.name; }
