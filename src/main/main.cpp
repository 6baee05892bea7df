/*
 * Sets up the allocator before anything else runs, then returns run_app's result as the exit code.
 */
#include "main/run_app.hpp"
#include "platform/allocator_arenas.hpp"

int main() {
    qv::use_one_allocator_arena();
    return qv::run_app();
}
