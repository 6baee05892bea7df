// Writes the benchmarks' generated club into a new database file, through the real command
// table, for drivers that measure the page against it (bench/athlete_register_bench.mjs).
//   club_database <database path> [scale]      (scale 1: 10,000 athletes)
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "generated_club.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: club_database <database path> [scale]\n";
        return 2;
    }
    const std::filesystem::path database = argv[1];
    const int scale = argc == 3 ? std::atoi(argv[2]) : 1;
    if (scale < 1) {
        std::cerr << "club_database: the scale must be a whole number from 1\n";
        return 2;
    }
    if (std::filesystem::exists(database)) {
        std::cerr << "club_database: " << database << " exists already\n";
        return 1;
    }
    try {
        qv::bench::store_club(database, qv::bench::club_size(scale));
    } catch (const std::exception& failure) {
        std::cerr << "club_database: " << failure.what() << '\n';
        return 1;
    }
    return 0;
}
