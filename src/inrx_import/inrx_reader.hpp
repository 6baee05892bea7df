// Reading the people of an inrX database (storage.db3): every participant with an NSF shooter
// id, with the classes inrX has registered for them per exercise, as the JSON list the page
// imports. The file is opened read-only with a connection of its own and only read with two
// fixed statements; the participant is bound as a parameter.
#pragma once

#include <filesystem>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qv::inrx {

// {"people": [InrxPerson...]} in the order of the person query, or the error text the
// command answers.
Result<Json> read_inrx_database(const std::filesystem::path& file);

}  // namespace qv::inrx
