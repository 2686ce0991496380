#pragma once
// Registers the shape kinds of this library (and, first, the effect classes
// and the effect shape). Call once at start-up before loading or pasting:
// static libraries give no guarantee that registering initialisers are linked.
void RegisterStandardShapes();
