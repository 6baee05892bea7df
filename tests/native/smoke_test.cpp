/*
 * Pins the command table at 38 specs, so adding or dropping one fails here.
 */
#include <gtest/gtest.h>
#include "commands/command_table.hpp"
TEST(CommandTable, HasAllCommands) { EXPECT_EQ(qv::command_table().specs().size(), 38u); }
