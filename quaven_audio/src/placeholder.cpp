// Replaced as the engine's sources land.
