// Reading the people of an inrX database (storage.db3): every participant with an NSF shooter
// id, with the classes inrX has registered for them per exercise, as the JSON list the page
// imports. Only a regular file is read (checked on the handle, which is opened without
// waiting, so a FIFO or a device cannot hold the read); its bytes and those of its write-ahead
// log are copied into a private folder and read there, read-only, with two fixed statements
// (the participant bound as a parameter), so the chosen file's folder is left as it was found.
// A read that runs past its time limit is stopped and refused as an unsupported file.
#pragma once

#include <chrono>
#include <filesystem>

#include "common/json.hpp"
#include "common/result.hpp"

namespace qv::inrx {

inline constexpr std::chrono::milliseconds inrx_read_time_limit{20000};

// {"people": [InrxPerson...]} in the order of the person query, or the error text the
// command answers.
Result<Json> read_inrx_database(const std::filesystem::path& file,
                                std::chrono::milliseconds time_limit = inrx_read_time_limit);

}  // namespace qv::inrx
