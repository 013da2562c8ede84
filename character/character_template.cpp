/*
 * Loads a character template by parsing its JSON file, letting the field codec fill the record,
 * then resolving through the same read context, which ties failures to the file's name.
 */
#include "character/character_template.h"
#include "platform/core/fields.h"

#include <fstream>

namespace game {

CharacterTemplate CharacterTemplate::load(eng::Engine& engine, const std::filesystem::path& file) {
    eng::ReadContext c(engine, file.string());
    std::ifstream in(file);
    if (!in) c.fail("cannot be read");
    eng::Json doc = eng::Json::parse(in, nullptr, false);
    // With exceptions turned off, the parser reports bad input as a discarded value, so it must be
    // tested before the codec reads it.
    if (doc.is_discarded()) c.fail("not valid JSON");
    CharacterTemplate t;
    eng::FieldCodec<CharacterTemplate>::read(doc, t, c);
    c.resolve({}, nullptr);
    return t;
}

} // namespace game
