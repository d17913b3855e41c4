#include "vexlo/nle/captions/captions_commands.h"

namespace vexlo::nle {

void register_nle_caption_model_commands(commands::CommandTable& table);
void register_nle_caption_import_commands(commands::CommandTable& table);
void register_nle_caption_generation_commands(commands::CommandTable& table);
void register_nle_caption_adoption_commands(commands::CommandTable& table);

void register_nle_captions_commands(commands::CommandTable& table) {
  register_nle_caption_model_commands(table);
  register_nle_caption_import_commands(table);
  register_nle_caption_generation_commands(table);
  register_nle_caption_adoption_commands(table);
}

}  // namespace vexlo::nle
