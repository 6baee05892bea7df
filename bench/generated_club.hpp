// The benchmarks' generated club: a whole local state of a large shooting club, at a chosen
// scale (1: 10,000 athletes, 300 events with six exercises and twenty start groups each,
// 30,000 registrations, 30,000 results with six series each and 2,000 drafts), and one
// changed result for the write cases.
#pragma once

#include <filesystem>

#include "common/json.hpp"

namespace qv::bench {

struct ClubSize {
    int athletes = 10000, events = 300, registrations = 30000, results = 30000, drafts = 2000;
};

// The sizes at `scale` times the 1x club.
ClubSize club_size(int scale);

// The whole state in the shape `save_local_app_state` takes.
Json club_state(const ClubSize& size);

// Result number `index` of a club of `size`; `version` changes its scores and total.
Json club_result(const ClubSize& size, int index, int version);

// Creates the database at `database` and stores the club in it through the real command
// table; throws with the command's text on failure.
void store_club(const std::filesystem::path& database, const ClubSize& size);

}  // namespace qv::bench
