#include "main/run_app.hpp"

int main() { return qv::run_app(); }
