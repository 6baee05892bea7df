#pragma once
// The options of the web engine that the program chooses for its web processes. They are read
// from the environment when a web process starts, so they are set before the first one starts;
// a value the user has set in the environment is kept.
//
// The program's pages hold a whole club (tens of thousands of records) and each saved change
// leaves short-lived objects that outlive a quick collection of the engine's young objects.
// With the engine's generational collection those objects wait for a rare full collection, and
// the web process grew by hundreds of MiB over a day of results; with every collection a full
// one, it stays near its start without making a click slower.
//
// The pages are forms and lists. Painted on the graphics processor, each layer's tiles are
// also held as the graphics library's textures, which on a machine whose OpenGL is a software
// rasterizer live in the web process's own memory: the main window's web process held about
// 60 MiB more with a club loaded, painted no faster, and on such a machine the web process
// was seen to end during long runs. Painted on the processor, the tiles are held once.
namespace qv {

void choose_web_engine_options();

}  // namespace qv
