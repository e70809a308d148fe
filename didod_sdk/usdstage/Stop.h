#pragma once
// The program's stop as the stage layer sees it: the layer readers and the composition look at it
// as they go (every prim, and every few thousand array elements and entries), and a read that it
// ends fails with the reason "the read was stopped". The layer knows no signal: its user hands it
// the question to ask.

namespace hvusd {

// Answers true once the program is to stop.
using StopQuery = bool (*)();

// The question the layer asks from now on; null (the default) never stops.
void SetStopQuery(StopQuery query);

// True once the question set answers true.
bool StopRequested();

// The reason of a read that a stop ended.
inline constexpr const char* kReadStopped = "the read was stopped";

} // namespace hvusd
