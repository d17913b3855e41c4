#pragma once
// One line declares a state in a feature's record of states: its named
// member and the slot through which the command table injects it into a
// body that takes `Type&`. The slot is a hidden friend of the record, so a
// body naming a type that no record handed to its registration holds fails
// to compile instead of refusing at run time. A member the program has not
// built is null, and a body that takes it refuses with "state not managed".

#include <memory>
#include <type_traits>

#define VEXLO_PROGRAM_STATE(Family, Type, name) \
  std::shared_ptr<Type> name;                   \
  friend std::shared_ptr<Type> state_of(const Family& family, std::type_identity<Type>) { return family.name; }
