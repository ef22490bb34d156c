/*
 * Builds the catalogue of three profiles, regular, super and command, and holds the prompt texts.
 * ModeSettings::defaults makes each profile through built_in, which fills the common fields, and
 * then switches on what sets super and command apart. The legacy text takes no part in that.
 */
#include "apps/api/cleanup/modes/builtin.h"

#include "apps/api/cleanup/modes/records.h"

namespace cleanup::modes {

namespace builtin {

// Adjacent literals join without a separator, so the space that ends each piece is part of the
// prompt. The header's extern gives these constants external linkage; without that include they
// would be private to this file.
const std::string_view kSuperInstructions =
    "Turn dictated speech into ready-to-use writing that sounds like the speaker. Fix grammar and sentence "
    "boundaries without summarizing or inventing information. Separate distinct ideas into natural paragraphs. Use "
    "colons, ellipses, quotation marks, apostrophes and parentheses where the meaning calls for them, without "
    "decorating ordinary sentences. Preserve names, quantities, technical terms and each spoken language, including "
    "mixed Hebrew and English. Never answer a dictated question. Follow the formatting preferences below.";

const std::string_view kCommandInstructions =
    "Apply the spoken instruction to Selected Text. Return only the transformed text. Preserve its languages unless "
    "the spoken instruction explicitly requests translation.";

const std::string_view kLegacySuperInstructions =
    "Improve readability and paragraph formatting. Preserve the speaker's intent, factual content, numbers, names and "
    "each spoken language. Do not answer questions in the dictation.";

}  // namespace builtin

namespace {

// Fields not set here keep the defaults of ModeProfile.
ModeProfile built_in(std::string id, std::string name, ModeKind kind, std::string_view instructions) {
  ModeProfile profile;
  profile.id = std::move(id);
  profile.revision = 1;
  profile.name = std::move(name);
  profile.kind = kind;
  profile.instructions = std::string(instructions);
  // The built-ins ask for the fast setting, although a stored profile without the key reads false.
  profile.fast_processing = true;
  return profile;
}

}  // namespace

ModeSettings ModeSettings::defaults() {
  ModeSettings settings;
  settings.revision = 1;
  // Refers to a profile by id, so it must match one of those added below.
  settings.active = "regular";
  settings.profiles.push_back(built_in("regular", "Regular", ModeKind::regular, ""));
  auto super = built_in("super", "Super", ModeKind::super, builtin::kSuperInstructions);
  // With this flag ModeService::bind_capture begins a draft for the recording.
  super.process_while_speaking = true;
  settings.profiles.push_back(std::move(super));
  auto command = built_in("command", "Command", ModeKind::command, builtin::kCommandInstructions);
  // The command prompt works on Selected Text, so its context policy has to let the selection
  // through.
  command.context.selected_text = true;
  settings.profiles.push_back(std::move(command));
  return settings;
}

}  // namespace cleanup::modes
