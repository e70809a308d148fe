// Marks the program as linking the core node library, so the SDK reports functions that the
// core node definitions name but the program lacks.
extern "C" __attribute__((visibility("default"))) bool didodCoreNodesLinked() { return true; }
